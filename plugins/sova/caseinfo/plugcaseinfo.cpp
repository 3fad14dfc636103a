/*
 * Draws the case details over the image, one text line per item, each time the host calls
 * redraw(). The values are fetched from the host at every redraw and none is kept here.
 * activateImpl() subscribes to redraws only while the plug-in is on, whereas the subscription to
 * comment changes is made once in init() and stays.
 */
#include "plugcaseinfo.h"

#include "pluginguicaseinfo.h"

#include <libsettings/uservar.h>

#include <QDateTime>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qv {

QString getTimeZoneStr(int seconds)
{
    // Division truncates towards zero, so h and m share the sign: 19800 gives 5 and 30,
    // "UTC+5:30"; -1800 gives 0 and -30, "UTC-0:30".
    const int h = seconds / 3600;
    const int m = (seconds - 3600 * h) / 60;
    QString text = QStringLiteral("UTC");
    if (h == 0 && m == 0)
        return text;
    // With h at 0 only m can tell the sign.
    if (h > 0 || (h == 0 && m > 0))
        text += QStringLiteral("+%1").arg(h);
    else
        text += QStringLiteral("-%1").arg(-h);
    if (m != 0)
        text += QStringLiteral(":%1").arg(std::abs(m));
    return text;
}

PlugCaseInfo::PlugCaseInfo(PluginInterface* host) : PluginTmpl<PluginGuiCaseInfo>(host) {}

PlugCaseInfo::~PlugCaseInfo()
{
    if (_gui)
        _gui->unsetPlugin(this);
}

void PlugCaseInfo::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugCaseInfo::init()
{
    registerCallback(PCB_COMMENTSCHANGED, false);
    activate(true);
}

void PlugCaseInfo::setDefault() { activate(true); }

void PlugCaseInfo::activateImpl(bool on)
{
    if (on)
        registerCallback(PCB_REDRAW, false);
    else
        removeCallback(PCB_REDRAW);
    if (_gui)
        _gui->updateGuiState();
    // Needed in both directions: the text has to appear or vanish at once.
    _parent->requireRedrawImage();
}

void PlugCaseInfo::redraw()
{
    UserVar patient(UV_PATIENT_ID);
    if (_parent->getUserVar(patient))
        _parent->osdRenderText(QStringLiteral("Patient ID: ") + patient._value);

    UserVar biopsy(UV_BIOPSY);
    if (_parent->getUserVar(biopsy)) {
        QString value = biopsy._value;
        // Values other than "1" and "0" are shown as they are.
        if (value == QLatin1String("1"))
            value = QStringLiteral("yes");
        else if (value == QLatin1String("0"))
            value = QStringLiteral("no");
        _parent->osdRenderText(QStringLiteral("Biopsy: ") + value);
    }

    UserVar code(UV_BIOPSY_CODE);
    if (_parent->getUserVar(code) && !code._value.trimmed().isEmpty())
        _parent->osdRenderText(QStringLiteral("Biopsy code: ") + code._value);

    timeval t {};
    if (_parent->getFrameTime(&t)) {
        bool known = false;
        bool shown = false;
        const int offset = _parent->getTimeZoneOffset(&known, &shown);
        tm broken {};
        QString zone;
        if (known) {
            // Shifting by the offset first makes gmtime_r yield the recording's local time: second
            // 0 with offset 3600 reads 01:00:00, whatever zone this computer is in.
            const time_t at = time_t(t.tv_sec) + offset;
            gmtime_r(&at, &broken);
            if (shown)
                zone = getTimeZoneStr(offset);
        } else {
            const time_t at = t.tv_sec;
            localtime_r(&at, &broken);
            // The viewing computer's offset now, whatever the frame's date.
            zone = QStringLiteral("(") + getTimeZoneStr(QDateTime::currentDateTime().offsetFromUtc()) +
                   QStringLiteral(")");
        }
        char buffer[128];
        // tm_year counts from 1900 and tm_mon from 0; microseconds are cut to hundredths, 987654
        // becoming 98.
        std::snprintf(buffer, sizeof buffer, "%02d-%02d-%02d  %02d:%02d:%02d,%02ld %s", broken.tm_year + 1900,
                      broken.tm_mon + 1, broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec,
                      long(t.tv_usec / 10000), zone.toLocal8Bit().constData());
        _parent->osdRenderText(QString::fromLocal8Bit(buffer));
    } else if (_parent->getEnvironment() == QLatin1String("acquisition")) {
        const QDateTime now = QDateTime::currentDateTime();
        _parent->osdRenderText(now.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                               now.toString(QStringLiteral("hh:mm")));
    }
}

void PlugCaseInfo::commentsChanged()
{
    // Reload before redrawing, or the redraw would read the old values.
    _parent->reloadUserVars();
    _parent->requireRedrawImage();
}

void PlugCaseInfo::requireRedrawImage() { _parent->requireRedrawImage(); }

} // namespace qv
