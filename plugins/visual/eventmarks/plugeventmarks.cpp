#include "plugeventmarks.h"

#include "pluginguieventmarks.h"
#include "weventspop.h"

#include <libaddonapi/configtoolbutton.h>
#include <libbasics/baseexception.h>
#include <libcontrols/runningwork.h>
#include <libcontrols/wmsgboxinformative.h>
#include <libmoviestore/attributechunk.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <memory>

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
    registerCallback(PCB_CLOSEMOVIE, false);
    activate(false);
}

QString PlugEventMarks::flagValue(int frame, const QString& text)
{
    return QString::number(frame) + flagSeparator + text;
}

void PlugEventMarks::parseFlagValue(const QString& value, int& frame, QString& text)
{
    frame = value.section(flagSeparator, 0, 0).toInt();
    text = value.section(flagSeparator, 1, 1);
}

bool PlugEventMarks::hasControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

void PlugEventMarks::loadFlaggedFrames()
{
    _eventsCurrentSession.clear();
    QString value;
    for (int n = 1; _parent->getPlugAttribute(QStringLiteral("event_%1").arg(n), value); ++n) {
        int frame = 0;
        QString text;
        parseFlagValue(value, frame, text);
        _eventsCurrentSession.insert(frame, text);
    }
}

void PlugEventMarks::activateImpl(bool on)
{
    if (on) {
        loadFlaggedFrames();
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
    auto it = _eventsCurrentSession.lowerBound(frame);
    if (it == _eventsCurrentSession.constBegin())
        return 0;
    --it;
    return it.key();
}

int PlugEventMarks::getNextKey(int frame) const
{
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
    QMap<int, QString> now = _eventsCurrentSession;
    int pending = 0;
    QString text;
    if (_wEventsDialog->pendingText(pending, text))
        now.insert(pending, text);
    QMap<int, QString> saved;
    QString value;
    for (int n = 1; _parent->getPlugAttribute(QStringLiteral("event_%1").arg(n), value); ++n) {
        int frame = 0;
        QString flag;
        parseFlagValue(value, frame, flag);
        saved.insert(frame, flag);
    }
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
    return QStringLiteral("event flags of %1, frame%2 %3")
        .arg(_parent->movieFileName(false), frames.size() > 1 ? QStringLiteral("s") : QString(),
             numbers.join(QStringLiteral(", ")));
}

bool PlugEventMarks::isViewerClosable()
{
    if (!_editMode || !_wEventsDialog || !_wEventsDialog->isVisible() || (!_changesMade && unsavedFrames().isEmpty()))
        return true;
    return _wEventsDialog->close();
}

void PlugEventMarks::openEditWidget()
{
    _buttonWasOn = _gui && _gui->button() && _gui->button()->isChecked();
    activate(false);
    registerCallback(PCB_FRAMECHANGED, false);
    loadFlaggedFrames();
    if (!_wEventsDialog) {
        unsigned count = 0;
        if (!_parent->getNbFrames(count))
            return;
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

bool PlugEventMarks::writeInFile()
{
    if (!_changesMade)
        return true;
    _eventsToSave = _eventsCurrentSession;
    const QString path = _parent->movieFileName(false);
    QStringList oldKeys;
    bool written = false;
    for (;;) {
        try {
            AttributeChunk copy;
            {
                const ImageReader reader(path);
                copy = reader.attributeChunk();
            }
            oldKeys.clear();
            for (auto it = copy.attributes().cbegin(); it != copy.attributes().cend(); ++it)
                if (it->first.contains(QLatin1String("plug_event")))
                    oldKeys << it->first;
            for (const QString& key : oldKeys)
                copy.erase(key);
            int n = 1;
            for (auto it = _eventsToSave.cbegin(); it != _eventsToSave.cend(); ++it, ++n)
                copy.set(QStringLiteral("plug_event_%1").arg(n), flagValue(it.key(), it.value()));
            ImageWriter writer;
            writer.modifyAttribute(path, copy);
            written = true;
        } catch (const std::exception&) {
            // A movie that cannot be read or rewritten: same answer, the file is unchanged.
            const QMessageBox::StandardButton answer = WMsgBoxInformative::warning(
                _wEventsDialog, QString(), tr("Cannot write in file %1.").arg(QFileInfo(path).fileName()),
                tr("Please check that file exists and that write permissions are correctly set."),
                QMessageBox::Retry | QMessageBox::Ok, QMessageBox::Retry);
            if (answer == QMessageBox::Retry)
                continue;
        }
        break;
    }
    if (written) {
        // The host's copy follows the file only once the file holds the new flags.
        for (const QString& key : oldKeys)
            _parent->removePlugAttribute(key);
        int n = 1;
        for (auto it = _eventsToSave.cbegin(); it != _eventsToSave.cend(); ++it, ++n)
            _parent->setPlugAttribute(QStringLiteral("event_%1").arg(n), flagValue(it.key(), it.value()));
        _changesMade = false;
    }
    _eventsToSave.clear();
    return written;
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
    activate(false);
}

} // namespace qv
