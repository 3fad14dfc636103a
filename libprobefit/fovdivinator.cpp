#include <libprobefit/fovdivinator.h>

#include <libjournal/logger.h>
#include <libsettings/configmgr.h>

namespace qv {

namespace {

Logger* fovDivinatorLogger()
{
    static Logger* const log = Logger::logger("calibration.fovdivinator");
    return log;
}

int decide(const char* name, int width)
{
    QV_LOG_INFO(fovDivinatorLogger(), IMPROCESS, QString(), QString::fromLatin1(name));
    return width;
}

} // namespace

int FovDivinator::getSmartOutputPixelWidth() const
{
    const double px = _pfovx, py = _pfovy;
    if (std::int64_t(_sx) * _sy == 0 || px * py < 1) {
        QV_LOG_INFO(fovDivinatorLogger(), IMPROCESS, QString(), QStringLiteral("Not enough information to guess correct FOV"));
        return 0;
    }
    if (_sx != 896)
        return 0;
    QV_LOG_DEBUG(fovDivinatorLogger(), IMPROCESS, QString(),
                 QStringLiteral("pfov=[%1 x %2], psize=[%3 x %4]").arg(_pfovx).arg(_pfovy).arg(896).arg(_sy));
    const ConfigFovXSize& w = SimpleSingleton<ConfigMgr>::instance()->ips.fov_xsize;
    const bool maxRange = 550 < px && px < 750 && 450 < py && py <= 550;
    if (_sy == 640) {
        if (250 < px && px < 400 && 250 < py && py < 350)
            return decide("FOVMINI", w._value_fovmini);
        if (390 < px && px < 440 && 275 < py && py < 320)
            return decide("FOVSUG", w._value_fovsug);
        if (maxRange)
            return decide("FOVMAX640", w._value_fovmax640);
        return decide("FOVFREE", 0);
    }
    if (_sy == 900) {
        if (550 < px && px < 750 && 550 < py && py < 650)
            return decide("FOVFULL", w._value_fovfull);
        if (maxRange)
            return decide("FOVMAX900", w._value_fovmax900);
        return decide("FOVFREE", 0);
    }
    return decide("FOVFREE", 0);
}

} // namespace qv
