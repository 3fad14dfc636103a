/*
 * Computes a histogram and statistics of the displayed frame or its region of interest, shows them
 * in a floating window and offers the statistics to the host. Host events lead to _setHisto, which
 * relies on the mask built by _calcRoi and reads either fiber values or raw pixels. Values inside
 * the palette window fill the bins and _sW, while _sA covers all selected values. getStats later
 * reports what the last computation left there. A change of _useFiber needs _calcRoi before
 * _setHisto, because the mask holds one entry per fiber in one mode and one per pixel in the
 * other.
 */
#include "plughistoprobe.h"

#include "pluginguihistoprobe.h"
#include "wpophistoimpl.h"

#include <libbasics/qvpalette.h>
#include <libcontrols/dialogservice.h>
#include <libmoviestore/dataiocommon.h>

#include <GL/gl.h>
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv {

// Rounds half up after taking off the black level: 812.5 with a level of 400 is shown as 413.
QString histoIntensityText(double value, int blackLevel)
{
    return QString::number(std::int32_t(std::floor(value - blackLevel + 0.5)));
}

// The black level is not subtracted here, since shifting all values by a constant leaves their
// deviation unchanged.
QString histoStdText(double value) { return QString::number(double(float(value)), 'f', 2); }

// Gives the palette window on the fiber scale, where 65535 counts as 1. A crop range of 0 to 65535
// with end nodes at 0.25 and 0.75 gives 0.25 and 0.75. An empty palette gives an empty window, so
// no value is binned.
void HistoWindow::fiber(const QvPalette& pal, double& lo, double& hi)
{
    lo = hi = 0.0;
    if (pal._nodes.empty())
        return;
    const long double first = pal._nodes.front()._val;
    const long double last = pal._nodes.back()._val;
    const long double c0 = (long double)pal._cropMinInt / 65535.0f;
    const long double c1 = (long double)pal._cropMaxInt / 65535.0f;
    lo = double(c0 + (c1 - c0) * first);
    hi = double(c0 + (c1 - c0) * last);
}

// Gives the window in whole pixel values, with the lower end truncated and the upper one rounded.
// Crop range 100 to 300 with end nodes 0.25 and 0.75 gives 150 and 250.
void HistoWindow::pixel(const QvPalette& pal, std::uint32_t nbBins, std::int64_t& lo, std::int64_t& hi,
                        std::uint32_t& scale)
{
    lo = hi = 0;
    scale = 0;
    if (pal._nodes.empty())
        return;
    const int range = pal._cropMaxInt - pal._cropMinInt;
    const float first = pal._nodes.front()._val;
    const float last = pal._nodes.back()._val;
    lo = std::int64_t(pal._cropMinInt) + std::int64_t(float(range) * first);
    hi = std::int64_t(pal._cropMinInt) + std::int64_t(double(range) * double(last) + 0.5);
    // The scale is bins per intensity step in 16.16 fixed point, which spares a division per
    // pixel. Fifty bins over a window of 100 give 32768, so value 199 in a window from 150 lands
    // in bin 49 * 32768 >> 16 = 24. An empty window gives 0 instead of dividing by zero.
    scale = hi > lo ? std::uint32_t((std::uint64_t(nbBins) * 65536u) / std::uint64_t(hi - lo)) : 0u;
}

PlugHistoProbe::PlugHistoProbe(PluginInterface* host) : PluginTmpl<PluginGuiHistoProbe>(host) {}

PlugHistoProbe::~PlugHistoProbe()
{
    // The window belongs to its Qt parent; it must not call back into this object.
    if (_whisto)
        _whisto->forgetPlugin();
    _whisto = nullptr;
    if (_gui)
        _gui->unsetPlugin(this);
}

void PlugHistoProbe::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugHistoProbe::getBelongedExclusionList(std::list<QString>& groups) { groups.assign(1, QStringLiteral("graph")); }

void PlugHistoProbe::getRequiredExclusionList(std::list<QString>& groups) { groups.assign(1, QStringLiteral("graph")); }

// An empty mask also makes _setHisto refuse to run until _calcRoi has filled it again.
void PlugHistoProbe::_resetRoi()
{
    _roidefined = false;
    _roiMask.clear();
    _xa = _ya = _xb = _yb = 0.0f;
}

// No window is made here; the first activation creates it. Joining the statistics providers waits
// for allPluginsLoaded.
void PlugHistoProbe::init()
{
    _whisto = nullptr;
    _resetRoi();
    registerCallback(PCB_ALLPLUGINSLOADED, false);
}

void PlugHistoProbe::allPluginsLoaded() { _parent->addStatProvider(this); }

// Switching on can fail halfway; each failure calls activate(false) and returns before the window
// is shown and before the frame, region and palette callbacks are registered.
void PlugHistoProbe::activateImpl(bool on)
{
    if (on) {
        registerCallback(PCB_RENDERCHANGED, false);
        if (!_whisto)
            _initWHisto();
        _setListViewColumns();
        if (_parent->getFiberCenters().empty()) {
            if (!_parent->expertPrivilegesEnabled()) {
                _displayWarningMsg(tr("No fiber center data available."));
                activate(false);
                return;
            }
            // Must be set before _calcRoi below, which then builds a mask of pixels instead of one
            // for the absent fibers.
            _useFiber = false;
            _displayWarningMsg(tr("No fiber center data available. Using raw histogram in expert mode."));
        }
        _calcRoi();
        if (!_setHisto()) {
            activate(false);
            return;
        }
        _parent->statProviderReady(QStringLiteral("Histogram statistics"), true);
        for (PlugCallbackType t : {PCB_CLOSEMOVIE, PCB_FRAMECHANGED, PCB_ROICHANGED, PCB_PALMODIFIED, PCB_REDRAW})
            registerCallback(t, false);
        _whisto->setWindowTitle(QStringLiteral("Histogram [") + _parent->getMovieFileName(true) + QStringLiteral("]"));
        _whisto->show();
        _whisto->setFocus(Qt::OtherFocusReason);
    } else {
        // The callbacks go before the window closes, so host events no longer start a computation
        // for it. The pointer is kept, and a later activation uses the same window again.
        for (PlugCallbackType t :
             {PCB_CLOSEMOVIE, PCB_FRAMECHANGED, PCB_ROICHANGED, PCB_PALMODIFIED, PCB_REDRAW, PCB_RENDERCHANGED})
            removeCallback(t);
        _parent->statProviderReady(QStringLiteral("Histogram statistics"), false);
        if (_whisto)
            _whisto->close();
    }
    if (_gui)
        _gui->updateGuiState();
    // The outline drawn by redraw has to appear or vanish with the new state.
    _parent->requireRedrawImage();
}

// Runs its setup once; later calls return at the first test, so the signals are never connected
// twice to the same window.
void PlugHistoProbe::_initWHisto()
{
    if (_whisto)
        return;
    _whisto = new WpopHistoImpl(this, QApplication::activeWindow(), Qt::Tool);
    _whisto->resize(640, 400);
    addFloatWindow(_whisto);
    _whisto->_wHistoProbe->_blackLevel = _parent->getBlackLevel();
    connect(_whisto->_buttonRange, &QPushButton::clicked, this, &PlugHistoProbe::rangeDialog);
    connect(_whisto, &WpopHistoImpl::sigClose, this, &PlugHistoProbe::slotClose);
    connect(_whisto->_buttonClose, &QPushButton::clicked, this, &PlugHistoProbe::slotClose);
    connect(_whisto->_buttonSave, &QPushButton::clicked, this, &PlugHistoProbe::slotSave);
    QString type;
    _parent->getApplicationType(type);
    if (type != QLatin1String("scopedesk"))
        _whisto->labelWarning->hide();
    _setListViewColumns();
}

// Rebuilds header and rows from the flags. The columns must keep the order of kProviderFields,
// because _fillRow writes by position: with only min and mean on, they are Mode, Min, Mean. Row 0
// is the full range and row 1, if present, the windowed one.
void PlugHistoProbe::_setListViewColumns()
{
    if (!_whisto)
        return;
    QTreeWidget* list = _whisto->_listStats;
    list->clear();
    QStringList headers;
    headers << QStringLiteral("Mode");
    const std::pair<bool, const char*> columns[] = {{_useMin, "Min"}, {_useQuartile, "Q1"}, {_useMean, "Mean"},
                                                    {_useStd, "Std"}, {_useMedian, "Med"},  {_useQuartile, "Q3"},
                                                    {_useMax, "Max"}, {_useCount, "Count"}};
    for (const auto& c : columns)
        if (c.first)
            headers << QString::fromLatin1(c.second);
    list->setColumnCount(headers.size());
    list->setHeaderLabels(headers);
    for (int i = 1; i < headers.size(); ++i)
        list->headerItem()->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    auto* full = new QTreeWidgetItem(list, QStringList(tr("Frame full range")));
    for (int i = 1; i < headers.size(); ++i)
        full->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    if (_useWindowed) {
        auto* windowed = new QTreeWidgetItem(list, QStringList(tr("Frame windowed")));
        for (int i = 1; i < headers.size(); ++i)
            windowed->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    }
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    // The label column is 110 pixels, or wider when the list's font needs it for the longest
    // label _setHisto may write: the list measures each on the first row, left with its own.
    const QAbstractItemView* view = list;
    int labelWidth = 110;
    for (const QString& label : {tr("Frame windowed"), tr("Frame with windowing"), tr("ROI full range"),
                                 tr("ROI with windowing"), tr("Frame full range")}) {
        full->setText(0, label);
        // Called through the base class because QTreeView declares its own sizeHintForColumn as
        // protected.
        labelWidth = std::max(labelWidth, view->sizeHintForColumn(0));
    }
    for (int i = 0; i < headers.size(); ++i)
        list->setColumnWidth(i, i == 0 ? labelWidth : 70);
}

void PlugHistoProbe::_displayWarningMsg(const QString& text)
{
    DialogService::instance()->warning(QApplication::activeWindow(), tr("Warning!"), text, QMessageBox::Ok,
                                       QMessageBox::Ok);
}

// The lower edges belong to the region and the upper ones do not: with _x1 = 10 and _x2 = 20, 10
// is inside and 20 is outside. Without a region every point counts as inside. The pixel mask in
// _calcRoi uses the same test.
bool PlugHistoProbe::isInsideRoi(float x, float y) const
{
    if (!_roidefined)
        return true;
    return _x1 <= x && x < _x2 && _y1 <= y && y < _y2;
}

int PlugHistoProbe::getPalCropMin()
{
    const QvPalette pal(_parent->getPalette());
    return pal._cropMinInt;
}

int PlugHistoProbe::getPalCropMax()
{
    const QvPalette pal(_parent->getPalette());
    return pal._cropMaxInt;
}

// --- Events ------------------------------------------------------------------------

void PlugHistoProbe::renderChanged()
{
    // Without a displayed frame _setHisto would stop playback and show a warning, so the event is
    // dropped here. The other event handlers test this for the same reason.
    if (!_parent->isFrameDisplayed())
        return;
    // _setHisto refuses the heightfield engine, so the plug-in goes off with it and is switched on
    // for other engines.
    activate(_parent->getRenderEngineDescriptor().type != RE_IMAGE_HEIGHTFIELD);
}

void PlugHistoProbe::roiChanged()
{
    if (!_parent->isFrameDisplayed())
        return;
    // The region has changed, so the mask must be rebuilt before the values are counted again.
    _calcRoi();
    if (!_setHisto())
        activate(false);
}

// Leaves the mask alone, since a new frame normally has the same layout; the computations rebuild
// it if its size no longer fits. The black level is followed only in fiber mode, because raw mode
// keeps it at 0.
void PlugHistoProbe::frameChanged()
{
    const int bl = _parent->getBlackLevel();
    if (bl != _blackLevel && _useFiber) {
        _blackLevel = bl;
        _setWidgetBlackLevel();
    }
    if (!_parent->isFrameDisplayed())
        return;
    if (!_setHisto())
        activate(false);
}

// The bins span the palette window, so moving it means counting again, though the mask still
// holds.
void PlugHistoProbe::paletteModified()
{
    if (!_parent->isFrameDisplayed())
        return;
    if (!_setHisto())
        activate(false);
}

void PlugHistoProbe::closeMovie() { activate(false); }

void PlugHistoProbe::loadMovie()
{
    if (!isActivated())
        return;
    // The region belonged to the previous movie and must not select values in the new one.
    _resetRoi();
    activate(true);
}

// Outlines the counted area in raw mode, using the world corners left by _calcRoi. The line width
// is put back afterwards, as it is GL state shared with whatever draws next.
void PlugHistoProbe::redraw()
{
    if (_useFiber)
        return;
    GLfloat previous = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &previous);
    glColor3f(1.0f, 0.0f, 0.0f);
    glLineWidth(3.0f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(_xa, _ya);
    glVertex2f(_xa, _yb);
    glVertex2f(_xb, _yb);
    glVertex2f(_xb, _ya);
    glEnd();
    glLineWidth(previous);
}

void PlugHistoProbe::slotClose()
{
    if (_parent->getRenderEngineDescriptor().type != RE_IMAGE_HEIGHTFIELD)
        activate(false);
}

void PlugHistoProbe::_setWidgetBlackLevel()
{
    if (_whisto)
        _whisto->_wHistoProbe->_blackLevel = _blackLevel;
}

// --- Statistics provider -----------------------------------------------------------

QString PlugHistoProbe::statLabel() const { return QStringLiteral("Histogram statistics"); }

namespace {

// Ties a statistic's name to the flag that turns it on and the member that holds it, so the table
// and the provider lists can share one loop.
struct ProviderField
{
    const char* name;
    bool PlugHistoProbe::*flag;
    double StatsHistoProbe::*value; // null: the count
    bool isStd;
};

// The order here is the order of the window's columns and of the values given to the host. Q1 and
// Q3 hang on the same flag and so come and go together.
const ProviderField kProviderFields[] = {
    {"Min", &PlugHistoProbe::_useMin, &StatsHistoProbe::min, false},
    {"Q1", &PlugHistoProbe::_useQuartile, &StatsHistoProbe::q1, false},
    {"Mean", &PlugHistoProbe::_useMean, &StatsHistoProbe::mean, false},
    {"Std", &PlugHistoProbe::_useStd, &StatsHistoProbe::std, true},
    {"Median", &PlugHistoProbe::_useMedian, &StatsHistoProbe::med, false},
    {"Q3", &PlugHistoProbe::_useQuartile, &StatsHistoProbe::q3, false},
    {"Max", &PlugHistoProbe::_useMax, &StatsHistoProbe::max, false},
    {"Count", &PlugHistoProbe::_useCount, nullptr, false},
};

// The count comes first because it is meaningful even at 0; other statistics of an empty set may
// hold old numbers and are shown as a dash.
QString fieldText(const ProviderField& f, const StatsHistoProbe& s, int bl)
{
    if (!f.value)
        return QString::number(s.count);
    if (s.count == 0)
        return QStringLiteral("-");
    return f.isStd ? histoStdText(s.*f.value) : histoIntensityText(s.*f.value, bl);
}

} // namespace

// Names must come in the same order as the values from getStats. With min, mean and windowing on,
// that is Min-FR, Mean-FR, Min-W, Mean-W.
void PlugHistoProbe::getFieldDescription(std::list<QString>& fields) const
{
    for (const char* suffix : {"-FR", "-W"}) {
        if (suffix[1] == 'W' && !_useWindowed)
            break;
        for (const auto& f : kProviderFields)
            if (this->*f.flag)
                fields.push_back(QString::fromLatin1(f.name) + QString::fromLatin1(suffix));
    }
}

void PlugHistoProbe::getStats(std::list<QString>& values)
{
    const int bl = _blackLevel;
    for (const StatsHistoProbe* s : {&_sA, &_sW}) {
        if (s == &_sW && !_useWindowed)
            break;
        // For an empty set even the count is given as a dash here, while the window's table shows
        // 0.
        for (const auto& f : kProviderFields)
            if (this->*f.flag)
                values.push_back(s->count == 0 ? QStringLiteral("-") : fieldText(f, *s, bl));
    }
}

// --- Computation -------------------------------------------------------------------

void PlugHistoProbe::_calcRoi()
{
    const bool roi = _parent->getRoiBBox(_xa, _ya, _xb, _yb);
    const int dimX = _parent->getImageWidth();
    const int dimY = _parent->getImageHeight();
    if (roi) {
        _roidefined = true;
        _parent->worldToImage(_xa, _ya, _xpa, _ypa);
        _parent->worldToImage(_xb, _yb, _xpb, _ypb);
        // The conversion to image coordinates may flip an axis, so the corners are sorted; the
        // range tests need the smaller one first.
        _x1 = _xpb < _xpa ? _xpb : _xpa;
        _x2 = _xpb < _xpa ? _xpa : _xpb;
        _y1 = _ypb < _ypa ? _ypb : _ypa;
        _y2 = _ypb < _ypa ? _ypa : _ypb;
    } else {
        _roidefined = false;
        // The whole frame in world units has its longer side at 1: an image of 800 by 600 gets _xb
        // = 1 and _ya = 0.75.
        if (dimX > dimY) {
            _xa = 0.0f;
            _ya = float(dimY) / float(dimX);
            _xb = 1.0f;
            _yb = 0.0f;
        } else {
            _xa = 0.0f;
            _ya = 1.0f;
            _xb = dimY ? float(dimX) / float(dimY) : 0.0f;
            _yb = 0.0f;
        }
        _xpa = _ypa = 0.0f;
        _xpb = float(_parent->getImageWidth() - 1);
        _ypb = float(_parent->getImageHeight() - 1);
        _x1 = _xpa;
        _y1 = _ypa;
        _x2 = _xpb;
        _y2 = _ypb;
    }
    if (!_useFiber) {
        // Raw pixel values are shown as they are, with nothing subtracted.
        _blackLevel = 0;
        const std::size_t w = std::size_t(std::max(0, dimX));
        const std::size_t h = std::size_t(std::max(0, dimY));
        // One entry per pixel, row by row, 1 where it counts. Without a region every entry is 1. A
        // frame without width or height leaves the mask empty, which _setHisto reports.
        _roiMask.assign(w * h, 0);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                _roiMask[y * w + x] =
                    (!roi || (_x1 <= float(x) && float(x) < _x2 && _y1 <= float(y) && float(y) < _y2)) ? 1 : 0;
    } else {
        _blackLevel = _parent->getBlackLevel();
        const std::vector<unsigned> fibers =
            roi ? _parent->getRoiRasterFiberIndexes() : _parent->getRasterFiberIndexes();
        // The list holds two numbers per fiber, hence the half. The host has already picked the
        // fibers of the region, so every entry is 1.
        _roiMask.assign(fibers.size() / 2, 1);
    }
    _setWidgetBlackLevel();
}

// Finds the order statistics and extremes the flags ask for, and sets the count that _meanStd
// divides by, so it must run first. An empty range sets only the count and leaves the other
// members as they were.
template <class It>
void PlugHistoProbe::quantStats(It begin, It end, StatsHistoProbe& stats)
{
    using V = typename std::iterator_traits<It>::value_type;
    const std::size_t count = std::size_t(end - begin);
    stats.count = std::uint32_t(count);
    if (count == 0)
        return;
    // Fiber values are fractions of 65535 and are brought back to the intensity scale; raw values
    // already are on it.
    const double factor = _useFiber ? 65535.0 : 1.0;
    if (_useQuartile || _useMedian) {
        static thread_local std::vector<V> copy;
        // nth_element reorders its input, which may be the frame's own pixels, so it works on a
        // copy. The buffer is kept per thread to save allocating for each frame.
        copy.assign(begin, end);
        if (_useQuartile) {
            // Picks an existing element without interpolating. For the values 1 to 10 the indexes
            // are 2, 7 and 5, giving Q1 = 3, Q3 = 8 and a median of 6.
            auto q1 = copy.begin() + std::ptrdiff_t(count / 4);
            std::nth_element(copy.begin(), q1, copy.end());
            stats.q1 = factor * double(*q1);
            auto q3 = copy.begin() + std::ptrdiff_t(3 * count / 4);
            std::nth_element(copy.begin(), q3, copy.end());
            stats.q3 = factor * double(*q3);
        }
        if (_useMedian) {
            auto med = copy.begin() + std::ptrdiff_t(count / 2);
            std::nth_element(copy.begin(), med, copy.end());
            stats.med = factor * double(*med);
        }
    }
    if (_useMin || _useMax) {
        const auto mm = std::minmax_element(begin, end);
        if (_useMin)
            stats.min = factor * double(*mm.first);
        if (_useMax)
            stats.max = factor * double(*mm.second);
    }
}

// Uses the mean of the squares less the square of the mean: 2 and 4 give 20 / 2 - 9 = 1. The count
// must not be 0, which the callers check.
void PlugHistoProbe::_meanStd(StatsHistoProbe& stats, double sum, double sumSq, const char* label)
{
    const double factor = _useFiber ? 65535.0 : 1.0;
    const double mean = sum / stats.count;
    double variance = sumSq / stats.count - mean * mean;
    // For nearly equal values rounding can push the difference slightly below 0, and its square
    // root would then be NaN.
    if (variance < 0.0) {
        std::printf("%sWARNING: tempStd < 0: tempStd: %%d %g\n", label, variance);
        std::fflush(stdout);
        variance = 0.0;
    }
    stats.mean = factor * mean;
    stats.std = factor * std::sqrt(variance);
}

void PlugHistoProbe::_computeFiberHisto(std::valarray<double>& histo)
{
    const QvPalette pal(_parent->getPalette());
    double lo = 0.0, hi = 0.0;
    HistoWindow::fiber(pal, lo, hi);
    std::vector<unsigned> fibers = _roidefined ? _parent->getRoiRasterFiberIndexes() : _parent->getRasterFiberIndexes();
    // The fiber list may have changed since the mask was built; one rebuild brings them together,
    // and the minimum below keeps the loop inside both.
    if (fibers.size() != 2 * _roiMask.size()) {
        _calcRoi();
        fibers = _roidefined ? _parent->getRoiRasterFiberIndexes() : _parent->getRasterFiberIndexes();
    }
    // Kept between calls to save allocations, so entries past nA and nW are leftovers and must not
    // be read.
    static std::vector<double> vA, vW;
    const std::size_t n = std::min(_roiMask.size(), fibers.size() / 2);
    vA.resize(n);
    vW.resize(n);
    std::size_t nA = 0, nW = 0;
    double sA = 0.0, qA = 0.0, sW = 0.0, qW = 0.0;
    const double width = hi - lo;
    const std::size_t last = histo.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (!_roiMask[i])
            continue;
        const double v = _parent->getFiberValue(fibers[2 * i], fibers[2 * i + 1]);
        // Half-open like the raw window. Passing this test also means hi is above lo, so the
        // division by width cannot be by zero.
        if (lo <= v && v < hi) {
            if (_useWindowed) {
                sW += v;
                qW += v * v;
                vW[nW++] = v;
            }
            // Rounding can put a value just below hi on bin _nbBins.
            histo[std::min(last, std::size_t((v - lo) / width * double(histo.size())))] += 1.0;
        }
        sA += v;
        qA += v * v;
        vA[nA++] = v;
    }
    quantStats(vA.begin(), vA.begin() + std::ptrdiff_t(nA), _sA);
    if (_useWindowed) {
        if (nW > 0) {
            quantStats(vW.begin(), vW.begin() + std::ptrdiff_t(nW), _sW);
            _meanStd(_sW, sW, qW, "");
        } else {
            // Zeroing the count is enough, as the texts for an empty set do not look at the other
            // members.
            _sW.count = 0;
        }
    }
    if (_sA.count > 0)
        _meanStd(_sA, sA, qA, "sA: ");
}

// Raw counterpart of _computeFiberHisto for one pixel type. It returns false only if the region's
// mask cannot be matched to the frame.
template <class T>
bool PlugHistoProbe::_computeRawHisto(std::valarray<double>& histo)
{
    const QvPalette pal(_parent->getPalette());
    std::int64_t lo = 0, hi = 0;
    std::uint32_t scale = 0;
    HistoWindow::pixel(pal, std::uint32_t(histo.size()), lo, hi, scale);
    void* data = nullptr;
    QVImagePixelType type = QV_UNKNOWN;
    int dimX = 0, dimY = 0;
    // A frame that cannot be fetched counts as one with no pixels, giving empty statistics and
    // empty bins.
    if (!_parent->getRawImage(data, type, dimX, dimY) || !data)
        dimX = dimY = 0;
    const std::size_t n = std::size_t(std::max(0, dimX)) * std::size_t(std::max(0, dimY));
    // The mask must match this frame; a size change without a ROI change would read past it.
    if (_roidefined && _roiMask.size() != n) {
        _calcRoi();
        if (_roiMask.size() != n) {
            _parent->stopPlayback();
            _displayWarningMsg(tr("Inappropriate region of interest to compute histogram.\nThere are no fiber centers "
                                  "inside.\nPlease define a larger region of interest.\n"));
            return false;
        }
    }
    const T* px = static_cast<const T*>(data);
    static std::vector<T> vA, vW;
    vA.resize(n);
    vW.resize(n);
    std::size_t nA = 0, nW = 0;
    double sA = 0.0, qA = 0.0, sW = 0.0, qW = 0.0;
    const bool windowed = _useWindowed;
    for (std::size_t i = 0; i < n; ++i) {
        if (_roidefined && !_roiMask[i])
            continue;
        const T raw = px[i];
        const std::int64_t v = std::int64_t(raw);
        const double d = double(raw);
        if (lo <= v && v < hi) {
            if (windowed) {
                sW += d;
                qW += d * d;
                vW[nW++] = raw;
            }
            // The window test keeps the index in range: 100 bins over a window of 0 to 1000 give a
            // scale of 6553, and the top value 999 falls in bin 99.
            histo[(std::uint32_t(v - lo) * scale) >> 16] += 1.0;
        }
        sA += d;
        qA += d * d;
        // Without a region the image itself is the list of values, so copying it is skipped and
        // quantStats reads the pixels directly.
        if (_roidefined)
            vA[nA++] = raw;
        else
            ++nA;
    }
    if (_roidefined)
        quantStats(vA.cbegin(), vA.cbegin() + std::ptrdiff_t(nA), _sA);
    else
        quantStats(px, px + n, _sA);
    if (windowed) {
        if (nW > 0) {
            quantStats(vW.cbegin(), vW.cbegin() + std::ptrdiff_t(nW), _sW);
            _meanStd(_sW, sW, qW, "");
        } else {
            _sW.count = 0;
        }
    }
    if (_sA.count > 0)
        _meanStd(_sA, sA, qA, "sA: ");
    return true;
}

void PlugHistoProbe::_fillRow(int row, const StatsHistoProbe& s, const QString& label)
{
    if (!_whisto)
        return;
    // The windowed row exists only while _useWindowed is on, so a missing row is passed over.
    QTreeWidgetItem* item = _whisto->_listStats->topLevelItem(row);
    if (!item)
        return;
    item->setText(0, label);
    int col = 1;
    for (const auto& f : kProviderFields)
        if (this->*f.flag)
            item->setText(col++, fieldText(f, s, _blackLevel));
}

// Checks that a histogram is possible, fills the bins and statistics, then updates the table and
// the drawing. On false the drawing keeps its old data, and the event handlers switch the plug-in
// off.
bool PlugHistoProbe::_setHisto()
{
    if (_parent->getRenderEngineDescriptor().type == RE_IMAGE_HEIGHTFIELD) {
        // Playback stops before the warning here and below, so that further frames do not pile up
        // behind the message.
        _parent->stopPlayback();
        _displayWarningMsg(tr("Cannot compute histogram with render \"Image heightfield\".\n"));
        return false;
    }
    if (!_parent->isFrameDisplayed()) {
        _parent->stopPlayback();
        _displayWarningMsg(tr("No frame displayed.\n"));
        return false;
    }
    if (_roiMask.empty()) {
        _parent->stopPlayback();
        _displayWarningMsg(tr("Inappropriate region of interest to compute histogram.\nThere are no fiber centers "
                              "inside.\nPlease define a larger region of interest.\n"));
        return false;
    }
    const QvPalette pal(_parent->getPalette());
    // At least one bin is kept, because the fiber path takes the size less one as its last index.
    std::valarray<double> histo(0.0, std::max<std::uint32_t>(1, _nbBins));
    _sA.mean = _sA.std = _sW.mean = _sW.std = 0.0;
    if (_useFiber) {
        _computeFiberHisto(histo);
    } else {
        void* data = nullptr;
        QVImagePixelType type = QV_UNKNOWN;
        int w = 0, h = 0;
        // This call only finds out the pixel type; the chosen _computeRawHisto fetches the image
        // itself.
        _parent->getRawImage(data, type, w, h);
        bool ok = true;
        switch (type) {
        case QV_UCHAR: ok = _computeRawHisto<std::uint8_t>(histo); break;
        case QV_CHAR: ok = _computeRawHisto<std::int8_t>(histo); break;
        case QV_USHORT: ok = _computeRawHisto<std::uint16_t>(histo); break;
        case QV_SHORT: ok = _computeRawHisto<std::int16_t>(histo); break;
        case QV_UINT: ok = _computeRawHisto<std::uint32_t>(histo); break;
        case QV_INT: ok = _computeRawHisto<std::int32_t>(histo); break;
        default: {
            QString name;
            PixelTypeToQstring(type, name);
            _displayWarningMsg(tr("Unknown image type %1. Cannot compute histogram.\n").arg(name));
            return false;
        }
        }
        if (!ok)
            return false;
    }
    _fillRow(0, _sA, _roidefined ? tr("ROI full range") : tr("Frame full range"));
    if (_useWindowed)
        _fillRow(1, _sW, _roidefined ? tr("ROI with windowing") : tr("Frame with windowing"));

    const double maxval = histo.size() ? histo.max() : 0.0;
    // Scales the highest bin to 1, so with a peak of 200 a bin of 50 becomes 0.25. The peak count
    // goes to the widget separately below, and an all-empty histogram is left at 0.
    if (maxval != 0.0)
        histo /= maxval;
    if (_whisto) {
        WHistoProbe* w = _whisto->_wHistoProbe;
        w->setData(pal, histo);
        const double cropMin = pal._cropMinInt;
        const double range = double(pal._cropMaxInt) - double(pal._cropMinInt);
        w->_vmax = pal._nodes.empty() ? cropMin : cropMin + range * double(pal._nodes.back()._val);
        w->_vmin = pal._nodes.empty() ? cropMin : cropMin + range * double(pal._nodes.front()._val);
        w->_countMax = std::uint32_t(maxval);
    }
    return true;
}

// The template bodies are in this file, so these explicit instantiations give other files 16-bit
// versions to link to.
template void PlugHistoProbe::quantStats(const std::uint16_t*, const std::uint16_t*, StatsHistoProbe&);
template bool PlugHistoProbe::_computeRawHisto<std::uint16_t>(std::valarray<double>&);

} // namespace qv
