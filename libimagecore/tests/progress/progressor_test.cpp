/*
 * Checks the values a progress relay emits in its step, direct, filter-watch and blind styles,
 * plus its printed output. Most tests connect a collector to the relay's signal, choose a style,
 * drive the relay by calls, filter events or a timer, and compare the collected sequence. The
 * relay keeps its current value when the style changes, so the order of the calls shapes the
 * expected numbers.
 */
#include <libimagecore/progressor.h>

#include <gtest/gtest.h>

#include <itkCastImageFilter.h>
#include <itkImage.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

using Filter = itk::CastImageFilter<itk::Image<float, 2>, itk::Image<float, 2>>;

// Every value the relay emits.
struct Emitted
{
    // The connection's lambda holds this object's address, so the collector must neither move nor
    // be destroyed while the relay can still emit.
    explicit Emitted(qv::Progressor& p)
    {
        QObject::connect(&p, &qv::Progressor::sigProgress, [this](float v) { values.push_back(v); });
    }
    std::vector<float> values;
};

void expectValues(const std::vector<float>& got, const std::vector<float>& expected)
{
    // Stops this helper before the loop could index past the shorter vector; the calling test
    // carries on.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-6) << i;
}

TEST(Progressor, StepStyleEmitsEachStepThenHoldsTheMaximum)
{
    qv::Progressor p;
    Emitted e(p);
    p.setReportStyleToStep(1.0f, 4);
    // One call more than the four steps: the fifth repeats 1.0 instead of going to 1.25.
    for (int i = 0; i < 5; ++i)
        p.reportStep();
    expectValues(e.values, {0.25f, 0.5f, 0.75f, 1.0f, 1.0f});
}

TEST(Progressor, DirectStyleNeverMovesBackNorPastTheMaximum)
{
    qv::Progressor p;
    Emitted e(p);
    p.reset();
    p.reportPercent(0.5f); // the maximum is 0 until a style is set
    p.setReportStyleToDirect(1.0f);
    // A refused value still emits, repeating the current one: 0.05 yields 0.12 again, and 1.5
    // yields 0.4, not a clamped 1.0. That leaves room for 0.98 afterwards.
    for (float x : {0.07f, 0.12f, 0.05f, 0.4f, 1.5f, 0.98f})
        p.reportPercent(x);
    expectValues(e.values, {0.0f, 0.07f, 0.12f, 0.12f, 0.4f, 0.4f, 0.98f});
}

TEST(Progressor, WatchCountsEveryProgressEventOfTheFilter)
{
    auto filter = Filter::New();
    qv::Progressor p;
    Emitted e(p);
    p.setReportStyleToDirect(0.01f);
    p.reportPercent(0.01f);
    e.values.clear();
    // The watch starts from the current 0.01 and divides the rest into five steps of 0.98 / 5 =
    // 0.196. The first event reports the start itself, so the maximum arrives with the sixth event
    // and the seventh repeats it.
    p.setReportStyleToFilterWatch(filter, 0.99f, 5);
    for (int i = 0; i < 7; ++i)
        filter->InvokeEvent(itk::ProgressEvent());
    expectValues(e.values, {0.01f, 0.206f, 0.402f, 0.598f, 0.794f, 0.99f, 0.99f});

    // A new watch replaces the old one; reset detaches it.
    auto other = Filter::New();
    p.setReportStyleToFilterWatch(other, 1.0f, 1);
    e.values.clear();
    filter->InvokeEvent(itk::ProgressEvent());
    EXPECT_TRUE(e.values.empty());
    other->InvokeEvent(itk::ProgressEvent());
    expectValues(e.values, {0.99f});
    p.reset();
    other->InvokeEvent(itk::ProgressEvent());
    expectValues(e.values, {0.99f});
}

TEST(Progressor, DestroyedRelayLeavesTheFilterWithoutItsObserver)
{
    auto filter = Filter::New(); // a fresh filter gives the watch the observer tag 0
    {
        qv::Progressor p;
        p.setReportStyleToFilterWatch(filter, 1.0f, 2);
        EXPECT_TRUE(filter->HasObserver(itk::ProgressEvent()));
    }
    EXPECT_FALSE(filter->HasObserver(itk::ProgressEvent()));
    // With an observer left behind, this event would call into the destroyed relay.
    filter->InvokeEvent(itk::ProgressEvent());
}

TEST(Progressor, BlindStyleReportsOnItsTimerThenStops)
{
    int argc = 1;
    char name[] = "progressor_test";
    char* argv[] = {name, nullptr};
    // Timers and the event loop need an application object, which keeps references to argc and
    // argv; both must outlive it.
    QCoreApplication app(argc, argv);

    qv::Progressor p;
    Emitted e(p);
    std::vector<qint64> at;
    QElapsedTimer clock;
    QEventLoop loop;
    QObject::connect(&p, &qv::Progressor::sigProgress, [&](float) {
        at.push_back(clock.elapsed());
        // The wait covers five timer intervals of 30 ms, ample for a surplus report to show up.
        if (at.size() == 4)
            QTimer::singleShot(150, &loop, &QEventLoop::quit); // time for a fifth report that must not come
    });
    // Ends the loop even if the reports never come, so the test fails instead of hanging.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    clock.start();
    p.setReportStyleToBlind(1.0f, 90, 3); // every 30 ms
    loop.exec();
    expectValues(e.values, {0.0f, 1.0f / 3, 2.0f / 3, 1.0f});
    ASSERT_EQ(at.size(), 4u);
    // Four reports at 30 ms intervals are due at about 30, 60, 90 and 120 ms. Only lower bounds
    // are checked, with some slack, since a busy machine can delay a timer at will.
    EXPECT_GE(at[0], 25);
    EXPECT_GE(at[3], 100);
}

TEST(Progressor, VerbosePrintsPercentAndElapsedTime)
{
    qv::Progressor p;
    p._verbose = true;
    p.setReportStyleToDirect(1.0f);
    testing::internal::CaptureStdout();
    p.reportPercent(0.5f);
    const std::string out = testing::internal::GetCapturedStdout();
    // Only the beginning and the end of the line are fixed; the elapsed time between them varies
    // from run to run.
    EXPECT_EQ(out.rfind("50 % \t-> ", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 4), " ms\n") << out;
}

} // namespace
