/*
 * Tests two helpers of the exporter base through a subclass whose own export does no work. The
 * range table feeds frame ranges to checkFrameRange, which rewrites both ends in place and returns
 * a count or throws. The folder test gives makeOutDirFromBasename a base name, which it rewrites
 * to point into the folder it has made.
 */
#include <libmediaout/exporterbase.h>

#include <expectthrown.h>
#include <testenv.h>

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The base alone: an exporter that exports nothing.
class NullExporter : public qv::ExporterBase
{
public:
    bool exportZrvFile(const QString&, const QString&, const QString&, int, int) override { return true; }
};

TEST(ExporterBase, FrameRangeTable)
{
    struct Case
    {
        int first, last, frames;
        int wantFirst, wantLast, wantCount; // count -1: refused
    };
    // Both ends at -1 stand for the whole movie; a single -1 is refused. Ends are inclusive, so
    // 249 is the last valid index of 250 frames and 10..10 counts 1.
    const Case cases[] = {
        {-1, -1, 250, 0, 249, 250}, {10, 10, 250, 10, 10, 1}, {0, 249, 250, 0, 249, 250}, {0, -1, 250, 0, 0, -1},
        {-1, 5, 250, 0, 0, -1},     {0, 250, 250, 0, 0, -1},  {7, 3, 250, 0, 0, -1},      {-2, 3, 250, 0, 0, -1},
    };
    NullExporter ex;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " of " << c.frames);
        int first = c.first, last = c.last;
        if (c.wantCount >= 0) {
            EXPECT_EQ(ex.checkFrameRange(first, last, c.frames), c.wantCount);
            EXPECT_EQ(first, c.wantFirst);
            EXPECT_EQ(last, c.wantLast);
        } else {
            qv::test::expectThrown([&] { ex.checkFrameRange(first, last, c.frames); },
                                   {QStringLiteral("BADEXPORTRANGE"), "Frames range to export is not valid.",
                                    qv::SOFTWARE, "exporter.exporterbase"});
            // A refused range leaves the caller's values as they were.
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
        }
    }
}

TEST(ExporterBase, OutputFolderOfAnImageSeries)
{
    qv::test::TempDir dir;
    const QString previous = QDir::currentPath();
    // A relative base name resolves against the current directory, so the test moves into the
    // temporary folder first and back afterwards.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QString relative = QStringLiteral("out");
    qv::ExporterBase::makeOutDirFromBasename(relative, "jpg");
    EXPECT_EQ(relative, QStringLiteral("out_jpg/out"));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("out_jpg"))).isDir());
    QDir::setCurrent(previous);

    QString absolute = dir.filePath(QStringLiteral("case1/movie"));
    // The suffix is lower-cased and missing parents are made: PNG gives case1/movie_png although
    // case1 does not exist yet.
    qv::ExporterBase::makeOutDirFromBasename(absolute, "PNG");
    EXPECT_EQ(absolute, dir.filePath(QStringLiteral("case1/movie_png/movie")));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("case1/movie_png"))).isDir());
    // An existing folder is fine.
    QString again = dir.filePath(QStringLiteral("case1/movie"));
    qv::ExporterBase::makeOutDirFromBasename(again, "png");
    EXPECT_EQ(again, absolute);
}

} // namespace
