#include "testmovie.h"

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

TestMovie perFibreMovie(QVImagePixelType declared, const std::vector<std::int16_t>& values)
{
    std::vector<float> fibres;
    for (std::size_t k = 0; k < values.size(); ++k) {
        fibres.push_back(float(k));
        fibres.push_back(0.0f);
    }
    TestMovie movie(4, 2);
    movie.pixType(declared)
        .attr("fovx", 4.0f)
        .attr("fovy", 2.0f)
        .attr("data_type", QStringLiteral("vec"))
        .fibres(fibres)
        .frame(values);
    return movie;
}

} // namespace test
} // namespace qv
