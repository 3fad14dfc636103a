/*
 * Checks how a movie scene record counts its frames, guards its setters and survives a save and
 * load as a Boost text archive, and how the folder name for a movie's scene data is derived. The
 * helpers in the scene namespace supply the expected exception, raw file access and a sample
 * record whose values are hard to print exactly. Tests that touch the disk work in a temporary
 * folder, and several compare whole files byte by byte. Two process-wide settings are changed on
 * the way: the address-space limit, inside a child process, and an environment variable, which is
 * put back.
 */
#include <libtilemerge/moviesceneinfo.h>
#include <libtilemerge/sceneinfofilesorganizer.h>

#include <expectthrown.h>
#include <filesizelimit.h>
#include <readonlyfolder.h>
#include <testenv.h>

#include <libsettings/configexception.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <boost/archive/archive_exception.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace scene {

// Code, category and module are the same for each refusal by the record, so callers give only the
// message, which is the text of the failed condition or a short phrase.
qv::test::Thrown badScene(const char* message)
{
    return qv::test::Thrown {QStringLiteral("BADMOVSCENE"), message, qv::IMPROCESS, "mosaicing.mosaicmaker"};
}

// The record's API takes a std::string, so the Qt path is converted with the encoding Qt itself
// uses for file names; both sides then open the same file.
std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // An unopened file yields a marker instead of an empty array, so a comparison with real
    // content fails rather than looking like an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Truncation matters because the tests rewrite one path with shorter content, and old bytes
    // left at the end would change the case. A short write or an error result of -1 both differ
    // from the size and give false.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

qv::MovieSceneInfo sample()
{
    // A skip of 4 means a stride of 5, so 3 to 13 holds (13 - 3) / 5 + 1 = 3 frames, and the
    // parameter list below needs exactly three entries.
    qv::MovieSceneInfo info(3, 13, 4); // frames 3, 8, 13
    // The values stress the text form: 1/3 and 1/7 have no finite binary or decimal form, -0.0
    // must keep its sign, and 5e-310 lies below the smallest normal double.
    info.SetGlobalParameters({{0.125, -1e-3, 0.1, 1.0 / 3.0, -2e10},
                              {-0.0, 5e-310, -3.141592653589793, 100.5, 7.0},
                              {1.0 / 7.0, 2.0 / 3.0, 0.7853981633974483, -0.1, 1e-17}});
    // Line breaks, double spaces and a piece that looks like an archive header show that the
    // comment is read back by its stored length and not up to some separator.
    info.SetComment("two lines\nwith  spaces \n22 serialization::archive 18 0 0 1 2 0 1\n");
    return info;
}

} // namespace scene

TEST(MovieSceneInfoTest, FrameCounts)
{
    struct Case
    {
        std::uint32_t first, last, skip, frames;
    };
    // The count is (last - first) / (skip + 1) + 1 with whole division: 0 to 10 with skip 2 gives
    // 10 / 3 + 1 = 4, and 0 to 8 gives 8 / 3 + 1 = 3. In the last row skip + 1 would wrap to 0 in
    // 32 bits, yet the result must be the first frame alone.
    const Case cases[] = {{0, 1, 0, 2},
                          {0, 10, 2, 4},
                          {0, 8, 2, 3},
                          {3, 13, 4, 3},
                          {0, 10, std::numeric_limits<std::uint32_t>::max(), 1}};
    for (const Case& c : cases) {
        const qv::MovieSceneInfo info(c.first, c.last, c.skip);
        EXPECT_EQ(info.GetNumFrames(), c.frames) << c.first << " " << c.last << " " << c.skip;
        EXPECT_TRUE(info.GetGlobalParameters().empty());
        EXPECT_TRUE(info.GetComment().empty());
    }
    // With last index 5, a first index of 5 is the equal case and 6 the reversed one. Both are
    // refused, so a valid range spans at least two indices.
    for (std::uint32_t first : {5u, 6u})
        qv::test::expectThrown<qv::CriticalException>([&] { qv::MovieSceneInfo(first, 5, 0); },
                                                      scene::badScene("this->_lastIdx <= this->_firstIdx"));
}

TEST(MovieSceneInfoTest, SettersNeedOneEntryPerFrame)
{
    // This range holds frames 0, 3, 6 and 9, so a list with one entry is too short for either
    // setter.
    qv::MovieSceneInfo info(0, 10, 2);
    qv::test::expectThrown<qv::CriticalException>(
        [&] {
            info.SetGlobalParameters({{0, 0, 0, 0, 0}});
        },
        scene::badScene("p.size() != this->_numFrames"));
    qv::test::expectThrown<qv::CriticalException>(
        [&] {
            info.SetGlobalTransOnlyParameters({{1, 2}});
        },
        scene::badScene("p.size() != this->_numFrames"));
    // A refused list must leave the record as it was, here still without parameters.
    EXPECT_TRUE(info.GetGlobalParameters().empty());

    // Skipping one frame in 0 to 1 leaves 1 / 2 + 1 = 1 frame, the smallest record that can take a
    // parameter list. Other tests use the same range for that reason.
    qv::MovieSceneInfo one(0, 1, 1);
    ASSERT_EQ(one.GetNumFrames(), 1u);
    // The translation-only setter fills trans_x and trans_y from the pair and sets speeds and
    // rotation to zero.
    one.SetGlobalTransOnlyParameters({{1.5, -2.0}});
    const qv::MosGlobalParam p = one.GetGlobalParameters().at(0);
    EXPECT_EQ(p.speed_x, 0.0);
    EXPECT_EQ(p.speed_y, 0.0);
    EXPECT_EQ(p.rot_angle, 0.0);
    EXPECT_EQ(p.trans_x, 1.5);
    EXPECT_EQ(p.trans_y, -2.0);
}

TEST(MovieSceneInfoTest, RoundTripIsBitExact)
{
    qv::test::TempDir dir;
    const std::string path = scene::local(dir.filePath("a/b/scene.txt")); // folders created
    const qv::MovieSceneInfo info = scene::sample();
    info.SaveToFile(path);
    const qv::MovieSceneInfo back = qv::MovieSceneInfo::LoadFromFile(path);
    EXPECT_EQ(back.GetFirstIdx(), 3u);
    EXPECT_EQ(back.GetLastIdx(), 13u);
    EXPECT_EQ(back.GetSkippedFrames(), 4u);
    EXPECT_EQ(back.GetNumFrames(), 3u);
    EXPECT_EQ(back.GetComment(), info.GetComment());
    const auto a = info.GetGlobalParameters();
    const auto b = back.GetGlobalParameters();
    ASSERT_EQ(b.size(), a.size());
    // Raw bytes are compared because == treats -0.0 and 0.0 as equal and would hide a lost sign.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(qv::MosGlobalParam)), 0);

    // A whole archive as comment, as the stage files store it.
    qv::MovieSceneInfo nested(0, 1, 1);
    nested.SetGlobalTransOnlyParameters({{1.5, -2.0}});
    // The first archive is read into memory before the save below replaces it at the same path.
    // Its own header and line breaks must come back unchanged as plain comment text.
    nested.SetComment(scene::readAll(dir.filePath("a/b/scene.txt")).toStdString());
    nested.SaveToFile(path);
    EXPECT_EQ(qv::MovieSceneInfo::LoadFromFile(path).GetComment(), nested.GetComment());
}

TEST(MovieSceneInfoTest, LayoutOfTheArchive)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("empty.txt");
    const qv::MovieSceneInfo fresh(0, 1, 0);
    // The member call demands one parameter entry per frame. This record has two frames and no
    // entries, so it must throw before a file appears at the path.
    qv::test::expectThrown<qv::CriticalException>([&] { fresh.SaveToFile(scene::local(path)); },
                                                  scene::badScene("this->_globalParams.size() != this->_numFrames"));
    EXPECT_FALSE(QFile::exists(path));
    // The static overload writes the same incomplete record without that demand, which makes the
    // layout of an empty list visible.
    qv::MovieSceneInfo::SaveToFile(scene::local(path), &fresh);
    // Header, record class information, range, list class information, count 0 and item
    // version, no entry class information, the empty comment.
    const QString text = QString::fromLatin1(scene::readAll(path));
    // The archive library's version is left open as digits. After it and the two class information
    // numbers come 0 1 0 2: first index, last index, skip and frame count.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^22 serialization::archive \\d+ 0 0 0 1 0 2 0 0 0 0 0 \n$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    // The file is well formed, but its two frames do not match its zero entries, so the loader has
    // to check the sizes again after reading.
    qv::test::expectThrown<qv::CriticalException>([&] { qv::MovieSceneInfo::LoadFromFile(scene::local(path)); },
                                                  scene::badScene("inconsistent sizes"));

    qv::MovieSceneInfo one(0, 1, 1);
    one.SetGlobalTransOnlyParameters({{1.5, -2.0}});
    one.SetComment("x y");
    one.SaveToFile(scene::local(path));
    const QString oneText = QString::fromLatin1(scene::readAll(path));
    // With one entry stored, the entry class information (0 0) appears after the count and item
    // version (1 0). Three zero parameters precede 1.5 and -2, whose exponent form is left open,
    // and the comment follows as its length 3 and its text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^22 serialization::archive \\d+ 0 0 0 1 1 1 0 0 1 0 0 0 "
                                                  "(\\S+ ){3}1\\.5\\S* -2\\S* 3 x y\n$"))
                    .match(oneText)
                    .hasMatch())
        << oneText.toStdString();
}

TEST(MovieSceneInfoTest, CorruptArchivesEndInAnException)
{
    qv::test::TempDir dir;
    const QString good = dir.filePath("good.txt");
    scene::sample().SaveToFile(scene::local(good));
    const QByteArray bytes = scene::readAll(good);
    const QString bad = dir.filePath("bad.txt");
    // Gives true only when the load ends in an exception, from the library's own family or the
    // standard one. A bad.txt that could not be written gives false, so the case fails instead of
    // passing untested.
    auto loadFails = [&](const QByteArray& content) {
        if (!scene::writeAll(bad, content))
            return false;
        try {
            qv::MovieSceneInfo::LoadFromFile(scene::local(bad));
        } catch (const qv::BaseException&) {
            return true;
        } catch (const std::exception&) {
            return true;
        }
        return false;
    };
    // Every truncation short of the final line break.
    for (int size = 0; size < bytes.size() - 1; ++size)
        EXPECT_TRUE(loadFails(bytes.left(size))) << "truncated to " << size << " bytes";

    // The header is cut from a genuine file, so it carries the library version of this build and
    // the cases below are judged by the record behind it.
    const QByteArray header = bytes.left(bytes.indexOf(" 0 0 3 13 4 3 "));
    ASSERT_FALSE(header.isEmpty());
    // The claimed sizes are far beyond the data that follows: the first row announces 4000000000
    // entries and supplies one. An attempt to allocate such a size may end in std::bad_alloc,
    // which loadFails accepts as well. The signature row has the right length of 22 and one wrong
    // letter.
    const QByteArray cases[] = {
        header + " 0 0 3 13 4 3 0 0 4000000000 0 0 0 1 2 3 4 5 0 \n",                    // bogus entry count
        header + " 0 0 0 1 0 4000000000 0 0 0 0 0 \n",                                   // bogus frame count
        header + " 0 0 5 5 0 1 0 0 1 0 0 0 1 2 3 4 5 0 \n",                              // empty range
        header + " 0 0 0 1 0 2 0 0 2 0 0 0 1 2 3 4 5 1 2 3 4 5 1000000000000000000 x\n", // bogus comment length
        header + " 0 1 0 1 0 2 0 0 0 0 0 \n",                                            // record class version 1
        QByteArray("22 serialization::archivf 18 0 0 0 1 0 2 0 0 0 0 0 \n"),             // signature
        QByteArray("garbage"),
    };
    for (const QByteArray& c : cases)
        EXPECT_TRUE(loadFails(c)) << c.toStdString();
    // A missing file: the stream's failure, as Boost reports it.
    EXPECT_THROW(qv::MovieSceneInfo::LoadFromFile(scene::local(dir.filePath("missing.txt"))), std::exception);
}

TEST(MovieSceneInfoTest, NonFiniteParametersAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const qv::MosGlobalParam good {0.5, -0.25, 0.1, 3.0, -4.0};
    for (double bad : {nan, inf, -inf}) {
        // Each of the five fields is spoiled in turn with NaN and both infinities, so a check that
        // leaves out one field is caught.
        for (int field = 0; field < 5; ++field) {
            qv::MosGlobalParam p = good;
            double* values[] = {&p.speed_x, &p.speed_y, &p.rot_angle, &p.trans_x, &p.trans_y};
            *values[field] = bad;
            qv::MovieSceneInfo info(0, 1, 0);
            info.SetGlobalParameters({good, good});
            SCOPED_TRACE(testing::Message() << bad << " in field " << field);
            // The spoiled entry comes second, so a check of the first entry alone would let it
            // through.
            qv::test::expectThrown<qv::CriticalException>([&] { info.SetGlobalParameters({good, p}); },
                                                          scene::badScene("non-finite global parameter"));
            // The earlier list must survive the refusal whole; 3.0 is the trans_x of the good
            // entry.
            ASSERT_EQ(info.GetGlobalParameters().size(), 2u);
            EXPECT_EQ(info.GetGlobalParameters()[1].trans_x, 3.0) << "unchanged";
        }
        for (const std::pair<double, double>& t : {std::make_pair(bad, 0.0), std::make_pair(0.0, bad)}) {
            // One frame matches the one pair passed, so the size check is satisfied and the
            // refusal comes from the non-finite value.
            qv::MovieSceneInfo info(0, 1, 1);
            qv::test::expectThrown<qv::CriticalException>([&] { info.SetGlobalTransOnlyParameters({t}); },
                                                          scene::badScene("non-finite global parameter"));
            EXPECT_TRUE(info.GetGlobalParameters().empty());
        }
    }
    // The largest finite values still go through the archive and back.
    qv::test::TempDir dir;
    const std::string path = scene::local(dir.filePath("extreme.txt"));
    qv::MovieSceneInfo extreme(0, 1, 1);
    const double big = std::numeric_limits<double>::max();
    // The largest double needs 17 significant digits: rounded to 16 it becomes
    // 1.797693134862316e308, which is above the range and could not be read back.
    extreme.SetGlobalParameters({{big, -big, std::numeric_limits<double>::denorm_min(), -0.0, 1e-300}});
    extreme.SaveToFile(path);
    const qv::MosGlobalParam back = qv::MovieSceneInfo::LoadFromFile(path).GetGlobalParameters().at(0);
    EXPECT_EQ(back.speed_x, big);
    EXPECT_EQ(back.speed_y, -big);
    EXPECT_EQ(back.rot_angle, std::numeric_limits<double>::denorm_min());
}

// The length of the signature string comes first in the file; Boost sized its string from it
// before comparing. In a child under an address-space limit, so that such a size fails at once
// instead of being granted by overcommit.
TEST(MovieSceneInfoTest, HugeSignatureLengthIsRefusedBeforeAnyAllocation)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("stage.txt");
    const QByteArray bytes("8000000000 serialization::archive 18 0 0 0 2 0 3\n");
    // Guards the literal against edits. The file holds 49 bytes while its first number claims a
    // signature of 8000000000.
    ASSERT_EQ(bytes.size(), 49);
    ASSERT_TRUE(scene::writeAll(path, bytes));
    const std::string local = scene::local(path);
    // The statement runs in a child process, so the lowered limit does not reach the other tests.
    // Exit codes tell the outcomes apart: 0 for an invalid signature, 1 for another archive error,
    // 2 for another standard exception, 3 for a load that succeeded.
    EXPECT_EXIT(
        {
            long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                // The first number in statm is the process's total size in pages. The limit
                // becomes that size plus 1 GiB, enough for normal work but not for a string of
                // 8000000000 bytes.
                if (std::fscanf(statm, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(statm);
            }
            rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
            if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur)
                limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_AS, &limit);
            try {
                qv::MovieSceneInfo::LoadFromFile(local);
            } catch (const boost::archive::archive_exception& e) {
                // EXPECT_EXIT also matches the child's error output, so this text has to contain
                // the expected phrase.
                std::fprintf(stderr, "archive exception %d\n", int(e.code));
                std::exit(e.code == boost::archive::archive_exception::invalid_signature ? 0 : 1);
            } catch (const std::exception& e) {
                // A std::bad_alloc from sizing the string first would arrive here and fail the
                // test through exit code 2.
                std::fprintf(stderr, "other exception %s\n", e.what());
                std::exit(2);
            }
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "archive exception");

    // Headers that differ from the writer's in any way are refused the same way.
    const QByteArray others[] = {"21 serialization::archive 18 0 0 0 1 0 2 0 0 0 0 0 \n",
                                 " 22 serialization::archive 18 0 0 0 1 0 2 0 0 0 0 0 \n",
                                 "22 serialization::archive", ""};
    // The variants are a length one too small, a leading space, a file that ends right after the
    // signature and an empty file. They run in the parent process because none claims a large
    // size.
    for (const QByteArray& other : others) {
        ASSERT_TRUE(scene::writeAll(path, other));
        try {
            qv::MovieSceneInfo::LoadFromFile(local);
            ADD_FAILURE() << "loaded " << other.toStdString();
        } catch (const boost::archive::archive_exception& e) {
            EXPECT_EQ(e.code, boost::archive::archive_exception::invalid_signature) << other.toStdString();
        }
    }
}

TEST(MovieSceneInfoTest, FailedSaveKeepsTheOldFile)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("scene.txt");
    qv::MovieSceneInfo old(0, 1, 1);
    old.SetGlobalTransOnlyParameters({{1.0, 2.0}});
    old.SaveToFile(scene::local(path));
    // This snapshot is the reference for the three failing saves below.
    const QByteArray before = scene::readAll(path);

    qv::MovieSceneInfo big = scene::sample();
    // A comment of 100000 characters cannot fit under the limit of 4096 bytes, so the save fails
    // while writing and not while opening.
    big.SetComment(std::string(100000, 'c'));
    {
        qv::test::FileSizeLimit limit(4096);
        EXPECT_THROW(big.SaveToFile(scene::local(path)), std::exception);
    }
    EXPECT_EQ(scene::readAll(path), before);
    // A single name in the listing shows that the failed save left no visible partial file beside
    // the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("scene.txt")});
    {
        qv::test::ReadOnlyFolder readOnly(dir.path());
        // Root may write regardless of folder permissions, so the test insists that the protection
        // works before it expects a failure.
        ASSERT_TRUE(readOnly.isEffective());
        EXPECT_THROW(big.SaveToFile(scene::local(path)), std::exception);
    }
    EXPECT_EQ(scene::readAll(path), before);

    // A parent that is a regular file.
    EXPECT_THROW(old.SaveToFile(scene::local(path + QStringLiteral("/inner.txt"))), std::exception);
    // The failed attempt to use scene.txt as a folder must not have replaced or removed it.
    EXPECT_EQ(scene::readAll(path), before);
}

TEST(SceneInfoFilesOrganizerTest, FolderNameRules)
{
    qv::test::TempDir dir;
    const QString movie = dir.filePath("movie.zrv");
    ASSERT_TRUE(scene::writeAll(movie, "abc"));
    const QString write = QString::fromLocal8Bit(qgetenv("QVLUMORA_WRITE"));
    const QString first = qv::SceneInfoFilesOrganizer::generateSceneInfoDirPath(movie);
    // The folder is the write root, then scinfo, then 32 lowercase hexadecimal digits that
    // identify the movie.
    const QRegularExpression shape(QStringLiteral("^(.*)/scinfo/([0-9a-f]{32})$"));
    const QRegularExpressionMatch m = shape.match(first);
    ASSERT_TRUE(m.hasMatch()) << first.toStdString();
    EXPECT_EQ(m.captured(1), write);
    // The name depends on the movie alone, so asking twice gives the same folder.
    EXPECT_EQ(qv::SceneInfoFilesOrganizer::generateSceneInfoDirPath(movie), first);

    // Only the folder changes: same file, same name, size and creation time.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString moved = dir.filePath("sub/movie.zrv");
    ASSERT_TRUE(QFile::rename(movie, moved));
    // Some file systems report no creation time, and there the comparison is left out.
    if (QFileInfo(moved).birthTime().isValid()) {
        EXPECT_EQ(qv::SceneInfoFilesOrganizer::generateSceneInfoDirPath(moved), first);
    }

    const QString renamed = dir.filePath("sub/other.zrv");
    ASSERT_TRUE(QFile::rename(moved, renamed));
    EXPECT_NE(qv::SceneInfoFilesOrganizer::generateSceneInfoDirPath(renamed), first);
    // A new reference taken after the renaming, so the next comparison shows the effect of the
    // size alone, from 3 to 4 bytes.
    const QString byName = qv::SceneInfoFilesOrganizer::generateSceneInfoDirPath(renamed);
    {
        QFile f(renamed);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write("d", 1), 1);
    }
    EXPECT_NE(qv::SceneInfoFilesOrganizer::generateSceneInfoDirPath(renamed), byName);

    // The environment belongs to the whole process, so the value is kept and put back at the end
    // for tests that run later.
    const QByteArray saved = qgetenv("QVLUMORA_WRITE");
    qunsetenv("QVLUMORA_WRITE");
    qv::test::expectThrown<qv::ConfigException>(
        [&] { qv::SceneInfoFilesOrganizer::generateSceneInfoDirPath(renamed); },
        qv::test::Thrown {QStringLiteral("ENV_VARIABLE_UNSET"), qv::test::MessageMatch::any(), qv::CONFIG});
    qputenv("QVLUMORA_WRITE", saved);
}

} // namespace
