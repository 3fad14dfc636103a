/*
 * Keeps the list of render engines and switches the viewer's engine by name. _fillList builds the
 * name list and the name-to-type map together, and loadMovie and newQuillon refresh both from the
 * host. In acquisition the remembered name is applied again when the renderer is ready or a new
 * quillon arrives, while a choice from the combo box comes in through selectRenderChanged.
 */
#include "plugrendertoggle.h"

#include "pluginguirendertoggle.h"

namespace qv {

PlugRenderToggle::PlugRenderToggle(PluginInterface* host)
    : PluginTmpl<PluginGuiRenderToggle>(host), _store(QStringLiteral("rendertoggle"))
{
    activate(true);
    // The first list is unfiltered; the host is asked about mosaicing only in loadMovie and
    // newQuillon.
    _fillList(false);
}

PlugRenderToggle::~PlugRenderToggle()
{
    if (_gui) {
        _gui->unsetPlugin(static_cast<PluginBase*>(this));
        _gui = nullptr;
    }
    _store.save();
    removeCallback(PCB_RENDERINITIALIZED);
    removeCallback(PCB_NEWQUILLON);
}

bool PlugRenderToggle::_inAcquisition() const { return _parent->getEnvironment() == QLatin1String("acquisition"); }

void PlugRenderToggle::_fillList(bool filtered)
{
    const std::vector<RenderEngineDescriptor> engines = _parent->getRenderEngineList();
    _renderIdMap.clear();
    _renderList.clear();
    for (const RenderEngineDescriptor& d : engines) {
        // One permission is enough: with mosaicing off but expert privileges on, the mosaic engine
        // stays listed.
        if (filtered && d.type == RE_2D_MOSAIC && !_mosaicingEnabled && !_parent->expertPrivilegesEnabled())
            continue;
        _renderList << d.description;
        _renderIdMap[d.description] = d.type;
    }
}

void PlugRenderToggle::init()
{
    if (_gui)
        _gui->updateCBox(_renderList);
    _store.attributeChunk().get(QStringLiteral("renderName"), _defaultRenderName);
    registerCallback(PCB_RENDERINITIALIZED, false);
    registerCallback(PCB_NEWQUILLON, false);
    registerCallback(PCB_LOADMOVIE, false);
}

void PlugRenderToggle::setDefault()
{
    _store.init();
    _store.attributeChunk().get(QStringLiteral("renderName"), _defaultRenderName);
    renderInitialized();
}

void PlugRenderToggle::loadMovie()
{
    _mosaicingEnabled = _parent->isMosaicingEnabled();
    _fillList(true);
    if (_gui)
        _gui->updateGuiState();
}

void PlugRenderToggle::renderInitialized()
{
    // The contains test also keeps operator[] below from adding an entry for an unknown name.
    if (!_inAcquisition() || !_renderList.contains(_defaultRenderName))
        return;
    _parent->setRenderEngine(_renderIdMap[_defaultRenderName]);
    if (_gui)
        _gui->updateGuiState();
}

void PlugRenderToggle::newQuillon()
{
    if (!_inAcquisition())
        return;
    _mosaicingEnabled = _parent->isMosaicingEnabled();
    _fillList(true);
    // Without mosaicing the remembered name is not used, and the thumbnail render is set instead.
    if (_mosaicingEnabled) {
        if (_renderList.contains(_defaultRenderName))
            _parent->setRenderEngine(_renderIdMap[_defaultRenderName]);
    } else {
        _parent->setRenderEngine(RE_2D_THUMBNAIL);
    }
    if (_gui)
        _gui->updateGuiState();
}

QString PlugRenderToggle::getCurrentRenderName() const { return _parent->currentRenderEngine().description; }

bool PlugRenderToggle::getApplicationType(QString& type) const { return _parent->getApplicationType(type); }

// emplace leaves the type of a listed name as it is. An unknown name stays in the map, but not in
// _renderList, until the next _fillList.
void PlugRenderToggle::selectRenderChanged(const QString& name)
{
    // An unknown name selects the 2-D image render.
    const auto it = _renderIdMap.emplace(name, RE_2D_IMAGE).first;
    _parent->setRenderEngine(it->second);
    _parent->refreshFrame();
    if (_inAcquisition() && _mosaicingEnabled)
        _store.attributeChunk().set(QStringLiteral("renderName"), name);
}

void PlugRenderToggle::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

} // namespace qv
