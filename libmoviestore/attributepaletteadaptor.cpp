/*
 * Stores a palette as plain attributes and rebuilds it from them. Both directions build their keys
 * with the same two helpers, so a change to a key there affects writing and reading alike.
 */
#include <libmoviestore/attributepaletteadaptor.h>

#include <libmoviestore/attributechunk.h>

#include <libbasics/qvpalette.h>

#include <algorithm>

namespace qv {
namespace AttributePaletteAdaptor {

namespace {

// An empty prefix gives "pal_" and "x" gives "x_pal_", so several palettes can share one attribute
// list.
QString keyPrefix(const QString& prefix)
{
    return prefix.isEmpty() ? QStringLiteral("pal_") : prefix + QStringLiteral("_pal_");
}

// For example "pal_n0_val" for the first node.
QString nodeKey(const QString& p, int i, const char* field)
{
    return p + QStringLiteral("n%1_").arg(i) + QLatin1String(field);
}

// NaN goes to 0.
float clamp01(float v) { return v > 0.f ? std::min(v, 1.f) : 0.f; }

} // namespace

void paletteToAttributes(const QvPalette& pal, AttributeChunk& ac, const QString& prefix)
{
    const QString p = keyPrefix(prefix);
    ac.set(p + QStringLiteral("cropMin"), pal._cropMinInt);
    ac.set(p + QStringLiteral("cropMax"), pal._cropMaxInt);
    ac.set(p + QStringLiteral("nbcols"), static_cast<int>(pal._nodes.size()));
    ac.set(p + QStringLiteral("name"), pal._name);
    int i = 0;
    for (const PalNode& node : pal._nodes) {
        ac.set(nodeKey(p, i, "val"), clamp01(node._val));
        ac.set(nodeKey(p, i, "r"), node._col._r);
        ac.set(nodeKey(p, i, "g"), node._col._g);
        ac.set(nodeKey(p, i, "b"), node._col._b);
        ++i;
    }
}

// The palette is reset first, so on false p holds a default palette plus the nodes read until
// then, not its former content.
bool attributesToPalette(const AttributeChunk& ac, QvPalette& p, const QString& prefix)
{
    const QString k = keyPrefix(prefix);
    p = QvPalette();
    int count = 0;
    // The writer above uses "nbcols"; "nbnodes" is accepted when that gives no number.
    if (!ac.get(k + QStringLiteral("nbcols"), count) && !ac.get(k + QStringLiteral("nbnodes"), count))
        return false;
    for (int i = 0; i < count; ++i) {
        float v[4];
        if (!ac.get(nodeKey(k, i, "val"), v[0]) || !ac.get(nodeKey(k, i, "r"), v[1]) ||
            !ac.get(nodeKey(k, i, "g"), v[2]) || !ac.get(nodeKey(k, i, "b"), v[3]))
            return false;
        const PalNode node(clamp01(v[0]), PalColor(clamp01(v[1]), clamp01(v[2]), clamp01(v[3])));
        // Keeps the nodes in rising order whatever their order in the attributes. upper_bound
        // places a node after those of equal value, so two nodes at 0.5 keep their order.
        const auto after = std::upper_bound(p._nodes.begin(), p._nodes.end(), node._val,
                                            [](float val, const PalNode& n) { return val < n._val; });
        p._nodes.insert(after, node);
    }
    // Name and crop limits are optional: a missing one keeps the default.
    QString name;
    if (ac.get(k + QStringLiteral("name"), name))
        p._name = name;
    int crop = 0;
    if (ac.get(k + QStringLiteral("cropMin"), crop))
        p._cropMinInt = crop;
    if (ac.get(k + QStringLiteral("cropMax"), crop))
        p._cropMaxInt = crop;
    return true;
}

} // namespace AttributePaletteAdaptor
} // namespace qv
