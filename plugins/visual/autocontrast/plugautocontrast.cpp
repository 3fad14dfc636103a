/*
 * Refits the palette to the image whenever the frame changes while the tool is on. frameChanged
 * builds the sample positions if they are out of date, decides whether the helper must start its
 * filtering afresh, and passes on to _organisePalette, which reads the samples and sets the
 * palette the helper proposes. Two flags must be kept apart: the plug-in's own _initialized covers
 * the sample positions, the helper's covers its filtering over time.
 */
#include "plugautocontrast.h"

#include "pluginguiautocontrast.h"

#include <libutilkit/lutsamples.h>

#include <libjournal/logger.h>
#include <libutilkit/autocontrasthelper.h>

#include <QAction>

namespace qv {

namespace {

Logger* logger() { return Logger::logger("plugin.autocontrast"); }

void debug(const QString& text)
{
    if (logger()->isDebugEnabled())
        logger()->log(LogLevel::getDebug(), SOFTWARE, QString(), text, QV_LOCATION);
}

} // namespace

PlugAutoContrast::PlugAutoContrast(PluginInterface* host) : PluginTmpl<PluginGuiAutoContrast>(host) {}

PlugAutoContrast::~PlugAutoContrast() = default;

void PlugAutoContrast::showGui()
{
    if (_gui && _gui->buttonAction())
        _gui->buttonAction()->setVisible(true);
}

void PlugAutoContrast::hideGui()
{
    if (_gui && _gui->buttonAction())
        _gui->buttonAction()->setVisible(false);
}

void PlugAutoContrast::getBelongedExclusionList(std::list<QString>& groups)
{
    groups = {QStringLiteral("paletteUnsharable")};
}

void PlugAutoContrast::getRequiredExclusionList(std::list<QString>& groups) { groups = {QStringLiteral("palette")}; }

void PlugAutoContrast::init()
{
    _autocontrasthelper = std::make_shared<AutoContrastHelper<short>>(QvPalette(_parent->currentPalette()));
}

void PlugAutoContrast::activateImpl(bool on)
{
    if (on) {
        if (!_autocontrasthelper)
            init();
        // The GUI's choice reaches the helper here, so a new choice takes effect through an
        // activation.
        if (_gui)
            _autocontrasthelper->_useMin = _gui->useMin();
        _autocontrasthelper->_initialized = false;
        _autocontrasthelper->setLastPalette(_parent->currentPalette());
        _lastIndex = kNoFrame;
        registerCallback(PCB_CLOSEMOVIE, false);
        registerCallback(PCB_FRAMECHANGED, false);
        registerCallback(PCB_CALIBCHANGED, false);
        registerCallback(PCB_PALMODIFIED, false);
        // Fits the frame already on show instead of waiting for the next one.
        frameChanged();
    } else {
        removeCallback(PCB_CLOSEMOVIE);
        removeCallback(PCB_FRAMECHANGED);
        removeCallback(PCB_PALMODIFIED);
    }
    if (_gui)
        _gui->updateGuiState();
}

void PlugAutoContrast::frameChanged()
{
    if (_parent->currentRenderEngine().type == RE_IMAGE_HEIGHTFIELD)
        return;
    if (!_parent->isImageLoaded() || !_autocontrasthelper)
        return;
    if (!_initialized)
        initialize();
    int index = 0;
    _parent->getCurrentFrame(index);
    // Signed 64-bit arithmetic keeps backward steps negative: from frame 12 to 10 the step is -2,
    // where unsigned subtraction would wrap to a huge number. From 12 to 16 the filtering goes on,
    // from 12 to 17 it restarts.
    const std::int64_t step = std::int64_t(index) - std::int64_t(_lastIndex);
    if (step > kMaxStep || step < -kMaxStep)
        _autocontrasthelper->_initialized = false;
    _lastIndex = std::uint32_t(index);
    _organisePalette();
}

void PlugAutoContrast::initialize()
{
    debug(QStringLiteral("PlugAutoContrast::initialize"));
    // Makes the coming step look like a jump as well: frame 50 then gives -9950, which restarts
    // the helper's filtering.
    _lastIndex = kNoFrame;
    if (_autocontrasthelper)
        _autocontrasthelper->setLastPalette(_parent->currentPalette());
    _blackLevel = _parent->getBlackLevel();
    const lutsamples::Mode mode = lutsamples::choosePositions(
        _parent->getRasterFiberIndexes(), _parent->getImageWidth(), _parent->getImageHeight(), _pixindexes);
    _fibermode = mode == lutsamples::Mode::AllFibres;
    debug(_fibermode ? QStringLiteral("_fibermode=true") : QStringLiteral("_fibermode=false"));
    // The positions are stored flat as coordinate pairs, so 300 entries make 150 samples. _fillTab
    // relies on this size to stay within _pixindexes.
    _tab.assign(_pixindexes.size() / 2, 0);
    _initialized = true;
}

void PlugAutoContrast::_fillTab()
{
    for (std::size_t i = 0; i < _tab.size(); ++i) {
        const float v = _parent->getNormalizedPixelValue(_pixindexes[2 * i], _pixindexes[2 * i + 1]);
        // Kept as its 16-bit pattern.
        _tab[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lutsamples::level(v)));
    }
}

void PlugAutoContrast::_organisePalette()
{
    if (!_autocontrasthelper)
        return;
    _fillTab();
    const QvPalette* next = _autocontrasthelper->getNextPaletteInPlace(_tab);
    // A null result means there is no new palette, and the present one stays.
    if (!_parent->isImageLoaded() || !next)
        return;
    // The subscription is lifted around setPalette so that the plug-in's own change does not come
    // back through paletteModified as if someone else had made it.
    removeCallback(PCB_PALMODIFIED);
    _parent->setPalette(*next);
    _autocontrasthelper->setLastPalette(_parent->currentPalette());
    registerCallback(PCB_PALMODIFIED, false);
}

void PlugAutoContrast::paletteModified()
{
    if (!_autocontrasthelper)
        return;
    const QvPalette copy = _parent->currentPalette();
    // A palette changed from elsewhere becomes the helper's new starting point; differences within
    // the 0.01 tolerance are ignored.
    if (!copy.isCloseTo(_autocontrasthelper->_lastPal, 0.01f))
        _autocontrasthelper->setLastPalette(copy);
}

// Only marks the positions as out of date; the next frameChanged rebuilds them.
void PlugAutoContrast::calibChanged() { _initialized = false; }

void PlugAutoContrast::setDefault()
{
    activate(false);
    _initialized = false;
}

// Stops the fitting without switching the tool off; the frame subscription comes back with the
// next activation.
void PlugAutoContrast::closeMovie() { removeCallback(PCB_FRAMECHANGED); }

void PlugAutoContrast::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

} // namespace qv
