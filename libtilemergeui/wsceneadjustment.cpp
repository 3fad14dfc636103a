/*
 * Lets the user pick a frame range on a movie and hands it to the preview through sigPreview.
 * playMovie() must come first, because it sets the slider's limits and spreads the handles over
 * the whole movie; setSliderValues() then narrows them to a scene. Each handle movement goes
 * through _showHandleFrame(), which keeps the player and the label in step with the slider.
 */
#include <libtilemergeui/wsceneadjustment.h>

#include <libcontrols/dialogservice.h>
#include <libplayback/wsimplifiedmovieplayer.h>
#include <libqxtbuild/qxtspanslider.h>

#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace qv {

namespace {

// Adding the content to the layout makes the frame its parent and owner, which is why the player
// can be created without one.
void fillAdjustmentFrame(QFrame* frame, QWidget* content)
{
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

} // namespace

WSceneAdjustment::WSceneAdjustment(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), _spanSlider(nullptr), _player(nullptr)
{
    setupUi(this);

    _player = new WSimplifiedMoviePlayer;
    _player->activateAutoContrast(true);
    _player->statusBar()->setSizeGripEnabled(false);
    fillAdjustmentFrame(framePlayer, _player);

    _spanSlider = new QxtSpanSlider(Qt::Horizontal, this);
    // Fusion stands in for the former Plastique look, which Qt 5 no longer ships.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // setStyle() does not take ownership, so the slider is made the style's parent and deletes
        // it.
        style->setParent(_spanSlider);
        _spanSlider->setStyle(style);
    }
    _spanSlider->setToolTip(
        tr("Move left handle with Left and Right arrows.\nMove right handle with Up and Down arrows."));
    _spanSlider->setFocusPolicy(Qt::StrongFocus);
    fillAdjustmentFrame(spanSliderFrame, _spanSlider);

    connect(_spanSlider, &QxtSpanSlider::lowerValueChanged, this, &WSceneAdjustment::sliderLowerValueChanged);
    connect(_spanSlider, &QxtSpanSlider::upperValueChanged, this, &WSceneAdjustment::sliderUpperValueChanged);
    connect(okBtn, &QPushButton::clicked, this, &WSceneAdjustment::slotOK);
    connect(applyBtn, &QPushButton::clicked, this, &WSceneAdjustment::slotApply);
    connect(cancelBtn, &QPushButton::clicked, this, &WSceneAdjustment::slotCancel);
}

WSceneAdjustment::~WSceneAdjustment() = default;

bool WSceneAdjustment::playMovie(const QString& path)
{
    _filePath = path;
    const bool played = _player->playMovie(path);
    unsigned frames = 0;
    _player->getTotalNumFrames(frames);
    // The slider counts from 0: 120 frames give the limits 0 to 119 and the label "1-120". No
    // frames give 0 to 0, not -1.
    const int last = frames > 0 ? static_cast<int>(frames) - 1 : 0;
    _spanSlider->setMinimum(0);
    _spanSlider->setMaximum(last);
    // Moving the span can run the handle slots, which rewrite the label and show the frame of the
    // upper handle. The label and frame 0 are therefore set afterwards.
    _spanSlider->setSpan(0, last);
    sceneRangeLabel->setText(QStringLiteral("1-%1").arg(frames));
    _player->displayFrame(0);
    return played;
}

void WSceneAdjustment::setSliderValues(int first, int last)
{
    _spanSlider->setSpan(first, last);
    // Shown last, since the slot of the upper handle may just have displayed the last frame.
    _player->displayFrame(first);
}

void WSceneAdjustment::sliderLowerValueChanged(int value) { _showHandleFrame(value); }

void WSceneAdjustment::sliderUpperValueChanged(int value) { _showHandleFrame(value); }

void WSceneAdjustment::_showHandleFrame(int frame)
{
    // Playback would otherwise run on past the frame of the handle.
    _player->stopPlaying();
    _player->displayFrame(frame);
    sceneRangeLabel->setText(
        QStringLiteral("%1-%2").arg(_spanSlider->lowerValue() + 1).arg(_spanSlider->upperValue() + 1));
}

bool WSceneAdjustment::_rangeIsValid()
{
    if (_spanSlider->lowerValue() != _spanSlider->upperValue())
        return true;
    DialogService::instance()->warning(
        this, tr("Bad values"),
        tr("The first frame and the last frame should be different. Please try with other values."), QMessageBox::Ok);
    return false;
}

void WSceneAdjustment::slotOK()
{
    if (!_rangeIsValid())
        return;
    // The slot runs within this emit, so the preview is computed, and any error box over this
    // dialog answered, before the dialog closes.
    emit sigPreview(_spanSlider->lowerValue(), _spanSlider->upperValue(), true);
    close();
}

void WSceneAdjustment::slotApply()
{
    if (!_rangeIsValid())
        return;
    emit sigPreview(_spanSlider->lowerValue(), _spanSlider->upperValue(), false);
}

// Signals nothing and undoes nothing: a scene already computed through Apply stays in the preview.
void WSceneAdjustment::slotCancel() { close(); }

} // namespace qv
