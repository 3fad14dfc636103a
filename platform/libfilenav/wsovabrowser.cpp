#include <libfilenav/wsovabrowser.h>

#include <libjournal/logger.h>

namespace qv {

WSovaBrowser::WSovaBrowser(QWidget* parent, Qt::WindowFlags flags, bool privileged, bool tileMode)
    : WBrowser(parent, flags), _privileged(privileged), _tileMode(tileMode)
{
    Logger::logger("filenav.wsovabrowser")
        ->log(LogLevel::getInfo(), SOFTWARE, QStringLiteral("BROWSER_MODE"),
              QStringLiteral("Browser privileged=[%1] tile_mode=[%2].").arg(int(privileged)).arg(int(tileMode)),
              QV_LOCATION);
}

WSovaBrowser::~WSovaBrowser() = default;

void WSovaBrowser::setPrivileged(bool privileged)
{
    if (privileged == _privileged)
        return;
    _privileged = privileged;
    Logger::logger("filenav.wsovabrowser")
        ->log(LogLevel::getInfo(), SOFTWARE, QStringLiteral("BROWSER_MODE"),
              QStringLiteral("Browser privileged=[%1].").arg(int(privileged)), QV_LOCATION);
}

} // namespace qv
