#ifndef QV_PLUGHISTOPROBE_H
#define QV_PLUGHISTOPROBE_H

#include <libaddonapi/plugintmpl.h>
#include <libaddonapi/statprovider.h>

#include <QString>
#include <cstdint>
#include <list>
#include <valarray>
#include <vector>

namespace qv {

class PluginGuiHistoProbe;
class QvPalette;
class WpopHistoImpl;

// Statistics of one histogram row, in raw intensity units (black level not subtracted).
// A count of 0 means no statistics.
struct StatsHistoProbe
{
    double min = 0.0;
    double q1 = 0.0;
    double mean = 0.0;
    double std = 0.0;
    double med = 0.0;
    double q3 = 0.0;
    double max = 0.0;
    std::uint32_t count = 0;
};

// Texts of the statistics list and the statistics provider: an intensity relative to the
// black level, rounded half up; a standard deviation with two decimals. Locale-free.
QString histoIntensityText(double value, int blackLevel);
QString histoStdText(double value);

// Bounds of the palette window over which the histogram's bins spread, from a palette's
// crop range and its first and last node positions.
struct HistoWindow
{
    // Fibre mode: normalised values (1.0 = 65535), lo <= v < hi.
    static void fiber(const QvPalette& pal, double& lo, double& hi);
    // Pixel mode: integer edges, lo <= v < hi, and the 16.16 fixed-point bin scale
    // (0 when the window is empty).
    static void pixel(const QvPalette& pal, std::uint32_t nbBins, std::int64_t& lo, std::int64_t& hi,
                      std::uint32_t& scale);
};

// The histogram of the frame or ROI shown, with its statistics over the full range and
// over the palette window; also a statistics provider of the host. GUI thread only.
// The computing members are public so that tests and benchmarks can drive them.
class PlugHistoProbe : public PluginTmpl<PluginGuiHistoProbe>, public StatProvider
{
    Q_OBJECT
public:
    explicit PlugHistoProbe(PluginInterface* host);
    ~PlugHistoProbe() override;

    const char* plugName() const override { return "histoprobe"; }
    void getBelongedExclusionList(std::list<QString>& groups) override;
    void getRequiredExclusionList(std::list<QString>& groups) override;
    void init() override;
    void redraw() override;
    void loadMovie() override;
    void closeMovie() override;
    void paletteModified() override;
    void frameChanged() override;
    void allPluginsLoaded() override;
    void roiChanged() override;
    void renderChanged() override;

    QString statLabel() const override;
    void getFieldDescription(std::list<QString>& fields) const override;
    void getStats(std::list<QString>& values) override;

    bool isInsideRoi(float x, float y) const;
    void notifyWHistoDeleted() { _whisto = nullptr; }
    int getPalCropMin();
    int getPalCropMax();
    WpopHistoImpl* window() const { return _whisto; }

    // Computation (recomputes the ROI box and mask; fills the histogram and both rows).
    void _calcRoi();
    bool _setHisto();
    void _computeFiberHisto(std::valarray<double>& histo);
    template <class T>
    bool _computeRawHisto(std::valarray<double>& histo);
    template <class It>
    void quantStats(It begin, It end, StatsHistoProbe& stats);

    // The picture of the histogram drawing, as PNG or PDF ("PNG", "PDF"); true when the
    // file was written.
    bool savePicture(const QString& file, const QString& filter);
    // The proposed picture path for a movie path.
    QString proposedPicturePath(const QString& moviePath) const;

    void _displayWarningMsg(const QString& text);
    void _initWHisto();
    void _setListViewColumns();

    WpopHistoImpl* _whisto = nullptr;
    int _blackLevel = 0;
    bool _useFiber = true;
    bool _useMean = true;
    bool _useStd = true;
    bool _useMin = false;
    bool _useMax = false;
    bool _useMedian = false;
    bool _useQuartile = false;
    bool _useCount = true;
    bool _useWindowed = true;
    float _xa = 0.0f, _ya = 0.0f, _xb = 0.0f, _yb = 0.0f;
    float _xpa = 0.0f, _ypa = 0.0f, _xpb = 0.0f, _ypb = 0.0f;
    float _x1 = 0.0f, _y1 = 0.0f, _x2 = 0.0f, _y2 = 0.0f;
    bool _roidefined = false;
    std::vector<char> _roiMask;
    std::uint32_t _nbBins = 256;
    StatsHistoProbe _sA;
    StatsHistoProbe _sW;

public slots:
    void rangeDialog();
    void slotClose();
    void slotSave();

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;

private:
    void _resetRoi();
    // Mean and standard deviation from the sums; `label` prefixes the diagnostic line.
    void _meanStd(StatsHistoProbe& stats, double sum, double sumSq, const char* label);
    void _fillRow(int row, const StatsHistoProbe& stats, const QString& label);
    void _setWidgetBlackLevel();
};

} // namespace qv

#endif
