/*
 * Keeps one pair of scan angles and turns it into coordinate corrections along x. The angles come
 * from a unit identifier, a configuration file or a distortion movie; these loaders feed each
 * other in that order and end in computeDistortionsFromParameters(), which checks the pair before
 * storing it. From the stored pair, makeTransform() builds direct or reverse grid transforms, and
 * correctBoundingBox() applies the sine formulas to box bounds. Only the box correction insists on
 * the validity flag, so a source has to be loaded, or the identity set, before it is called.
 */
#include <libprobefit/distomgr.h>

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>
#include <libprobefit/configeocu.h>
#include <libprobefit/distortionmodelfromfibers.h>
#include <libsettings/baseconfig.h>
#include <libsettings/configparser.h>
#include <libsettings/env.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qv {

namespace {

// Shared by the log calls below; each tests its level first, so the message strings are built only
// when they will be logged.
Logger* const gLogger = Logger::logger("calibration.distomgr");

itk::Size<2> makeDefaultSize()
{
    itk::Size<2> size;
    size[0] = 896;
    size[1] = 640;
    return size;
}

DistoMgr::SpacingType makeDefaultSpacing()
{
    DistoMgr::SpacingType spacing;
    spacing.Fill(1.0);
    return spacing;
}

DistoMgr::OriginType makeDefaultOrigin()
{
    DistoMgr::OriginType origin;
    origin.Fill(0.0);
    return origin;
}

// Calls makeDefaultSize() instead of reading DefaultSize, so the result does not depend on the
// order in which the static constants are defined.
DistoMgr::RegionType makeDefaultRegion()
{
    DistoMgr::RegionType::IndexType index;
    index.Fill(0);
    return DistoMgr::RegionType(index, makeDefaultSize());
}

const double kHalfPi = 1.57079632679489661923;

// The part of a unit identifier that names its files: its last nine characters in upper
// case. Refused when it holds a path separator, as it would name a file elsewhere.
bool uidSuffix(const QString& uid, QString& suffix)
{
    // "unit0012ab3cd" gives "0012AB3CD"; an identifier of nine characters or fewer is used whole.
    // Only the suffix is tested, since the part cut off never reaches a path: "a/0012ab3cd" is
    // accepted. The suffix is written even when the result is false.
    suffix = uid.right(9).toUpper();
    return !suffix.contains(QLatin1Char('/')) && !suffix.contains(QLatin1Char('\\'));
}

} // namespace

// Initialised at run time, so static objects of other source files must not read these constants
// while they are being initialised themselves.
const itk::Size<2> DistoMgr::DefaultSize = makeDefaultSize();
const DistoMgr::SpacingType DistoMgr::DefaultSpacing = makeDefaultSpacing();
const DistoMgr::OriginType DistoMgr::DefaultOrigin = makeDefaultOrigin();
const DistoMgr::RegionType DistoMgr::DefaultRegion = makeDefaultRegion();

// Starts with the same zero angles as setIdentityDistortions() but not valid: transforms taken now
// are identities, while a bounding box correction raises.
DistoMgr::DistoMgr() : _t0(0.0), _t1(0.0), _valid(false) {}

DistoMgr::~DistoMgr()
{
    if (gLogger->isDebugEnabled())
        gLogger->forceLog(LogLevel::getDebug(), IMPROCESS, QString(), QStringLiteral("DISTOMGR DESTRUCTOR"),
                          QV_LOCATION);
}

// Angles read from a file and angles fitted to a movie both pass through this check. (-0.6, 0.7)
// is installed, (0.3, 0.1) is refused for its order, and an equal pair such as (0.2, 0.2) is
// accepted. restoreModel() goes around it.
bool DistoMgr::computeDistortionsFromParameters(double t0, double t1)
{
    // Beyond +-pi/2 the sine is no longer monotonic and the model cannot be inverted.
    const bool ok = std::isfinite(t0) && std::isfinite(t1) && t0 <= t1 && t0 >= -kHalfPi && t1 <= kHalfPi;
    if (!ok) {
        if (gLogger->isErrorEnabled())
            gLogger->forceLog(LogLevel::getError(), CONFIG, QStringLiteral("DISTO_PARAMETERS_BAD"),
                              QStringLiteral("Bad distortions parameters. t0=[%1],t1=[%2]").arg(t0).arg(t1),
                              QV_LOCATION);
        return false;
    }
    if (gLogger->isInfoEnabled())
        gLogger->forceLog(LogLevel::getInfo(), CONFIG, QStringLiteral("DISTO_PARAMETERS_OK"),
                          QStringLiteral("Computing distortions from parameters. t0=[%1],t1=[%2]").arg(t0).arg(t1),
                          QV_LOCATION);
    // Written only after the check has passed, which is how a failed load leaves the earlier model
    // in use.
    _t0 = t0;
    _t1 = t1;
    _valid = true;
    return true;
}

void DistoMgr::setIdentityDistortions()
{
    _t0 = 0.0;
    _t1 = 0.0;
    _valid = true;
}

void DistoMgr::getDistortionParameters(double& t0, double& t1) const
{
    t0 = _t0;
    t1 = _t1;
}

bool DistoMgr::loadDistortionsFromEocuUID(const QString& eocuUID)
{
    QString suffix;
    if (!uidSuffix(eocuUID, suffix)) {
        if (gLogger->isErrorEnabled())
            gLogger->forceLog(LogLevel::getError(), CONFIG, QStringLiteral("LOAD_DISTO_EOCU_FILE_FAILED"),
                              QStringLiteral("Bad acquisition unit identifier. eocuUID=[%1]").arg(eocuUID),
                              QV_LOCATION);
        return false;
    }
    // The suffix "0012AB3CD" leads to "qveocu_SN_0000_0012AB3CD.xml". Whether the file exists is
    // left to the loader called next.
    const QString path = QStringLiteral("%1/qveocu_SN_0000_%2.xml").arg(Env::getQVar("VOVOVUVU_VIVO_EOCU"), suffix);
    return loadDistortionsFromEocuFile(path);
}

bool DistoMgr::loadDistortionsFromEocuFile(const QString& eocuFile)
{
    try {
        // The root has no keys; it only carries the "eocu" section. It is given the address of the
        // record, so both live in this scope until the values have been read.
        BaseConfig root;
        ConfigEocu record;
        root.registerChildConfig(QStringLiteral("eocu"), &record);
        ConfigParser parser(&root);
        // A path that does not exist is retried by its bare file name in the configured folder:
        // "/data/unit.xml" becomes "unit.xml" there. If that is missing too, the parser has to
        // deal with it.
        if (QFileInfo::exists(eocuFile))
            parser.parse(eocuFile);
        else
            parser.parse(
                QStringLiteral("%1/%2").arg(Env::getQVar("VOVOVUVU_VIVO_EOCU"), QFileInfo(eocuFile).fileName()));

        const ConfigEocu::EocuCharacteristics& characteristics = record.eocu_characteristics;
        // Without the isSet() tests, a file lacking both keys would give the pair (0, 0), which
        // passes the check as a valid identity, and the movie would never be tried. A pair that is
        // present but refused also goes on to the movie, after its error has been logged.
        if (characteristics.isSet(QStringLiteral("sinus_disto_t0")) &&
            characteristics.isSet(QStringLiteral("sinus_disto_t1")) &&
            computeDistortionsFromParameters(static_cast<double>(characteristics._value_sinus_disto_t0),
                                             static_cast<double>(characteristics._value_sinus_disto_t1)))
            return true;

        // The identifier comes from inside the record, not from the name of the file, so the movie
        // is found even when the configuration file has been renamed.
        QString suffix;
        if (!uidSuffix(record._value_eocu_uid, suffix)) {
            if (gLogger->isErrorEnabled())
                gLogger->forceLog(LogLevel::getError(), CONFIG, QStringLiteral("LOAD_DISTO_EOCU_FILE_FAILED"),
                                  QStringLiteral("Bad acquisition unit identifier. eocu_uid=[%1] eocuFile=[%2]")
                                      .arg(record._value_eocu_uid, eocuFile),
                                  QV_LOCATION);
            return false;
        }
        // This call handles its own BaseException and logs it under the movie's name, so a failed
        // fit does not reach the handler below.
        return computeDistortionsFromZrvFile(
            QStringLiteral("%1/qvdisto_SN_0000_%2.zrv").arg(Env::getQVar("VOVOVUVU_VIVO_EOCU"), suffix));
    } catch (const BaseException& e) {
        // Turns a BaseException into false; exceptions of other types pass through to the caller.
        if (gLogger->isErrorEnabled())
            gLogger->forceLog(LogLevel::getError(), CONFIG, QStringLiteral("LOAD_DISTO_EOCU_FILE_FAILED"),
                              QStringLiteral("Exception caught. %1 %2")
                                  .arg(e.catchLogStr(false), QStringLiteral("eocuFile=[%1]").arg(eocuFile)),
                              QV_LOCATION);
        return false;
    }
}

bool DistoMgr::computeDistortionsFromZrvFile(const QString& filename)
{
    try {
        // The temporary byte array behind constData() lives until the constructor has returned.
        // The name is converted to the local 8-bit encoding, so characters outside it are lost.
        const DistortionModelFromFibers model(filename.toLocal8Bit().constData());
        double t0 = 0.0;
        double t1 = 0.0;
        model.getParameters(t0, t1);
        // A fit that completes can still give false here, when its angles are out of order or out
        // of range.
        return computeDistortionsFromParameters(t0, t1);
    } catch (const BaseException& e) {
        if (gLogger->isErrorEnabled())
            gLogger->forceLog(LogLevel::getError(), CONFIG, QStringLiteral("LOAD_DISTO_ZRV_FILE_FAILED"),
                              QStringLiteral("Exception caught. %1 %2")
                                  .arg(e.catchLogStr(false), QStringLiteral("distoFile=[%1]").arg(filename)),
                              QV_LOCATION);
        return false;
    }
}

// The template parameter picks the direct or the reverse class, so both directions share one way
// of setting up angles and grid.
template <template <typename, unsigned int> class TTransform, typename T>
typename DistoTransform<T, 2>::Pointer DistoMgr::makeTransform(const RegionType& region, const SpacingType& spacing,
                                                               const OriginType& origin) const
{
    typename DistoTransform<T, 2>::Pointer transform;
    // The identity class is used only when both angles are exactly zero; (0, 0.4) takes the sine
    // model. The temporary from New() lasts to the end of the statement, by which time the
    // base-class smart pointer holds its own reference.
    if (_t0 != 0.0 || _t1 != 0.0)
        transform = TTransform<T, 2>::New().GetPointer();
    else
        transform = IdentityDistoTransform<T, 2>::New().GetPointer();
    transform->SetAngles(_t0, _t1);
    transform->Modified();
    transform->SetInternalFactors();
    typename DistoTransform<T, 2>::GridArrayType gridOrigin;
    typename DistoTransform<T, 2>::GridArrayType gridSpacing;
    for (unsigned int i = 0; i < 2; ++i) {
        gridOrigin[i] = origin[i];
        gridSpacing[i] = spacing[i];
    }
    transform->SetGridOrigin(gridOrigin);
    transform->SetGridSpacing(gridSpacing);
    transform->SetGridRegion(region);
    return transform;
}

template <typename T>
typename DistoTransform<T, 2>::Pointer DistoMgr::getDirectTransform(const RegionType& region,
                                                                    const SpacingType& spacing,
                                                                    const OriginType& origin) const
{
    return makeTransform<DirectDistoTransform, T>(region, spacing, origin);
}

template <typename T>
typename DistoTransform<T, 2>::Pointer DistoMgr::getReverseTransform(const RegionType& region,
                                                                     const SpacingType& spacing,
                                                                     const OriginType& origin) const
{
    return makeTransform<ReverseDistoTransform, T>(region, spacing, origin);
}

// The template bodies are in this source file, so other files can link only against the
// instantiations listed here: float and double. Another element type needs its own lines.
template DistoTransform<float, 2>::Pointer DistoMgr::getDirectTransform<float>(const RegionType&, const SpacingType&,
                                                                               const OriginType&) const;
template DistoTransform<double, 2>::Pointer DistoMgr::getDirectTransform<double>(const RegionType&, const SpacingType&,
                                                                                 const OriginType&) const;
template DistoTransform<float, 2>::Pointer DistoMgr::getReverseTransform<float>(const RegionType&, const SpacingType&,
                                                                                const OriginType&) const;
template DistoTransform<double, 2>::Pointer DistoMgr::getReverseTransform<double>(const RegionType&, const SpacingType&,
                                                                                  const OriginType&) const;

DistoTransform<double, 2>::Pointer DistoMgr::getDirectMeshTransform(const RegionType& region,
                                                                    const SpacingType& spacing,
                                                                    const OriginType& origin) const
{
    return getDirectTransform<double>(region, spacing, origin);
}

DistoTransform<double, 2>::Pointer DistoMgr::getReverseMeshTransform(const RegionType& region,
                                                                     const SpacingType& spacing,
                                                                     const OriginType& origin) const
{
    return getReverseTransform<double>(region, spacing, origin);
}

// The image is read without a null check, so the caller must pass a real one.
DistoTransform<double, 2>::Pointer DistoMgr::getDirectMeshTransform(const itk::ImageBase<2>* image) const
{
    return getDirectTransform<double>(image->GetLargestPossibleRegion(), image->GetSpacing(), image->GetOrigin());
}

DistoTransform<double, 2>::Pointer DistoMgr::getReverseMeshTransform(const itk::ImageBase<2>* image) const
{
    return getReverseTransform<double>(image->GetLargestPossibleRegion(), image->GetSpacing(), image->GetOrigin());
}

void DistoMgr::directBoundingBoxTransfo(const BoundingBoxType* bbox, BoundingBoxType* bboxOut,
                                        const itk::Size<2>& s) const
{
    correctBoundingBox(true, bbox, bboxOut, s);
}

void DistoMgr::reverseBoundingBoxTransfo(const BoundingBoxType* bbox, BoundingBoxType* bboxOut,
                                         const itk::Size<2>& s) const
{
    correctBoundingBox(false, bbox, bboxOut, s);
}

void DistoMgr::correctBoundingBox(bool direct, const BoundingBoxType* bbox, BoundingBoxType* bboxOut,
                                  const itk::Size<2>& s) const
{
    // Raised before either box is touched, so bboxOut keeps its contents.
    if (!_valid)
        QV_THROW(ProcessingException, gLogger, IMPROCESS, QStringLiteral("DISTOMGRINVALID"),
                 QStringLiteral("DistoMgr is not valid"), QString());
    bbox->ComputeBoundingBox();
    // Working on copies of the two corners is what allows bbox and bboxOut to be the same box.
    BoundingBoxType::PointType pmin = bbox->GetMinimum();
    BoundingBoxType::PointType pmax = bbox->GetMaximum();
    // Equal angles are the formulas' limit, the identity (both zero included).
    if (_t0 != _t1) {
        // n1 is the last column, and both formulas map 0 to 0 and n1 to n1. With s[0] = 101, t0 =
        // 0 and t1 = pi/2, direct moves x = 50 to 100 * sin(pi/4), about 70.7, and reverse brings
        // 70.7 back to 50.
        const double n1 = static_cast<double>(static_cast<std::uint32_t>(s[0]) - 1u);
        const double sin0 = std::sin(_t0);
        const double sin1 = std::sin(_t1);
        // Changes the bound in place. In the reverse formula, rounding can carry the sine just
        // past 1, where asin would give NaN; the clamp prevents that.
        auto correct = [&](float& c) {
            const double x = c;
            // Written as a negated condition so that a NaN bound is also left alone. An image one
            // column wide has n1 = 0 and returns here, before the division.
            if (!(n1 > 0.0 && x >= 0.0 && x <= n1))
                return;
            if (direct)
                c = static_cast<float>(n1 * (std::sin(_t0 + (x / n1) * (_t1 - _t0)) - sin0) / (sin1 - sin0));
            else
                c = static_cast<float>(n1 * (std::asin(std::clamp(sin0 + (x / n1) * (sin1 - sin0), -1.0, 1.0)) - _t0) /
                                       (_t1 - _t0));
        };
        // Each x bound is corrected on its own, so a box that sticks out on one side keeps that
        // side and has the other moved. With checked angles the mapping rises steadily within [0,
        // n1], so the minimum does not pass the maximum.
        correct(pmin[0]);
        correct(pmax[0]);
    }
    bboxOut->SetMinimum(pmin);
    bboxOut->SetMaximum(pmax);
    bboxOut->ComputeBoundingBox();
}

} // namespace qv
