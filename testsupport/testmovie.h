#ifndef QV_TESTMOVIE_H
#define QV_TESTMOVIE_H

// Tiny movies written with the movie writer, for tests of the libraries that read them.

#include <libmoviestore/dataiocommon.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace qv {
namespace test {

class TestMovie
{
public:
    // A movie of width x height frames; no pixel type until one is given.
    TestMovie(int width, int height);

    // "pixtype" and "pixbits" as the movie writer sets them.
    TestMovie& pixType(QVImagePixelType type);
    TestMovie& attr(const char* key, int value);
    TestMovie& attr(const char* key, float value);
    TestMovie& attr(const char* key, const QString& value);
    TestMovie& fibres(const std::vector<float>& xyPairs);

    template <class T>
    TestMovie& frame(const std::vector<T>& values)
    {
        return rawFrame(QByteArray(reinterpret_cast<const char*>(values.data()), int(values.size() * sizeof(T))));
    }
    TestMovie& rawFrame(const QByteArray& bytes);

    // Writes the movie and returns path.
    QString write(const QString& path) const;

private:
    std::vector<std::pair<QString, int>> _ints;
    std::vector<std::pair<QString, float>> _floats;
    std::vector<std::pair<QString, QString>> _texts;
    std::vector<float> _fibres;
    std::vector<QByteArray> _frames;
};

// A per-fibre movie of 4 x 2 frames with one frame holding values, fibre k at (k, 0),
// declaring the given pixel type; only a reader with a reconstruction service reads it.
TestMovie perFibreMovie(QVImagePixelType declared, const std::vector<std::int16_t>& values);

} // namespace test
} // namespace qv

#endif
