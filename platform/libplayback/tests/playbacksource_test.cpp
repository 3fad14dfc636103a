/*
 * Runs a playback source against small movies written to a temporary folder and compares what it
 * returns with values worked out in the test. A test builds a movie, opens it by path, asks for
 * frames or header values, and in some cases changes the file or its header while the source is
 * still open. Per-fibre movies also need a reconstruction factory, which is global to the reader
 * class, so a guard object installs it first and clears it at the end. Expected pixels are copied
 * out of the returned pointer before further calls, so a later change to that buffer would show.
 */
#include <libplayback/playbacksource.h>

#include <libbasics/baseexception.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>
#include <libprobefit/reconstructionservice_impl.h>

#include <readonlyfolder.h>
#include <testenv.h>
#include <testmovie.h>

#include <boost/make_shared.hpp>

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sys/stat.h>

namespace {

using qv::PlaybackSource;
using qv::test::TempDir;
using qv::test::TestMovie;

// Installs the reconstruction prototype for the test, as the viewer program does.
struct Prototype
{
    Prototype() { qv::ImageReader::setReconstructionServiceFactory(boost::make_shared<qv::ReconstructionService>()); }
    // Puts a null factory back, so that a later test in the same process does not inherit this
    // one. The tests declare the guard before their source, so the source is destroyed first and
    // the factory is there for its whole life.
    ~Prototype() { qv::ImageReader::setReconstructionServiceFactory(boost::shared_ptr<qv::IReconstructionService>()); }
};

// The viewer program's reconstruction, counting how often a reader builds it (one build per
// opening of a per-fibre movie).
class CountedReconstruction : public qv::IReconstructionService
{
public:
    // The counter is shared, not owned by one object, because the reader works with clones: a
    // build made by a clone has to show up in the count the test reads.
    explicit CountedReconstruction(std::shared_ptr<int> builds) : _builds(std::move(builds)) {}
    void init(const boost::iterator_range<float*>& fibers, unsigned long width, unsigned long height, float fovx,
              float fovy, float bbox_min_x, float bbox_max_x, float bbox_min_y, float bbox_max_y) override
    {
        // Counted here and not in the constructor, so a clone that is made but never initialised
        // adds nothing to the number of builds.
        ++*_builds;
        _service.init(fibers, width, height, fovx, fovy, bbox_min_x, bbox_max_x, bbox_min_y, bbox_max_y);
    }
    void reconstruct(const boost::iterator_range<const short*>& vecData,
                     const boost::iterator_range<short*>& reconsData) override
    {
        _service.reconstruct(vecData, reconsData);
    }
    // The clone shares the counter but starts with a new inner service. Nothing from an earlier
    // init is carried over, so a clone needs its own init before it can reconstruct.
    IReconstructionService* clone() const override { return new CountedReconstruction(_builds); }

private:
    std::shared_ptr<int> _builds;
    qv::ReconstructionService _service;
};

struct CountedPrototype
{
    CountedPrototype()
    {
        // The member builds is declared after the constructor, yet its initialiser runs before
        // this body, so the factory gets a counter that already exists and holds zero.
        qv::ImageReader::setReconstructionServiceFactory(boost::make_shared<CountedReconstruction>(builds));
    }
    ~CountedPrototype()
    {
        qv::ImageReader::setReconstructionServiceFactory(boost::shared_ptr<qv::IReconstructionService>());
    }
    std::shared_ptr<int> builds = std::make_shared<int>(0);
};

// Takes plain ints so that one notation serves signed, unsigned, 8-bit and 16-bit tables. The cast
// does not check the range, so a table has to keep its values inside T.
template <class T>
std::vector<T> levels(std::initializer_list<int> values)
{
    std::vector<T> out;
    for (int v : values)
        out.push_back(static_cast<T>(v));
    return out;
}

TEST(PlaybackSource, EachPixelTypeReachesTheViewerInItsImageType)
{
    TempDir dir;
    struct Case
    {
        QVImagePixelType type;
        qv::GlivImageType imageType;
        QByteArray stored;   // one 3 x 2 frame as written
        QByteArray expected; // what the viewer gets
    };
    auto bytes = [](const auto& v) {
        return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size() * sizeof(v[0])));
    };
    // The viewer's 16-bit image type is signed, so unsigned levels above 32767 are expected to
    // saturate and not wrap: 40000 arrives as 32767, where a plain cast would give -25536. The
    // other three types must arrive byte for byte.
    const Case cases[] = {
        {QV_SHORT, qv::GLIV_2D_PAL16, bytes(levels<std::int16_t>({-32768, -1, 0, 1, 1000, 32767})),
         bytes(levels<std::int16_t>({-32768, -1, 0, 1, 1000, 32767}))},
        {QV_USHORT, qv::GLIV_2D_PAL16, bytes(levels<std::uint16_t>({0, 1000, 32767, 32768, 40000, 65535})),
         bytes(levels<std::int16_t>({0, 1000, 32767, 32767, 32767, 32767}))},
        {QV_UCHAR, qv::GLIV_2D_PAL8, bytes(levels<std::uint8_t>({0, 1, 127, 128, 200, 255})),
         bytes(levels<std::uint8_t>({0, 1, 127, 128, 200, 255}))},
        {QV_RGB, qv::GLIV_2D_RGB,
         bytes(levels<std::uint8_t>({255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9})),
         bytes(levels<std::uint8_t>({255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        // The type number in the name keeps the cases from overwriting each other's file. The same
        // frame is stored twice, so asking for frame 1 below also proves that the offset of a
        // second frame is right.
        const QString path = TestMovie(3, 2).pixType(c.type).rawFrame(c.stored).rawFrame(c.stored).write(
            dir.filePath(QStringLiteral("t%1.zrv").arg(int(c.type))));
        PlaybackSource source(path);
        EXPECT_EQ(source.imageType(), c.imageType);
        EXPECT_EQ(source.pixelType(), c.type);
        EXPECT_FALSE(source.isPerFibre());
        EXPECT_EQ(source.nbFrames(), 2u);
        EXPECT_EQ(source.width(), 3);
        EXPECT_EQ(source.height(), 2);
        const void* frame = source.frame(1);
        // The length comes from the expected bytes: 12 for the 3 x 2 frames of 16 bits, 6 for 8
        // bits and 18 for RGB.
        EXPECT_EQ(QByteArray(static_cast<const char*>(frame), c.expected.size()), c.expected);
    }
}

TEST(PlaybackSource, PerFibreFramesAreReconstructedByTheReadersClone)
{
    Prototype prototype;
    TempDir dir;
    const std::vector<float> fibres = qv::test::latticeFibres(32, 24, 60);
    // The lattice is a flat list of x, y pairs, so the number of fibres is half its length. It is
    // derived from the list and not taken from the 60 asked for.
    const std::size_t n = fibres.size() / 2;
    std::vector<std::int16_t> values(n);
    // Neighbouring fibres get different levels (fibre 0 has 100, fibre 3 has 130), so values given
    // to the wrong fibres would change the image.
    for (std::size_t k = 0; k < n; ++k)
        values[k] = static_cast<std::int16_t>(100 + 10 * k);
    const QString path =
        qv::test::perFibreMovie(32, 24, fibres).frame(values).write(dir.filePath(QStringLiteral("v.zrv")));

    PlaybackSource source(path);
    EXPECT_TRUE(source.isPerFibre());
    EXPECT_EQ(source.imageType(), qv::GLIV_2D_PAL16);

    // An independent service computes the expected image. It takes the positions as the reader
    // returns them, unfiltered, and not the list the test wrote, so both sides start from the same
    // stored coordinates.
    qv::ReconstructionService reference;
    std::vector<float> stored;
    source.reader().getRasterFiberContinuousIndexes(stored, qv::ImageReader::NoFiberFiltering);
    // The movie stores no bundle box: the reader then passes one that holds every fibre.
    reference.init(boost::iterator_range<float*>(stored.data(), stored.data() + stored.size()), 32, 24, 32.f, 24.f,
                   -5000.f, 5000.f, -5000.f, 5000.f);
    std::vector<short> expected(32 * 24);
    reference.reconstruct(boost::iterator_range<const short*>(values.data(), values.data() + n),
                          boost::iterator_range<short*>(expected.data(), expected.data() + expected.size()));
    const short* shown = static_cast<const short*>(source.frame(0));
    // Equality alone would also hold if both images were pure background. The check after it
    // therefore looks at index 12 * 32 + 16 = 400, which is row 12, column 16.
    EXPECT_EQ(std::vector<short>(shown, shown + expected.size()), expected);
    // The lattice's middle fibre lies inside the bundle: its pixel is not background.
    EXPECT_NE(shown[12 * 32 + 16], 0);
}

// Plug-ins ask the frame shown pixel by pixel (a histogram asks once per fibre): asking the
// same frame again reads nothing, and what the reader reads meanwhile (fibre centres, a
// header rewrite) leaves the frame given as it was.
TEST(PlaybackSource, TheFrameAskedLastIsKeptAsItWasRead)
{
    Prototype prototype;
    TempDir dir;
    const int w = 320, h = 320;
    const std::vector<float> fibres = qv::test::latticeFibres(w, h, 4000);
    const std::size_t n = fibres.size() / 2;
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    // The fixed seed makes the movies the same on each run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(200, 3000);

    qv::test::TestMovie perFibre = qv::test::perFibreMovie(w, h, fibres);
    qv::test::TestMovie raw(w, h);
    raw.pixType(QV_SHORT).fibres(fibres);
    for (int f = 0; f < 2; ++f) {
        // The raw image starts at 20 everywhere and the cores get 200 to 3000, so cores stand out
        // from the gaps. Both movies carry the same fibre levels, one as a list and one painted
        // into an image.
        std::vector<std::int16_t> values(n), image(pixels, 20);
        for (std::size_t k = 0; k < n; ++k) {
            values[k] = static_cast<std::int16_t>(level(random));
            // The coordinates are cut to whole pixels, y choosing the row: a fibre at (10.6, 2.3)
            // lands on 2 * 320 + 10 = 650.
            image[std::size_t(fibres[2 * k + 1]) * w + std::size_t(fibres[2 * k])] = values[k];
        }
        perFibre.frame(values);
        raw.frame(image);
    }
    const struct
    {
        const char* name;
        qv::test::TestMovie* movie;
    } cases[] = {{"per fibre", &perFibre}, {"raw", &raw}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackSource source(c.movie->write(dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".zrv"))));
        auto copy = [pixels](const void* data) {
            const short* p = static_cast<const short*>(data);
            return std::vector<short>(p, p + pixels);
        };
        const std::vector<short> first = copy(source.frame(0));

        QElapsedTimer timer;
        timer.start();
        const std::vector<short> second = copy(source.frame(1));
        const qint64 oneRead = timer.nsecsElapsed();
        // The two frames must differ, otherwise a source that returned the wrong one would pass
        // the comparisons below.
        ASSERT_NE(second, first);
        timer.restart();
        // Each pass calls frame(1) again, as a plug-in does. The step of 197 spreads the probes
        // over the image: the last is 499 * 197 = 98303, still below the 102400 pixels, so no
        // pixel is probed twice.
        for (std::size_t i = 0; i < 500; ++i)
            ASSERT_EQ(static_cast<const short*>(source.frame(1))[i * 197 % pixels], second[i * 197 % pixels]);
        if (source.isPerFibre()) {
            // Reading the frame again at each ask would cost about 500 times oneRead. A limit of
            // 20 is far below that and still leaves room for timing noise.
            EXPECT_LT(timer.nsecsElapsed(), 20 * oneRead) << "500 asks of the frame read last, against one read";
        }

        // The pointer is held across the reader calls that follow. If the reader decoded fibre
        // data into the memory behind it, the comparison with the first copy would fail.
        const void* shown = source.frame(0);
        std::vector<float> centres;
        source.reader().getRasterFiberContinuousIndexes(centres, qv::ImageReader::NoFiberFiltering);
        std::vector<unsigned int> indexes;
        source.reader().getRasterFiberIndexes(indexes, qv::ImageReader::ImageSizeFiberFiltering);
        ASSERT_FALSE(indexes.empty());
        EXPECT_EQ(copy(shown), first);
        EXPECT_EQ(copy(source.frame(0)), first);

        // Starts from the attributes the source already has, so the rewrite adds one key and keeps
        // the rest. Frame 0 was asked last and frame 1 was not, so the two comparisons after the
        // rewrite cover the frame kept and one that has to be read.
        qv::AttributeChunk attributes = source.reader().attributeChunk();
        attributes.set(QStringLiteral("plug_note"), QStringLiteral("x"));
        ASSERT_TRUE(source.rewriteAttributes(attributes));
        EXPECT_EQ(copy(source.frame(0)), first);
        EXPECT_EQ(copy(source.frame(1)), second);
    }
}

// A movie of side x side frames as a probe gives it: per fibre (the lattice's values) or
// raw (fibre cores over dark gaps) at `bits` bits, `frames` frames of noisy levels.
QString probeMovie(const QString& path, bool perFibre, int side, int bits, int frames = 2)
{
    // Asks for one fibre per 25 pixels: 4096 for a side of 320, 1024 for 160.
    const std::vector<float> fibres = qv::test::latticeFibres(side, side, std::size_t(side) * side / 25);
    const std::size_t n = fibres.size() / 2;
    const std::size_t pixels = std::size_t(side) * std::size_t(side);
    // The seed depends on side and bits but not on the number of frames. A longer movie of the
    // same kind therefore begins with the very same frames as the shorter one, and a replacement
    // by it cannot be noticed from the pixels of those frames.
    std::mt19937 random(unsigned(side * 10 + bits));
    // The 8-bit levels end at 250, so they fit a byte without wrapping, and both ranges lie well
    // above the gap levels of 5 and 20.
    std::uniform_int_distribution<int> level(bits == 8 ? 60 : 200, bits == 8 ? 250 : 3000);
    qv::test::TestMovie movie =
        perFibre ? qv::test::perFibreMovie(side, side, fibres) : qv::test::TestMovie(side, side);
    if (!perFibre)
        movie.pixType(bits == 8 ? QV_UCHAR : QV_SHORT).fibres(fibres);
    for (int f = 0; f < frames; ++f) {
        std::vector<std::int16_t> values(n), image(pixels, 20);
        std::vector<std::uint8_t> image8(pixels, 5);
        for (std::size_t k = 0; k < n; ++k) {
            values[k] = static_cast<std::int16_t>(level(random));
            const std::size_t at = std::size_t(fibres[2 * k + 1]) * side + std::size_t(fibres[2 * k]);
            image[at] = values[k];
            image8[at] = static_cast<std::uint8_t>(values[k]);
        }
        if (perFibre)
            movie.frame(values);
        else if (bits == 8)
            movie.frame(image8);
        else
            movie.frame(image);
    }
    return movie.write(path);
}

// A movie replaced on disk after it was opened, by a smaller, a larger or a longer one, per
// fibre or raw, saved as a new file under its name or written over in place, is reported as
// changed when a frame is asked, whether the player rewrote its header (written, or refused
// by a read-only file) or read the new header (the user's variables): no frame of another
// size reaches the viewer, nothing is read past a frame, and the other movie keeps its own
// header.
TEST(PlaybackSource, AMovieReplacedOnDiskIsReportedAsChanged)
{
    Prototype prototype;
    TempDir dir;
    const int side = 320;
    const struct
    {
        const char* name;
        bool perFibre;
        int side;
        int bits;
        int frames;
    } opened[] = {{"per fibre", true, side, 16, 2}, {"raw", false, side, 16, 2}},
      replacements[] = {{"smaller per fibre", true, 160, 16, 2}, {"smaller raw", false, 160, 16, 2},
                        {"larger raw", false, 400, 16, 2},       {"8-bit raw", false, side, 8, 2},
                        {"longer per fibre", true, side, 16, 3}, {"longer raw", false, side, 16, 3}};
    const struct
    {
        const char* name;
        bool inPlace;
        bool rewrite;
        bool readOnly;
    } ways[] = {{"saved under its name, header rewritten", false, true, false},
                {"saved under its name, header rewrite refused", false, true, true},
                {"written over in place, header rewritten", true, true, false},
                {"written over in place, header read again", true, false, false}};
    int made = 0;
    // Two opened movies, six replacements and four ways give 48 combinations, each with its own
    // pair of files.
    for (const auto& o : opened)
        for (const auto& r : replacements)
            for (const auto& way : ways) {
                SCOPED_TRACE(
                    QStringLiteral("%1 replaced by %2, %3")
                        .arg(QString::fromLatin1(o.name), QString::fromLatin1(r.name), QString::fromLatin1(way.name))
                        .toStdString());
                const QString path = dir.filePath(QStringLiteral("m%1.zrv").arg(made));
                // The counter goes up only here, after the path above has used it, so both files
                // of a pair carry the same number and the next combination gets new names.
                const QString other = dir.filePath(QStringLiteral("n%1.zrv").arg(made++));
                probeMovie(path, o.perFibre, o.side, o.bits, o.frames);
                probeMovie(other, r.perFibre, r.side, r.bits, r.frames);
                PlaybackSource source(path);
                // One frame is read before the swap, so the source already holds a frame of the
                // old movie. That must not let it answer for frame 0 afterwards.
                const void* first = source.frame(0);
                ASSERT_NE(first, nullptr);
                if (way.inPlace) {
                    // The file the player holds open shows the new content.
                    qv::test::writeBytes(path, qv::test::fileBytes(other));
                } else {
                    // As a program that saves safely replaces it: a new file under the name.
                    ASSERT_TRUE(QFile::remove(path));
                    // The old file has to be removed first, because QFile::rename does not
                    // overwrite an existing file. On a POSIX system a handle opened earlier still
                    // refers to the removed file, so the path and the handle now lead to different
                    // movies.
                    ASSERT_TRUE(QFile::rename(other, path));
                }
                if (way.rewrite) {
                    // Taken after the swap, so the comparison further down shows that the refused
                    // rewrite left not one byte changed in the replacement.
                    const QByteArray replaced = qv::test::fileBytes(path);
                    qv::AttributeChunk attributes = source.reader().attributeChunk();
                    attributes.set(QStringLiteral("plug_note"), QStringLiteral("x"));
                    if (way.readOnly) {
                        ::chmod(QFile::encodeName(path).constData(), 0400);
                        // The folder is restricted as well as the file, since on POSIX a file's
                        // own mode does not stop a program from putting a new file in its place.
                        // The object lives to the end of this block and so covers the rewrite.
                        qv::test::ReadOnlyFolder readOnly(dir.path());
                        EXPECT_FALSE(source.rewriteAttributes(attributes));
                    } else {
                        EXPECT_FALSE(source.rewriteAttributes(attributes));
                    }
                    EXPECT_TRUE(qv::test::fileBytes(path) == replaced) << "the other movie keeps its own header";
                } else {
                    source.reloadHeader();
                }
                // Frame 1 was never read and frame 0 was read before the swap; both have to be
                // refused. The second ask also shows that the error stays after it was raised
                // once.
                for (unsigned index : {1u, 0u}) {
                    // Caught by hand and not with EXPECT_THROW, because the code and the text are
                    // checked too. The message must name the path, so that the user knows which
                    // movie changed.
                    try {
                        source.frame(index);
                        ADD_FAILURE() << "frame " << index << " of the replaced movie was given";
                    } catch (const qv::BaseException& e) {
                        EXPECT_EQ(e.getCode(), QStringLiteral("PLAYBACK_CHANGED")) << e.getMessage().toStdString();
                        EXPECT_TRUE(e.getMessage().contains(path)) << e.getMessage().toStdString();
                        EXPECT_TRUE(e.getMessage().contains(QStringLiteral("changed"))) << e.getMessage().toStdString();
                    }
                }
                // The source keeps the size it was opened with, even when the file now holds
                // frames of side 160 or 400.
                EXPECT_EQ(source.width(), o.side);
                EXPECT_EQ(source.height(), o.side);
            }
}

// A header rewrite of a per-fibre movie builds its reconstruction once: on its own, after
// the file was rewritten in place by an attribute save of another writer (as the event-flag
// plug-in saves its flags before it tells the player), and for an attribute removed. The
// file holds the attributes, and the frames are those of the movie as opened.
TEST(PlaybackSource, AHeaderRewriteOfAPerFibreMovieBuildsItsReconstructionOnce)
{
    CountedPrototype prototype;
    TempDir dir;
    const int side = 320;
    const QString path = probeMovie(dir.filePath(QStringLiteral("probe.zrv")), true, side, 16);
    const std::size_t pixels = std::size_t(side) * std::size_t(side);
    const auto copy = [pixels](const void* data) {
        const short* p = static_cast<const short*>(data);
        return std::vector<short>(p, p + pixels);
    };
    // Opens a new reader at each call, so the value comes from the file and not from anything the
    // source remembers. A missing key gives a marker text, which lets a removed key be compared
    // like a set one.
    const auto fileValue = [&path](const QString& key) {
        QString value;
        return qv::ImageReader(path).attribute(key, value) ? value : QStringLiteral("<none>");
    };
    PlaybackSource source(path);
    ASSERT_TRUE(source.isPerFibre());
    const std::vector<short> frames[] = {copy(source.frame(0)), copy(source.frame(1))};
    // The cases share one source and one file and depend on their order: the last removes the
    // plug_note that the first has set. The value with \a checks that a control character survives
    // being written and read back.
    const struct
    {
        const char* what;
        const char* key;
        const char* value;         // null: the key is removed
        const char* writtenBefore; // written into the file by another writer first
    } cases[] = {{"set", "plug_note", "x", nullptr},
                 {"set after another writer's save", "plug_event_1", "2\aLesion", "plug_event_1"},
                 {"removed", "plug_note", nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString key = QString::fromLatin1(c.key);
        qv::AttributeChunk attributes = source.reader().attributeChunk();
        if (c.writtenBefore) {
            qv::AttributeChunk other = attributes;
            other.set(QString::fromLatin1(c.writtenBefore), QStringLiteral("other"));
            // Writes the file behind the source's back. The key is the one the source sets next
            // with another value, so the later check tells which of the two writes the file holds.
            qv::ImageWriter().modifyAttribute(path, other);
        }
        if (c.value)
            attributes.set(key, QString::fromLatin1(c.value));
        else
            attributes.erase(key);
        // Read after the other writer's save, so that any build made there is left out. For the
        // same reason the difference is checked before fileValue, whose own reader opens the
        // per-fibre movie and would add to the count.
        const int before = *prototype.builds;
        ASSERT_TRUE(source.rewriteAttributes(attributes));
        EXPECT_EQ(*prototype.builds - before, 1);
        EXPECT_EQ(fileValue(key), c.value ? QString::fromLatin1(c.value) : QStringLiteral("<none>"));
        // Compared with the copies made before the first rewrite, so a drift that built up over
        // several rewrites would show as well.
        for (unsigned index : {1u, 0u})
            EXPECT_EQ(copy(source.frame(index)), frames[index]) << "frame " << index;
    }
}

TEST(PlaybackSource, PaletteMaskLevelFieldOfViewAndFrameTimesComeFromTheMovie)
{
    TempDir dir;
    const std::vector<std::int16_t> frame(4, 0);
    // The palette count of 2 matches the nodes n0 and n1 given below it. The times start at 1000
    // and are expected back relative to the first frame: 1000.25 becomes 0.25 and 1001.5 becomes
    // 1.5.
    const QString path = TestMovie(2, 2)
                             .pixType(QV_SHORT)
                             .attr("mask_level", 12)
                             .attr("fovx", 300.0f)
                             .attr("fovy", 200.0f)
                             .attr("pal_nbcols", 2)
                             .attr("pal_cropMin", 10)
                             .attr("pal_cropMax", 900)
                             .attr("pal_n0_val", 0.0f)
                             .attr("pal_n0_r", 0.0f)
                             .attr("pal_n0_g", 0.0f)
                             .attr("pal_n0_b", 0.0f)
                             .attr("pal_n1_val", 1.0f)
                             .attr("pal_n1_r", 1.0f)
                             .attr("pal_n1_g", 0.5f)
                             .attr("pal_n1_b", 0.0f)
                             .frameSeconds({1000.0, 1000.25, 1001.5})
                             .frame(frame)
                             .frame(frame)
                             .frame(frame)
                             .write(dir.filePath(QStringLiteral("p.zrv")));
    PlaybackSource source(path);
    EXPECT_EQ(source.maskLevel(), 12);
    EXPECT_EQ(source.palette()._cropMinInt, 10);
    EXPECT_EQ(source.palette()._cropMaxInt, 900);
    ASSERT_EQ(source.palette()._nodes.size(), 2u);
    EXPECT_EQ(source.palette()._nodes[1]._col, qv::PalColor(1.0f, 0.5f, 0.0f));
    float w = 0, h = 0;
    EXPECT_TRUE(source.fieldOfView(w, h));
    EXPECT_EQ(w, 300.0f);
    EXPECT_EQ(h, 200.0f);
    ASSERT_EQ(source.frameSeconds().size(), 3u);
    EXPECT_NEAR(source.frameSeconds()[1], 0.25, 1e-6);
    EXPECT_NEAR(source.frameSeconds()[2], 1.5, 1e-6);

    const QString bare =
        TestMovie(2, 2).pixType(QV_SHORT).withoutFrameTimes().frame(frame).write(dir.filePath(QStringLiteral("b.zrv")));
    // A movie without these attributes must still open. The mask level falls back to -32768, the
    // lowest 16-bit value, the times are empty and not made up, and the field of view is reported
    // as absent through the return value.
    PlaybackSource plain(bare);
    EXPECT_EQ(plain.maskLevel(), -32768);
    EXPECT_TRUE(plain.frameSeconds().empty());
    ASSERT_EQ(plain.palette()._nodes.size(), 2u); // the grey ramp
    EXPECT_FALSE(plain.fieldOfView(w, h));
}

// Every damaged or unusable movie raises the common family, at open or at its first frame.
TEST(PlaybackSource, DamagedMoviesRaiseTheCommonFamily)
{
    // Needed for the per-fibre case at the end of the table, so that its error comes from the
    // movie and not from a reader without a reconstruction factory.
    Prototype prototype;
    TempDir dir;
    const std::vector<std::int16_t> frame(16, 7);
    const QString good =
        TestMovie(4, 4).pixType(QV_SHORT).frame(frame).frame(frame).write(dir.filePath(QStringLiteral("good.zrv")));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray whole = goodFile.readAll();

    // The QFile is closed when the lambda returns, so the bytes are on their way to the file
    // system before a source opens the path.
    auto file = [&](const char* name, const QByteArray& content) {
        const QString p = dir.filePath(QString::fromLatin1(name));
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return p;
    };
    std::mt19937 rng(7);
    QByteArray noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(rng() & 0xFF);
    // Fibres at (1, 1) and (2, 2). The movie has a value for both, so nothing is missing from it:
    // what has to be refused is a bundle of just two fibres.
    const std::vector<float> twoFibres = {1.0f, 1.0f, 2.0f, 2.0f};
    const struct
    {
        const char* name;
        QString path;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("none.zrv"))},
        {"empty", file("empty.zrv", QByteArray())},
        {"random bytes", file("noise.zrv", noise)},
        {"truncated", file("cut.zrv", whole.left(whole.size() / 2))},
        {"unsupported pixel type", TestMovie(2, 2)
                                       .pixType(QV_FLOAT)
                                       .frame(std::vector<float>(4, 1.f))
                                       .write(dir.filePath(QStringLiteral("float.zrv")))},
        {"no frame", TestMovie(2, 2).pixType(QV_SHORT).write(dir.filePath(QStringLiteral("noframe.zrv")))},
        {"short frame", TestMovie(4, 4)
                            .pixType(QV_SHORT)
                            .frame(std::vector<std::int16_t>(3, 1))
                            .write(dir.filePath(QStringLiteral("short.zrv")))},
        {"two fibres", qv::test::perFibreMovie(4, 4, twoFibres)
                           .frame(std::vector<std::int16_t> {5, 6})
                           .write(dir.filePath(QStringLiteral("twofibres.zrv")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening and the first frame stand in one statement because the damage may show at either
        // step. Types derived from the common one are accepted; an exception of another family, or
        // none, fails the case.
        EXPECT_THROW(
            {
                PlaybackSource source(c.path);
                source.frame(0);
            },
            qv::BaseException);
    }
}

} // namespace
