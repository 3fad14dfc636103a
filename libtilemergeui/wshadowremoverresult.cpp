/*
 * Shows two movies in one embedded player and keeps the choice between their files in a pair of
 * exclusive buttons. setMovies() only stores the paths, so it has to come before startMovies(),
 * which plays both whatever button is checked. selectedFile() works out its answer from the button
 * state, so the select methods and reset() change the choice by checking a button.
 */
#include <libtilemergeui/wshadowremoverresult.h>

#include <libcontrols/dialogservice.h>
#include <libplayback/wdoublemovieplayer.h>

#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

WShadowRemoverResult::WShadowRemoverResult(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), _player(nullptr)
{
    setupUi(this);
    _movieGroup.setExclusive(true);
    _movieGroup.addButton(inputMovieBtn);
    _movieGroup.addButton(shadowRemovedMovieBtn);
    shadowRemovedMovieBtn->setChecked(true);

    _player = new WDoubleMoviePlayer(this);
    _player->statusBar()->setSizeGripEnabled(false);
    _player->setLabel(tr("Initial movie"), tr("Window shadowed movie"));
    _player->btnMode->toggle();
    auto* layout = new QVBoxLayout(framePlayer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_player);
}

WShadowRemoverResult::~WShadowRemoverResult() = default;

void WShadowRemoverResult::setMovies(const QFileInfo& inputFile, const QFileInfo& shadowRemovedFile)
{
    _inputFile = inputFile;
    _shadowRemovedFile = shadowRemovedFile;
}

void WShadowRemoverResult::startMovies()
{
    if (_player->playMovies(_inputFile.filePath(), _shadowRemovedFile.filePath())) {
        _player->startPlaying();
        return;
    }
    // The two-argument arg() fills both places in one pass, so a path that itself holds "%2" is
    // shown unchanged.
    DialogService::instance()->critical(
        this, tr("Bad input files"),
        tr("Cannot play movies %1 and %2.").arg(_inputFile.filePath(), _shadowRemovedFile.filePath()));
}

void WShadowRemoverResult::stopMovies() { _player->stopPlaying(); }

void WShadowRemoverResult::selectInputFile()
{
    inputMovieBtn->setChecked(true);
    inputMovieBtn->setText(tr("Initial movie (Recommended)"));
}

void WShadowRemoverResult::selectShadowRemovedFile()
{
    shadowRemovedMovieBtn->setChecked(true);
    shadowRemovedMovieBtn->setText(tr("Shadow removed movie (Recommended)"));
}

void WShadowRemoverResult::reset()
{
    // Checking this button unchecks the other through the exclusive group. Both captions are
    // restored because each select method marks only its own; the stored paths stay.
    shadowRemovedMovieBtn->setChecked(true);
    shadowRemovedMovieBtn->setText(tr("Shadow removed movie"));
    inputMovieBtn->setText(tr("Initial movie"));
    _player->resetViewport();
}

// The reference is to a member: a later setMovies() changes what it shows, and it must not outlive
// the widget.
const QFileInfo& WShadowRemoverResult::selectedFile() const
{
    return shadowRemovedMovieBtn->isChecked() ? _shadowRemovedFile : _inputFile;
}

} // namespace qv
