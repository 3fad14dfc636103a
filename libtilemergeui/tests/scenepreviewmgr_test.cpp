/*
 * Checks the scene list of the preview manager and the orders defined on its entries.
 * FixedCoresMgr replaces the core count, which the computation time depends on, so that the
 * expected times do not vary with the machine; scene() builds the entries. The cases cover adding
 * and finding scenes, ids out of range, the time estimate with its text, and the sorting.
 */
#include <libtilemergeui/scenepreviewmgr.h>

#include "expectthrown.h"
#include "qstringprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// A manager on a machine with a given number of cores.
class FixedCoresMgr : public qv::ScenePreviewMgr
{
public:
    explicit FixedCoresMgr(int cores = 8) : _cores(cores) {}
    using qv::ScenePreviewMgr::_timeText;

protected:
    int _idealThreadCount() const override { return _cores; }

private:
    int _cores;
};

qv::ScenePreviewProps scene(unsigned first, unsigned last, const char* path = "/data/a.zrv", unsigned area = 0)
{
    qv::ScenePreviewProps p;
    p.first = first;
    p.last = last;
    p.filePath = QString::fromUtf8(path);
    p.sceneInfoFilePath = p.filePath + QStringLiteral(".scinfo");
    p.mosaic_pixarea = area;
    return p;
}

TEST(ScenePreviewMgr, SameMovieAndRangeIsEnteredOnce)
{
    qv::ScenePreviewMgr mgr;
    qv::ScenePreviewProps a = scene(3, 40, "/data/a.zrv", 900);
    a.image = QImage(4, 4, QImage::Format_RGB32);
    EXPECT_EQ(mgr.addScene(a), 0);
    // Same path and range, but another area and image: the values read back below, 900 and 4 x 4,
    // show that the first entry was kept.
    qv::ScenePreviewProps again = scene(3, 40, "/data/a.zrv", 12);
    again.image = QImage(8, 8, QImage::Format_RGB32);
    EXPECT_EQ(mgr.addScene(again), 0);
    EXPECT_EQ(mgr.mosaic_pixarea(0), 900u);
    EXPECT_EQ(mgr.image(0).size(), QSize(4, 4));
    // Another movie path, even differing in case only, and another range are new scenes.
    EXPECT_EQ(mgr.addScene(scene(3, 40, "/data/A.zrv")), 1);
    EXPECT_EQ(mgr.addScene(scene(3, 41)), 2);
    EXPECT_EQ(mgr.find(QStringLiteral("/data/A.zrv"), 3, 40), 1);
    EXPECT_EQ(mgr.find(QStringLiteral("/data/b.zrv"), 3, 40), -1);
    EXPECT_EQ(mgr.first(2), 3u);
    EXPECT_EQ(mgr.last(2), 41u);
    EXPECT_EQ(mgr.sceneInfoFilePath(1), QStringLiteral("/data/A.zrv.scinfo"));
}

TEST(ScenePreviewMgr, OutOfRangeIdsGiveEmptyValuesAndImageRaises)
{
    qv::ScenePreviewMgr mgr;
    mgr.addScene(scene(1, 5, "/data/a.zrv", 77));
    // Both ends are probed: -1 lies below the first id, and 1 is one past the last, as the single
    // scene has id 0.
    const int bad = -1;
    EXPECT_EQ(mgr.first(bad), 0u);
    EXPECT_EQ(mgr.last(bad), 0u);
    EXPECT_EQ(mgr.mosaic_pixarea(1), 0u);
    EXPECT_TRUE(mgr.filePath(bad).isEmpty());
    EXPECT_TRUE(mgr.sceneInfoFilePath(1).isEmpty());
    EXPECT_FALSE(mgr.sceneFinder(bad));
    EXPECT_TRUE(mgr.computationTime(bad).isEmpty());
    qv::test::expectThrown<qv::RecoverableException>(
        [&] { mgr.image(bad); },
        {QStringLiteral("SCENEPREVMGR"), "The requested index is too large", qv::SOFTWARE, "scenepreviewmgr"});
    EXPECT_NO_THROW(mgr.image(0));
}

TEST(ScenePreviewMgr, ComputationTimeFollowsSpanCoresAndParameters)
{
    struct Case
    {
        int cores;
        int speedUpdates, freeForm;
        unsigned span;
        const char* text;
    };
    // Sums are rounded for display: 136 s shows as 2 min, 42 s as 40 s. Against the first case,
    // one speed update instead of two halves 48 to 24, a free-form value of 0 drops the 70, and a
    // single core raises these two parts to 240 and 210 while 17 and 1 stay.
    const Case cases[] = {
        {8, 2, 10, 100, "~2min"},   // 17 + 48 + 70 + 1 = 136 s
        {8, 2, 10, 2000, "~45min"}, // 2701 s
        {8, 2, 10, 0, "~10s"},      // 1 s
        {8, 2, 10, 3021, "~1h15"},  // 4080 s: 1 h 08
        {8, 2, 10, 5022, "~2h"},    // 6781 s: 1 h 53
        {1, 2, 10, 100, "~8min"},   // 17 + 240 + 210 + 1 = 468 s
        {8, 1, 0, 100, "~40s"},     // the preview parameters: 17 + 24 + 1 = 42 s
        // Cores not known count as one.
        {0, 2, 10, 100, "~8min"},
        {-1, 2, 10, 100, "~8min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cores << " cores, span " << c.span);
        FixedCoresMgr mgr(c.cores);
        mgr.setMosaicingParam(c.speedUpdates, c.freeForm);
        // Starting at frame 50 makes an estimate taken from the last index instead of the span
        // fail.
        const int id = mgr.addScene(scene(50, 50 + c.span));
        EXPECT_EQ(mgr.computationTime(id), QString::fromLatin1(c.text));
    }
}

TEST(ScenePreviewMgr, TimeTextRoundsToTheShownSteps)
{
    struct Case
    {
        int seconds;
        const char* text;
    };
    // The step grows with the time: tens of seconds with 10 s as the least, whole minutes from 55
    // s, quarters of an hour from 25 min. The text moves on at the eighth minute after a quarter:
    // 37 min 59 s still gives 30 min, 38 min gives 45.
    const Case cases[] = {
        {-5, "~10s"},
        {14, "~10s"},
        {15, "~20s"},
        {44, "~40s"},
        {54, "~50s"},
        {55, "~1min"},
        {59, "~1min"},
        {60, "~1min"},
        {89, "~1min"},
        {90, "~2min"},
        {24 * 60 + 59, "~25min"},
        {25 * 60, "~30min"},
        {37 * 60 + 59, "~30min"},
        {38 * 60, "~45min"},
        {53 * 60, "~1h"},
        {3600 + 7 * 60 + 59, "~1h"},
        {3600 + 8 * 60, "~1h15"},
        {3600 + 23 * 60, "~1h30"},
        {3600 + 38 * 60, "~1h45"},
        {3600 + 53 * 60, "~2h"},
        {5 * 3600 + 30 * 60, "~5h30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FixedCoresMgr::_timeText(c.seconds), QString::fromLatin1(c.text)) << c.seconds << " s";
}

TEST(ScenePreviewMgr, SortByComputationTimeDropsUnknownIdsAndKeepsRepeats)
{
    qv::ScenePreviewMgr mgr;
    mgr.addScene(scene(0, 10));
    mgr.addScene(scene(100, 130));
    mgr.addScene(scene(200, 220));
    struct Case
    {
        QList<int> ids;
        QList<int> sorted;
    };
    // Ids 0, 1 and 2 span 10, 30 and 20 frames, and the longest comes first. Ids 7 and -1 do not
    // exist and vanish, while the repeated 1 stays twice.
    const Case cases[] = {
        {{0, 7, 1}, {1, 0}},
        {{2, 0, 1}, {1, 2, 0}},
        {{1, -1, 1}, {1, 1}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that a result appended to the old content instead of replacing it
        // fails.
        QList<int> sorted {42};
        mgr.sortByComputationTime(c.ids, sorted);
        EXPECT_EQ(sorted, c.sorted);
    }
}

TEST(ScenePreviewProps, OrdersByFirstFrameSpanAndArea)
{
    // Each expected order differs from the one the vector has before that sort, so a comparison
    // without effect is noticed. First frames are 10, 20, 30 for b, c, a; spans 40, 10, 5 for b,
    // a, c; areas 9, 7, 5 for b, c, a.
    std::vector<qv::ScenePreviewProps> v {scene(30, 40, "a", 5), scene(10, 50, "b", 9), scene(20, 25, "c", 7)};
    auto paths = [&v] {
        QString s;
        for (const auto& p : v)
            s += p.filePath;
        return s;
    };
    std::sort(v.begin(), v.end(), qv::ScenePreviewPropsIsBefore());
    EXPECT_EQ(paths(), QStringLiteral("bca"));
    std::sort(v.begin(), v.end(), qv::ScenePreviewPropsIsComputationTimeLonger());
    EXPECT_EQ(paths(), QStringLiteral("bac"));
    std::sort(v.begin(), v.end(), std::greater<qv::ScenePreviewProps>());
    EXPECT_EQ(paths(), QStringLiteral("bca"));
}

} // namespace
