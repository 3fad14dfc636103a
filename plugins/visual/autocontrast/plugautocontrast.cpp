#include "plugautocontrast.h"

#include "pluginguiautocontrast.h"

#include <libjournal/logger.h>
#include <libutilkit/autocontrasthelper.h>

#include <boost/random/linear_congruential.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <QAction>

#include <cmath>
#include <ctime>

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
        if (_gui)
            _autocontrasthelper->_useMin = _gui->useMin();
        _autocontrasthelper->_initialized = false;
        _autocontrasthelper->setLastPalette(_parent->currentPalette());
        _lastIndex = kNoFrame;
        registerCallback(PCB_CLOSEMOVIE, false);
        registerCallback(PCB_FRAMECHANGED, false);
        registerCallback(PCB_CALIBCHANGED, false);
        registerCallback(PCB_PALMODIFIED, false);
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
    const std::int64_t step = std::int64_t(index) - std::int64_t(_lastIndex);
    if (step > kMaxStep || step < -kMaxStep)
        _autocontrasthelper->_initialized = false;
    _lastIndex = std::uint32_t(index);
    _organisePalette();
}

void PlugAutoContrast::initialize()
{
    debug(QStringLiteral("PlugAutoContrast::initialize"));
    _lastIndex = kNoFrame;
    if (_autocontrasthelper)
        _autocontrasthelper->setLastPalette(_parent->currentPalette());
    _blackLevel = _parent->getBlackLevel();
    const std::vector<unsigned> fibres = _parent->getRasterFiberIndexes();
    const int w = std::max(0, _parent->getImageWidth());
    const int h = std::max(0, _parent->getImageHeight());
    // Positions outside the image are never sampled.
    _pixindexes.clear();
    for (std::size_t i = 0; i + 1 < fibres.size(); i += 2)
        if (fibres[i] < unsigned(w) && fibres[i + 1] < unsigned(h)) {
            _pixindexes.push_back(fibres[i]);
            _pixindexes.push_back(fibres[i + 1]);
        }
    const std::size_t n = _pixindexes.size() / 2;
    const std::size_t q = (std::size_t(w) * std::size_t(h)) / 4;
    if (n > q) {
        debug(QStringLiteral("_fibermode=false"));
        _fibermode = false;
        _tab.assign(q, 0);
        boost::rand48 generator(static_cast<std::int32_t>(std::clock()));
        boost::random::uniform_int_distribution<std::size_t> draw(0, n - 1);
        std::vector<std::uint32_t> subset(2 * q);
        for (std::size_t i = 0; i < q; ++i) {
            const std::size_t k = draw(generator);
            subset[2 * i] = _pixindexes[2 * k];
            subset[2 * i + 1] = _pixindexes[2 * k + 1];
        }
        _pixindexes.swap(subset);
    } else if (n > 0) {
        debug(QStringLiteral("_fibermode=true"));
        _fibermode = true;
        _tab.assign(n, 0);
    } else {
        debug(QStringLiteral("_fibermode=false"));
        _fibermode = false;
        const std::size_t m = std::size_t((h + 7) / 8) * std::size_t((w + 7) / 8);
        _tab.assign(m, 0);
        _pixindexes.assign(2 * m, 0);
        std::size_t i = 0;
        for (int x = 0; x < w; x += 8)
            for (int y = 0; y < h; y += 8) {
                _pixindexes[2 * i] = std::uint32_t(x);
                _pixindexes[2 * i + 1] = std::uint32_t(y);
                ++i;
            }
    }
    _initialized = true;
}

void PlugAutoContrast::_fillTab()
{
    for (std::size_t i = 0; i < _tab.size(); ++i) {
        const float v = _parent->getNormalizedPixelValue(_pixindexes[2 * i], _pixindexes[2 * i + 1]);
        // floor(v * 65535 + 0.5) kept as its 16-bit pattern.
        const long twice = std::lrint(2.0 * 65535.0 * double(v) + 0.5);
        _tab[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(twice >> 1));
    }
}

void PlugAutoContrast::_organisePalette()
{
    if (!_autocontrasthelper)
        return;
    _fillTab();
    const QvPalette* next = _autocontrasthelper->getNextPaletteInPlace(_tab);
    if (!_parent->isImageLoaded() || !next)
        return;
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
    if (!copy.isCloseTo(_autocontrasthelper->_lastPal, 0.01f))
        _autocontrasthelper->setLastPalette(copy);
}

void PlugAutoContrast::calibChanged() { _initialized = false; }

void PlugAutoContrast::setDefault()
{
    activate(false);
    _initialized = false;
}

void PlugAutoContrast::closeMovie() { removeCallback(PCB_FRAMECHANGED); }

void PlugAutoContrast::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

} // namespace qv
