/*
 * Collects the parts of a small movie in memory and hands them to ImageWriter in one go. The
 * setters only store attributes, fibre positions and frame bytes, and return the object for
 * chaining; nothing reaches the disk before write(), which replays them in a fixed order:
 * attributes by type, fibres, frames, close. The perFibreMovie functions return movies prepared
 * this way, one with its frame and one still without, and latticeFibres computes positions for the
 * latter.
 */
#include "testmovie.h"

#include <libmoviestore/attributechunk.h>
#include <libmoviestore/attributepaletteadaptor.h>
#include <libmoviestore/imagewriter.h>

#include <algorithm>
#include <cmath>
#include <sys/time.h>

namespace qv {
namespace test {

TestMovie::TestMovie(int width, int height)
{
    attr("width", width);
    attr("height", height);
}

TestMovie& TestMovie::pixType(QVImagePixelType type)
{
    attr("pixtype", int(type));
    return attr("pixbits", GetPixBits(type));
}

TestMovie& TestMovie::attr(const char* key, int value)
{
    // Appends without looking for an earlier entry, so a key given twice reaches the writer twice,
    // in call order.
    _ints.emplace_back(QString::fromLatin1(key), value);
    return *this;
}

TestMovie& TestMovie::attr(const char* key, float value)
{
    _floats.emplace_back(QString::fromLatin1(key), value);
    return *this;
}

TestMovie& TestMovie::attr(const char* key, const QString& value)
{
    _texts.emplace_back(QString::fromLatin1(key), value);
    return *this;
}

TestMovie& TestMovie::fibres(const std::vector<float>& xyPairs)
{
    _fibres = xyPairs;
    return *this;
}

TestMovie& TestMovie::palette(const QvPalette& palette)
{
    AttributeChunk keys;
    // A temporary chunk lets the library choose the keys; each value is read back as text, so the
    // palette ends up among the text attributes.
    AttributePaletteAdaptor::paletteToAttributes(palette, keys, QString());
    for (auto it = keys.attributes().begin(); it != keys.attributes().end(); ++it) {
        QString value;
        keys.get(it->first, value);
        attr(it->first.toLatin1().constData(), value);
    }
    return *this;
}

TestMovie& TestMovie::rawFrame(const QByteArray& bytes)
{
    _frames.push_back(bytes);
    return *this;
}

TestMovie& TestMovie::frameSeconds(const std::vector<double>& seconds)
{
    _timeMode = Times::Given;
    _seconds = seconds;
    return *this;
}

TestMovie& TestMovie::withoutFrameTimes()
{
    _timeMode = Times::None;
    return *this;
}

QString TestMovie::write(const QString& path) const
{
    ImageWriter writer;
    writer.create(path, _timeMode == Times::Written);
    for (const auto& a : _ints)
        writer.attribute(a.first, a.second);
    for (const auto& a : _floats)
        writer.attribute(a.first, a.second);
    for (const auto& a : _texts)
        writer.attribute(a.first, a.second);
    if (!_fibres.empty())
        writer.addRasterFiberContinuousIndexes(_fibres);
    for (std::size_t i = 0; i < _frames.size(); ++i) {
        const QByteArray& f = _frames[i];
        // Frames beyond the end of the given times take the call without a time: with 3 frames and
        // 2 times, the third does.
        if (_timeMode == Times::Given && i < _seconds.size()) {
            timeval t {};
            t.tv_sec = static_cast<time_t>(std::floor(_seconds[i]));
            // 1.25 gives 1 s and 250000 µs. Floor keeps the microseconds from going negative
            // before the epoch: -0.25 gives -1 s and 750000 µs.
            t.tv_usec = static_cast<suseconds_t>(std::floor((_seconds[i] - std::floor(_seconds[i])) * 1e6 + 0.5));
            writer.addFrame(f.constData(), f.size(), t, -1.0f);
        } else {
            writer.addFrame(f.constData(), f.size(), -1.0f);
        }
    }
    writer.close();
    return path;
}

TestMovie perFibreMovie(QVImagePixelType declared, const std::vector<std::int16_t>& values)
{
    std::vector<float> fibres;
    for (std::size_t k = 0; k < values.size(); ++k) {
        fibres.push_back(float(k));
        fibres.push_back(0.0f);
    }
    // The frame holds 16-bit values whatever `declared` says; that only sets the attributes, so a
    // test can make the two disagree.
    TestMovie movie(4, 2);
    movie.pixType(declared)
        .attr("fovx", 4.0f)
        .attr("fovy", 2.0f)
        .attr("data_type", QStringLiteral("vec"))
        .fibres(fibres)
        .frame(values);
    return movie;
}

std::vector<float> latticeFibres(int width, int height, std::size_t count)
{
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double radius = std::min(width, height) / 2.0 - 1.0;
    // A site of a hexagonal lattice takes up pitch² · √3/2, and `count` of them are to cover the
    // disc. A 22 x 22 frame has radius 10; for 100 fibres the pitch is sqrt(314.16 / 86.6), about
    // 1.90. Needs a count above 0 and sides above 2, so that radius and pitch are positive.
    const double pitch = std::sqrt(3.14159265358979 * radius * radius / (double(count) * std::sqrt(3.0) / 2.0));
    const double rowStep = pitch * std::sqrt(3.0) / 2.0;
    struct Site
    {
        float x, y;
        double d2;
    };
    std::vector<Site> sites;
    // Rows lie closer together than the sites within a row, so a reach counted in rows covers the
    // columns too.
    const int reach = int(radius / rowStep) + 2;
    for (int j = -reach; j <= reach; ++j)
        for (int i = -reach; i <= reach; ++i) {
            // Odd rows are shifted by half a pitch; j & 1 is 1 for negative odd rows as well.
            const double x = cx + (i + ((j & 1) ? 0.5 : 0.0)) * pitch, y = cy + j * rowStep;
            if (x >= 0 && y >= 0 && x <= width - 1 && y <= height - 1)
                sites.push_back(Site {float(x), float(y), (x - cx) * (x - cx) + (y - cy) * (y - cy)});
        }
    // Stable, so that sites at equal distance keep their scan order and the same arguments pick
    // the same fibres.
    std::stable_sort(sites.begin(), sites.end(), [](const Site& a, const Site& b) { return a.d2 < b.d2; });
    // Only ever shortens: growing would pad with sites at (0, 0). The result can therefore hold
    // fewer than `count` fibres.
    sites.resize(std::min(sites.size(), count));
    std::vector<float> xy;
    for (const Site& s : sites) {
        xy.push_back(s.x);
        xy.push_back(s.y);
    }
    return xy;
}

TestMovie perFibreMovie(int width, int height, const std::vector<float>& fibres)
{
    TestMovie movie(width, height);
    movie.pixType(QV_SHORT)
        .attr("fovx", float(width))
        .attr("fovy", float(height))
        .attr("data_type", QStringLiteral("vec"))
        .fibres(fibres);
    return movie;
}

} // namespace test
} // namespace qv
