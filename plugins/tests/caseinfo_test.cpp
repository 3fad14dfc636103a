/*
 * Checks the case information that the plug-in writes over the picture: time zone names, its
 * switch and the lines drawn. The tests fill a fake host with user variables, frame times and zone
 * settings, call redraw() and compare the host's osdLines. The plug-in is active as soon as it is
 * mounted, so no click is needed before drawing.
 */
#include "plugcaseinfo.h"
#include "pluginguicaseinfo.h"
#include "plugintestsupport.h"

#include <libaddonapi/configtoolbutton.h>
#include <libsettings/uservar.h>

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

using CaseInfo = qv::test::Mounted<qv::PlugCaseInfo, qv::PluginGuiCaseInfo>;

// Seconds below a full minute are dropped, so 59 is plain UTC. Minutes appear only when they are
// not zero: 19800 is 5 h 30 min. The sign must survive a zero hour: -1800 gives UTC-0:30.
TEST(CaseInfo, TimeZoneNames)
{
    const struct
    {
        int seconds;
        const char* text;
    } cases[] = {{0, "UTC"},          {59, "UTC"},         {-59, "UTC"},       {3600, "UTC+1"},     {-18000, "UTC-5"},
                 {19800, "UTC+5:30"}, {-1800, "UTC-0:30"}, {1800, "UTC+0:30"}, {-34200, "UTC-9:30"}};
    for (const auto& c : cases)
        EXPECT_EQ(qv::getTimeZoneStr(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(CaseInfo, OnFromTheStartAndTheButtonSwitchesIt)
{
    CaseInfo m;
    EXPECT_TRUE(m.plugin->isActivated());
    EXPECT_TRUE(m.gui->button()->isChecked());
    EXPECT_TRUE(m.host.subscribed(m.plugin.get(), qv::PCB_REDRAW));
    EXPECT_TRUE(m.host.subscribed(m.plugin.get(), qv::PCB_COMMENTSCHANGED));
    m.gui->button()->click();
    EXPECT_FALSE(m.host.subscribed(m.plugin.get(), qv::PCB_REDRAW));
    m.plugin->setDefault();
    EXPECT_TRUE(m.plugin->isActivated());
    // Switching on and off has already left calls in the host's record; clearing them lets the
    // check below demand exactly two, with the variables reloaded before the redraw is asked for.
    m.host.clearRecords();
    m.plugin->commentsChanged();
    EXPECT_EQ(m.host.calls, std::vector<std::string>({"reloadUserVars", "requireRedrawImage"}));
}

TEST(CaseInfo, LinesForUserVariablesFrameTimesAndZones)
{
    // 12:34:56.789 UTC on 2020-05-17.
    const long noon = 1589718896;
    struct Case
    {
        const char* name;
        std::map<int, QString> vars;
        bool times;
        int offset;
        bool known, shown;
        QString environment;
        std::vector<QString> lines;
    };
    // Hundredths are cut, not rounded: 789000 microseconds show as 78. A known zone shifts the
    // time by its offset, so 3600 turns 12:34 into 13:34 even when the zone's name is not shown. A
    // blank biopsy code drops its line, but an empty patient ID keeps one.
    const std::vector<Case> cases = {
        {"nothing", {}, false, 0, false, false, QString(), {}},
        {"patient, biopsy yes, blank code",
         {{qv::UV_PATIENT_ID, "P-17"}, {qv::UV_BIOPSY, "1"}, {qv::UV_BIOPSY_CODE, "   "}},
         false,
         0,
         false,
         false,
         QString(),
         {"Patient ID: P-17", "Biopsy: yes"}},
        {"empty patient, biopsy no, code kept untrimmed",
         {{qv::UV_PATIENT_ID, ""}, {qv::UV_BIOPSY, "0"}, {qv::UV_BIOPSY_CODE, " B7 "}},
         false,
         0,
         false,
         false,
         QString(),
         {"Patient ID: ", "Biopsy: no", "Biopsy code:  B7 "}},
        {"other biopsy value", {{qv::UV_BIOPSY, " 1"}}, false, 0, false, false, QString(), {"Biopsy:  1"}},
        {"known zone shown", {}, true, 3600, true, true, QString(), {"2020-05-17  13:34:56,78 UTC+1"}},
        {"known zone not shown", {}, true, 3600, true, false, QString(), {"2020-05-17  13:34:56,78 "}},
        // TZ is UTC in tests: the local breakdown is the UTC one.
        {"unknown zone", {}, true, 0, false, false, QString(), {"2020-05-17  12:34:56,78 (UTC)"}},
        {"no times outside the live viewer", {}, false, 0, false, false, QStringLiteral("replay"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case mounts a new plug-in and host, so no line drawn for one case can reach the
        // next.
        CaseInfo m;
        m.host.userVars = c.vars;
        m.host.hasFrameTimes = c.times;
        m.host.frameTime.tv_sec = noon;
        m.host.frameTime.tv_usec = 789000;
        m.host.timeZoneOffset = c.offset;
        m.host.timeZoneKnown = c.known;
        m.host.timeZoneShown = c.shown;
        m.host.environment = c.environment;
        m.plugin->redraw();
        EXPECT_EQ(m.host.osdLines, c.lines);
    }
}

TEST(CaseInfo, LiveViewerWithoutTimesShowsTheClockToTheMinute)
{
    CaseInfo m;
    m.host.hasFrameTimes = false;
    m.host.environment = QStringLiteral("acquisition");
    // The clock may pass into the next minute during redraw(), so the line may match the time
    // taken before or after it.
    const QDateTime before = QDateTime::currentDateTime();
    m.plugin->redraw();
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(m.host.osdLines.size(), 1u);
    const QString line = m.host.osdLines[0];
    EXPECT_TRUE(line == before.toString(QStringLiteral("yyyy-MM-dd hh:mm")) ||
                line == after.toString(QStringLiteral("yyyy-MM-dd hh:mm")))
        << line.toStdString();
}

} // namespace
