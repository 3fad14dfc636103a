/*
 * Binds configuration names to member variables and child objects by registering their addresses
 * in the constructors. EocuCfg and EocuControlConfig register plain variables, while EocuCfgValues
 * registers a whole family of EocuCfg members generated from one macro list.
 */
#include <libprobefit/eocucfg.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace qv {

EocuCfg::EocuCfg() : _value_confv(0), _defaultValue_confv(0)
{
    registerVar(QStringLiteral("confv"), &_value_confv, &_defaultValue_confv);
}

EocuCfg::~EocuCfg() = default;

EocuControlConfig::EocuControlConfig()
    : _value_offinq(0), _defaultValue_offinq(0), _value_offstat(0), _defaultValue_offstat(0)
{
    // Each default is assigned before its address is passed on, so registerVar sees it already
    // set.
    _defaultValue_present = 0;
    registerVar(QStringLiteral("present"), &_value_present, &_defaultValue_present);
    // The two offsets go through HexAdapter and are registered with a null default pointer, unlike
    // the other variables here.
    registerVar(QStringLiteral("offinq"), HexAdapter(&_value_offinq), nullptr);
    registerVar(QStringLiteral("offstat"), HexAdapter(&_value_offstat), nullptr);
    // The only default in this class that is not zero.
    _defaultValue_sbyte = 4;
    registerVar(QStringLiteral("sbyte"), &_value_sbyte, &_defaultValue_sbyte);
    _defaultValue_reado = 0;
    registerVar(QStringLiteral("reado"), &_value_reado, &_defaultValue_reado);
    _defaultValue_writeo = 0;
    registerVar(QStringLiteral("writeo"), &_value_writeo, &_defaultValue_writeo);
    _defaultValue_minv = 0;
    registerVar(QStringLiteral("minv"), &_value_minv, &_defaultValue_minv);
    _defaultValue_maxv = 0;
    registerVar(QStringLiteral("maxv"), &_value_maxv, &_defaultValue_maxv);
    _defaultValue_dynamic = 0;
    registerVar(QStringLiteral("dynamic"), &_value_dynamic, &_defaultValue_dynamic);
    _defaultValue_shift = 0;
    registerVar(QStringLiteral("shift"), &_value_shift, &_defaultValue_shift);
    _defaultValue_simu = 0;
    registerVar(QStringLiteral("simu"), &_value_simu, &_defaultValue_simu);
}

EocuControlConfig::~EocuControlConfig() = default;

EocuCfgValues::EocuCfgValues()
{
    // The name list is in inquiry order; this table registers its entries by name.
    std::vector<std::pair<QString, EocuCfg*>> entries;
// Stringizing the member's own identifier keeps the registered name and the member in step, so a
// new entry in the macro list needs no further change here.
#define QV_EOCU_LIST_ENTRY(name) entries.emplace_back(QStringLiteral(#name), &name);
    QV_EOCU_VALUE_PARAMETERS(QV_EOCU_LIST_ENTRY)
#undef QV_EOCU_LIST_ENTRY
    std::sort(
        entries.begin(), entries.end(),
        [](const std::pair<QString, EocuCfg*>& a, const std::pair<QString, EocuCfg*>& b) { return a.first < b.first; });
    // QString's operator< compares character codes, so registration runs in that order: "a10"
    // comes before "a2".
    for (const auto& entry : entries) {
        registerChildConfig(entry.first, entry.second);
        // The same pointer is kept under its name for lookup; it points to a member of this
        // object.
        _indexedChildMap[entry.first] = entry.second;
    }
}

EocuCfgValues::~EocuCfgValues() = default;

} // namespace qv
