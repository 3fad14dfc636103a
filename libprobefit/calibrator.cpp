/*
 * Takes raw fibre bundle frames to display images through a geometric calibration, an optical
 * model and an image stream. Setters store inputs and stamp a node in the lattice _p; a computing
 * step returns early when its node is up to date and is refused when the lattice finds its
 * ancestors missing or newer. The usual order is the setters, calibrate, then initOpticalModel and
 * initImageProcStream, then processRawToDisp for each frame. The geometric calibrator _gc is a
 * process-wide singleton whose settings all instances share, while _om and _ips belong to one
 * instance.
 */
#include <libprobefit/calibrator.h>

#include <libbasics/processingexception.h>
#include <libbasics/qvassert.h>
#include <libimagecore/fastimagewriting.h>
#include <libjournal/logthrow.h>
#include <libprobefit/calibrationobserver.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/fastdistortiontransformation.h>
#include <libprobefit/geocalibworker.h>
#include <libprobefit/geocalibworkerauto.h>
#include <libprobefit/geocalibworkersub.h>
#include <libprobefit/omworker.h>
#include <libsettings/configexception.h>
#include <libsettings/configmgr.h>
#include <libsettings/env.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {

namespace {

Logger* calibratorLogger()
{
    static Logger* const log = Logger::logger("calibration.calibrator");
    return log;
}

// Steps are found by name, so the names in kEdges and the strings passed to modified, isUpToDate
// and isComputable must match these letter for letter. A node without an edge, such as
// setIlluminationFactor, outdates no other step when stamped.
const char* const kNodes[] = {
    "setFiberImage",
    "setInjectionReferenceImage",
    "setBackgroundImage",
    "setBackgroundReferenceImage",
    "setBundleBoundingBox",
    "setShift",
    "setBaseCalibration",
    "setLSDeltaMicrons",
    "setProximalFov",
    "setBevelAngle",
    "setBevelOrientation",
    "setMagnification",
    "setIlluminationFactor",
    "setBlackLevel",
    "setCalibGeoParam",
    "setOpticalModelParam",
    "setCalibGeoMode",
    "setOpticalModelMode",
    "setImageProcStreamMode",
    "initOpticalModel",
    "initImageProcStream",
    "calibrate",
    "calibrateAuto",
    "processRawToVec",
    "processVecToDisp",
    "processRawToDisp",
    "getVecDataSize",
    "getDispDataSize",
    "getRawRasterFiberContinuousIndexesTab",
    "getDispRasterFiberContinuousIndexesTab",
    "getFiberConfidenceImage",
    "getFiberConfidenceRate",
    "getEstimatedLSDeltaMicrons",
    "getDistalSpacing",
    "getDistalFov",
    "getDistalBundleBoundingBox",
    "getMaskLevel",
};

// Parent, child; in connection order.
const char* const kEdges[][2] = {
    {"setProximalFov", "calibrate"},
    {"setFiberImage", "calibrate"},
    {"setBundleBoundingBox", "calibrate"},
    {"setCalibGeoMode", "calibrate"},
    {"setCalibGeoParam", "calibrate"},
    {"setBaseCalibration", "calibrateAuto"},
    {"calibrate", "getRawRasterFiberContinuousIndexesTab"},
    {"calibrate", "getVecDataSize"},
    {"calibrate", "getFiberConfidenceImage"},
    {"calibrate", "getFiberConfidenceRate"},
    {"calibrate", "initOpticalModel"},
    {"setInjectionReferenceImage", "initOpticalModel"},
    {"setBackgroundImage", "initOpticalModel"},
    {"setOpticalModelMode", "initOpticalModel"},
    {"setOpticalModelParam", "initOpticalModel"},
    {"initOpticalModel", "processRawToVec"},
    {"setBundleBoundingBox", "initImageProcStream"},
    {"setMagnification", "initImageProcStream"},
    {"calibrate", "initImageProcStream"},
    {"setImageProcStreamMode", "initImageProcStream"},
    {"initImageProcStream", "processVecToDisp"},
    {"initImageProcStream", "getDispRasterFiberContinuousIndexesTab"},
    {"initImageProcStream", "getDispDataSize"},
    {"initImageProcStream", "getDistalSpacing"},
    {"initImageProcStream", "getDistalFov"},
    {"initImageProcStream", "getDistalBundleBoundingBox"},
    {"initImageProcStream", "getMaskLevel"},
    {"initOpticalModel", "processRawToDisp"},
    {"initImageProcStream", "processRawToDisp"},
};

QString node(const char* name) { return QString::fromLatin1(name); }

// Resized to n: new slots 0, extra slots dropped.
void sizeVector(std::vector<float>& v, std::size_t n) { v.resize(n, 0.0f); }

} // namespace

CalibrationObserver::~CalibrationObserver() = default;

// The three modes start as unknown. Their setters are parents of calibrate, initOpticalModel and
// initImageProcStream, so each of these steps waits for its mode to be chosen.
Calibrator::Calibrator()
    : _modeNOP(false), _correctDistortionInNOPMode(false), _gc_mode(GC_UNK), _om_mode(OM_UNK),
      _rice_mode(RICE_DISABLED), _ips_mode(IPS_UNK), _gc(SimpleSingleton<GeoCalib>::instance()), _om(new OpticalModel),
      _ips(new ImageProcStream), _fastDistoTrans(new FastDistortionTransformation), _shiftx(0), _shifty(0),
      _widthNOP(0), _heightNOP(0), _offsetLS(-1.0f), _pfx(0.0f), _pfy(0.0f), _illuminationFactor(1.0f), _blackLevel(0),
      _importRaw(RawImportType::New()), _importDisp(DispImportType::New())
{
    // All nodes are created before the first edge, because an edge names both of its ends.
    for (const char* name : kNodes)
        _p.createNode(node(name));
    for (const auto& edge : kEdges)
        _p.connect(node(edge[0]), node(edge[1]));
    // An empty container, so that the held pointer can be compared from the first frame on.
    _importRaw->SetImportPointer(nullptr, 0, false);
    _importDisp->SetImportPointer(nullptr, 0, false);
    // _gc outlives this object. Qt drops the connection when the receiver is destroyed, so later
    // progress signals do not reach a dead calibrator.
    QObject::connect(&_gc->_prog, &Progressor::sigProgress, this, &Calibrator::slotUpdateProgress);
}

Calibrator::~Calibrator() = default;

// ---------------------------------------------------------------------------------------
// Pipeline checks

void Calibrator::_requireComputable(const char* step) const
{
    // Called before a step touches _calib, _fib or a worker, so that a missing input ends in a
    // message naming the parents to run and not in a null pointer.
    if (!_p.isComputable(node(step)))
        _brokenPipe(node(step));
}

void Calibrator::_brokenPipe(const QString& name) const
{
    QStringList missing;
    _p.checkAncestorsPipe(name, missing);
    _p.dumpLattice();
    QString message = QStringLiteral("Calibrator: FATAL ERROR: the processing pipe is broken here: ") + name +
                      QStringLiteral("\n Missing or more recent timestamp in parent function(s): \n");
    for (const QString& parent : missing)
        message += QLatin1Char('\t') + parent + QLatin1Char('\n');
    // The message is logged first and then handed to the assertion, so the log entry exists
    // whatever the assertion handler does.
    if (calibratorLogger()->isErrorEnabled())
        QV_LOG_ERROR(calibratorLogger(), IMPROCESS, QStringLiteral("BROKENPIPE"), message);
    assertFailed(message, LocationInfo(__FILE__, __func__, __LINE__));
}

QString Calibrator::_writeFolder()
{
    const QString folder = Env::getQVar("QVLUMORA_WRITE");
    if (folder.isEmpty())
        QV_THROW(ConfigException, calibratorLogger(), CONFIG, QStringLiteral("CALIBNOWRITEFOLDER"),
                 QStringLiteral("QVLUMORA_WRITE is not set: no folder for the calibration files"), QString());
    return folder;
}

// ---------------------------------------------------------------------------------------
// Input setters

void Calibrator::setFiberImage(RawImage2DType* image)
{
    // The stamp is renewed even when the same image is given again, which outdates calibrate and
    // what hangs below it. The other setters of lattice inputs follow the same pattern.
    _fib = image;
    _p.modified(QStringLiteral("setFiberImage"));
}

void Calibrator::setInjectionReferenceImage(RawImage2DType* image)
{
    _inj = image;
    _p.modified(QStringLiteral("setInjectionReferenceImage"));
}

void Calibrator::setBackgroundImage(RawImage2DType* image)
{
    _bkg = image;
    _p.modified(QStringLiteral("setBackgroundImage"));
}

void Calibrator::setBackgroundReferenceImage(RawImage2DType* image)
{
    // Optional: without this image, initOpticalModel gives an automatic calibration the gains of
    // the base calibration instead.
    _bkgref = image;
    _p.modified(QStringLiteral("setBackgroundReferenceImage"));
}

void Calibrator::setBundleBoundingBox(BundleBoxType* bbox)
{
    // This is the starting box. calibrate overwrites _bbox with the box the geometric calibrator
    // ended with, and the image stream gets that one.
    _bbox = bbox;
    _p.modified(QStringLiteral("setBundleBoundingBox"));
}

void Calibrator::setBaseCalibration(CalibGeoType* calib)
{
    _baseCalib = calib;
    _p.modified(QStringLiteral("setBaseCalibration"));
}

void Calibrator::setProximalFov(float pfx, float pfy)
{
    _pfx = pfx;
    _pfy = pfy;
    _p.modified(QStringLiteral("setProximalFov"));
}

void Calibrator::setBevelAngle(float angle)
{
    // Written straight into the image stream, like the orientation and the magnification below, so
    // initImageProcStream has nothing to copy over for them.
    _ips->_bangle = angle;
    _p.modified(QStringLiteral("setBevelAngle"));
}

void Calibrator::setBevelOrientation(float angle)
{
    _ips->_borient = angle;
    _p.modified(QStringLiteral("setBevelOrientation"));
}

void Calibrator::setMagnification(float magnification)
{
    _ips->_magnification = magnification;
    _p.modified(QStringLiteral("setMagnification"));
}

void Calibrator::setIlluminationFactor(float f)
{
    // Copied into the optical model for each processed frame, so a new factor acts from the next
    // frame on without another initOpticalModel.
    _illuminationFactor = f;
    _p.modified(QStringLiteral("setIlluminationFactor"));
}

void Calibrator::setBlackLevel(int bl)
{
    // The level must lie within -32768 to 32767, the range of a signed 16-bit value. The optical
    // model receives it in initOpticalModel.
    _blackLevel = static_cast<std::int16_t>(bl);
    _p.modified(QStringLiteral("setBlackLevel"));
}

void Calibrator::setCalibGeoParam(const QString& file)
{
    _pfCalib = file;
    // The file name goes to the shared geometric calibrator at once, not when calibrate runs, so
    // the last calibrator to set it decides for all.
    _gc->_paramFile = file;
    _p.modified(QStringLiteral("setCalibGeoParam"));
}

void Calibrator::setCalibGeoMode(GeoCalib_Mode mode)
{
    _gc_mode = mode;
    _p.modified(QStringLiteral("setCalibGeoMode"));
}

void Calibrator::setOpticalModelMode(OpticalModel_Mode mode, Rice_Mode riceMode)
{
    // Both modes share one node because initOpticalModel passes them to the optical model in a
    // single call.
    _om_mode = mode;
    _rice_mode = riceMode;
    _p.modified(QStringLiteral("setOpticalModelMode"));
}

void Calibrator::setImageProcStreamMode(ImageProcStream_Mode mode)
{
    _ips_mode = mode;
    _p.modified(QStringLiteral("setImageProcStreamMode"));
}

void Calibrator::setOpticalModelParam(const QString& file)
{
    _pfOM = file;
    ConfigMgr* config = SimpleSingleton<ConfigMgr>::instance();
    // A configuration failure is thrown again as a ProcessingException with its origin and code
    // kept and the file name added. The model's settings and the stamp below are then left
    // unchanged.
    try {
        config->load(QStringLiteral("opticalmodel"), file);
    } catch (const ConfigException& e) {
        const QString message =
            QStringLiteral("Caught ConfigException when trying to load %1: %2").arg(file, e.getMessage());
        QV_THROW(ProcessingException, calibratorLogger(), e.getOrigin(), e.getCode(), message, QString());
    }
    _om->setConfig(config->opticalmodel);
    _p.modified(QStringLiteral("setOpticalModelParam"));
}

void Calibrator::setRiceParams(const std::vector<float>& bkgVariance, const QString& probeType,
                               const QString& gainCoefsPath)
{
    // There is no lattice node for these values and nothing is stamped. They are read in
    // initOpticalModel, so they must be set before it runs.
    _bkgVariance = bkgVariance;
    _probeType = probeType;
    _gainCoefsPath = gainCoefsPath;
}

void Calibrator::forceCalibration(CalibGeoType* calib)
{
    _calib = calib;
    // A null calibration is accepted: it clears the fibre image and empties both per-fibre
    // vectors.
    _fib = calib ? calib->_fiber : RawImage2DType::Pointer();
    const std::size_t n = calib ? calib->getNumberOfComponents() : 0;
    sizeVector(_vec, n);
    sizeVector(_normvec, n);
    // The fibre image and field of view are parents of calibrate, so calibrate is stamped last; in
    // another order the imposed calibration would look older than its inputs.
    _p.modified(QStringLiteral("setFiberImage"));
    _p.modified(QStringLiteral("setProximalFov"));
    _p.modified(QStringLiteral("calibrate"));
}

// ---------------------------------------------------------------------------------------
// Computing steps

void Calibrator::calibrate()
{
    if (_p.isUpToDate(QStringLiteral("calibrate")))
        return;
    _requireComputable("calibrate");
    // Fetched before the computation, so an unset folder stops the step while the previous
    // calibration is still untouched.
    const QString folder = _writeFolder();

    // The automatic and sub modes start from a base calibration and let calibrateAuto select the
    // worker and hand it over. Other modes select their worker directly.
    switch (_gc_mode) {
    case GC_AUTO: calibrateAuto(); break;
    case GC_SUB:
        // The sub mode builds on the current result, so the present calibration becomes the base.
        // The stamp meets the only parent of calibrateAuto and outdates that step, which forces it
        // to run again with the new base.
        _baseCalib = _calib;
        _p.modified(QStringLiteral("setBaseCalibration"));
        calibrateAuto();
        _gc->_offsetLS = _offsetLS;
        break;
    default: _gc->selectGeoCalibMode(_gc_mode); break;
    }
    _gc->setProximalFov(_pfx, _pfy);
    _gc->initialize();
    _gc->setRawImage(_fib);
    _gc->_bbox = _bbox;
    _gc->_bboxIsValid = true;

    _gc->calibrate();

    // The results are taken back from the shared calibrator. The final box is also copied into the
    // record, so that the files saved below carry it.
    _calib = _gc->getCalibData();
    _bbox = _gc->_bbox;
    if (_bbox)
        _calib->setBundleBoundingBox(_bbox);
    // One slot per fibre and slot 0 for the background: 3 fibres need vectors of 4 values.
    // processRawToDisp reuses both vectors for its frames.
    sizeVector(_vec, _calib->getNumberOfComponents());
    sizeVector(_normvec, _calib->getNumberOfComponents());
    _p.modified(QStringLiteral("calibrate"));

    // The background of an automatic calibration belongs to it: saved with its other files.
    std::vector<CalibGeoType::FileWriter> others;
    if (_gc_mode == GC_AUTO)
        others.emplace_back(folder + QStringLiteral("/bkg.zrv"), [this](const QString& file) {
            // saveRawImage writes whatever image the record holds, so the input frame is swapped
            // in for the call. The smart pointer keeps the injection image alive meanwhile, and it
            // is put back on both the normal and the throwing path; the assignment of _inj further
            // down relies on that.
            const RawImage2DType::Pointer injection = _calib->_fiber;
            _calib->setRawFiberImage(_fib);
            try {
                _calib->saveRawImage(file);
            } catch (...) {
                _calib->setRawFiberImage(injection);
                throw;
            }
            _calib->setRawFiberImage(injection);
        });
    _calib->saveCalibration(folder + QStringLiteral("/inj.zrv"), folder + QStringLiteral("/map.zrv"), others);

    if (_gc_mode == GC_AUTO) {
        // An automatic calibration supplies both images itself: the input frame serves as
        // background and the record's image as injection reference. Stamping the two setters meets
        // the parents of initOpticalModel without a call from outside.
        _bkg = _fib;
        _p.modified(QStringLiteral("setBackgroundImage"));
        _inj = _calib->_fiber;
        _p.modified(QStringLiteral("setInjectionReferenceImage"));
    } else if (_gc_mode == GC_SUB) {
        // resampleRawImage belongs to the concrete worker, so the type is checked before the
        // reference images are passed through it.
        auto* sub = dynamic_cast<GeoCalibWorkerSUB*>(_gc->_geoCalibWorker.get());
        qvAssert(sub, QStringLiteral("Unable to initialize SUB calibration: wrong calibration mode."));
        // A reference image that was never given stays absent.
        if (_bkg) {
            // The worker writes into a separate pointer, so its source stays held by _bkg until
            // the result is complete.
            RawImage2DType::Pointer out;
            sub->resampleRawImage(_bkg.GetPointer(), out);
            _bkg = out;
        }
        _p.modified(QStringLiteral("setBackgroundImage"));
        if (_inj) {
            RawImage2DType::Pointer out;
            sub->resampleRawImage(_inj.GetPointer(), out);
            _inj = out;
        }
        _p.modified(QStringLiteral("setInjectionReferenceImage"));
    }
}

void Calibrator::calibrateAuto()
{
    if (_p.isUpToDate(QStringLiteral("calibrateAuto")))
        return;
    // This step only prepares the worker; calibrate supplies the fibre image and runs the
    // computation. If it has already been done for an automatic calibration, calibrate finds it up
    // to date and keeps the prepared worker.
    _requireComputable("calibrateAuto");
    _gc->selectGeoCalibMode(_gc_mode);
    _gc->setBaseCalibration(_baseCalib);
    _gc->initialize();
    _p.modified(QStringLiteral("calibrateAuto"));
}

void Calibrator::initOpticalModel()
{
    if (_p.isUpToDate(QStringLiteral("initOpticalModel")))
        return;
    _requireComputable("initOpticalModel");
    const QString folder = _writeFolder();

    // The model is emptied first, so nothing of an earlier calibration stays beside the mode, map
    // and images set below.
    _om->reset();
    _om->setOpticalModelMode(_om_mode, _rice_mode);
    _om->setFiberMapping(_calib->_label);

    // Fibre gains have three sources: an automatic calibration uses the resampled reference image
    // if there is one and the base gains otherwise, while other modes take the background image as
    // reference. The vector is declared outside the branches because the model is given its
    // address and must still find it during initialize.
    std::vector<float> initialGains;
    if (_gc_mode == GC_AUTO && _bkgref) {
        // Only the automatic calibration's worker resamples into the calibrated geometry.
        auto* worker = dynamic_cast<GeoCalibWorkerAUTO*>(_gc->_geoCalibWorker.get());
        qvAssert(worker != nullptr,
                 QStringLiteral("Unable to initialize an optical model from the automatic calibration."));
        RawImage2DType::Pointer resampled;
        worker->resampleRawImage(_bkgref, resampled);
        _om->setBackgroundReferenceImage(resampled);
    } else if (_gc_mode == GC_AUTO) {
        // Gains of the base calibration, fibre by fibre through the remapping; a fibre
        // without a base gain keeps the neutral gain 1.
        const std::vector<vec_type>* base = _baseCalib ? &_baseCalib->_gainCoefs : nullptr;
        std::size_t missing = 0;
        for (std::uint32_t index : _calib->_fiberRemapping) {
            // With base gains {1.1, 0.9, 1.2} and kept fibres {0, 2, 5}, the result is {1.1, 1.2,
            // 1}: index 5 lies past the end, gets gain 1 and counts as missing. Without a base
            // calibration every fibre gets 1.
            const bool known = base && index < base->size();
            initialGains.push_back(known ? (*base)[index] : 1.0f);
            missing += known ? 0 : 1;
        }
        if (missing && calibratorLogger()->isWarningEnabled())
            QV_LOG_WARNING(calibratorLogger(), IMPROCESS, QStringLiteral("CALIBNOBASEGAIN"),
                           QStringLiteral("%1 fibers have no gain in the base calibration; gain 1 used").arg(missing));
        _om->setInitialGainCoefs(&initialGains);
    } else {
        _om->setBackgroundReferenceImage(_bkg);
    }

    // The images are written before initialize runs, so they are on disk even when it throws.
    writeCastShort<RawImage2DType>(_bkg, (folder + QStringLiteral("/ombkg.zrv")).toStdString());
    // Tested because the branch that uses base gains sets no reference image.
    if (RawImage2DType* ref = _om->getBackgroundReferenceImage())
        writeCastShort<RawImage2DType>(ref, (folder + QStringLiteral("/ombkgref.zrv")).toStdString());
    writeCastShort<RawImage2DType>(_inj, (folder + QStringLiteral("/ominj.zrv")).toStdString());

    _om->setInjectionReferenceImage(_inj);
    _om->setBackgroundImage(_bkg);
    _om->_blacklevel = _blackLevel;

    std::vector<float> fibers;
    getRawRasterFiberContinuousIndexesTab(fibers);
    _om->setRiceParams(_bkgVariance, _probeType, _gainCoefsPath, _calib->_fiberRemapping, fibers);
    _om->initialize();

    // Raw frames arrive later as bare pointers, so size, spacing and origin are fixed here from
    // the fibre image. A frame passed in afterwards must have the same dimensions.
    const RawImage2DType::RegionType region = _fib->GetLargestPossibleRegion();
    if (_importRaw->GetRegion() != region)
        _importRaw->SetRegion(region);
    _importRaw->SetSpacing(_fib->GetSpacing());
    _importRaw->SetOrigin(_fib->GetOrigin());
    _p.modified(QStringLiteral("initOpticalModel"));
}

void Calibrator::initImageProcStream()
{
    if (_p.isUpToDate(QStringLiteral("initImageProcStream")))
        return;
    _requireComputable("initImageProcStream");
    _ips->setProximalFov(_pfx, _pfy);
    _ips->_bbox = _bbox;
    _ips->_bboxIsValid = true;
    // The field of view and the box are in place before the mode is selected with the calibration,
    // and the display size is asked only after that.
    _ips->selectImageProcStreamMode(_ips_mode, _calib);

    int w = 0, h = 0;
    _ips->getDispDataSize(w, h);
    DispImportType::RegionType region;
    region.SetIndex(0, 0);
    region.SetIndex(1, 0);
    region.SetSize(0, static_cast<itk::SizeValueType>(w));
    region.SetSize(1, static_cast<itk::SizeValueType>(h));
    if (_importDisp->GetRegion() != region)
        _importDisp->SetRegion(region);
    const double origin[2] = {0.0, 0.0};
    _importDisp->SetOrigin(origin);
    // The display covers the raw frame's physical extent.
    const RawImage2DType::SizeType raw = _fib->GetLargestPossibleRegion().GetSize();
    const float fx = static_cast<float>(raw[0] * _fib->GetSpacing()[0]);
    const float fy = static_cast<float>(raw[1] * _fib->GetSpacing()[1]);
    // A raw frame of 512 columns with spacing 1 shown on 1024 display columns gives a display
    // spacing of 0.5, so positions in physical units agree between the two images.
    const double spacing[2] = {double(fx) / w, double(fy) / h};
    _importDisp->SetSpacing(spacing);
    _p.modified(QStringLiteral("initImageProcStream"));
}

// ---------------------------------------------------------------------------------------
// Per frame

RawImage2DType* Calibrator::_wrapRaw(const RawPixelType* rawData)
{
    // The pixels are not copied: the returned image refers to the caller's buffer, which must hold
    // a full frame and stay valid while the image is in use. The final false leaves ownership of
    // the memory with the caller.
    const RawImage2DType::SizeType size = _fib->GetLargestPossibleRegion().GetSize();
    // Read only: the import filter wants a mutable pointer.
    auto* data = const_cast<RawPixelType*>(rawData);
    // A caller that reuses one buffer passes the same pointer each time. The import is then not
    // set again, yet the new pixels are seen because the image refers to that very memory.
    if (_importRaw->GetImportPointer() != data)
        _importRaw->SetImportPointer(data, size[0] * size[1], false);
    _importRaw->Update();
    return _importRaw->GetOutput();
}

DispImage2DType* Calibrator::_wrapDisp(disp_type* dispData)
{
    // Writing to the returned image fills the caller's buffer directly, so the buffer must have
    // room for the stream's width times height in display pixels.
    int w = 0, h = 0;
    _ips->getDispDataSize(w, h);
    if (_importDisp->GetImportPointer() != dispData)
        _importDisp->SetImportPointer(dispData, static_cast<itk::SizeValueType>(w) * static_cast<itk::SizeValueType>(h),
                                      false);
    _importDisp->Update();
    return _importDisp->GetOutput();
}

void Calibrator::processRawToVec(const RawPixelType* rawData, std::vector<float>& vecData)
{
    // Stops after the fibre values and writes them to the caller's vector; _vec and _normvec keep
    // the last frame of processRawToDisp, and observers are not told.
    _requireComputable("processRawToVec");
    RawImage2DType* raw = _wrapRaw(rawData);
    _om->_illuminationFactor = _illuminationFactor;
    _om->processRawToVecShift(raw, vecData, _shiftx, _shifty);
    _p.modified(QStringLiteral("processRawToVec"));
}

void Calibrator::processVecToDisp(std::vector<float>& vecData, disp_type* dispData)
{
    // Depends on the image stream but not on the optical model, so stored fibre values can be
    // displayed without their raw frame.
    _requireComputable("processVecToDisp");
    DispImage2DType* disp = _wrapDisp(dispData);
    _ips->processVecToDisp(vecData, disp);
    _p.modified(QStringLiteral("processVecToDisp"));
}

Calibrator::VecResult Calibrator::processRawToDisp(const RawPixelType* rawData, disp_type* dispData, bool ignoreNOPMode)
{
    // The no-operation mode skips the lattice and needs no calibration, so the frame size cannot
    // come from the fibre image and must have been set separately. ignoreNOPMode forces the full
    // processing for one call.
    if (_modeNOP && !ignoreNOPMode) {
        if (_widthNOP <= 0 || _heightNOP <= 0)
            QV_THROW(ProcessingException, calibratorLogger(), IMPROCESS, QStringLiteral("CALIBNOPNOSIZE"),
                     QStringLiteral("Calibrator: the frame size of the no-operation mode is not set (%1 x %2)")
                         .arg(_widthNOP)
                         .arg(_heightNOP),
                     QString());
        const DistoMgr* disto = SimpleSingleton<DistoMgr>::instance();
        if (_correctDistortionInNOPMode && disto->isValid()) {
            double t0 = 0.0, t1 = 0.0;
            disto->getDistortionParameters(t0, t1);
            _fastDistoTrans->transform(t0, t1, static_cast<unsigned int>(_widthNOP),
                                       static_cast<unsigned int>(_heightNOP), rawData,
                                       reinterpret_cast<std::uint16_t*>(dispData));
        } else {
            // Raw pixels are copied unconverted, so the display buffer must offer
            // sizeof(RawPixelType) bytes for each pixel of the frame here.
            std::memcpy(dispData, rawData, sizeof(RawPixelType) * std::size_t(_widthNOP) * std::size_t(_heightNOP));
        }
        // An empty result tells the caller that no fibre values were computed for this frame.
        return VecResult();
    }
    _requireComputable("processRawToDisp");
    RawImage2DType* raw = _wrapRaw(rawData);
    DispImage2DType* disp = _wrapDisp(dispData);
    _om->_illuminationFactor = _illuminationFactor;
    OMWorker* worker = _om->getWorker();
    if (!worker)
        QV_THROW(ProcessingException, calibratorLogger(), IMPROCESS, QStringLiteral("OM_NOT_INITIALIZED"),
                 QStringLiteral("OpticalModel has not been initialized"), QString());
    // The two halves of the model's work are called separately so that the raw values survive in
    // _vec next to the corrected ones in _normvec; observers receive both.
    worker->vectorizeShift(raw, _vec, _shiftx, _shifty);
    worker->normalize(_vec, _normvec);
    _ips->processVecToDisp(_normvec, disp);
    _p.modified(QStringLiteral("processRawToDisp"));
    // An observer must not remove itself from within this callback, as the erase in removeObserver
    // would invalidate the loop's iterator.
    for (CalibrationObserver* obs : _observers)
        obs->frameProcessed(raw, _vec, _normvec, disp, _illuminationFactor);
    return VecResult(_normvec);
}

void Calibrator::removeObserver(CalibrationObserver* obs)
{
    // An observer that is not registered is ignored. Only the first match is erased, so one added
    // twice must be removed twice.
    const auto it = std::find(_observers.begin(), _observers.end(), obs);
    if (it != _observers.end())
        _observers.erase(it);
}

// ---------------------------------------------------------------------------------------
// Queries

int Calibrator::getVecDataSize()
{
    _requireComputable("getVecDataSize");
    _p.modified(QStringLiteral("getVecDataSize"));
    return static_cast<int>(_calib->getNumberOfComponents());
}

void Calibrator::getDispDataSize(int& width, int& height)
{
    _requireComputable("getDispDataSize");
    _ips->getDispDataSize(width, height);
    _p.modified(QStringLiteral("getDispDataSize"));
}

int Calibrator::getRawRasterFiberContinuousIndexesTab(std::vector<float>& vec)
{
    _requireComputable("getRawRasterFiberContinuousIndexesTab");
    _calib->getRawRasterFiberContinuousIndexesTab(vec);
    _p.modified(QStringLiteral("getRawRasterFiberContinuousIndexesTab"));
    // The return value counts floats, not fibres: 3 fibres give 6. The display variant below
    // counts in the same way.
    return static_cast<int>(vec.size());
}

int Calibrator::getDispRasterFiberContinuousIndexesTab(std::vector<float>& vec)
{
    _requireComputable("getDispRasterFiberContinuousIndexesTab");
    _ips->getDispRasterFiberContinuousIndexesMesh(vec);
    _p.modified(QStringLiteral("getDispRasterFiberContinuousIndexesTab"));
    return static_cast<int>(vec.size());
}

int Calibrator::getMaskLevel()
{
    _requireComputable("getMaskLevel");
    // The step is not stamped here or in the distal getters below. These nodes have no children in
    // kEdges, so no other step waits for them.
    return _ips->getMaskLevel();
}

BundleBoxType* Calibrator::getDistalBundleBoundingBox()
{
    _requireComputable("getDistalBundleBoundingBox");
    return _ips->getDistalBundleBoundingBox();
}

void Calibrator::getDistalFov(float& dfx, float& dfy)
{
    _requireComputable("getDistalFov");
    _ips->getDistalFov(dfx, dfy);
}

IPSWorker::SpacingType Calibrator::getDistalSpacing()
{
    _requireComputable("getDistalSpacing");
    return _ips->getDistalSpacing();
}

float Calibrator::getFiberConfidenceRate()
{
    _requireComputable("getFiberConfidenceRate");
    return _gc->getFiberConfidenceRate();
}

RGBImageType* Calibrator::getFiberConfidenceImage()
{
    _requireComputable("getFiberConfidenceImage");
    return _gc->getFiberConfidenceImage();
}

// Rounded up, so the integer is never below the model's maximum: 4095.2 gives 4096. There is no
// lattice check here.
int Calibrator::getMaximumOutputValue() { return static_cast<int>(std::ceil(_om->getMaximumOutputValue())); }

bool Calibrator::fibersAvailable() const
{
    // Asks for the same node that getSmartRasterFiberContinuousIndexesTab will use in the current
    // mode, so a true answer means that call can deliver.
    return _p.isComputable(_modeNOP ? QStringLiteral("getRawRasterFiberContinuousIndexesTab")
                                    : QStringLiteral("getDispRasterFiberContinuousIndexesTab"));
}

int Calibrator::getSmartRasterFiberContinuousIndexesTab(std::vector<float>& fibers)
{
    // The modes differ when fibres are missing: in normal mode the getter ends in the broken-pipe
    // failure, while the no-operation mode returns 0 and an empty list, because working without a
    // calibration is normal there.
    if (!_modeNOP)
        return getDispRasterFiberContinuousIndexesTab(fibers);
    if (_p.isComputable(QStringLiteral("getRawRasterFiberContinuousIndexesTab")))
        return getRawRasterFiberContinuousIndexesTab(fibers);
    fibers.clear();
    return 0;
}

BundleBoxType* Calibrator::getSmartDistalBundleBoundingBox()
{
    // Null means that no image stream is ready yet; the direct getter would treat the same state
    // as a failure.
    if (!_p.isComputable(QStringLiteral("getDistalBundleBoundingBox")))
        return nullptr;
    return getDistalBundleBoundingBox();
}

} // namespace qv
