/*
 * Keeps the flags of one movie in memory, signals them during display and saves them into the
 * movie file. The host's flags fill two maps: _eventsCurrentSession takes the edits, and
 * _eventsLoaded stays as the base that shows what changed. writeInFile() merges both with the
 * file's present flags, writes the result and has the host reload its copy. Opening the editor
 * deactivates the display, and the frame callback then serves the editor window. Host frame
 * indexes start at 0 and flags at 1, hence the index + 1 in the calls.
 */
#include "plugeventmarks.h"

#include "pluginguieventmarks.h"
#include "weventspop.h"

#include <libaddonapi/configtoolbutton.h>
#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/runningwork.h>
#include <libcontrols/wmsgboxinformative.h>
#include <libjournal/logger.h>
#include <libmoviestore/attributechunk.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <optional>

namespace qv {

namespace {

const QChar flagSeparator(0x0007);

} // namespace

PlugEventMarks::PlugEventMarks(PluginInterface* host)
    : PluginTmpl<PluginGuiEventMarks>(host), _unsaved(new UnsavedWork([this] { return unsavedText(); })),
      _endQuestion(new ProgramEnd::Question([this] { return isViewerClosable(); }))
{}

PlugEventMarks::~PlugEventMarks()
{
    removeCallback(PCB_CLOSEMOVIE);
    removeCallback(PCB_FRAMECHANGED);
    if (_gui)
        _gui->unsetPlugin(this);
    _wEventsDialog = nullptr;
}

void PlugEventMarks::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugEventMarks::init()
{
    // Registered apart from activation: activateImpl() does not remove this callback, so an
    // inactive plug-in also gets closeMovie().
    registerCallback(PCB_CLOSEMOVIE, false);
    activate(false);
}

QString PlugEventMarks::flagValue(int frame, const QString& text)
{
    return QString::number(frame) + flagSeparator + text;
}

void PlugEventMarks::parseFlagValue(const QString& value, int& frame, QString& text)
{
    // "12\aGoal" gives frame 12 and text "Goal". A second separator would cut the text there, so
    // addFlag() has to refuse texts that contain one.
    frame = value.section(flagSeparator, 0, 0).toInt();
    text = value.section(flagSeparator, 1, 1);
}

bool PlugEventMarks::hasControlCharacter(const QString& text)
{
    // Tab and line feed count too, as they share the separator's Unicode category.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

QMap<int, QString> PlugEventMarks::hostFlags() const
{
    QMap<int, QString> flags;
    QString value;
    for (int n = 1; _parent->getPlugAttribute(QStringLiteral("event_%1").arg(n), value); ++n) {
        int frame = 0;
        QString text;
        parseFlagValue(value, frame, text);
        flags.insert(frame, text);
    }
    return flags;
}

void PlugEventMarks::loadFlaggedFrames()
{
    // Replaces any edits held in memory. Both maps start equal, so a later difference between them
    // is a change made here.
    _eventsCurrentSession = hostFlags();
    _eventsLoaded = _eventsCurrentSession;
}

void PlugEventMarks::activateImpl(bool on)
{
    if (on) {
        loadFlaggedFrames();
        // The flags must be loaded first, since frameChanged() looks up the current frame in them.
        frameChanged();
        registerCallback(PCB_FRAMECHANGED, false);
        registerCallback(PCB_REDRAW, false);
    } else {
        removeCallback(PCB_FRAMECHANGED);
        removeCallback(PCB_REDRAW);
    }
    _parent->requireRedrawImage();
    if (_gui)
        _gui->updateGuiState();
}

void PlugEventMarks::redraw()
{
    int index = 0;
    QString text;
    // A flag with an empty text is not shown, though frameChanged() still beeps for it.
    if (_parent->getCurrentFrame(index) && getFlag(index + 1, text) && !text.isEmpty())
        _parent->osdRenderText(text);
}

void PlugEventMarks::frameChanged()
{
    int index = 0;
    if (!_parent->getCurrentFrame(index))
        return;
    if (_wEventsDialog && _wEventsDialog->isVisible()) {
        _wEventsDialog->synchroFromViewerToBox(index + 1);
        return;
    }
    QString text;
    // Beeps only during replay, so going to a flagged frame by hand is silent.
    if (_parent->isPlaying() && getFlag(index + 1, text))
        QApplication::beep();
}

bool PlugEventMarks::addFlag(int frame, const QString& text)
{
    if (hasControlCharacter(text))
        return false;
    const auto it = _eventsCurrentSession.constFind(frame);
    if (it != _eventsCurrentSession.constEnd() && it.value() == text)
        return false;
    _eventsCurrentSession.insert(frame, text);
    _changesMade = true;
    return true;
}

void PlugEventMarks::removeFlag(int frame)
{
    _changesMade = true;
    _eventsCurrentSession.remove(frame);
}

bool PlugEventMarks::getFlag(int frame, QString& text) const
{
    const auto it = _eventsCurrentSession.constFind(frame);
    if (it == _eventsCurrentSession.constEnd())
        return false;
    text = it.value();
    return true;
}

int PlugEventMarks::getPreviousKey(int frame) const
{
    // lowerBound() finds the first key not below frame, so the one before it is the answer. With
    // flags on 3, 7 and 12, frame 7 gives 3, frame 8 gives 7, and frame 3 gives 0 for none.
    auto it = _eventsCurrentSession.lowerBound(frame);
    if (it == _eventsCurrentSession.constBegin())
        return 0;
    --it;
    return it.key();
}

int PlugEventMarks::getNextKey(int frame) const
{
    // With the same flags, frame 7 gives 12 and frame 12 gives 0.
    const auto it = _eventsCurrentSession.upperBound(frame);
    return it == _eventsCurrentSession.constEnd() ? 0 : it.key();
}

int PlugEventMarks::getCurrNumFrame() const
{
    int index = 0;
    _parent->getCurrentFrame(index);
    return index;
}

void PlugEventMarks::selectFrame(int index)
{
    _parent->setCurrentFrame(index);
    _parent->refreshFrame();
}

void PlugEventMarks::stopPlaying() const { _parent->stopPlaying(); }

QString PlugEventMarks::filename() const { return _parent->movieFileName(true); }

QList<int> PlugEventMarks::unsavedFrames() const
{
    QList<int> frames;
    if (!_editMode || !_wEventsDialog)
        return frames;
    // Works on a copy, so that text still being typed is counted without entering the store.
    QMap<int, QString> now = _eventsCurrentSession;
    int pending = 0;
    QString text;
    if (_wEventsDialog->pendingText(pending, text))
        now.insert(pending, text);
    const QMap<int, QString> saved = hostFlags();
    // This loop finds added and changed flags, the next one removed flags. Saved 3 "a", 7 "b"
    // against present 3 "a", 9 "c" gives 9, then 7, sorted to 7, 9.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (!saved.contains(it.key()) || saved.value(it.key()) != it.value())
            frames << it.key();
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        if (!now.contains(it.key()))
            frames << it.key();
    std::sort(frames.begin(), frames.end());
    return frames;
}

QString PlugEventMarks::unsavedText() const
{
    const QList<int> frames = unsavedFrames();
    if (frames.isEmpty())
        return QString();
    QStringList numbers;
    for (int frame : frames)
        numbers << QString::number(frame);
    // One arg() call with three strings fills the places together, so a "%2" inside the movie's
    // path stays as it is.
    return QStringLiteral("event flags of %1, frame%2 %3")
        .arg(_parent->movieFileName(false), frames.size() > 1 ? QStringLiteral("s") : QString(),
             numbers.join(QStringLiteral(", ")));
}

bool PlugEventMarks::isViewerClosable()
{
    // unsavedFrames() is needed beside _changesMade, because text typed but not yet added leaves
    // _changesMade false.
    if (!_editMode || !_wEventsDialog || !_wEventsDialog->isVisible() || (!_changesMade && unsavedFrames().isEmpty()))
        return true;
    return _wEventsDialog->close();
}

void PlugEventMarks::openEditWidget()
{
    // The button state is read before activate(false), which updates the GUI and can change it;
    // editWidgetClosed() puts it back.
    _buttonWasOn = _gui && _gui->button() && _gui->button()->isChecked();
    activate(false);
    // Has to follow activate(false), because activateImpl(false) removes this same callback.
    registerCallback(PCB_FRAMECHANGED, false);
    loadFlaggedFrames();
    if (!_wEventsDialog) {
        unsigned count = 0;
        if (!_parent->getNbFrames(count))
            return;
        // The window is built with this movie's frame count and title, so it is reused only until
        // closeMovie() deletes it.
        _wEventsDialog = new WEventsPop(QApplication::activeWindow(), this, count, Qt::Tool);
        addFloatWindow(_wEventsDialog);
        _wEventsDialog->setWindowTitle(tr("Event flags [") + _parent->movieFileName(true) + QStringLiteral("]"));
    }
    _wEventsDialog->setVisible(true);
    _wEventsDialog->takeKeyboard();
    _editMode = true;
    if (_gui)
        _gui->updateGuiState();
}

void PlugEventMarks::editWidgetClosed()
{
    removeCallback(PCB_FRAMECHANGED);
    _editMode = false;
    _changesMade = false;
    if (_gui && _gui->button()) {
        _gui->button()->setEnabled(true);
        _gui->button()->setChecked(_buttonWasOn);
    }
}

namespace {

using Flags = QMap<int, QString>;
using Flag = std::optional<QString>;

const Logger* eventMarksLogger() { return Logger::logger("plugin.eventmarks"); }

// An empty optional means no flag, which differs from a flag with an empty text.
Flag flagOf(const Flags& flags, int frame)
{
    const auto it = flags.constFind(frame);
    return it == flags.constEnd() ? Flag() : Flag(it.value());
}

// The flags of a stored header, read as the store reads the host's: ordinals 1, 2, ... up to
// the first missing one, a later one for a frame winning.
Flags flagsIn(const AttributeChunk& header)
{
    Flags flags;
    QString value;
    for (int n = 1; header.get(QStringLiteral("plug_event_%1").arg(n), value); ++n) {
        int frame = 0;
        QString text;
        PlugEventMarks::parseFlagValue(value, frame, text);
        flags.insert(frame, text);
    }
    return flags;
}

// How a frame that this program and another one both changed is saved: the user's answer,
// valid as long as the other program's flag is the one the user was shown.
struct Choice
{
    bool keepMine;
    Flag theirs;
};

// The flags to save: the store's changes since it was loaded, over the file's flags as they
// are now, so that flags another program saved meanwhile stay.
struct Merge
{
    Flags result;
    QList<int> kept;      // frames whose flag another program saved meanwhile, kept
    QList<int> conflicts; // frames changed here and there differently, not yet answered
};

// Compares three states of each frame: the flag as loaded, the one here and the one in the file.
// With "a" loaded, "b" here and "a" in the file saves "b"; "a" here and "c" in the file keeps "c";
// "b" here and "c" in the file needs an answer from choices. A removed flag counts as a change
// too. While conflicts is not empty, result lacks those frames and must not be written.
Merge mergeFlags(const Flags& loaded, const Flags& mine, const Flags& file, const QMap<int, Choice>& choices)
{
    QList<int> frames = loaded.keys() + mine.keys() + file.keys();
    // unique() drops only neighbouring duplicates, so the sort must come first. It also puts kept
    // and conflicts in frame order.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    Merge m;
    for (int frame : frames) {
        const Flag base = flagOf(loaded, frame), here = flagOf(mine, frame), there = flagOf(file, frame);
        Flag saved = here;
        if (here == base) {
            saved = there;
            if (there != base)
                m.kept << frame;
        } else if (there != base && there != here) {
            const auto choice = choices.constFind(frame);
            // If the user answered for "c" and the file now holds "d", the answer no longer counts
            // and the frame is a conflict again.
            if (choice == choices.constEnd() || choice->theirs != there) {
                m.conflicts << frame;
                continue;
            }
            if (!choice->keepMine) {
                saved = there;
                m.kept << frame;
            }
        }
        // An empty outcome is a removal, made here or in the file, so the frame is left out.
        if (saved)
            m.result.insert(frame, *saved);
    }
    return m;
}

QString flagText(const Flag& flag)
{
    return flag ? QStringLiteral("\u201C%1\u201D").arg(*flag) : PlugEventMarks::tr("no flag");
}

QString frameList(const QList<int>& frames)
{
    QStringList numbers;
    for (int frame : frames)
        numbers << QString::number(frame);
    return numbers.join(QStringLiteral(", "));
}

} // namespace

// Each pass of the loop reads the file again and merges. The loop ends when the flags are written,
// when the user gives up, or when nothing was written although no conflict is open. A retry or an
// answered conflict starts the next pass.
bool PlugEventMarks::writeInFile()
{
    if (!_changesMade)
        return true;
    _eventsToSave = _eventsCurrentSession;
    const QString path = _parent->movieFileName(false);
    QMap<int, Choice> choices;
    Merge merged;
    bool written = false;
    for (;;) {
        Flags file;
        try {
            // The file's flags are read, merged and written under the movie's edit lock, so that
            // another program's save cannot come between.
            ImageWriter writer;
            written = writer.modifyAttribute(path, [&](AttributeChunk& header) {
                file = flagsIn(header);
                merged = mergeFlags(_eventsLoaded, _eventsToSave, file, choices);
                if (!merged.conflicts.isEmpty())
                    return false;
                // The keys are collected first, as erasing inside the loop could invalidate its
                // iterator. The old ones must go: after a cut from five flags to three,
                // plug_event_4 and plug_event_5 would otherwise be read again.
                QStringList oldKeys;
                for (auto it = header.attributes().cbegin(); it != header.attributes().cend(); ++it)
                    if (it->first.contains(QLatin1String("plug_event")))
                        oldKeys << it->first;
                for (const QString& key : oldKeys)
                    header.erase(key);
                // QMap iterates in key order, so the ordinals follow the frames. They must have no
                // gap, because flagsIn() stops at the first missing one.
                int n = 1;
                for (auto it = merged.result.cbegin(); it != merged.result.cend(); ++it, ++n)
                    header.set(QStringLiteral("plug_event_%1").arg(n), flagValue(it.key(), it.value()));
                return true;
            });
        } catch (const std::exception& e) {
            // A movie that cannot be read or rewritten: the same answer, the file is unchanged;
            // the reason follows the request to check the file.
            const auto* own = dynamic_cast<const BaseException*>(&e);
            const QString reason = own ? own->getMessage() : QString::fromLocal8Bit(e.what());
            const QMessageBox::StandardButton answer = WMsgBoxInformative::warning(
                _wEventsDialog, QString(), tr("Cannot write in file %1.").arg(QFileInfo(path).fileName()),
                tr("Please check that file exists and that write permissions are correctly set.") +
                    (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason),
                QMessageBox::Retry | QMessageBox::Ok, QMessageBox::Retry);
            if (answer == QMessageBox::Retry)
                continue;
            break;
        }
        if (written || merged.conflicts.isEmpty())
            break;
        // Asked with the lock released: the file is read again once answered.
        QStringList lines;
        for (int frame : merged.conflicts)
            lines << tr("frame %1: %2 in the file, %3 here")
                         .arg(frame)
                         .arg(flagText(flagOf(file, frame)), flagText(flagOf(_eventsToSave, frame)));
        const QMessageBox::StandardButton answer = DialogService::instance()->informativeBox(
            QMessageBox::Question, _wEventsDialog, tr("Save Flags"),
            tr("Another program saved other flags on the same frames since this movie was read:") +
                QStringLiteral("\n") + lines.join(QLatin1Char('\n')) + QStringLiteral("\n") +
                tr("Do you want to save yours over them?"),
            tr("Yes saves yours on these frames, No keeps the other program's there, Cancel saves nothing now."),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        // Any other answer leaves the loop with written still false, so the edits stay in memory.
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            break;
        for (int frame : merged.conflicts)
            choices.insert(frame, Choice {answer == QMessageBox::Yes, flagOf(file, frame)});
    }
    _eventsToSave.clear();
    if (!written)
        return false;
    // The store, and through a new reading of the header the host's copy, follow the file.
    _eventsCurrentSession = merged.result;
    // The next save is measured from here; with the old base, flags saved now would count as
    // changes again.
    _eventsLoaded = merged.result;
    _changesMade = false;
    // unsavedFrames() compares with the host's copy, so with a stale copy the flags just saved
    // would still be listed as unsaved.
    _parent->reloadUserVars();
    if (_wEventsDialog && _wEventsDialog->isVisible())
        _wEventsDialog->updateContent();
    // kept also holds the conflict frames answered with No.
    if (!merged.kept.isEmpty()) {
        QV_LOG_INFO(eventMarksLogger(), USEREVENT, QStringLiteral("EVENTMARKS_KEPT"),
                    QStringLiteral("Movie %1: flags saved meanwhile by another program kept on frame(s) %2.")
                        .arg(path, frameList(merged.kept)));
        WMsgBoxInformative::information(
            _wEventsDialog, tr("Save Flags"),
            tr("Changes another program saved to the flags since this movie was read are kept: frame(s) %1.")
                .arg(frameList(merged.kept)),
            tr("The movie holds them with yours."));
    }
    return true;
}

void PlugEventMarks::closeMovie()
{
    if (_wEventsDialog) {
        delete _wEventsDialog;
        _wEventsDialog = nullptr;
    }
    // The editing ends with its window; unsaved edits are dropped.
    if (_editMode) {
        removeCallback(PCB_FRAMECHANGED);
        _editMode = false;
        _changesMade = false;
    }
    // Deactivation also removes the redraw callback, so flags of the closed movie are no longer
    // drawn.
    activate(false);
}

} // namespace qv
