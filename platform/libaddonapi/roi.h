#ifndef QV_ROI_H
#define QV_ROI_H

// The regions of interest of a viewer: handles, shapes, the per-viewer manager and the
// process-wide clipboard. Coordinates are world coordinates. GUI thread only.

#include <libbasics/singleton.h>
#include <libstatcore/statbase.h>

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

class QFile;

namespace qv {

class PluginInterface;

// How a manager combines the fibres of several ROIs. FB_XOR keeps the fibres inside an
// odd number of ROIs (the chained symmetric difference).
enum FiberOperator
{
    FB_UNION = 0,
    FB_XOR = 1,
    FB_INTER = 2
};

struct HandlePoint
{
    float x = 0.0f;
    float y = 0.0f;
};

// The handles of a shape, in order of addition. A handle lies "at" a position when both
// coordinates are within half the diameter. _maxHandles 0: no limit.
class HandleEngine
{
public:
    explicit HandleEngine(int maxHandles = 0, float diameter = 0.02f);

    // False when the shape already has its maximum; the new handle becomes the selected one.
    bool addHandle(float x, float y);
    // Moves the selected handle; nothing without one.
    void moveHandle(float x, float y);
    void translateShape(float dx, float dy);
    // Selects handle i; an index out of range selects none.
    void grabHandle(int i);
    // Index of the first handle at (x, y), or -1.
    int handleAt(float x, float y) const;
    // Small squares around the handles (OpenGL, in the drawing pass).
    void drawHandles() const;

    int size() const { return static_cast<int>(_handleVec.size()); }
    const std::vector<HandlePoint>& handles() const { return _handleVec; }
    int selectedHandle() const { return _selectedHandle; }

    int _maxHandles;
    float _diameter;
    std::vector<HandlePoint> _handleVec;
    int _selectedHandle = -1;
};

// An abstract ROI. A ROI file line (serialize/unserialize) reads
// "<kind> <id> <n> <x1> <y1> ... <xn> <yn> <colour> [<statistic name> ...]", blank
// separated, with kind "poly", "rect" or "circle", colour "#aarrggbb" or "-" without a
// custom colour. Lines read from files are untrusted: a bad kind, count, number or
// colour raises IOFileException "ROI_BADLINE".
class RoiBase
{
public:
    RoiBase(int maxHandles, int minHandles);
    virtual ~RoiBase();

    bool addHandle(float x, float y) { return _handles.addHandle(x, y); }
    virtual void draw() const;
    virtual void moveHandle(float x, float y);
    virtual void translateShape(float dx, float dy);
    void setCloseDrawing(bool on) { _closeDrawing = on; }
    void select() { _isSelected = true; }
    void deselect() { _isSelected = false; }
    // An independent copy of the same class (statistics are shared, not copied).
    virtual RoiBase* clone() const = 0;
    void setId(int id) { _id = id; }
    int id() const { return _id; }
    bool getCustomColor(QColor& colour) const;
    void setCustomColor(const QColor& colour);
    void useCustomColor(bool on) { _useCustomColor = on; }
    // Whether a custom colour is set, drawn or not.
    bool hasCustomColor() const { return _hasCustomColor; }
    QColor customColor() const { return _customColor; }

    // True when attached; the ROI owns the statistic from then on (a null one is refused,
    // as is a second statistic of the same name, which is deleted).
    bool addStat(StatBase* stat);
    QStringList getStatsNames() const;
    bool removeStat(const QString& name);
    // The attached statistics in attachment order (shares, not copies).
    std::vector<std::shared_ptr<StatBase>> getStats() const { return _stats; }

    // Whether the world point lies inside the shape (edges included).
    virtual bool contains(float x, float y) const = 0;
    // World box of the shape; false when the shape is not complete.
    virtual bool boundingBox(float& x0, float& y0, float& x1, float& y1) const;
    // Numbers of the fibres whose centres (flat x, y world pairs) lie inside.
    std::vector<std::size_t> filterFibers(const std::vector<float>& centres) const;
    // Adds 1 to count[i] for every fibre i inside (count holds one entry per fibre); with
    // skipCounted, fibres already counted are not tested.
    virtual void countFibers(const std::vector<float>& centres, std::vector<std::uint32_t>& count,
                             bool skipCounted) const;
    // The (column, row) raster positions (flat pairs in `indices`, same order as the
    // centres) of the fibres inside.
    std::vector<std::pair<int, int>> filterRasterFibers(const std::vector<float>& centres,
                                                        const std::vector<unsigned>& indices) const;

    virtual const char* kind() const = 0;
    QString toLine() const;
    // Appends toLine() and a line feed to the file; false when it cannot be written.
    virtual bool serialize(const QString& fileName) const;
    // A new ROI from one line (caller owns it), its statistic names in `stats`; null for
    // a blank line.
    static RoiBase* fromLine(const QString& line, QString& stats);
    // Line `line` (from 0) of the file; null past the end or for a blank line. An
    // unreadable file raises IOFileException "ROI_OPEN". Reads the lines before it: a
    // whole file is read with RoiFileReader.
    static RoiBase* unserialize(const QString& fileName, int line, QString& stats);

    const HandleEngine& handleEngine() const { return _handles; }
    HandleEngine& handleEngine() { return _handles; }
    bool isComplete() const { return _handles.size() >= _minHandles; }

    int _id = 0;
    bool _isSelected = false;
    bool _hasDefStats = false;

protected:
    RoiBase(const RoiBase& other) = default;
    RoiBase& operator=(const RoiBase&) = delete;

    HandleEngine _handles;
    int _minHandles;
    bool _closeDrawing = true;
    bool _useCustomColor = false;
    bool _hasCustomColor = false;
    QColor _customColor;
    std::vector<std::shared_ptr<StatBase>> _stats;
};

// The lines of one ROI file in order, from one open file: skipLine() and next() each move
// one line on, and next() gives what RoiBase::unserialize gives for that line.
class RoiFileReader
{
public:
    // An unreadable file raises IOFileException "ROI_OPEN".
    explicit RoiFileReader(const QString& fileName);
    ~RoiFileReader();
    RoiFileReader(const RoiFileReader&) = delete;
    RoiFileReader& operator=(const RoiFileReader&) = delete;

    // Passes over the next line; false at the end of the file.
    bool skipLine();
    // A new ROI from the next line (caller owns it), its statistic names in `stats`; null
    // past the end or for a blank line. A bad line raises IOFileException "ROI_BADLINE".
    RoiBase* next(QString& stats);

private:
    std::unique_ptr<QFile> _file;
};

// A polygon through its handles (even-odd rule; fewer than 3 handles hold nothing).
class RoiPoly : public RoiBase
{
public:
    RoiPoly();
    RoiBase* clone() const override;
    bool contains(float x, float y) const override;
    void countFibers(const std::vector<float>& centres, std::vector<std::uint32_t>& count,
                     bool skipCounted) const override;
    const char* kind() const override { return "poly"; }
    void draw() const override;
};

// The rectangle with two opposite corners as handles.
class RoiRectangle : public RoiBase
{
public:
    RoiRectangle();
    RoiBase* clone() const override;
    bool contains(float x, float y) const override;
    bool boundingBox(float& x0, float& y0, float& x1, float& y1) const override;
    void countFibers(const std::vector<float>& centres, std::vector<std::uint32_t>& count,
                     bool skipCounted) const override;
    const char* kind() const override { return "rect"; }
    void draw() const override;
};

// The circle with its centre as first handle and a point of its rim as second.
class RoiCircle : public RoiBase
{
public:
    RoiCircle();
    RoiBase* clone() const override;
    bool contains(float x, float y) const override;
    bool boundingBox(float& x0, float& y0, float& x1, float& y1) const override;
    void countFibers(const std::vector<float>& centres, std::vector<std::uint32_t>& count,
                     bool skipCounted) const override;
    const char* kind() const override { return "circle"; }
    void draw() const override;
};

// The ROIs of one viewer, in drawing order; owns them.
class RoiManager
{
public:
    // The host gives the fibre centres for getRoiWorldFiberCenters; may be null.
    explicit RoiManager(PluginInterface* host = nullptr);
    ~RoiManager();
    RoiManager(const RoiManager&) = delete;
    RoiManager& operator=(const RoiManager&) = delete;

    // Takes the ROI over (null is ignored).
    void add(RoiBase* roi);
    void clear();
    void removeSelected();
    int getNbRois() const { return static_cast<int>(_roiList.size()); }
    void fiberOperator(FiberOperator op) { _fiberOp = op; }
    FiberOperator fiberOperator() const { return _fiberOp; }
    // The last-drawn ROI with a handle at (x, y), that handle grabbed; null when none.
    RoiBase* getRoiGrabbedHandle(float x, float y);
    void selectAddRoiByHandle(float x, float y);
    void selectExclusiveRoiByHandle(float x, float y);
    void draw() const;

    bool isRoiDefined() const { return !_roiList.empty(); }
    // Numbers of the fibres (flat x, y world centres) selected by the ROIs combined with
    // the fibre operator, ascending; empty without ROI.
    std::vector<std::size_t> filterFibers(const std::vector<float>& centres) const;
    std::vector<std::pair<int, int>> filterRasterFibers(const std::vector<float>& centres,
                                                        const std::vector<unsigned>& indices) const;
    // The host's world fibre centres inside the combined ROIs, flat x, y pairs.
    std::vector<float> getRoiWorldFiberCenters() const;
    // Union of the ROIs' boxes; false without a complete ROI.
    bool boundingBox(float& x0, float& y0, float& x1, float& y1) const;

    // Replaces this manager's ROIs by clones of other's (all, or the selected ones).
    void copyFrom(const RoiManager& other, bool selectedOnly);

    std::list<RoiBase*> _roiList;
    FiberOperator _fiberOp = FB_UNION;

private:
    PluginInterface* _host;
};

// The process-wide ROI clipboard (SimpleSingleton<RoiClipBoard>::instance()).
class RoiClipBoard
{
public:
    RoiClipBoard();
    ~RoiClipBoard();

    RoiManager& roiManager() { return _manager; }
    // Copies (clones) the ROIs of `from`, all or the selected ones.
    void copy(const RoiManager& from, bool selectedOnly);
    // Adds clones of the held ROIs to `to`.
    void paste(RoiManager& to) const;

private:
    RoiManager _manager;
};

} // namespace qv

#endif
