/*
 * Supplies the host, movie, dialogs and small helpers that the ROI statistics tests build on. A
 * movie is computed in memory from a seed, and its fibre positions are given to the host while its
 * frames are written to a file for the plugin to read. The same pixels stay at hand, so a test can
 * work out the expected values for a box on its own. World coordinates are the link between the
 * two: ROIs, host and expected values must all use the same scale.
 */
#ifndef QV_REGIONSTATS_STATSFIXTURE_H
#define QV_REGIONSTATS_STATSFIXTURE_H

// A fake host with its own ROI manager and a small probe-like movie for the ROI
// statistics tests.

#include "plugregionstats.h"
#include "statstable.h"

#include <libaddonapi/roi.h>

#include <fakehost.h>
#include <scripteddialogs.h>
#include <testenv.h>
#include <testmovie.h>

#include <QFile>
#include <QProgressBar>
#include <QProgressDialog>
#include <cmath>
#include <random>

namespace regionstatsfixture {

class StatsHost : public qv::test::FakeHost
{
public:
    qv::RoiManager rois;
    // Set to false, getStartTime reports that the movie has no start time, though it still fills
    // in t.
    bool hasStart = true;
    qv::RoiManager* getRoiManager() override { return &rois; }
    bool getStartTime(timeval& t) override
    {
        t = startTime;
        return hasStart;
    }
};

// Cancels every progress window once its value reaches `at` (0: before the first frame).
class CancellingDialogs : public qv::test::ScriptedDialogs
{
public:
    // The default of -1 cancels nothing.
    int at = -1;
    void showProgress(QProgressDialog& dialog) override
    {
        // Cancelled at once, because waiting for the bar to change would let the first step
        // through.
        if (at == 0) {
            dialog.cancel();
            return;
        }
        // The slot keeps a reference to the dialog. The bar is a child of that dialog, so the
        // connection ends with it. This object must live as long as the window does.
        for (QProgressBar* bar : dialog.findChildren<QProgressBar*>())
            QObject::connect(bar, &QProgressBar::valueChanged, [this, &dialog](int v) {
                // Compares with >=, since the bar may jump past the chosen value.
                if (at > 0 && v >= at)
                    dialog.cancel();
            });
    }
};

// 40 x 30 16-bit frames: fibres on a hexagonal lattice of pitch 6 px (some cut by the
// right edge), dark noisy gaps, world coordinates = raster / 40.
struct ProbeMovie
{
    static constexpr int W = 40;
    static constexpr int H = 30;
    std::vector<float> centres;   // raster x, y
    std::vector<unsigned> raster; // column, row
    std::vector<std::vector<std::int16_t>> frames;

    explicit ProbeMovie(int nbFrames, unsigned seed = 7)
    {
        // Gives 6 rows, y = 3 to 29. The row distance of 5.2 is about 6 * sqrt(3) / 2, and odd
        // rows are shifted by half a pitch.
        for (int j = 0; 3.0 + 5.2 * j < H; ++j)
            for (int i = 0; i < 8; ++i) {
                const float x = 2.0f + 6.0f * i + (j % 2) * 3.0f;
                const float y = 3.0f + 5.2f * j;
                // A centre beyond 39.5 would round to column 40, which is the first pixel of the
                // next row. Even rows keep 7 fibres (x up to 38) and odd rows 6 (up to 35), 39 in
                // all.
                if (x > W - 0.5f)
                    continue;
                centres.insert(centres.end(), {x, y});
                raster.insert(raster.end(), {unsigned(std::lround(x)), unsigned(std::lround(y))});
            }
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> noise(-40, 40);
        for (int f = 0; f < nbFrames; ++f) {
            std::vector<std::int16_t> px(std::size_t(W * H));
            for (auto& p : px)
                p = std::int16_t(120 + noise(rng));
            // Fibres differ by 37 and frames by 53, so a mix-up of either changes the values. In a
            // movie of 400 frames the highest value is 900 + 37 * 38 + 53 * 399 + 40 = 23493,
            // which still fits 16 bits.
            for (std::size_t k = 0; k < raster.size() / 2; ++k)
                px[raster[2 * k + 1] * W + raster[2 * k]] = std::int16_t(900 + 37 * int(k) + 53 * f + noise(rng));
            frames.push_back(std::move(px));
        }
    }

    std::vector<float> world() const
    {
        std::vector<float> w;
        for (float v : centres)
            w.push_back(v / W);
        // Both axes are divided by the width, so y ends at 29 / 40 = 0.725 and not near 1.
        return w;
    }

    QString write(const QString& path, const std::vector<double>& seconds) const
    {
        qv::test::TestMovie m(W, H);
        m.pixType(QV_SHORT);
        for (const auto& f : frames)
            m.frame(f);
        if (seconds.empty())
            m.withoutFrameTimes();
        else
            m.frameSeconds(seconds);
        return m.write(path);
    }

    // The pixel values at the fibres whose world centres lie in the box, edges included.
    std::vector<double> valuesIn(int frame, float x0, float y0, float x1, float y1) const
    {
        std::vector<double> v;
        const auto w = world();
        for (std::size_t k = 0; k < raster.size() / 2; ++k)
            if (w[2 * k] >= x0 && w[2 * k] <= x1 && w[2 * k + 1] >= y0 && w[2 * k + 1] <= y1)
                v.push_back(frames[std::size_t(frame)][raster[2 * k + 1] * W + raster[2 * k]]);
        return v;
    }
};

// Two opposite corners define the rectangle. The caller gets a bare pointer to pass on to a ROI
// manager.
inline qv::RoiRectangle* rectRoi(float x0, float y0, float x1, float y1)
{
    auto* r = new qv::RoiRectangle;
    r->addHandle(x0, y0);
    r->addHandle(x1, y1);
    return r;
}

inline QStringList fileLines(const QString& path)
{
    QFile f(path);
    // A missing file gives one odd line, so it cannot be mistaken for an empty file, which gives
    // an empty list.
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Drops only the empty piece after the final line feed. Blank lines within the file stay and
    // keep their index.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace regionstatsfixture

#endif
