#ifndef QV_MEDIAOUT_EXPORTERTESTUTIL_H
#define QV_MEDIAOUT_EXPORTERTESTUTIL_H

// Probe-like movies and a progress recorder shared by the exporter tests.

#include <libmediaout/exporterbase.h>

#include <testmovie.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace qv {
namespace exportertest {

// A 16-bit frame of a fibre bundle: Gaussian cores on a hexagonal lattice of the given pitch
// with dark gaps between them, the bundle a disc cut by the frame edges, a texture that moves
// with k, and noise.
inline std::vector<short> probeFrame(int w, int h, int k, double pitch = 5.0)
{
    std::mt19937 rng(unsigned(1000 + k));
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<short> frame(std::size_t(w) * std::size_t(h));
    const double cx = w / 2.0, cy = h / 2.0, radius = 0.6 * std::max(w, h);
    const double rowStep = pitch * std::sqrt(3.0) / 2.0;
    for (int y = 0; y < h; ++y) {
        const int row = int(std::floor(y / rowStep + 0.5));
        const double fy = row * rowStep;
        for (int x = 0; x < w; ++x) {
            const double shift = (row & 1) ? pitch / 2 : 0.0;
            const double fx = std::floor((x - shift) / pitch + 0.5) * pitch + shift;
            const double d2 = (x - fx) * (x - fx) + (y - fy) * (y - fy);
            const bool inBundle = (fx - cx) * (fx - cx) + (fy - cy) * (fy - cy) < radius * radius;
            const double texture = 1200.0 + 800.0 * std::sin((fx + 3.0 * k) / 9.0) * std::cos(fy / 11.0);
            const double core = inBundle ? texture * std::exp(-d2 / (2.0 * 0.9 * 0.9)) : 0.0;
            frame[std::size_t(y) * std::size_t(w) + std::size_t(x)] = short(std::lround(60.0 + core + noise(rng)));
        }
    }
    return frame;
}

// A QV_SHORT movie of n probe frames, field of view (fovx, fovy) when both are positive.
inline test::TestMovie probeMovie(int w, int h, int n, float fovx = 0.f, float fovy = 0.f)
{
    test::TestMovie movie(w, h);
    movie.pixType(QV_SHORT);
    if (fovx > 0.f && fovy > 0.f)
        movie.attr("fovx", fovx).attr("fovy", fovy);
    for (int k = 0; k < n; ++k)
        movie.frame(probeFrame(w, h, k));
    return movie;
}

// Every progress value an exporter emits; optionally cancels it at the first one.
struct ProgressLog
{
    ProgressLog(ExporterBase& exporter, bool cancelAtFirst = false)
    {
        QObject::connect(&exporter, &ExporterBase::progress, [this, &exporter, cancelAtFirst](float f) {
            values.push_back(f);
            if (cancelAtFirst)
                exporter.cancel();
        });
    }
    std::vector<float> values;
};

// A file holding bytes (a movie that is not one, an earlier output, a file where a folder is
// expected); its path.
inline QString writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// File names of a folder, sorted.
inline QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace exportertest
} // namespace qv

#endif
