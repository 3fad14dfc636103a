/*
 * Stores the reference images and settings, builds the worker that fits the selected mode and
 * forwards frame and coefficient calls to it. The setters only record values; initialize() creates
 * the worker and lets it compute its references from them. A frame is then vectorised and
 * normalised in the same buffer.
 */
#include <libprobefit/opticalmodel.h>

#include <libbasics/processingexception.h>
#include <libfibregain/ricecalibrationsaver.h>
#include <libjournal/logthrow.h>
#include <libprobefit/omworkerfluo.h>
#include <libprobefit/omworkerrice.h>
#include <libprobefit/omworkerwebcam.h>

#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>

namespace qv {

namespace {

Logger* opticalModelLogger()
{
    static Logger* const log = Logger::logger("calibration.opticalmodel");
    return log;
}

} // namespace

OpticalModel::OpticalModel() : _blacklevel(0), _illuminationFactor(1.0f), _om_mode(OM_UNK), _rice_mode(RICE_DISABLED) {}

OpticalModel::~OpticalModel() = default;

// Stored without a check; an unknown value is refused by initialize(), and the current worker
// stays in use until then.
void OpticalModel::setOpticalModelMode(OpticalModel_Mode mode, Rice_Mode riceMode)
{
    _om_mode = mode;
    _rice_mode = riceMode;
}

// The online-estimation worker copies the variances, probe type and centres when constructed, so
// new values reach it at the next initialize().
void OpticalModel::setRiceParams(const std::vector<float>& bkgVariance, const QString& probeType,
                                 const QString& gainCoefsPath, const std::vector<std::uint32_t>& fiberRemapping,
                                 const std::vector<float>& fibers)
{
    _bkgVariance = bkgVariance;
    _probeType = probeType;
    _gainCoefsPath = gainCoefsPath;
    _fiberRemapping = fiberRemapping;
    _fibers = fibers;
}

void OpticalModel::setInitialGainCoefs(const std::vector<float>* coefs)
{
    if (coefs)
        _initialGainCoefs = *coefs;
    else
        _initialGainCoefs.clear();
}

void OpticalModel::reset()
{
    _bkg = nullptr;
    _inj = nullptr;
    _bkgr = nullptr;
    _Ib.clear();
    _Ibr.clear();
    _If.clear();
    _initialGainCoefs.clear();
    // Destroying an online-estimation worker waits for its running task, so this may block.
    // Clearing the model's vectors beforehand does not disturb that task, which works on the
    // worker's own copies.
    _omWorker.reset();
    _om_mode = OM_UNK;
    _rice_mode = RICE_DISABLED;
    _blacklevel = 0;
    _illuminationFactor = 1.0f;
    _bkgVariance.clear();
    _probeType.clear();
    _gainCoefsPath.clear();
    _fiberRemapping.clear();
}

void OpticalModel::initialize()
{
    // The new worker is held locally so that an exception during the selection leaves the
    // installed one in place.
    std::unique_ptr<OMWorker> worker;
    // Checked for every model, including the webcam one, which otherwise ignores this mode.
    if (_rice_mode != RICE_DISABLED && _rice_mode != RICE_ENABLED)
        QV_THROW(ProcessingException, opticalModelLogger(), IMPROCESS, QStringLiteral("UNKNOWN_OM_MODE"),
                 QStringLiteral("Unknown rice mode: %1").arg(int(_rice_mode)), QString());
    switch (_om_mode) {
    case OM_FLUO:
    case OM_RETRO: {
        // The pointer refers to this model's own record, so a later setConfig() changes what the
        // worker reads through it.
        ConfigOpticalModel* config = _om_mode == OM_FLUO ? &_config.fluo : &_config.retro;
        if (_rice_mode != RICE_ENABLED) {
            worker.reset(new OMWorkerFluo(this, config));
            break;
        }
        boost::shared_ptr<RiceCalibrationSaver> saver;
        // The empty case is split off because max_element below would return an end iterator that
        // must not be dereferenced. The saver stays null and estimation still runs.
        if (!_gainCoefsPath.isEmpty() && _fiberRemapping.empty()) {
            // Without a mapping no stored fibre can be matched to a current one.
            if (opticalModelLogger()->isWarningEnabled())
                QV_LOG_WARNING(opticalModelLogger(), IMPROCESS, QStringLiteral("OM_NO_FIBER_REMAPPING"),
                               QStringLiteral("No fiber remapping for the gain coefs file %1: the Rice calibration "
                                              "will not be saved")
                                   .arg(_gainCoefsPath));
        } else if (!_gainCoefsPath.isEmpty()) {
            // Stored fibre k is current fibre mapping[k], -1 where no current fibre maps to it.
            const std::uint32_t largest = *std::max_element(_fiberRemapping.begin(), _fiberRemapping.end());
            std::vector<int> mapping(std::size_t(largest) + 1, -1);
            // Inverts the list: {2, 0} has largest index 2 and gives {1, -1, 0}. If two current
            // fibres name the same stored one, the later fibre wins.
            for (std::size_t i = 0; i < _fiberRemapping.size(); ++i)
                mapping[_fiberRemapping[i]] = static_cast<int>(i);
            saver = boost::make_shared<RiceCalibrationSaver>(boost::filesystem::path(_gainCoefsPath.toStdWString()),
                                                             mapping);
        }
        worker.reset(new OMWorkerRice(this, config, _bkgVariance, _probeType, _fibers, saver));
        break;
    }
    case OM_WEBCAM: worker.reset(new OMWorkerWebcam(this, &_config.webcam)); break;
    default:
        QV_THROW(ProcessingException, opticalModelLogger(), IMPROCESS, QStringLiteral("UNKNOWN_OM_MODE"),
                 QStringLiteral("Unknown om mode: %1").arg(int(_om_mode)), QString());
    }
    // Replaces and destroys the previous worker, which may wait for its running task, before the
    // new one computes its references.
    _omWorker = std::move(worker);
    _omWorker->initialization();
}

OMWorker* OpticalModel::_worker() const
{
    if (!_omWorker)
        QV_THROW(ProcessingException, opticalModelLogger(), IMPROCESS, QStringLiteral("OM_NOT_INITIALIZED"),
                 QStringLiteral("OpticalModel has not been initialized"), QString());
    return _omWorker.get();
}

void OpticalModel::processRawToVec(const RawImage2DType* rawImage, std::vector<float>& vec)
{
    processRawToVecShift(rawImage, vec, 0, 0);
}

void OpticalModel::processRawToVecShift(const RawImage2DType* rawImage, std::vector<float>& vec, int x, int y)
{
    // Fetched first, so that a missing worker raises before vec is touched.
    OMWorker* worker = _worker();
    worker->vectorizeShift(rawImage, vec, x, y);
    // Input and output are the same vector, so the raw values are gone after this call; a worker
    // that needs them later has to copy them in vectorizeShift.
    worker->normalize(vec, vec);
}

void OpticalModel::setCorrectionCoefficients(const std::vector<float>& bkgCoefs, const std::vector<float>& gainCoefs)
{
    _worker()->setCorrectionCoefficients(bkgCoefs, gainCoefs);
}

void OpticalModel::getCorrectionCoefficients(std::vector<float>& bkgCoefs, std::vector<float>& gainCoefs)
{
    _worker()->getCorrectionCoefficients(bkgCoefs, gainCoefs);
}

float OpticalModel::getMaximumOutputValue() { return _worker()->saturationValue(); }

} // namespace qv
