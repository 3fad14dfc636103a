/*
 * Stands in for a player when palette plug-ins are tested: it passes palette changes on, resolves
 * exclusions between plug-ins and keeps a record of what was requested. Tests fill the public
 * members before acting and read the counters and lists afterwards. Overrides that extend
 * FakeHost's behaviour call the base first and then add theirs.
 */
#ifndef QV_TESTS_PALETTEHOST_H
#define QV_TESTS_PALETTEHOST_H
// A fake host that behaves like a player for palette plug-ins: palette changes reach the
// PCB_PALMODIFIED subscribers, activation switches off plug-ins of clashing groups, and the
// render engines are listed and switched.

#include <fakehost.h>

#include <libaddonapi/pluginbase.h>

#include <algorithm>
#include <list>
#include <vector>

namespace qv {
namespace test {

class PaletteHost : public FakeHost
{
public:
    QvPalette defaultPal;
    std::vector<RenderEngineDescriptor> engines;
    bool mosaicing = false;
    // Each requested type in order, including types that are not in `engines`.
    std::vector<RenderEngineType> renderSwitches;
    int refreshes = 0;
    int redraws = 0;
    // The plug-ins of this player, for exclusions.
    std::vector<PluginBase*> players;

    void setPalette(const QvPalette& p) override
    {
        FakeHost::setPalette(p);
        // The subscribers are copied because a hook may subscribe or unsubscribe, which would
        // upset a loop over `subscriptions`. For the same reason each one is checked again before
        // its call: an earlier hook may have removed it.
        std::vector<PluginBase*> told;
        for (const auto& s : subscriptions)
            if (s.second == PCB_PALMODIFIED)
                told.push_back(s.first);
        for (PluginBase* plugin : told)
            if (subscribed(plugin, PCB_PALMODIFIED))
                plugin->runHook(PCB_PALMODIFIED);
    }
    QvPalette defaultPalette() const override { return defaultPal; }
    std::vector<RenderEngineDescriptor> getRenderEngineList() override { return engines; }
    // Succeeds for an unlisted type too, but then leaves `renderEngine` as it was.
    bool setRenderEngine(RenderEngineType type) override
    {
        renderSwitches.push_back(type);
        for (const auto& e : engines)
            if (e.type == type)
                renderEngine = e;
        return true;
    }
    bool isMosaicingEnabled() override { return mosaicing; }
    void refreshFrame() override { ++refreshes; }
    void requireRedrawImage() override { ++redraws; }
    // The test goes one way: the groups the others belong to are held against those this plug-in
    // requires off. What the others require is not asked, and an empty required list switches
    // nothing off.
    void excludeOtherPlugins(PluginBase* plugin) override
    {
        FakeHost::excludeOtherPlugins(plugin);
        std::list<QString> required;
        plugin->getRequiredExclusionList(required);
        for (PluginBase* other : players) {
            if (other == plugin || !other->isActivated())
                continue;
            std::list<QString> belonged;
            other->getBelongedExclusionList(belonged);
            const bool clash = std::any_of(belonged.begin(), belonged.end(), [&](const QString& g) {
                return std::find(required.begin(), required.end(), g) != required.end();
            });
            if (clash)
                other->deactivate();
        }
    }
};

} // namespace test
} // namespace qv

#endif
