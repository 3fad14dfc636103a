/*
 * Checks that a frame cut into bands and shared among threads comes out the same however many
 * threads there are and however late they wake. The first tests drive the team directly: each band
 * runs once, a second caller is refused, and a caller left alone finishes by itself. The others
 * compute a display with one thread as the reference and compare it exactly with runs on more
 * threads and with delayed helpers. The team is one shared instance and the delay is a static
 * setting, so scoped guards put delays and thread counts in place for a limited stretch of code.
 */
#include "ipsfixtures.h"

#include <libimagecore/threadingguards.h>
#include <libprobefit/frameteam.h>
#include <libprobefit/ipsworkerdelaunay.h>
#include <libprobefit/reconstructionservice_impl.h>
#include <libprobefit/vectorisator.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace frameteam {

using Clock = std::chrono::steady_clock;

// Helpers sleep this long once woken while the object lives.
struct DelayedHelpers
{
    explicit DelayedHelpers(std::chrono::milliseconds d) { qv::FrameTeam::delayHelpersForTests(d); }
    // Sets the delay to zero and not to its former value, so two of these must not be nested.
    ~DelayedHelpers() { qv::FrameTeam::delayHelpersForTests(std::chrono::milliseconds(0)); }
};

// The cases take in the edges: no bands at all, fewer bands than threads, many more bands than
// threads, and a request for zero threads, which must still run all 5 bands.
TEST(FrameTeam, EveryBandRunsOnceWhateverTheThreadsAndBands)
{
    struct Case
    {
        unsigned threads, bands;
    };
    const Case cases[] = {{1, 1}, {2, 1}, {8, 0}, {8, 3}, {8, 64}, {3, 100}, {64, 7}, {0, 5}};
    qv::FrameTeam& team = qv::FrameTeam::instance();
    for (const Case& c : cases) {
        // Repeated because each frame wakes the team anew and the threads share the bands
        // differently each time.
        for (int frame = 0; frame < 20; ++frame) {
            // Atomics can't be copied, so the vector is sized once and its elements are set in a
            // loop. With 0 bands it is empty and the job must not be called.
            std::vector<std::atomic<int>> runs(c.bands);
            for (auto& r : runs)
                r = 0;
            const std::function<void(unsigned)> job = [&](unsigned k) {
                // Some work, so that helpers get bands too.
                volatile double x = 0;
                // x is volatile, so the compiler has to keep this loop.
                for (int i = 0; i < 2000; ++i)
                    x = x + i;
                ++runs[k];
            };
            // job and runs are local to this round, so all bands must have ended when tryRun
            // returns.
            ASSERT_TRUE(team.tryRun(c.threads, c.bands, job));
            for (unsigned k = 0; k < c.bands; ++k)
                EXPECT_EQ(runs[k].load(), 1) << c.threads << " threads, " << c.bands << " bands, band " << k;
        }
    }
}

// One thread holds the team with a band that waits; a second call meanwhile must return false
// without running anything.
TEST(FrameTeam, ACallerFindingTheTeamBusyIsRefused)
{
    qv::FrameTeam& team = qv::FrameTeam::instance();
    std::atomic<bool> inside {false}, release {false};
    std::thread other([&] {
        team.tryRun(2, 1, [&](unsigned) {
            inside = true;
            while (!release)
                std::this_thread::yield();
        });
    });
    // Waits until the band is really running. Otherwise the call below could get the team first.
    while (!inside)
        std::this_thread::yield();
    bool ran = false;
    // Not fatal on purpose: leaving the test here would destroy a thread that is still joinable
    // and end the program.
    EXPECT_FALSE(team.tryRun(2, 4, [&](unsigned) { ran = true; }));
    EXPECT_FALSE(ran);
    // Has to come before join(), as the other thread's band spins until it sees this flag.
    release = true;
    other.join();
}

TEST(FrameTeam, LateHelpersLeaveTheFrameToTheCaller)
{
    qv::FrameTeam& team = qv::FrameTeam::instance();
    // Longer than the 1000 ms allowed below, so waiting for even one helper would break the time
    // limit.
    const DelayedHelpers late(std::chrono::milliseconds(1500));
    std::mutex m;
    std::set<std::thread::id> workers;
    const auto start = Clock::now();
    ASSERT_TRUE(team.tryRun(8, 64, [&](unsigned) {
        // The set is shared, and a helper that did turn up would insert at the same time as the
        // caller.
        std::lock_guard<std::mutex> lock(m);
        workers.insert(std::this_thread::get_id());
    }));
    // The frame did not wait for the sleeping helpers: the caller ran every band.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(workers, std::set<std::thread::id> {std::this_thread::get_id()});
}

// A 768 x 768 display of about 31,000 fibres, enough pixels for eight threads.
struct TeamDelaunayTest : ::testing::Test
{
    // As a member it is built before the constructor's body, which then writes its settings on
    // top.
    qv::test::ScopedIpsConfig cfg;
    TeamDelaunayTest()
    {
        qv::test::ScopedIpsConfig::ips()._value_masking = 0;
        qv::test::ScopedIpsConfig::ips()._value_nbpix_per_fiber = 0.1f;
        qv::test::ScopedIpsConfig::ips()._value_mask_level = 7;
    }
};

TEST_F(TeamDelaunayTest, DisplayImagesDoNotDependOnTheTeamNorOnLateHelpers)
{
    typedef boost::iterator_range<float*> Fibers;
    // A flat list x0, y0, x1, y1 and so on, hence half as many values as floats. A disc of radius
    // 370 at pitch 4 holds about π * 370² / (0.866 * 4²) = 31,000 fibres.
    std::vector<float> fibers = qv::test::jitteredHexDisc(4.0, 370.0, 384.0, 384.0, 1.0, 5u);
    std::vector<short> values(fibers.size() / 2);
    std::mt19937 rng(11);
    for (short& v : values)
        v = short(rng() % 4000);
    qv::ReconstructionService s;
    s.init(Fibers(fibers.data(), fibers.data() + fibers.size()), 768, 768, 1.f, 1.f, -5000, 5000, -5000, 5000);
    const auto display = [&] {
        // The fibre values stay below 4000, so 12345 marks a pixel that was not written. Such
        // pixels must be the same ones in each run.
        std::vector<short> out(768 * 768, 12345);
        s.reconstruct(boost::iterator_range<const short*>(values.data(), values.data() + values.size()),
                      boost::iterator_range<short*>(out.data(), out.data() + out.size()));
        return out;
    };
    std::vector<short> one;
    {
        // Limited to this block: the reference is computed on one thread and the cases below set
        // their own count.
        qv::ITKThreadingGuard guard(1);
        one = display();
    }
    // Some pixels must have been written, or the comparisons would only match untouched buffers.
    ASSERT_NE(std::count(one.begin(), one.end(), short(12345)), std::ptrdiff_t(one.size()));
    struct Case
    {
        unsigned threads;
        int delayMs; // helpers sleep this long once woken
    };
    const Case cases[] = {{2, 0}, {8, 0}, {8, 1}, {8, 5}, {8, 200}};
    for (const Case& c : cases) {
        qv::ITKThreadingGuard guard(c.threads);
        const DelayedHelpers late {std::chrono::milliseconds(c.delayMs)};
        // Frames follow each other directly, so a helper delayed in one frame can wake during a
        // later one.
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(display(), one) << c.threads << " threads, helpers " << c.delayMs << " ms late, frame " << frame;
    }
}

// A raw 600 x 600 frame of a probe of pitch 5 (cores of radius 1.6, dark gaps, the bundle cut
// by the frame's edge), vectorised then interpolated into a 512 x 512 display, as a player does
// for every frame: both parts of the frame on the team, one right after the other.
TEST_F(TeamDelaunayTest, RawFramesToDisplayDoNotDependOnTheTeam)
{
    const unsigned rawSize = 600, displaySize = 512;
    // The disc reaches x = 300 + 330 = 630, beyond the 600 pixels, so the frame's edge cuts the
    // bundle.
    const std::vector<float> centres = qv::test::jitteredHexDisc(5.0, 330.0, 300.0, 290.0, 0.8, 23u);
    std::vector<float> inside;
    // Keeps the centres inside the frame, two floats at a time.
    for (std::size_t k = 0; k + 1 < centres.size(); k += 2)
        if (centres[k] >= 0 && centres[k] < rawSize && centres[k + 1] >= 0 && centres[k + 1] < rawSize) {
            inside.push_back(centres[k]);
            inside.push_back(centres[k + 1]);
        }
    const unsigned fibres = unsigned(inside.size() / 2);
    ASSERT_GT(fibres, 10000u);

    qv::Vectorisator::LabelImageType::Pointer labels = qv::Vectorisator::LabelImageType::New();
    qv::Vectorisator::RawImageType::Pointer raw = qv::Vectorisator::RawImageType::New();
    qv::Vectorisator::LabelImageType::RegionType region;
    region.SetSize(0, rawSize);
    region.SetSize(1, rawSize);
    labels->SetRegions(region);
    labels->Allocate();
    labels->FillBuffer(0);
    raw->SetRegions(region);
    raw->Allocate();
    std::mt19937 rng(31);
    std::normal_distribution<double> noise(0.0, 40.0);
    // The levels are drawn before the noise from the same generator, so changing that order
    // changes the whole frame.
    std::vector<double> level(fibres);
    for (double& l : level)
        l = 600.0 + double(rng() % 2400);
    // Fibre k gets label k + 1, as 0 is the gap between cores. The 5 x 5 window around the
    // truncated centre covers radius 1.6: for 10.9 the core spans 9.3 to 12.5 and the window 8 to
    // 12.
    for (unsigned k = 0; k < fibres; ++k) {
        const double cx = inside[2 * k], cy = inside[2 * k + 1];
        for (long y = long(cy) - 2; y <= long(cy) + 2; ++y)
            for (long x = long(cx) - 2; x <= long(cx) + 2; ++x)
                if (x >= 0 && y >= 0 && x < long(rawSize) && y < long(rawSize) &&
                    (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 1.6 * 1.6)
                    labels->GetBufferPointer()[y * rawSize + x] = k + 1;
    }
    for (std::size_t p = 0; p < std::size_t(rawSize) * rawSize; ++p) {
        const unsigned l = labels->GetBufferPointer()[p];
        const double v = (l ? level[l - 1] : 80.0) + noise(rng);
        // Clamped before the cast. A gap of level 80 is only two standard deviations above 0, and
        // converting a negative double to an unsigned type is undefined.
        raw->GetBufferPointer()[p] = static_cast<unsigned short>(std::min(65535.0, std::max(0.0, v)));
    }

    qv::FiberMeshType::Pointer mesh = qv::FiberMeshType::New();
    // From raw to display pixels: 512 / 600 = 0.853, so a centre at 300 goes to 256.
    const double scale = double(displaySize) / rawSize;
    // Mesh points keep the order of the labels: point k belongs to label k + 1.
    for (unsigned k = 0; k < fibres; ++k) {
        qv::FiberMeshType::PointType p;
        p[0] = inside[2 * k] * scale;
        p[1] = inside[2 * k + 1] * scale;
        mesh->SetPoint(k, p);
    }
    qv::BundleBoxType::Pointer box = qv::BundleBoxType::New();
    qv::BundleBoxType::PointType lo, hi;
    lo.Fill(0.f);
    hi.Fill(float(displaySize - 1));
    box->SetMinimum(lo);
    box->SetMaximum(hi);
    itk::Size<2u> size;
    size.Fill(displaySize);
    qv::IPSWorker::SpacingType spacing;
    spacing.Fill(1.0);
    qv::IPSWorkerDelaunay worker(nullptr);
    // Hands over mesh, size, spacing and box directly, so no parent object is needed for this
    // worker.
    worker.fakeinitfromrecons(mesh, size, spacing, box);

    qv::Vectorisator vectoriser;
    vectoriser.setComponentImage(labels, fibres);
    qv::DispImage2DType::Pointer display = qv::DispImage2DType::New();
    qv::DispImage2DType::RegionType displayRegion;
    displayRegion.SetSize(size);
    display->SetRegions(displayRegion);
    display->Allocate();
    std::vector<float> vec(vectoriser.vectorSize());
    const auto frame = [&] {
        // Refilled for each frame, so a pixel skipped now can't keep the right value from the
        // frame before.
        display->FillBuffer(12345);
        // Has to come first: it fills vec, which the next call interpolates.
        vectoriser.vectoriseOneFrameShifted(raw, vec, 0, 0);
        worker.processVecToDisp(vec, display);
        // Returns copies, as vec and display are overwritten by the next frame.
        return std::make_pair(vec, std::vector<short>(display->GetBufferPointer(),
                                                      display->GetBufferPointer() + displaySize * displaySize));
    };
    std::pair<std::vector<float>, std::vector<short>> one;
    {
        qv::ITKThreadingGuard guard(1);
        one = frame();
    }
    // Stricter than in the test above: here every pixel of the display must have been written.
    ASSERT_EQ(std::count(one.second.begin(), one.second.end(), short(12345)), 0);
    struct Case
    {
        unsigned threads;
        int delayMs;
    };
    const Case cases[] = {{2, 0}, {4, 0}, {8, 0}, {8, 2}};
    for (const Case& c : cases) {
        qv::ITKThreadingGuard guard(c.threads);
        const DelayedHelpers late {std::chrono::milliseconds(c.delayMs)};
        for (int k = 0; k < 5; ++k) {
            const auto got = frame();
            // Vector and display are compared separately, which tells in which of the two stages a
            // difference arose.
            EXPECT_EQ(got.first, one.first) << c.threads << " threads, helpers " << c.delayMs << " ms late, frame " << k;
            EXPECT_EQ(got.second, one.second) << c.threads << " threads, helpers " << c.delayMs << " ms late, frame " << k;
        }
    }
}

} // namespace frameteam
} // namespace
