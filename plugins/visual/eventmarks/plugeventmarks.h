#ifndef QV_PLUGEVENTMARKS_H
#define QV_PLUGEVENTMARKS_H

#include <libaddonapi/plugintmpl.h>

#include <libcontrols/programend.h>

#include <QMap>
#include <QString>
#include <memory>

namespace qv {

class PluginGuiEventMarks;
class UnsavedWork;
class WEventsPop;

// Event flags: texts attached to frames (numbered from 1), kept in the movie file as
// "plug_event_<n>" = "<frame>\a<text>", n = 1, 2, ... in frame order. Active, it shows the
// flag of the frame on screen and beeps when the replay reaches a flagged frame. Edits not
// saved yet are never dropped unasked: the player's close and the program's end ask the
// editor window's own question, and an end that cannot ask tells them in the log.
class PlugEventMarks : public PluginTmpl<PluginGuiEventMarks>
{
    Q_OBJECT
public:
    explicit PlugEventMarks(PluginInterface* host);
    ~PlugEventMarks() override;

    const char* plugName() const override { return "eventmarks"; }
    void init() override;
    void redraw() override;
    void closeMovie() override;
    void frameChanged() override;
    // With unsaved edits, the editor window's own close and its question decide: false when
    // the user keeps editing (the window then has the keyboard).
    bool isViewerClosable() override;

    // False, changing nothing, when the frame already has exactly this text or when the
    // text holds a control character (the separator of the stored form is one).
    bool addFlag(int frame, const QString& text);
    void removeFlag(int frame);
    bool getFlag(int frame, QString& text) const;
    int getPreviousKey(int frame) const;
    int getNextKey(int frame) const;
    bool changesMade() const { return _changesMade; }
    bool editMode() const { return _editMode; }
    const QMap<int, QString>& flags() const { return _eventsCurrentSession; }

    int getCurrNumFrame() const;
    void selectFrame(int index);
    void stopPlaying() const;
    QString filename() const;

    void editWidgetClosed();
    WEventsPop* editWindow() const { return _wEventsDialog; }
    // The frames whose flags differ from the movie's (the text typed but not handed to the
    // store yet included), and that in one line for the log ("event flags of <movie path>,
    // frames 3, 7"; empty when none).
    QList<int> unsavedFrames() const;
    QString unsavedText() const;

    // A stored flag value: frame number, separator, text.
    static QString flagValue(int frame, const QString& text);
    // The frame (0 when not a number) and text of a stored value.
    static void parseFlagValue(const QString& value, int& frame, QString& text);
    static bool hasControlCharacter(const QString& text);

public slots:
    // True when the file holds the store afterwards (also when nothing changed). A save
    // given up keeps the edits, the host's copy and the changed state. The store's changes
    // since it was loaded are saved over the file's flags as they are then: flags another
    // program saved meanwhile stay (the user is told), and where both changed a frame the user
    // is asked; the store and the host's copy then hold what the file holds.
    bool writeInFile();
    void openEditWidget();

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;

private:
    // The flags the host holds for the movie: ordinals 1, 2, ... up to the first missing one, a
    // later one for a frame winning.
    QMap<int, QString> hostFlags() const;
    void loadFlaggedFrames();

    WEventsPop* _wEventsDialog = nullptr;
    QMap<int, QString> _eventsCurrentSession;
    QMap<int, QString> _eventsToSave;
    QMap<int, QString> _eventsLoaded; // the store as last loaded or saved: what a save changes

    bool _changesMade = false;
    bool _editMode = false;
    bool _buttonWasOn = false;
    std::unique_ptr<UnsavedWork> _unsaved;
    std::unique_ptr<ProgramEnd::Question> _endQuestion;
};

} // namespace qv

#endif
