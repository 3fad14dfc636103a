#include <libprobefit/geocalibworker.h>

#include <libbasics/processingexception.h>
#include <libjournal/logger.h>
#include <libprobefit/geocalib.h>
#include <libsettings/configexception.h>
#include <libsettings/configmgr.h>

namespace qv {

GeoCalibWorker::GeoCalibWorker(GeoCalib* parent) : _myParent(parent), _calibAvailable(false) {}

GeoCalibWorker::~GeoCalibWorker() = default;

CalibGeoType* GeoCalibWorker::getCalibData()
{
    if (!_calibAvailable) {
        calibrate();
        _calibAvailable = true;
    }
    return _calib;
}

void GeoCalibWorker::loadCalibrationSection(const Logger* logger, const LocationInfo& location) const
{
    try {
        SimpleSingleton<ConfigMgr>::instance()->load(QStringLiteral("calibration"), _myParent->_paramFile);
    } catch (const ConfigException& e) {
        const QString message =
            QStringLiteral("Caught ConfigException when trying to load %1: %2").arg(_myParent->_paramFile, e.msg());
        if (logger->isErrorEnabled())
            logger->forceLog(LogLevel::getError(), e.origin(), e.code(), message, location);
        throw ProcessingException(message, e.origin(), e.code(), QString(), location);
    }
}

GeoCalibWorkerREG::~GeoCalibWorkerREG() = default;

} // namespace qv
