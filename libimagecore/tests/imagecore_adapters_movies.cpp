/*
 * Collects attributes, fibre coordinates and raw frames in memory through chained setters; only
 * write() touches the disk. Nothing is checked against the width and height, so a test can
 * describe a movie that readers must refuse. Since write() is const, one description can be
 * written to several paths.
 */
#include "imagecore_adapters_movies.h"

#include <libmoviestore/imagewriter.h>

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
    // Sets both attributes together so that the depth cannot disagree with the type. Without this
    // call the movie carries no pixel type.
    return attr("pixbits", GetPixBits(type));
}

TestMovie& TestMovie::attr(const char* key, int value)
{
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

TestMovie& TestMovie::rawFrame(const QByteArray& bytes)
{
    _frames.push_back(bytes);
    return *this;
}

QString TestMovie::write(const QString& path) const
{
    ImageWriter writer;
    writer.create(path, true);
    // Attributes go out grouped by value type, in call order within each group, and before any
    // frame.
    for (const auto& a : _ints)
        writer.attribute(a.first, a.second);
    for (const auto& a : _floats)
        writer.attribute(a.first, a.second);
    for (const auto& a : _texts)
        writer.attribute(a.first, a.second);
    if (!_fibres.empty())
        writer.addRasterFiberContinuousIndexes(_fibres);
    for (const QByteArray& f : _frames)
        writer.addFrame(f.constData(), f.size(), -1.0f);
    writer.close();
    return path;
}

} // namespace test
} // namespace qv
