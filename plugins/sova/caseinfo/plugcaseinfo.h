#ifndef QV_PLUGCASEINFO_H
#define QV_PLUGCASEINFO_H

#include <libaddonapi/plugintmpl.h>

#include <QString>

namespace qv {

class PluginGuiCaseInfo;

// The name of a UTC offset: "UTC", "UTC+1", "UTC-5", "UTC+5:30", "UTC-0:30".
QString getTimeZoneStr(int seconds);

// Writes the patient ID, the biopsy fields and the frame's date and time with its time
// zone into the viewer's on-screen display; on from the start.
class PlugCaseInfo : public PluginTmpl<PluginGuiCaseInfo>
{
    Q_OBJECT
public:
    explicit PlugCaseInfo(PluginInterface* host);
    ~PlugCaseInfo() override;

    const char* plugName() const override { return "caseinfo"; }
    void init() override;
    void setDefault() override;
    void redraw() override;
    void commentsChanged() override;

    void requireRedrawImage();

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;
};

} // namespace qv

#endif
