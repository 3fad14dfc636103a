/*
 * Checks the statistics against a table of hand-computed results, then the state kept by the
 * median, the refusal of empty input and the factory. StatStd is constructed directly, because the
 * manager does not make it.
 */
#include <libstatcore/statbase.h>
#include <libstatcore/statsmgr.h>

#include <libbasics/baseexception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace qv {
namespace {

struct ValueCase
{
    std::vector<double> values;
    double max, mean, median, min, std;
};

TEST(Stats, ValueTable)
{
    // The rows cover a single value, even and odd counts, negative values and halves. For {4, 1,
    // 3, 2} the mean 2.5 rounds to 3 and the upper middle value is 3; for {-2.5} the mean rounds
    // up to -2. The last row has variance 109 / 5 - 3.8 * 3.8 = 7.36.
    const ValueCase cases[] = {
        {{7}, 7, 7, 7, 7, 0},
        {{1, 2}, 2, 2, 2, 1, 0.5},
        {{4, 1, 3, 2}, 4, 3, 3, 1, std::sqrt(1.25)},
        {{-1, -2}, -1, -1, -1, -2, 0.5},
        {{2.4, 2.4}, 2.4, 2, 2.4, 2.4, 0},
        {{1.49}, 1.49, 1, 1.49, 1.49, 0},
        {{-2.5}, -2.5, -2, -2.5, -2.5, 0},
        {{3, 3, 3, 9, 1}, 9, 4, 3, 1, std::sqrt(7.36)},
    };
    StatMax mx(QStringLiteral("Max"));
    StatMean mean(QStringLiteral("Mean"));
    StatMedian median(QStringLiteral("Median"));
    StatMin mn(QStringLiteral("Min"));
    StatStd sd(QStringLiteral("Std"));
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.values.size());
        EXPECT_DOUBLE_EQ(mx.compute(c.values), c.max);
        EXPECT_DOUBLE_EQ(mean.compute(c.values), c.mean);
        EXPECT_DOUBLE_EQ(median.compute(c.values), c.median);
        EXPECT_DOUBLE_EQ(mn.compute(c.values), c.min);
        // The deviation comes from a difference of rounded terms and a root, so it gets an
        // absolute tolerance.
        EXPECT_NEAR(sd.compute(c.values), c.std, 1e-12);
    }
}

TEST(Stats, MedianKeepsInputAndLastValue)
{
    StatMedian median(QStringLiteral("Median"));
    const std::vector<double> v {5, 1, 4, 2, 3};
    EXPECT_EQ(median.compute(v), 3.0);
    EXPECT_EQ(v, (std::vector<double> {5, 1, 4, 2, 3}));
    EXPECT_EQ(median.value(), 3.0);
    median.compute({10, 20});
    // Two values give position 1 of the sorted order, the upper one.
    EXPECT_EQ(median.value(), 20.0);
    StatMedian copy(median);
    EXPECT_EQ(copy.value(), 20.0);
    EXPECT_EQ(copy.getName(), QStringLiteral("Median"));
    EXPECT_EQ(copy.parent(), nullptr);
}

TEST(Stats, EmptyVectorIsRefused)
{
    StatsMgr mgr;
    std::vector<std::unique_ptr<StatBase>> stats;
    for (const QString& n : mgr.getStatsNames())
        stats.emplace_back(mgr.doMakeStat(n, 0));
    stats.emplace_back(new StatStd(QStringLiteral("Std")));
    for (auto& s : stats) {
        try {
            // Reaching the line after this call means that no assertion was raised, which counts
            // as a failure.
            s->compute({});
            ADD_FAILURE() << "no exception for " << s->getName().toStdString();
        } catch (const CriticalException& e) {
            EXPECT_TRUE(e.getMessage().contains(QStringLiteral("Cannot compute stat on empty vector")));
            EXPECT_EQ(e.getCode(), QStringLiteral("ASSERT"));
        }
    }
}

TEST(Stats, ManagerNamesAndFactory)
{
    StatsMgr mgr;
    EXPECT_EQ(mgr.getStatsNames(), (std::list<QString> {QStringLiteral("Max"), QStringLiteral("Mean"),
                                                        QStringLiteral("Median"), QStringLiteral("Min")}));
    // Clearing the returned list must not touch the manager's own.
    auto copy = mgr.getStatsNames();
    copy.clear();
    EXPECT_EQ(mgr.getStatsNames().size(), 4u);

    for (int bl : {0, 5}) {
        std::unique_ptr<StatBase> m(mgr.doMakeStat(QStringLiteral("Median"), bl));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->getName(), QStringLiteral("Median"));
        EXPECT_NE(dynamic_cast<StatMedian*>(m.get()), nullptr);
    }
    // Lookup neither ignores case nor trims blanks, and "Std" is refused although its class
    // exists.
    for (const char* bad : {"Std", "median", "", " Mean"})
        EXPECT_EQ(mgr.doMakeStat(QString::fromLatin1(bad), 0), nullptr) << bad;
    // StatStd declares Q_OBJECT and so has its own class name; StatMax does not and reports that
    // of its base.
    EXPECT_STREQ(StatStd(QStringLiteral("s")).metaObject()->className(), "qv::StatStd");
    EXPECT_STREQ(StatMax(QStringLiteral("s")).metaObject()->className(), "qv::StatBase");
}

} // namespace
} // namespace qv
