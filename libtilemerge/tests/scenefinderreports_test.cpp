/*
 * Pins the CSV output of qv::SceneFinder byte for byte. The fixture builds a finder on a tiny
 * movie, and the tests push hand-made records straight into its property lists, so no scene search
 * has to run first. Each writer then puts its list into a file in the fixture's temporary folder,
 * and the bytes are compared with literal text. The last test sends the same writers to a path
 * that cannot be opened and checks the exception, the printed line and the absence of a file.
 */
#include <libtilemerge/zrvscenefinder.h>

#include <expectthrown.h>
#include <testenv.h>
#include <testmovie.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
namespace sfr {

// Inherits the constructors and re-exports the finder's lists as public, so a test can fill a
// table without any analysis.
template <class T>
class Reports : public qv::SceneFinder<T>
{
public:
    using Base = qv::SceneFinder<T>;
    using Base::Base;
    using Base::m_FramesProps;
    using Base::m_LinkProps;
    using Base::m_SceneProps;
};

// The writers take a std::string, so the path goes through Qt's own file name encoding; a plain
// UTF-8 conversion could name another file on some systems.
std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

struct SceneReports : public testing::Test
{
    qv::test::TempDir dir;
    std::unique_ptr<Reports<unsigned short>> f;
    void SetUp() override
    {
        // The finder needs a real movie to open: 2 x 2 pixels, one fibre at (1, 1) and four
        // samples of 1. No expected text depends on them.
        qv::test::TestMovie movie(2, 2);
        movie.pixType(QV_USHORT).fibres({1, 1}).frame(std::vector<std::uint16_t>(4, 1));
        f.reset(new Reports<unsigned short>(movie.write(dir.filePath(QStringLiteral("m.mov")))));
    }
};

TEST_F(SceneReports, EmptyListsGiveHeadersOnly)
{
    const struct
    {
        void (qv::SceneFinder<unsigned short>::*write)(const std::string&) const;
        const char* text;
    } cases[] = {
        {&qv::SceneFinder<unsigned short>::FramesPropertiesToCSV, "index,mean,median,mad,low_signal\n"},
        {&qv::SceneFinder<unsigned short>::LinksPropertiesToCSV,
         "from,to,nxcc,tx,ty,cc,mse,mseosFsM,uh_mse,uh_mseosFsM,lh_mse,lh_mseosFsM\n"},
        {&qv::SceneFinder<unsigned short>::ScenesPropertiesToCSV, "first,last,bboxpixarea,pixarea\n"},
    };
    for (const auto& c : cases) {
        // One name serves all three writers, so each must replace the previous content or the
        // comparison fails.
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        (f.get()->*c.write)(local(path));
        EXPECT_EQ(qv::test::fileBytes(path), QByteArray(c.text));
    }
}

TEST_F(SceneReports, FramesTableWritesDoublesWithSeventeenDigits)
{
    // The values straddle the switches of general number format. 0.0001 stays in fixed notation
    // while 0.00001 gets an exponent, and 1e17 gets one because its exponent reaches the 17-digit
    // precision.
    const double values[] = {0.5, 0.1, 1.0 / 3.0, 100.0, 0.0001, 0.00001, 1e17};
    for (unsigned k = 0; k < 7; ++k) {
        typename Reports<unsigned short>::FrameProps fp;
        // Starting at 10 shows that the index column comes from the record and not from its place
        // in the list.
        fp.idx = k + 10;
        fp.mean = values[k];
        fp.median = -values[k];
        fp.mad = 0.0;
        fp.lowSignal = k % 2 == 1;
        f->m_FramesProps.push_back(fp);
    }
    const QString path = dir.filePath(QStringLiteral("frames.csv"));
    f->FramesPropertiesToCSV(local(path));
    EXPECT_EQ(qv::test::fileBytes(path), QByteArray("index,mean,median,mad,low_signal\n"
                                         "10,0.5,-0.5,0,0\n"
                                         "11,0.10000000000000001,-0.10000000000000001,0,1\n"
                                         "12,0.33333333333333331,-0.33333333333333331,0,0\n"
                                         "13,100,-100,0,1\n"
                                         "14,0.0001,-0.0001,0,0\n"
                                         "15,1.0000000000000001e-05,-1.0000000000000001e-05,0,1\n"
                                         "16,1e+17,-1e+17,0,0\n"));
}

TEST_F(SceneReports, LinksTableHasTwoRowsPerPairAndScenesTheirAreas)
{
    typename Reports<unsigned short>::LinkProps a, b;
    a.from = 3;
    a.to = 4;
    a.nxcc = 0.75;
    a.tx = 12;
    a.ty = -5;
    a.cc = 0.5;
    a.mse = 2.0;
    a.mseosFsM = 0.125;
    a.uh_mse = 1.5;
    a.uh_mseosFsM = 0.25;
    a.lh_mse = 3.0;
    a.lh_mseosFsM = 3.4028234663852886e+38;
    // The reverse link repeats the scores and replaces just the direction and the shift, so a
    // swapped half of the pair would show in from, to, tx and ty.
    b = a;
    b.from = 4;
    b.to = 3;
    b.tx = -3;
    b.ty = 5;
    f->m_LinkProps.emplace_back(a, b);
    typename Reports<unsigned short>::SceneProps big, small;
    big.first = 0;
    big.last = 7;
    // The largest 32-bit unsigned value; a signed conversion on the way would print -1.
    big.bboxpixarea = 4294967295u;
    big.pixarea = 9000;
    small.first = 8;
    small.last = 8;
    // pixarea is left untouched here, and the expected row ends in 0, which pins its default.
    small.bboxpixarea = 100;
    f->m_SceneProps = {big, small};

    const QString links = dir.filePath(QStringLiteral("links.csv"));
    const QString scenes = dir.filePath(QStringLiteral("scenes.csv"));
    f->LinksPropertiesToCSV(local(links));
    f->ScenesPropertiesToCSV(local(scenes));
    EXPECT_EQ(qv::test::fileBytes(links), QByteArray("from,to,nxcc,tx,ty,cc,mse,mseosFsM,uh_mse,uh_mseosFsM,lh_mse,lh_mseosFsM\n"
                                          "3,4,0.75,12,-5,0.5,2,0.125,1.5,0.25,3,3.4028234663852886e+38\n"
                                          "4,3,0.75,-3,5,0.5,2,0.125,1.5,0.25,3,3.4028234663852886e+38\n"));
    EXPECT_EQ(qv::test::fileBytes(scenes), QByteArray("first,last,bboxpixarea,pixarea\n"
                                           "0,7,4294967295,9000\n"
                                           "8,8,100,0\n"));
}

TEST_F(SceneReports, AFileThatCannotBeWrittenIsAnError)
{
    const struct
    {
        void (qv::SceneFinder<unsigned short>::*write)(const std::string&) const;
        const char* printed;
    } cases[] = {
        {&qv::SceneFinder<unsigned short>::FramesPropertiesToCSV,
         "An error occured while writing the frames info file\n"},
        {&qv::SceneFinder<unsigned short>::LinksPropertiesToCSV,
         "An error occured while writing the links info file\n"},
        {&qv::SceneFinder<unsigned short>::ScenesPropertiesToCSV,
         "An error occured while writing the scenes info file\n"},
    };
    // The folder "missing" is never created, so opening the file fails for each writer.
    const QString path = dir.filePath(QStringLiteral("missing/r.csv"));
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        // Failure is reported twice, as text on stdout and as an exception, so the capture has to
        // enclose the throwing call.
        qv::test::expectThrown(
            [&] { (f.get()->*c.write)(local(path)); },
            {QStringLiteral("SCENEFIND"), "Could not write csv file.", qv::IMPROCESS, "mosaicing.scenefinder"});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_FALSE(QFile::exists(path));
    }
}

} // namespace sfr
} // namespace
