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

class QvPalette;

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
    // The palette as the movie header stores it ("pal_..." keys).
    TestMovie& palette(const QvPalette& palette);

    template <class T>
    TestMovie& frame(const std::vector<T>& values)
    {
        return rawFrame(QByteArray(reinterpret_cast<const char*>(values.data()), int(values.size() * sizeof(T))));
    }
    TestMovie& rawFrame(const QByteArray& bytes);
    // Frame times in seconds, one per frame (the Unix epoch plus the value); by default
    // the writer stamps each frame with the time it is written.
    TestMovie& frameSeconds(const std::vector<double>& seconds);
    // Frames without any time.
    TestMovie& withoutFrameTimes();

    // Writes the movie and returns path.
    QString write(const QString& path) const;

private:
    std::vector<std::pair<QString, int>> _ints;
    std::vector<std::pair<QString, float>> _floats;
    std::vector<std::pair<QString, QString>> _texts;
    std::vector<float> _fibres;
    std::vector<QByteArray> _frames;
    enum class Times
    {
        Written,
        Given,
        None
    } _timeMode = Times::Written;
    std::vector<double> _seconds;
};

// A per-fibre movie of 4 x 2 frames with one frame holding values, fibre k at (k, 0),
// declaring the given pixel type; only a reader with a reconstruction service reads it.
TestMovie perFibreMovie(QVImagePixelType declared, const std::vector<std::int16_t>& values);

// Fibre centres for per-fibre movies: the `count` sites of a hexagonal lattice nearest the
// centre of a width x height frame, the pitch chosen so that they fill the frame's inscribed
// disc; x, y pairs in raster pixels.
std::vector<float> latticeFibres(int width, int height, std::size_t count);

// A per-fibre ("vec") movie of width x height display frames, QV_SHORT, field of view equal
// to the size, over the given fibres; frames are added with frame().
TestMovie perFibreMovie(int width, int height, const std::vector<float>& fibres);

} // namespace test
} // namespace qv

#endif
