#ifndef QV_ATTRIBUTEPALETTEADAPTOR_H
#define QV_ATTRIBUTEPALETTEADAPTOR_H

#include <QString>

namespace qv {

class AttributeChunk;
class QvPalette;

// A palette stored in a movie header. Keys (P is prefix + "_", or nothing for an empty prefix):
// P"pal_cropMin", P"pal_cropMax" (int), P"pal_nbcols" (node count; P"pal_nbnodes" is read when
// it is absent), P"pal_name" (text), and per node i from 0: P"pal_n<i>_val", P"pal_n<i>_r",
// P"pal_n<i>_g", P"pal_n<i>_b" (floats in [0, 1]). Saturation settings and the transfer
// function are not stored.
namespace AttributePaletteAdaptor {

// Writes the keys of pal into ac, node positions clamped into [0, 1]. Keys of nodes beyond
// pal's count, left from a longer palette, stay.
void paletteToAttributes(const QvPalette& pal, AttributeChunk& ac, const QString& prefix);

// Resets p to a freshly constructed palette, then rebuilds it from the keys, nodes sorted by
// position (equal positions keep their stored order) and every value clamped into [0, 1].
// False when the node count or a node component does not read; the nodes read until then stay.
bool attributesToPalette(const AttributeChunk& ac, QvPalette& p, const QString& prefix);

} // namespace AttributePaletteAdaptor
} // namespace qv

#endif
