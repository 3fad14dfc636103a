/*
 * Runs the flag editor, keeping the frame box, the player and the plug-in's flag store in step.
 * Frames count from 1 in the box and the store but from 0 in the player, so box value 12 is
 * selectFrame(11). Typed text stays pending under the frame in _idxFrameTextChanged, -1 meaning
 * none, until saveFlagDescription() or updateContent() hands it to the store. closeEvent() stores
 * what is pending before it asks about saving to the movie.
 */
#include "weventspop.h"

#include "plugeventmarks.h"

#include <libcontrols/dialogservice.h>

#include <QCloseEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace qv {

WEventsPop::WEventsPop(QWidget* parent, PlugEventMarks* plugin, unsigned int nbFrames, Qt::WindowFlags flags)
    : QWidget(parent, flags), _plugin(plugin)
{
    setupUi(this);
    // No leading white space; no control character (the stored form's separator is one).
    descLine->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[^\\s\\x{0}-\\x{1f}\\x{7f}-\\x{9f}][^\\x{0}-\\x{1f}\\x{7f}-\\x{9f}]*")),
        descLine));
    descLine->setMaxLength(60);

    frameSpinBox->setValue(_plugin->getCurrNumFrame() + 1);
    frameSpinBox->setMaximum(int(nbFrames));
    // A number being typed takes effect when it is complete, so typing 120 doesn't visit frames 1
    // and 12.
    frameSpinBox->setKeyboardTracking(false);
    updateContent();

    // Connected after the first updateContent(), so the initial filling neither moves the player
    // nor marks the text as changed.
    connect(closeBut1, &QPushButton::clicked, this, &QWidget::close);
    connect(closeBut2, &QPushButton::clicked, this, &QWidget::close);
    connect(frameSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &WEventsPop::synchroFromBoxToViewer);
    connect(nextBut, &QToolButton::clicked, this, &WEventsPop::gotoNextFlag);
    connect(prevBut, &QToolButton::clicked, this, &WEventsPop::gotoPreviousFlag);
    connect(addFlagBut, &QPushButton::clicked, this, &WEventsPop::slotAddFlag);
    connect(descLine, &QLineEdit::editingFinished, this, &WEventsPop::saveFlagDescription);
    connect(descLine, &QLineEdit::returnPressed, this, &WEventsPop::saveFlagDescription);
    connect(descLine, &QLineEdit::textChanged, this, &WEventsPop::slotTextChanged);
    connect(remFlagBut, &QPushButton::clicked, this, &WEventsPop::slotRemFlag);
}

// setText() emits textChanged as well, so a description loaded by updateContent() can also record
// its frame here.
void WEventsPop::slotTextChanged(const QString&) { _idxFrameTextChanged = frameSpinBox->value(); }

void WEventsPop::takeKeyboard()
{
    raise();
    activateWindow();
    if (stack->currentIndex() == FLAGGED_FRAME) {
        descLine->selectAll();
        descLine->setFocus(Qt::OtherFocusReason);
    } else {
        addFlagBut->setFocus(Qt::OtherFocusReason);
    }
}

// Only looks: the text stays pending, and frame and text are left alone when it returns false.
bool WEventsPop::pendingText(int& frame, QString& text) const
{
    if (_idxFrameTextChanged == -1)
        return false;
    frame = _idxFrameTextChanged;
    text = descLine->text();
    return true;
}

void WEventsPop::saveFlagDescription()
{
    if (_idxFrameTextChanged != -1)
        _plugin->addFlag(_idxFrameTextChanged, descLine->text());
    _idxFrameTextChanged = -1;
}

void WEventsPop::updateContent()
{
    const int f = frameSpinBox->value();
    // Stores the pending text under the frame it was typed for before descLine is overwritten.
    // With text typed at frame 5 and the box now at 8, flag 5 is written first, then 8 is looked
    // up.
    if (_idxFrameTextChanged != -1)
        _plugin->addFlag(_idxFrameTextChanged, descLine->text());
    _idxFrameTextChanged = -1;
    QString text;
    if (_plugin->getFlag(f, text)) {
        stack->setCurrentIndex(FLAGGED_FRAME);
        descLine->setText(text);
        mode->setText(tr("Flagged frame"));
        descLine->selectAll();
        descLine->setFocus(Qt::OtherFocusReason);
    } else {
        stack->setCurrentIndex(NO_FLAGGED_FRAME);
        mode->setText(tr("No flag"));
    }
    // The store answers 0 for "no such flag", which can't be a frame since they count from 1.
    prevBut->setEnabled(_plugin->getPreviousKey(f) != 0);
    nextBut->setEnabled(_plugin->getNextKey(f) != 0);
}

void WEventsPop::synchroFromViewerToBox(int frame)
{
    if (frameSpinBox->value() == frame)
        return;
    frameSpinBox->setValue(frame);
    updateContent();
}

void WEventsPop::synchroFromBoxToViewer(int frame)
{
    // Ends the echo: when the box was set from the player, both already agree and selecting the
    // frame again would be pointless.
    if (frame == _plugin->getCurrNumFrame() + 1)
        return;
    _plugin->selectFrame(frame - 1);
    updateContent();
}

void WEventsPop::gotoNextFlag()
{
    const int n = _plugin->getNextKey(frameSpinBox->value());
    if (n == 0)
        return;
    // Playback would otherwise run on past the flag. The box isn't set here;
    // synchroFromViewerToBox() brings it along.
    _plugin->stopPlaying();
    _plugin->selectFrame(n - 1);
}

void WEventsPop::gotoPreviousFlag()
{
    const int n = _plugin->getPreviousKey(frameSpinBox->value());
    if (n == 0)
        return;
    _plugin->stopPlaying();
    _plugin->selectFrame(n - 1);
}

void WEventsPop::slotAddFlag()
{
    _plugin->stopPlaying();
    _plugin->addFlag(frameSpinBox->value(), QString());
    descLine->setFocus(Qt::OtherFocusReason);
    updateContent();
}

void WEventsPop::slotRemFlag()
{
    // Text pending for this frame must not bring the flag back.
    _idxFrameTextChanged = -1;
    _plugin->removeFlag(frameSpinBox->value());
    updateContent();
}

void WEventsPop::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // An unchanged value emits no signal, hence the explicit updateContent().
    frameSpinBox->setValue(_plugin->getCurrNumFrame() + 1);
    updateContent();
}

void WEventsPop::closeEvent(QCloseEvent* event)
{
    // Noted before clearFocus() so that a cancelled close can give the focus back.
    QWidget* const focused = focusWidget();
    descLine->clearFocus();
    // Needed besides clearFocus(): an empty line doesn't satisfy the validator, so Qt emits no
    // editingFinished for it.
    saveFlagDescription();
    if (_plugin->changesMade()) {
        const QMessageBox::StandardButton answer = DialogService::instance()->informativeBox(
            QMessageBox::Question, this, tr("Save Flags"), tr("Do you want to save the changes made to the flags?"),
            tr("If you don't save, your changes will be lost."),
            QMessageBox::No | QMessageBox::Cancel | QMessageBox::Yes, QMessageBox::Yes,
            {{QMessageBox::Yes, tr("&Save")}, {QMessageBox::No, tr("&Don't save")}});
        // A save that failed keeps the window open with its edits, as Cancel does; the
        // question may have come from the player's close, which had the keyboard.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !_plugin->writeInFile())) {
            event->ignore();
            raise();
            activateWindow();
            if (focused && focused->isVisible())
                focused->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Reached only when the window really closes, not after Cancel or a failed save.
    _plugin->editWidgetClosed();
    event->accept();
}

} // namespace qv
