#include <libprobefit/geocalib.h>

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>
#include <libprobefit/geocalibworkerauto.h>
#include <libprobefit/geocalibworkerstd.h>
#include <libprobefit/geocalibworkersub.h>

namespace qv {

namespace {

Logger* geoCalibLogger()
{
    static Logger* const log = Logger::logger("calibration.geocalib");
    return log;
}

// Keeps the current worker, with all its state, when it is of kind W; else a new one
// replaces it.
template <class W>
void ensureWorker(std::unique_ptr<GeoCalibWorker>& worker, GeoCalib* parent)
{
    if (!dynamic_cast<W*>(worker.get()))
        worker.reset(new W(parent));
}

} // namespace

GeoCalib::GeoCalib()
    : _geocalib_mode(GC_UNK), _bboxIsValid(false), _confRate(0.f), _offsetLS(-1.f), _estimatedOffsetLS(-1.f), _pfx(0.f),
      _pfy(0.f)
{}

GeoCalib::~GeoCalib() = default;

void GeoCalib::initialize()
{
    switch (_geocalib_mode) {
    case GC_STD: ensureWorker<GeoCalibWorkerSTD>(_geoCalibWorker, this); break;
    case GC_SUB: ensureWorker<GeoCalibWorkerSUB>(_geoCalibWorker, this); break;
    case GC_AUTO: ensureWorker<GeoCalibWorkerAUTO>(_geoCalibWorker, this); break;
    default:
        _geoCalibWorker.reset();
        QV_THROW(ProcessingException, geoCalibLogger(), IMPROCESS, QStringLiteral("UNKCALIBMODE"),
                 QStringLiteral("GEOCALIB: FATAL ERROR: unknow calibration mode"), QString());
    }
    if (auto* reg = dynamic_cast<GeoCalibWorkerREG*>(_geoCalibWorker.get()))
        reg->setBaseCalibration(_basecalib);
    _geoCalibWorker->initialization();
}

GeoCalibWorker* GeoCalib::_requireWorker(const char* operation) const
{
    if (!_geoCalibWorker)
        QV_THROW(ProcessingException, geoCalibLogger(), IMPROCESS, QStringLiteral("GEOCALIBNOWORKER"),
                 QStringLiteral("GEOCALIB: %1 called without a calibration worker; initialize first")
                     .arg(QString::fromLatin1(operation)),
                 QString());
    return _geoCalibWorker.get();
}

void GeoCalib::calibrate()
{
    GeoCalibWorker* worker = _requireWorker("calibrate");
    _prog.reset();
    worker->calibrate();
}

CalibGeoType* GeoCalib::getCalibData() { return _requireWorker("getCalibData")->getCalibData(); }

} // namespace qv
