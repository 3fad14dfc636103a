#ifndef QV_PLUGRENDERTOGGLE_H
#define QV_PLUGRENDERTOGGLE_H

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

#include <QStringList>

#include <map>

namespace qv {

class PluginGuiRenderToggle;

// Switches the viewer's render engine; the mosaic render is offered only with mosaicing or
// expert privileges. In "acquisition" the chosen render is remembered ("renderName") and
// re-applied. Always on.
class PlugRenderToggle : public PluginTmpl<PluginGuiRenderToggle>
{
    Q_OBJECT
public:
    explicit PlugRenderToggle(PluginInterface* host);
    ~PlugRenderToggle() override;

    const char* plugName() const override { return "rendertoggle"; }
    void init() override;
    void setDefault() override;
    void loadMovie() override;
    void newQuillon() override;
    void renderInitialized() override;

    QStringList getRenderNameList() const { return _renderList; }
    QString getCurrentRenderName() const;
    bool getApplicationType(QString& type) const;
    void selectRenderChanged(const QString& name);

    std::map<QString, RenderEngineType> _renderIdMap;
    QStringList _renderList;
    PlugDataStorage _store;
    QString _defaultRenderName;
    bool _mosaicingEnabled = true;

protected:
    void _setTypedPlugin() override;

private:
    void _fillList(bool filtered);
    bool _inAcquisition() const;
};

} // namespace qv

#endif
