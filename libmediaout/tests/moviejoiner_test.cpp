/*
 * Writes small movies with known pixels, joins them and reads the result back to check size,
 * frames, attributes, palette, times and laser powers. A movie description is turned into a file
 * in the test's own folder, the join wrapper makes the output from such files, and an image reader
 * opens it. Refused inputs, cancelling and failed writes are checked through the exception that
 * comes out and the state of the output. A separate table checks which accumulator width is chosen
 * for averaging.
 */
#include <libmediaout/movieaverage.h>
#include <libmediaout/moviejoiner.h>

#include <libbasics/baseexception.h>
#include <libbasics/qvpalette.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include "filesizelimit.h"
#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <boost/optional.hpp>
#include <cstdint>
#include <vector>

namespace moviejoiner_test {

// A movie written with the movie writer: frames of one value each (or given pixels), times
// (seconds) and laser powers per frame when given.
struct Movie
{
    QVImagePixelType type = QV_USHORT;
    int w = 8, h = 6;
    std::vector<std::vector<double>> frames; // each frame: w * h values, or one value for all
    // May be shorter than frames: a frame without an entry here is added without a time.
    std::vector<boost::optional<double>> seconds;
    std::vector<boost::optional<float>> powers;
    int cropMin = 0, cropMax = 4095;
    std::vector<float> fibres;
    bool geometry = true;

    // Appends to the frames already there, so start from a movie with none when only these values
    // should count.
    Movie& constantFrames(std::initializer_list<double> values)
    {
        for (double v : values)
            frames.push_back({v});
        return *this;
    }

    // Returns the path so that a call can stand directly in an input list. The writer is closed
    // first, because part of the header is only written at close.
    QString write(const QString& path) const
    {
        qv::ImageWriter writer;
        writer.create(path, false);
        writer.pixType(type);
        writer.width(w);
        writer.height(h);
        writer.attribute(QStringLiteral("frame_timer_unit"), QStringLiteral("us"));
        writer.attribute(QStringLiteral("probe"), QStringLiteral("test probe"));
        if (geometry) {
            for (const char* k : {"fovx", "fovy", "pfovx", "pfovy", "bbox_min_x", "bbox_min_y"})
                writer.attribute(QString::fromLatin1(k), 0.0f);
            writer.attribute(QStringLiteral("bbox_max_x"), float(w));
            writer.attribute(QStringLiteral("bbox_max_y"), float(h));
        }
        qv::QvPalette pal;
        pal.initDefault();
        pal._cropMinInt = cropMin;
        pal._cropMaxInt = cropMax;
        writer.setPalette(pal);
        if (!fibres.empty())
            writer.addRasterFiberContinuousIndexes(fibres);
        const int bytes = GetPixBits(type) / 8;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            std::vector<char> data(std::size_t(w) * h * bytes);
            // A frame with more than one value must hold all w * h of them, row by row, as nothing
            // checks the length here.
            for (int k = 0; k < w * h; ++k)
                store(data.data() + k * bytes, frames[i].size() == 1 ? frames[i][0] : frames[i][k]);
            // -1 stands for a frame without a laser power, and the tests expect the same value
            // back from a join.
            const float power = i < powers.size() && powers[i] ? *powers[i] : -1.0f;
            if (i < seconds.size() && seconds[i]) {
                timeval t;
                t.tv_sec = long(*seconds[i]);
                // The fraction becomes whole microseconds by truncation: 1000.25 gives 1000 s and
                // 250000 us. The times used here have exact binary fractions, so nothing is lost.
                t.tv_usec = long((*seconds[i] - double(t.tv_sec)) * 1e6);
                writer.addFrame(data.data(), t, power);
            } else
                writer.addFrame(data.data(), power);
        }
        writer.close();
        return path;
    }

    // Values travel as double, which holds every 32-bit integer exactly. They must lie in the
    // range of the pixel type, since converting a double outside it is undefined. The LONG types
    // are stored in 32 bits like the INT ones.
    void store(char* p, double v) const
    {
        switch (type) {
        case QV_UCHAR: *reinterpret_cast<std::uint8_t*>(p) = std::uint8_t(v); break;
        case QV_CHAR: *reinterpret_cast<std::int8_t*>(p) = std::int8_t(v); break;
        case QV_USHORT: *reinterpret_cast<std::uint16_t*>(p) = std::uint16_t(v); break;
        case QV_SHORT: *reinterpret_cast<std::int16_t*>(p) = std::int16_t(v); break;
        case QV_UINT:
        case QV_ULONG: *reinterpret_cast<std::uint32_t*>(p) = std::uint32_t(v); break;
        case QV_INT:
        case QV_LONG: *reinterpret_cast<std::int32_t*>(p) = std::int32_t(v); break;
        case QV_FLOAT: *reinterpret_cast<float*>(p) = float(v); break;
        case QV_DOUBLE: *reinterpret_cast<double*>(p) = v; break;
        default: break;
        }
    }
};

// Frame i is filled with 100 + i, so a pixel read from a joined movie tells which input frame it
// came from. Zero frames gives an empty movie.
Movie sized(int w, int h, int frames, QVImagePixelType type = QV_USHORT)
{
    Movie m;
    m.type = type;
    m.w = w;
    m.h = h;
    for (int i = 0; i < frames; ++i)
        m.frames.push_back({double(100 + i)});
    return m;
}

// T must match the pixel type of the file, because the frame is only reinterpreted, and k counts
// pixels row by row. A frame that can't be read fails the test and yields T() instead of
// dereferencing null.
template <class T>
T pixel(qv::ImageReader& r, unsigned frame, int k)
{
    const void* data = nullptr;
    EXPECT_TRUE(r.getFrame(data, frame));
    return data ? static_cast<const T*>(data)[k] : T();
}

void join(const QStringList& in, const QString& out, bool average = false,
          qv::MovieJoiner::ResizingPolicy policy = qv::MovieJoiner::Pad, double speed = 1.0,
          qv::ProgressReporter reporter = qv::ProgressReporter())
{
    qv::MovieJoiner::join(in, out, speed, average, policy, reporter);
}

// Returns the message for the caller to compare, after checking the code. With no exception the
// test is marked failed and the message is empty; exceptions of another type pass through.
QString joinError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const qv::IOFileException& e) {
        EXPECT_EQ(e.getCode(), QStringLiteral("BADINPUT"));
        return e.getMessage();
    }
    ADD_FAILURE() << "no IOFileException";
    return QString();
}

} // namespace moviejoiner_test

using namespace moviejoiner_test;

// GoogleTest builds a new fixture for each test, so file names such as a.zrv can be reused between
// tests without clashing.
class MovieJoiner : public ::testing::Test
{
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    qv::test::TempDir dir;
};

TEST_F(MovieJoiner, NoInputsCreatesNothing)
{
    join(QStringList(), path("out.zrv"));
    EXPECT_FALSE(QFileInfo::exists(path("out.zrv")));
}

TEST_F(MovieJoiner, OutputSizeFollowsThePolicy)
{
    const QStringList in = {sized(300, 200, 2).write(path("a.zrv")), sized(400, 100, 3).write(path("b.zrv"))};
    struct Case
    {
        qv::MovieJoiner::ResizingPolicy policy;
        int w, h;
    };
    // Width and height are chosen separately: the smallest size, 300 x 100, takes its width from
    // one movie and its height from the other, and matches neither input. Each round writes over
    // the output of the round before.
    for (const Case& c : {Case {qv::MovieJoiner::Pad, 400, 200}, Case {qv::MovieJoiner::ResizeToBiggest, 400, 200},
                          Case {qv::MovieJoiner::ResizeToSmallest, 300, 100}}) {
        join(in, path("out.zrv"), false, c.policy);
        qv::ImageReader r(path("out.zrv"));
        int w = 0, h = 0;
        ASSERT_TRUE(r.width(w) && r.height(h));
        EXPECT_EQ(w, c.w) << c.policy;
        EXPECT_EQ(h, c.h) << c.policy;
        EXPECT_EQ(r.nbFrames(), 5u);
        // Frame 2 (the second movie's first) comes through at its value, padded or scaled.
        EXPECT_EQ(pixel<std::uint16_t>(r, 2, (c.h / 2) * c.w + c.w / 2), 100);
        // The last frame is the third of the second movie, so it holds 100 + 2.
        EXPECT_EQ(pixel<std::uint16_t>(r, 4, (c.h / 2) * c.w + c.w / 2), 102);
    }
}

TEST_F(MovieJoiner, WidthOneGivesTwo)
{
    Movie m = sized(1, 5, 1);
    // Each row has its own value, so reading row 2 as 3 also shows that the rows were not shifted
    // by the widening.
    m.frames = {{1, 2, 3, 4, 5}};
    join({m.write(path("a.zrv")), m.write(path("b.zrv"))}, path("out.zrv"));
    qv::ImageReader r(path("out.zrv"));
    int w = 0;
    ASSERT_TRUE(r.width(w));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(pixel<std::uint16_t>(r, 1, 2 * 2), 3); // centred: the fill column on the right
    EXPECT_EQ(pixel<std::uint16_t>(r, 1, 2 * 2 + 1), 0);
}

TEST_F(MovieJoiner, AnotherPixelTypeFailsBeforeTheOutputExists)
{
    // Signed and unsigned 16-bit pixels have the same size, so comparing bytes per pixel would not
    // tell these inputs apart.
    const QString b = sized(8, 6, 1, QV_SHORT).write(path("b.zrv"));
    const QStringList in = {sized(8, 6, 1).write(path("a.zrv")), b};
    EXPECT_EQ(joinError([&] { join(in, path("out.zrv")); }),
              QStringLiteral("Error while opening file %1.\nInvalid input, all sequences must have the same pixel type")
                  .arg(b));
    EXPECT_FALSE(QFileInfo::exists(path("out.zrv")));
}

TEST_F(MovieJoiner, UnsupportedPixelTypeNamesTheFirstInput)
{
    const QString a = sized(4, 4, 1, QV_DOUBLE).write(path("a.zrv"));
    EXPECT_EQ(joinError([&] { join({a}, path("out.zrv")); }),
              QStringLiteral("Error while opening file %1.\nInvalid input: unsupported pixel type").arg(a));
}

TEST_F(MovieJoiner, AttributesPaletteAndFibres)
{
    Movie a = sized(8, 6, 2);
    a.cropMin = 100;
    a.cropMax = 3000;
    a.fibres = {1.5f, 2.5f, 4.0f, 3.0f};
    Movie b = sized(8, 6, 1);
    b.cropMin = 50;
    b.cropMax = 2000;
    Movie c = sized(7, 6, 1);
    c.cropMin = 100;
    c.cropMax = 3000;

    // With a and b alone all sizes are equal. Adding c, which is 7 wide instead of 8, makes them
    // differ, and then neither the geometry attributes nor the fibre positions may reach the
    // output.
    for (bool equal : {true, false}) {
        QStringList in = {a.write(path("a.zrv")), b.write(path("b.zrv"))};
        if (!equal)
            in << c.write(path("c.zrv"));
        // -12.5 is exact in float, which allows the plain equality on the value read back.
        join(in, path("out.zrv"), false, qv::MovieJoiner::Pad, -12.5);
        qv::ImageReader r(path("out.zrv"));
        qv::QvPalette pal;
        r.palette(pal);
        // The joined range spans those of the inputs: the lowest minimum, 50 from b, and the
        // highest maximum, 3000 from a.
        EXPECT_EQ(pal._cropMinInt, 50);
        EXPECT_EQ(pal._cropMaxInt, 3000);
        float speed = 0;
        ASSERT_TRUE(r.attribute(QStringLiteral("replay_speed"), speed));
        EXPECT_EQ(speed, -12.5f);
        QString probe;
        EXPECT_TRUE(r.attribute(QStringLiteral("probe"), probe));
        EXPECT_EQ(probe, QStringLiteral("test probe"));
        // Every input carries this attribute, so its absence shows that the join leaves it out.
        EXPECT_FALSE(r.attribute(QStringLiteral("frame_timer_unit"), probe));
        for (const char* k :
             {"fovx", "fovy", "pfovx", "pfovy", "bbox_min_x", "bbox_min_y", "bbox_max_x", "bbox_max_y"}) {
            float v = 0;
            EXPECT_EQ(r.attribute(QString::fromLatin1(k), v), equal) << k;
        }
        std::vector<float> centres;
        r.getRasterFiberContinuousIndexes(centres, qv::ImageReader::NoFiberFiltering);
        EXPECT_EQ(centres.empty(), !equal);
    }
}

TEST_F(MovieJoiner, FrameTimesAndLaserPowersAreCopied)
{
    Movie a = sized(4, 4, 3);
    // The movie format keeps times for all frames or none.
    a.seconds = {1000.25, 1001.0, 1002.5};
    a.powers = {0.5f, boost::none, 0.25f};
    join({a.write(path("a.zrv"))}, path("out.zrv"));
    qv::ImageReader r(path("out.zrv"));
    ASSERT_EQ(r.nbFrames(), 3u);
    // The fallback -7 differs from the expected power, so a missing one fails the check. For frame
    // 1 the fallback is -1 itself, which accepts both no power and a stored -1.
    EXPECT_EQ(r.getLaserPower(0u).value_or(-7.0f), 0.5f);
    EXPECT_EQ(r.getLaserPower(1u).value_or(-1.0f), -1.0f);
    EXPECT_NEAR(r.getLaserPower(2u).value_or(-7.0f), 0.25f, 0.01f); // stored in steps of 1/127
    timeval t;
    ASSERT_TRUE(r.getFrameTiming(2u, t));
    EXPECT_EQ(t.tv_sec, 1002);
    EXPECT_EQ(t.tv_usec, 500000);
    EXPECT_EQ(pixel<std::uint16_t>(r, 1, 5), 101);
}

TEST_F(MovieJoiner, AveragingGivesOneFramePerInput)
{
    Movie a = sized(4, 4, 10);
    Movie b = sized(4, 4, 11);
    Movie c = sized(4, 4, 1);
    for (int i = 0; i < 11; ++i) {
        b.seconds.push_back(500.0 + i);
        b.powers.push_back(0.1f * float(i));
        if (i < 10)
            a.seconds.push_back(100.0 + i);
    }
    c.seconds = {900.0};
    // The complete case must run first, because the second round removes a power from b for good.
    for (bool missingPower : {false, true}) {
        if (missingPower)
            b.powers[7] = boost::none;
        join({a.write(path("a.zrv")), b.write(path("b.zrv")), c.write(path("c.zrv"))}, path("out.zrv"), true);
        qv::ImageReader r(path("out.zrv"));
        ASSERT_EQ(r.nbFrames(), 3u);
        timeval t;
        ASSERT_TRUE(r.getFrameTiming(1u, t));
        // The times of b run from 500 to 510, so their mean and their middle frame both give 505.
        EXPECT_EQ(t.tv_sec, 505);
        // The powers 0.0 to 1.0 average 5.5 / 11 = 0.5. A single frame without one leaves the
        // whole average without a power.
        EXPECT_NEAR(r.getLaserPower(1u).value_or(-1.0f), missingPower ? -1.0f : 0.5f, 0.01f);
        EXPECT_EQ(pixel<std::uint16_t>(r, 0, 3), 104); // (100 + … + 109) / 10 = 104.5
        EXPECT_EQ(pixel<std::uint16_t>(r, 1, 3), 105);
        EXPECT_EQ(pixel<std::uint16_t>(r, 2, 3), 100);
    }
}

TEST_F(MovieJoiner, AveragingRoundsTowardZero)
{
    struct Case
    {
        QVImagePixelType type;
        std::initializer_list<double> frames;
        double mean;
    };
    // Negative means separate truncation from flooring: -3 / 2 must give -1, not -2. The 32-bit
    // rows have sums beyond 32 bits, such as 4294967295 * 2, and would come out wrong in a narrow
    // accumulator.
    const Case cases[] = {{QV_UCHAR, {1, 2, 2}, 1},
                          {QV_SHORT, {-1, -2}, -1},
                          {QV_CHAR, {-128, -127}, -127},
                          {QV_INT, {-2147483647, -2147483647, 1}, -1431655764},
                          {QV_UINT, {4294967295.0, 4294967295.0}, 4294967295.0},
                          {QV_LONG, {-3, -4}, -3},
                          {QV_ULONG, {4294967295.0, 4294967294.0}, 4294967294.0},
                          {QV_FLOAT, {0.5, 0.25}, 0.375},
                          {QV_USHORT, {65535, 65535, 65534}, 65534}};
    for (const Case& c : cases) {
        Movie m = sized(3, 2, 0, c.type);
        // The movie was made with zero frames, so the average covers exactly the values of this
        // case.
        m.constantFrames(c.frames);
        join({m.write(path("a.zrv"))}, path("out.zrv"), true);
        qv::ImageReader r(path("out.zrv"));
        ASSERT_EQ(r.nbFrames(), 1u);
        double got = 0;
        switch (c.type) {
        case QV_UCHAR: got = pixel<std::uint8_t>(r, 0, 4); break;
        case QV_CHAR: got = pixel<std::int8_t>(r, 0, 4); break;
        case QV_USHORT: got = pixel<std::uint16_t>(r, 0, 4); break;
        case QV_SHORT: got = pixel<std::int16_t>(r, 0, 4); break;
        case QV_UINT:
        case QV_ULONG: got = pixel<std::uint32_t>(r, 0, 4); break;
        case QV_INT:
        case QV_LONG: got = pixel<std::int32_t>(r, 0, 4); break;
        case QV_FLOAT: got = pixel<float>(r, 0, 4); break;
        default: break;
        }
        EXPECT_EQ(got, c.mean) << c.type;
    }
}

TEST(MovieAverage, AccumulatorByTypeAndFrameCount)
{
    struct Case
    {
        QVImagePixelType type;
        unsigned frames;
        int bits;
    };
    // At 65536 frames of -32768 the sum is exactly the lowest 32-bit int, so one frame more asks
    // for 64 bits; unsigned 16-bit pixels switch at the same count. 0 is not a refusal, as joins
    // do average LONG, ULONG and FLOAT movies. -1 is given for DOUBLE, which a join rejects, and
    // for RGB and UNKNOWN.
    const Case cases[] = {{QV_UCHAR, 4000000000u, 32},
                          {QV_CHAR, 7, 32},
                          {QV_USHORT, 65536, 32},
                          {QV_USHORT, 65537, 64},
                          {QV_SHORT, 65536, 32},
                          {QV_SHORT, 65537, 64},
                          {QV_UINT, 1, 64},
                          {QV_INT, 1, 64},
                          {QV_ULONG, 1, 0},
                          {QV_LONG, 1, 0},
                          {QV_FLOAT, 1, 0},
                          {QV_DOUBLE, 1, -1},
                          {QV_RGB, 1, -1},
                          {QV_UNKNOWN, 1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(qv::averageAccumulatorBits(c.type, c.frames), c.bits) << c.type << " " << c.frames;
}

TEST_F(MovieJoiner, RefusesAnOutputThatIsAnInput)
{
    const QString a = sized(4, 4, 2).write(path("a.zrv"));
    const QString b = sized(4, 4, 3).write(path("b.zrv"));
    // The output path differs from both inputs as text and only leads to b through the link, so
    // comparing the strings would not find the match. The error names b, the input that would have
    // been overwritten.
    QFile::link(b, path("link.zrv"));
    // Reading inside a lambda closes the file before the join starts.
    const QByteArray before = [&] {
        QFile f(b);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_EQ(joinError([&] {
                  join({a, b}, path("link.zrv"));
              }),
              QStringLiteral("Error while opening file %1.\nInvalid input: the output is one of the inputs").arg(b));
    QFile f(b);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(MovieJoiner, RefusesToAverageAnEmptyMovie)
{
    const QString empty = sized(4, 4, 0).write(path("empty.zrv"));
    EXPECT_EQ(joinError([&] {
                  // The movie a written here is used again by the concatenation further down.
                  join({sized(4, 4, 2).write(path("a.zrv")), empty}, path("out.zrv"), true);
              }),
              QStringLiteral("Error while opening file %1.\nInvalid input: no frame to average").arg(empty));
    EXPECT_FALSE(QFileInfo::exists(path("out.zrv")));
    // Concatenating it is fine.
    join({path("a.zrv"), empty}, path("out.zrv"));
    EXPECT_EQ(qv::ImageReader(path("out.zrv")).nbFrames(), 2u);
}

TEST_F(MovieJoiner, ProgressAndCancel)
{
    const QStringList in = {sized(4, 4, 1).write(path("a.zrv")), sized(4, 4, 3).write(path("b.zrv"))};
    std::vector<double> calls;
    join(in, path("out.zrv"), false, qv::MovieJoiner::Pad, 1.0,
         qv::ProgressReporter([&](double d) { calls.push_back(d); }, 1.0));
    // The reporter receives steps, not running totals, and each of the four frames counts the
    // same: 1 / 4. Counting by file would give 0.5 for the single frame of a. The steps are exact
    // in binary, so the vectors can be compared directly.
    EXPECT_EQ(calls, (std::vector<double> {0.25, 0.25, 0.25, 0.25}));

    int seen = 0;
    const auto cancel = [&](double) {
        // Thrown from inside the join, this must come out with its type, code and text unchanged.
        if (++seen == 2)
            throw qv::InterruptException(QStringLiteral("cancelled"), qv::USEREVENT, QStringLiteral("INTERRUPT"));
    };
    try {
        join(in, path("out.zrv"), false, qv::MovieJoiner::Pad, 1.0, qv::ProgressReporter(cancel, 1.0));
        ADD_FAILURE() << "not cancelled";
    } catch (const qv::InterruptException& e) {
        EXPECT_EQ(e.getCode(), QStringLiteral("INTERRUPT"));
        EXPECT_EQ(e.getMessage(), QStringLiteral("cancelled"));
    }
    qv::ImageReader r(path("out.zrv"));
    // The second report stops the join after two frames, and the output can still be opened with
    // both. The earlier join left four frames under this name, so the count also shows that the
    // file was replaced.
    EXPECT_EQ(r.nbFrames(), 2u);
}

TEST_F(MovieJoiner, WriteFailuresAreReported)
{
    // The input is written before any size limit is set, since its own writing could fail under
    // one.
    const QStringList in = {sized(64, 64, 20).write(path("a.zrv"))};
    join(in, path("full.zrv"));
    // The same join without a limit gives the full size. One byte less lets the frames through, so
    // the failure only shows when the file is closed.
    const qint64 size = QFileInfo(path("full.zrv")).size();
    {
        // Frames fail.
        qv::test::FileSizeLimit limit(20000);
        EXPECT_TRUE(
            joinError([&] { join(in, path("out.zrv")); }).startsWith(QStringLiteral("Error while opening file")));
    }
    {
        // Only the last bytes of the header, written at close, fail.
        qv::test::FileSizeLimit limit(rlim_t(size - 1));
        const QString message = joinError([&] { join(in, path("out2.zrv")); });
        // Only the start is compared: the output must be named, while the reason that follows is
        // left open.
        EXPECT_TRUE(message.startsWith(QStringLiteral("Error while opening file %1.\n").arg(path("out2.zrv"))))
            << message.toStdString();
    }
}
