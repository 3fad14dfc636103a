#ifndef QV_QVPALETTE_H
#define QV_QVPALETTE_H

#include <QString>

#include <memory>
#include <vector>

namespace qv {

// A colour with components in [0, 1].
struct PalColor
{
    PalColor() = default;
    PalColor(float r, float g, float b) : _r(r), _g(g), _b(b) {}

    bool operator==(const PalColor& o) const { return _r == o._r && _g == o._g && _b == o._b; }
    bool operator!=(const PalColor& o) const { return !(*this == o); }

    float _r = 0.f;
    float _g = 0.f;
    float _b = 0.f;
};

// A colour placed at a position of the palette: 0 at the crop minimum, 1 at the crop maximum.
struct PalNode
{
    PalNode() = default;
    PalNode(float val, const PalColor& col) : _val(val), _col(col) {}

    bool operator==(const PalNode& o) const { return _val == o._val && _col == o._col; }
    bool operator!=(const PalNode& o) const { return !(*this == o); }

    float _val = 0.f;
    PalColor _col;
};

using PalNodeList = std::vector<PalNode>;

enum PalTransfoType
{
    PTID = 0,
    PTGAMMA = 1,
    PTSIGMOID = 2
};

// Transfer function that bends a palette position in [0, 1] before the colour lookup.
// Implementations live with the plug-ins that offer them.
class FTransfoBase
{
public:
    virtual ~FTransfoBase();
    virtual void operator()(const PalColor& in, PalColor& out) const = 0;
    virtual float operator()(float v) const = 0;
    virtual int nbParams() const = 0;
    virtual void getParams(std::vector<double>& p) const = 0;
    virtual void setParams(const std::vector<double>& p) = 0;
    // The caller owns the result.
    virtual FTransfoBase* clone() const = 0;
    virtual PalTransfoType type() const = 0;
    // Only called with an object of the same type().
    virtual bool doCompare(const FTransfoBase& other) const = 0;
};

// A colour palette: colour nodes spread over the pixel range [_cropMinInt, _cropMaxInt].
// A value type; copies clone the transfer function.
//
// A freshly constructed palette has crop 0 to 32767 (every non-negative signed 16-bit level),
// an empty name, high signal colour red (1, 0, 0), low signal colour blue (0, 0, 1),
// saturation display off, no nodes and no transfer function. Table generators compress the
// crop range into narrower index types, so this default suits 8-bit data as well.
class QvPalette
{
public:
    QvPalette();
    QvPalette(const QvPalette& other);
    QvPalette(QvPalette&& other) noexcept;
    QvPalette& operator=(const QvPalette& other);
    QvPalette& operator=(QvPalette&& other) noexcept;
    ~QvPalette();

    // Resets every field to the freshly constructed state, then sets the nodes
    // (0, black) and (1, white).
    void initDefault();

    // Moves the first node to position `first` and the last node to `last`. Interior nodes keep
    // their relative place between the two ends: a node at fraction t of the old span goes to
    // first + t * (last - first). When the old ends coincide, interior nodes are spread evenly
    // by index. A single node goes to `first`; an empty palette is left alone. Positions are
    // taken as given (not clamped); callers pass first <= last.
    void adjustNodeValues(float first, float last);

    // Takes ownership of `transfo`; a null pointer makes the palette linear.
    void setTransfo(FTransfoBase* transfo);

    // Every field equal; transfer functions equal when both are absent, or of the same type()
    // and doCompare() holds.
    bool operator==(const QvPalette& other) const;
    bool operator!=(const QvPalette& other) const { return !(*this == other); }

    // As operator==, except that node positions, node colours and signal colours may differ
    // by at most `tolerance` per component.
    bool isCloseTo(const QvPalette& other, float tolerance) const;

    int _cropMinInt;
    int _cropMaxInt;
    QString _name;
    PalColor _highSignalCol;
    PalColor _lowSignalCol;
    bool _saturationSignal;
    PalNodeList _nodes; // ascending positions
    std::unique_ptr<FTransfoBase> _transfo;
};

} // namespace qv

#endif
