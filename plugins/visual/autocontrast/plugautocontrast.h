#ifndef QV_PLUGAUTOCONTRAST_H
#define QV_PLUGAUTOCONTRAST_H

#include <libaddonapi/plugintmpl.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

template <class T>
class AutoContrastHelper;
class PluginGuiAutoContrast;

// While on, fits the palette to every new frame from samples at fixed positions: the fibre
// centres (a random quarter-image subset when there are more), else an 8-pixel grid.
class PlugAutoContrast : public PluginTmpl<PluginGuiAutoContrast>
{
    Q_OBJECT
public:
    explicit PlugAutoContrast(PluginInterface* host);
    ~PlugAutoContrast() override;

    const char* plugName() const override { return "autocontrast"; }
    void showGui() override;
    void hideGui() override;
    void getBelongedExclusionList(std::list<QString>& groups) override;
    void getRequiredExclusionList(std::list<QString>& groups) override;
    void init() override;
    void setDefault() override;
    void calibChanged() override;
    void closeMovie() override;
    void paletteModified() override;
    void frameChanged() override;

    // Builds the sample positions.
    void initialize();

    // The first frame after (re)starting always counts as a jump.
    static constexpr std::uint32_t kNoFrame = 10000;
    // Frame steps larger than this restart the helper's time filtering.
    static constexpr int kMaxStep = 4;

    std::uint32_t _lastIndex = kNoFrame;
    bool _initialized = false;
    bool _fibermode = false;
    int _blackLevel = 0;
    std::vector<std::uint32_t> _pixindexes;
    std::vector<std::int16_t> _tab;
    std::shared_ptr<AutoContrastHelper<short>> _autocontrasthelper;

public slots:
    void _organisePalette();
    void _fillTab();

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;
};

} // namespace qv

#endif
