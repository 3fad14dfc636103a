/*
 * Runs the file list model on tiny movies written below a temporary folder, so that adding,
 * sorting and dropping work on real paths. The model shows names relative to a base folder, the
 * deepest one common to its files, and most tests check the names and that folder together. A
 * recorder collects the signals for a changed base folder and for refused files. The sort mode is
 * set before files are added wherever the expected order depends on it.
 */
#include <libmediaout/filelistmodel.h>

#include <libdropzone/qvuridrag.h>

#include "scripteddialogs.h"
#include "testenv.h"
#include "testmovie.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace filelistmodel_test {

// A tiny readable movie at dir/rel, frame times from `second` on (none when negative).
QString movie(const QString& dir, const QString& rel, double second = -1)
{
    // The folders on the way are created first, so rel may name several levels. A time of 0 counts
    // as a time; only negative values leave the frame times out. The result serves the tests as
    // the path of the movie.
    const QString path = dir + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    qv::test::TestMovie m(4, 3);
    m.pixType(QV_USHORT).frame(std::vector<std::uint16_t>(12, 7));
    if (second < 0)
        m.withoutFrameTimes();
    else
        m.frameSeconds({second});
    return m.write(path);
}

// Keeps one entry for each signal, so the sizes of the lists count emissions. The lambdas hold
// this object's address: it must stay in place for as long as the model may still emit.
struct Recorder
{
    QStringList basedirs;
    std::vector<QStringList> invalid;
    explicit Recorder(qv::FileListModel& model)
    {
        QObject::connect(&model, &qv::FileListModel::basedirChanged, [this](QString b) { basedirs << b; });
        QObject::connect(&model, &qv::FileListModel::invalidFiles, [this](QStringList f) { invalid.push_back(f); });
    }
};

} // namespace filelistmodel_test

using namespace filelistmodel_test;

class FileListModel : public ::testing::Test
{
protected:
    void SetUp() override { qv::test::ensureGuiApplication(); }
    // One level below the temporary folder, so that a base folder which rises too far differs from
    // the expected one. It exists only once movie() has written into it.
    QString x() const { return tmp.path() + QStringLiteral("/x"); }
    qv::test::TempDir tmp;
    qv::FileListModel model;
};

TEST_F(FileListModel, BaseFolderRisesAndFalls)
{
    model.sort(qv::FileListModel::UserDefined);
    Recorder rec(model);
    model.addFiles({movie(x(), "a/f1.zrv"), movie(x(), "b/f2.zrv")}, QModelIndex());
    EXPECT_EQ(model.basedir(), x());
    EXPECT_EQ(model.stringList(), (QStringList {"a/f1.zrv", "b/f2.zrv"}));
    // Two files added in one call give one change of the base folder, not one for each file.
    EXPECT_EQ(rec.basedirs, QStringList {x()});

    QList<QModelIndex> rows = {model.index(1, 0)};
    model.removeFiles(rows);
    // With b/f2.zrv gone the remaining file decides alone: the base folder sinks to x/a and the
    // name loses its "a/".
    EXPECT_EQ(model.basedir(), x() + "/a");
    EXPECT_EQ(model.stringList(), QStringList {"f1.zrv"});

    rec.basedirs.clear();
    model.addFiles({movie(x(), "a/sub/f4.zrv")}, QModelIndex());
    EXPECT_EQ(model.basedir(), x() + "/a");
    EXPECT_EQ(model.stringList(), (QStringList {"f1.zrv", "sub/f4.zrv"}));
    EXPECT_TRUE(rec.basedirs.isEmpty());

    // c/f3.zrv lies outside x/a, so the base folder rises again and the names already listed get
    // their "a/" back.
    model.addFiles({movie(x(), "c/f3.zrv")}, QModelIndex());
    EXPECT_EQ(model.basedir(), x());
    EXPECT_EQ(model.stringList(), (QStringList {"a/f1.zrv", "a/sub/f4.zrv", "c/f3.zrv"}));
    EXPECT_EQ(rec.basedirs, QStringList {x()});
}

TEST_F(FileListModel, FolderNamesAreComparedWhole)
{
    // The paths share the characters "x/c", but c and cc are different folders; a comparison by
    // characters alone would stop at x/c.
    model.addFiles({movie(x(), "c/f1.zrv"), movie(x(), "cc/f2.zrv")}, QModelIndex());
    EXPECT_EQ(model.basedir(), x());
}

TEST_F(FileListModel, ExaminesWhatIsAdded)
{
    Recorder rec(model);
    const QString upper = movie(x(), "d/UP.ZRV");
    const QString bak = movie(x(), "d/old.zrv.bak");
    // The extension counts in either case, but it must come last: old.zrv.bak is refused, and
    // reported by its full path.
    model.addFiles({upper, bak}, QModelIndex());
    EXPECT_EQ(model.stringList(), QStringList {"UP.ZRV"});
    ASSERT_EQ(rec.invalid.size(), 1u);
    EXPECT_EQ(rec.invalid[0], QStringList {bak});

    // A folder: its movies below, its other files (notes, snapshots, a movie's backup) passed
    // over without a word, as they were never offered; a link loop ends.
    movie(x(), "e/m1.zrv");
    movie(x(), "e/deep/m2.zrv");
    movie(x(), "e/deep/m2.zrv.bak");
    for (const char* other : {"/e/notes.txt", "/e/deep/m2_f3.png", "/e/deep/snapshots.csv"}) {
        QFile f(x() + QLatin1String(other));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a movie");
    }
    // The link leads from e/deep back to e. A walk that followed it blindly would never end, or
    // would list the two movies again.
    ASSERT_TRUE(QFile::link(x() + "/e", x() + "/e/deep/loop"));
    rec.invalid.clear();
    // Sorting by name makes the expected list independent of the order in which the folder is
    // read.
    model.sort(qv::FileListModel::Alphabetical);
    model.addFiles({x() + "/e"}, QModelIndex());
    EXPECT_EQ(model.stringList(), (QStringList {"d/UP.ZRV", "e/deep/m2.zrv", "e/m1.zrv"}));
    // The streamed text is evaluated only when the check fails, that is, when element 0 exists.
    EXPECT_TRUE(rec.invalid.empty()) << rec.invalid[0].join(", ").toStdString();

    // Only refused paths: nothing changes.
    rec.invalid.clear();
    rec.basedirs.clear();
    // A path named directly is reported when it can't be used, unlike the unsuitable files found
    // inside a folder.
    model.addFiles({x() + "/missing.zrv"}, QModelIndex());
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(rec.invalid.size(), 1u);
    EXPECT_TRUE(rec.basedirs.isEmpty());
}

TEST_F(FileListModel, Sortings)
{
    // Two movies without times (first, in their order), then by time; equal times keep their order.
    const QStringList files = {movie(x(), "b.zrv", 30), movie(x(), "A.zrv"), movie(x(), "c.zrv", 10),
                               movie(x(), "d.zrv"), movie(x(), "e.zrv", 10)};
    model.sort(qv::FileListModel::UserDefined);
    model.addFiles(files, QModelIndex());
    EXPECT_EQ(model.stringList(), (QStringList {"b.zrv", "A.zrv", "c.zrv", "d.zrv", "e.zrv"}));
    model.sort(qv::FileListModel::AcquisitionTime);
    // A and d have no time and lead. c and e share the time 10 and stay in their earlier order,
    // and b follows with 30.
    EXPECT_EQ(model.stringList(), (QStringList {"A.zrv", "d.zrv", "c.zrv", "e.zrv", "b.zrv"}));
    model.sort(qv::FileListModel::Alphabetical);
    EXPECT_EQ(model.stringList(), (QStringList {"A.zrv", "b.zrv", "c.zrv", "d.zrv", "e.zrv"}));

    // A movie turned to garbage is dropped and reported at the next time sort.
    QFile garbage(x() + "/c.zrv");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write("not a movie at all, not even close");
    // Closing writes the bytes out before the model reads the file again.
    garbage.close();
    Recorder rec(model);
    model.sort(qv::FileListModel::AcquisitionTime);
    EXPECT_EQ(model.stringList(), (QStringList {"A.zrv", "d.zrv", "e.zrv", "b.zrv"}));
    ASSERT_EQ(rec.invalid.size(), 1u);
    // A file already in the list is reported by its relative name, while one refused on adding is
    // reported by its full path.
    EXPECT_EQ(rec.invalid[0], QStringList {"c.zrv"});
}

// The system's URI list escapes neither "?" nor ";": they stay part of the dropped path.
TEST_F(FileListModel, TakesTheSystemsUriListByItsOwnEscaping)
{
    model.sort(qv::FileListModel::UserDefined);
    const QString odd = movie(x(), "a?b;c=d #e.zrv");
    const QString plain = movie(x(), "p.zrv");
    qv::QvUriDrag drag;
    drag.setFileNames({odd, plain});
    // Makes sure that the payload really carries the unescaped characters; otherwise the drop
    // below would not test them.
    ASSERT_TRUE(drag.data("text/zrv-uri-list").contains("a?b;c=d"));
    // Row -1 names no position, and the files are appended.
    EXPECT_TRUE(model.dropMimeData(&drag, Qt::CopyAction, -1, 0, QModelIndex()));
    EXPECT_EQ(model.stringList(), (QStringList {"a?b;c=d #e.zrv", "p.zrv"}));
    EXPECT_EQ(model.basedir(), x());

    // Other programs' standard list.
    QMimeData standard;
    standard.setUrls({QUrl::fromLocalFile(odd)});
    EXPECT_TRUE(model.dropMimeData(&standard, Qt::CopyAction, -1, 0, QModelIndex()));
    // The standard list escapes the same characters, yet leads to the same file. A file already
    // present is listed a second time, not skipped.
    EXPECT_EQ(model.stringList(), (QStringList {"a?b;c=d #e.zrv", "p.zrv", "a?b;c=d #e.zrv"}));
}

TEST_F(FileListModel, DragAndDrop)
{
    model.sort(qv::FileListModel::UserDefined);
    // The first name holds a space, a "#" and a literal "%20", which a second round of decoding
    // would turn into a space.
    model.addFiles({movie(x(), "sp ace #1 %20.zrv"), movie(x(), "b.zrv"), movie(x(), "c.zrv")}, QModelIndex());
    EXPECT_EQ(model.mimeTypes(), (QStringList {"text/uri-list", "text/zrv-uri-list"}));
    std::unique_ptr<QMimeData> payload(model.mimeData({model.index(0, 0)}));
    EXPECT_EQ(payload->formats(), QStringList {"text/zrv-uri-list"});

    // An ignored drop counts as handled and returns true; one on column 1 is refused with false.
    // Neither adds a row.
    EXPECT_TRUE(model.dropMimeData(payload.get(), Qt::IgnoreAction, 1, 0, QModelIndex()));
    EXPECT_FALSE(model.dropMimeData(payload.get(), Qt::CopyAction, 1, 1, QModelIndex()));
    EXPECT_EQ(model.rowCount(), 3);

    // Row 2 means before the present third entry, so the copy lands between b.zrv and c.zrv.
    EXPECT_TRUE(model.dropMimeData(payload.get(), Qt::CopyAction, 2, 0, QModelIndex()));
    EXPECT_EQ(model.stringList(), (QStringList {"sp ace #1 %20.zrv", "b.zrv", "sp ace #1 %20.zrv", "c.zrv"}));

    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(QModelIndex()) & Qt::ItemIsDragEnabled);
}
