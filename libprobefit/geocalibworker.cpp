/*
 * Computes a calibration on demand and keeps it, and gives the derived workers two checks, on the
 * configuration section and on the proximal field of view, that report on the caller's logger and
 * end in a ProcessingException.
 */
#include <libprobefit/geocalibworker.h>

#include <libbasics/processingexception.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libprobefit/geocalib.h>
#include <libsettings/configexception.h>
#include <libsettings/configmgr.h>

#include <cmath>

namespace qv {

GeoCalibWorker::GeoCalibWorker(GeoCalib* parent) : _myParent(parent), _calibAvailable(false) {}

GeoCalibWorker::~GeoCalibWorker() = default;

CalibGeoType* GeoCalibWorker::getCalibData()
{
    if (!_calibAvailable) {
        calibrate();
        // Set only after calibrate() has returned: when it throws, the flag stays false and the
        // next call calibrates again.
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

void GeoCalibWorker::requireProximalFov(const Logger* logger, const LocationInfo& location) const
{
    float pfx = 0.f, pfy = 0.f;
    _myParent->getProximalFov(pfx, pfy);
    // isfinite() is needed beside the sign test, since infinity is greater than 0; NaN fails both.
    // Both axes must pass: (600, 0) is refused for its second value.
    auto usable = [](float v) { return std::isfinite(v) && v > 0.f; };
    if (usable(pfx) && usable(pfy))
        return;
    const QString message =
        QStringLiteral(
            "The proximal field of view (%1, %2) micrometres is not finite and positive; set it before calibrating")
            .arg(static_cast<double>(pfx))
            .arg(static_cast<double>(pfy));
    logAndThrow<ProcessingException>(logger, CONFIG, QStringLiteral("CALIB_STD_BADFOV"), message, QString(), location);
}

GeoCalibWorkerREG::~GeoCalibWorkerREG() = default;

} // namespace qv
