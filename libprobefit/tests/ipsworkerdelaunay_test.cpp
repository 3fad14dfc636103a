/*
 * Checks how frames of one value per fibre become images through Delaunay interpolation. Most
 * tests go through ReconstructionService: init() takes fibre positions, raster and box, then
 * reconstruct() turns 16-bit fibre values into pixels, and is refused without a successful init().
 * Where pixels alone don't tell enough, a test keeps a pointer to the worker to read its
 * coefficients, calls it directly, or captures the log. The fixture writes the process-wide
 * settings, and tests that need other values change them before init().
 */
#include "expectthrown.h"
#include "ipsfixtures.h"

#include <libbasics/processingexception.h>
#include <libimagecore/threadingguards.h>
#include <libitkextras/cpuid.h>
#include <libjournal/logcapture.h>
#include <libprobefit/ipsworkerdelaunay.h>
#include <libprobefit/reconstructionservice_impl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using qv::test::expectThrown;
using qv::test::ScopedIpsConfig;

// These ranges own nothing, so the vector behind each must outlive the call it is passed to.
typedef boost::iterator_range<float*> Fibers;
typedef boost::iterator_range<const short*> Values;
typedef boost::iterator_range<short*> Pixels;

// No masking, no border step.
struct DelaunayTest : ::testing::Test
{
    // As a member, cfg is built before the constructor body runs, so it saves the section ahead of
    // the three writes below and restores it after each test.
    ScopedIpsConfig cfg;
    DelaunayTest()
    {
        ScopedIpsConfig::ips()._value_masking = 0;
        ScopedIpsConfig::ips()._value_nbpix_per_fiber = 0.1f;
        ScopedIpsConfig::ips()._value_mask_level = 7;
    }

    static std::vector<short> reconstruct(qv::ReconstructionService& s, std::vector<short> values, std::size_t pixels)
    {
        // The filler matches no expected pixel, so a pixel left unwritten shows up as a failure.
        std::vector<short> out(pixels, 12345);
        s.reconstruct(Values(values.data(), values.data() + values.size()),
                      Pixels(out.data(), out.data() + out.size()));
        return out;
    }
};

TEST_F(DelaunayTest, ThreeFibresGiveCornerValueEdgeMeanAndMaskLevel)
{
    std::vector<float> fibers = {0, 0, 10, 0, 0, 10};
    qv::ReconstructionService s;
    s.init(Fibers(fibers.data(), fibers.data() + 6), 11, 11, 22.f, 11.f, -5000, 5000, -5000, 5000);
    const std::vector<short> img = reconstruct(s, {100, 201, 300}, 121);
    EXPECT_EQ(img[0], 100);
    EXPECT_EQ(img[5], 151); // (100 + 201) / 2 = 150.5, half up
    // Pixel (10, 10) lies beyond the edge x + y = 10, so no triangle covers it and it shows the
    // mask level.
    EXPECT_EQ(img[10 + 11 * 10], 7);
    EXPECT_EQ(img[10], 201);
    EXPECT_EQ(img[11 * 10], 300);

    // -25536 is what remains of 40000 in signed 16 bits: 40000 - 65536.
    const std::vector<short> wrapped = reconstruct(s, {-25536, -25536, -25536}, 121);
    EXPECT_EQ(wrapped[0], -25536);

    // 40000 cannot be given through 16-bit values; the worker itself stores its low 16 bits.
    qv::IPSWorkerDelaunay worker(nullptr);
    qv::FiberMeshType::Pointer mesh = qv::test::meshOf(fibers);
    qv::BundleBoxType::Pointer box = qv::test::boxOf(-5000, -5000, 5000, 5000);
    itk::Size<2u> size = {{11, 11}};
    itk::Vector<double, 2u> spacing;
    spacing.Fill(2.0);
    worker.fakeinitfromrecons(mesh, size, spacing, box);
    // Slot 0 belongs to no fibre; the three fibres use slots 1 to 3.
    std::vector<float> vec = {0.f, 40000.f, 40000.f, 40000.f};
    qv::DispImage2DType::Pointer out = qv::test::dispImage(11, 11);
    worker.processVecToDisp(vec, out);
    EXPECT_EQ(out->GetBufferPointer()[0], -25536);
    EXPECT_EQ(out->GetBufferPointer()[3 + 11 * 4], -25536);
    EXPECT_EQ(out->GetSpacing()[0], 2.0);
}

TEST_F(DelaunayTest, LinearValuesAreReproducedInsideTheTriangles)
{
    std::vector<float> fibers = qv::test::jitteredHexDisc(6.0, 140.0, 150.0, 150.0, 1.4, 11u, true);
    ASSERT_GT(fibers.size() / 2, 1900u);
    ASSERT_LT(fibers.size() / 2, 2200u);
    const double a = 3.0, b = -2.0, c = 1000.5;
    std::vector<short> values;
    for (std::size_t k = 0; k < fibers.size() / 2; ++k)
        values.push_back(short(a * fibers[2 * k] + b * fibers[2 * k + 1] + c));

    // The raw pointer is kept only to query coefficient(); the test hands the worker to the
    // service and does not delete it.
    qv::IPSWorkerDelaunay* worker = new qv::IPSWorkerDelaunay(nullptr);
    qv::ReconstructionService s(worker);
    s.init(Fibers(fibers.data(), fibers.data() + fibers.size()), 300, 300, 300.f, 300.f, -5000, 5000, -5000, 5000);
    const std::vector<short> img = reconstruct(s, values, 300 * 300);
    std::size_t inside = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            const std::size_t p = std::size_t(y) * 300 + x;
            if (worker->coefficient(p, 0).first == qv::IPSWorkerDelaunay::noPixel) {
                EXPECT_EQ(img[p], 7);
                continue;
            }
            ++inside;
            const double expected = std::floor(a * x + b * y + c + 0.5);
            // The cast to short cuts the .5 off each fibre value, while expected rounds it up: at
            // (150, 150) the plane is 1150.5, the fibre holds 1150 and expected is 1151. The
            // tolerance of 1 covers just that gap.
            EXPECT_LE(std::fabs(img[p] - expected), 1.0) << x << "," << y;
        }
    // Keeps the loop from passing by skipping pixels: 50700 is a little less than the area of a
    // disc of radius 130, and the fibres fill one of radius 140.
    EXPECT_GT(inside, std::size_t(3.0 * 130 * 130));
}

TEST_F(DelaunayTest, FibrePixelShowsItsOwnValueAndSlotZeroStaysZero)
{
    // A worker that reports what it reads in slot 0.
    struct SpyWorker : qv::IPSWorkerDelaunay
    {
        SpyWorker(float* seen) : qv::IPSWorkerDelaunay(nullptr), _seen(seen) {}
        void processVecToDisp(std::vector<float>& v, qv::DispImage2DType* d) override
        {
            *_seen = v[0];
            qv::IPSWorkerDelaunay::processVecToDisp(v, d);
        }
        float* _seen;
    };
    // Starting at -1 makes the first round fail if the override is never called. Declared before
    // the service, it also outlives the worker that writes to it.
    float slot0 = -1.f;
    qv::ReconstructionService s(new SpyWorker(&slot0));
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> value(-32768, 32767);
    // One service is set up three times with shrinking discs (radius 60, 50, 40), so anything left
    // over from a larger set would show.
    for (int round = 0; round < 3; ++round) {
        std::vector<float> fibers = qv::test::jitteredHexDisc(5.0, 60.0 - 10 * round, 64.0, 64.0, 1.2, 20u + round);
        const std::size_t n = fibers.size() / 2;
        s.init(Fibers(fibers.data(), fibers.data() + fibers.size()), 128, 128, 1.f, 1.f, -5000, 5000, -5000, 5000);
        std::vector<short> values(n);
        for (short& v : values)
            v = short(value(rng));
        const std::vector<short> img = reconstruct(s, values, 128 * 128);
        EXPECT_EQ(slot0, 0.f);
        for (std::size_t k = 0; k < n; ++k) {
            // No two fibres share a pixel: a pitch of 5 less at most 2 * 1.2 * sqrt(2) = 3.39 of
            // jitter leaves 1.61, more than a pixel's diagonal of 1.41. Each pixel can therefore
            // be held to one value.
            const int x = int(std::floor(fibers[2 * k] + 0.5)), y = int(std::floor(fibers[2 * k + 1] + 0.5));
            EXPECT_EQ(img[std::size_t(y) * 128 + x], values[k]) << k;
        }
    }
}

TEST_F(DelaunayTest, FibreCountsAndCallsAreChecked)
{
    qv::ReconstructionService s;
    std::vector<short> out(16);
    std::vector<short> values(3);
    {
        expectThrown<qv::ProcessingException>(
            [&] { s.reconstruct(Values(values.data(), values.data() + 3), Pixels(out.data(), out.data() + 16)); },
            {QStringLiteral("RS_NOINIT")});
    }
    std::vector<float> two = {0, 0, 3, 3};
    try {
        s.init(Fibers(two.data(), two.data() + 4), 4, 4, 1.f, 1.f, -5000, 5000, -5000, 5000);
        ADD_FAILURE() << "two fibres accepted";
    } catch (const qv::ProcessingException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("IPSNOFIBERS"));
        EXPECT_EQ(e.msg(), QStringLiteral("Number of fibers is less than 3 : not enough for ips worker"));
    }

    std::vector<float> three = {0, 0, 3, 0, 0, 3};
    s.init(Fibers(three.data(), three.data() + 6), 4, 4, 1.f, 1.f, -5000, 5000, -5000, 5000);
    struct Case
    {
        std::size_t values, pixels;
        bool ok;
    };
    // Three fibres on a 4 x 4 raster accept exactly 3 values and 16 pixels; one more or one less
    // of either is refused.
    for (const Case& c :
         {Case {3, 16, true}, Case {2, 16, false}, Case {4, 16, false}, Case {3, 15, false}, Case {3, 17, false}}) {
        std::vector<short> v(c.values, 1), px(c.pixels);
        try {
            s.reconstruct(Values(v.data(), v.data() + v.size()), Pixels(px.data(), px.data() + px.size()));
            EXPECT_TRUE(c.ok) << c.values << " " << c.pixels;
        } catch (const qv::ProcessingException& e) {
            EXPECT_FALSE(c.ok);
            EXPECT_EQ(e.code(), QStringLiteral("RS_BADSIZE"));
        }
    }

    // A clone is not set up; a failed init leaves the service refusing frames.
    std::unique_ptr<qv::IReconstructionService> clone(s.clone());
    EXPECT_THROW(clone->reconstruct(Values(values.data(), values.data() + 3), Pixels(out.data(), out.data() + 16)),
                 qv::ProcessingException);
    EXPECT_THROW(s.init(Fibers(two.data(), two.data() + 4), 4, 4, 1.f, 1.f, -5000, 5000, -5000, 5000),
                 qv::ProcessingException);
    EXPECT_THROW(s.reconstruct(Values(values.data(), values.data() + 3), Pixels(out.data(), out.data() + 16)),
                 qv::ProcessingException);

    // Another movie: new fibre count and raster.
    std::vector<float> five = {0, 0, 6, 0, 0, 6, 6, 6, 3, 3};
    // A successful init() brings the service back after the failed one. The fifth fibre, at (3,
    // 3), is the centre of the square formed by the other four.
    s.init(Fibers(five.data(), five.data() + 10), 7, 8, 1.f, 1.f, -5000, 5000, -5000, 5000);
    const std::vector<short> img = reconstruct(s, {1, 2, 3, 4, 5}, 56);
    EXPECT_EQ(img[3 + 7 * 3], 5);
}

TEST_F(DelaunayTest, FibreSlotsAreSixteenBit)
{
    struct Case
    {
        std::size_t fibers;
        bool accepted;
    };
    // With slot 0 taken, 65534 fibres fill slots 1 to 65534. One more would need 65535, which is
    // 0xFFFF, the value coefficient() gives for an uncovered pixel.
    for (const Case& c : {Case {65534, true}, Case {65535, false}}) {
        std::vector<float> fibers;
        for (std::size_t k = 0; k < c.fibers; ++k) {
            fibers.push_back(float(2 * (k % 256)));
            fibers.push_back(float(2 * (k / 256)));
        }
        qv::ReconstructionService s;
        try {
            s.init(Fibers(fibers.data(), fibers.data() + fibers.size()), 512, 512, 1.f, 1.f, -5000, 5000, -5000, 5000);
            EXPECT_TRUE(c.accepted);
            std::vector<short> values(c.fibers, 9);
            values.back() = 4;
            const std::vector<short> img = reconstruct(s, values, 512 * 512);
            // The last fibre, k = 65533, sits at column 65533 % 256 = 253 and row 65533 / 256 =
            // 255, at a spacing of 2 pixels. Its different value proves that the highest slot is
            // read.
            EXPECT_EQ(img[2 * 253 + 512 * 2 * 255], 4);
            EXPECT_EQ(img[1 + 512], 9);
        } catch (const qv::ProcessingException& e) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(e.code(), QStringLiteral("IPSTOOMANYFIBERS"));
        }
    }
}

TEST_F(DelaunayTest, BorderGrowthAndMasking)
{
    // Border steps 2 * half-up(d): A = 3.5 gives d = 2.01 and 4 steps, widening each row
    // and column end of the triangle by 4 pixels.
    ScopedIpsConfig::ips()._value_nbpix_per_fiber = 3.5f;
    std::vector<float> fibers = {10, 10, 20, 10, 10, 20};
    qv::IPSWorkerDelaunay* worker = new qv::IPSWorkerDelaunay(nullptr);
    qv::ReconstructionService s(worker);
    s.init(Fibers(fibers.data(), fibers.data() + 6), 32, 32, 1.f, 1.f, -5000, 5000, -5000, 5000);
    auto covered = [&](int x, int y) { return worker->coefficient(std::size_t(y * 32 + x), 0).first != 0xFFFF; };
    // In row 15 the triangle starts at x = 10, so four steps reach 6 but not 5; column 15 does the
    // same in y.
    EXPECT_TRUE(covered(6, 15));
    EXPECT_FALSE(covered(5, 15));
    EXPECT_TRUE(covered(15, 6));
    EXPECT_FALSE(covered(15, 5));
    const std::vector<short> img = reconstruct(s, {50, 50, 50}, 32 * 32);
    EXPECT_EQ(img[15 * 32 + 6], 50);
    EXPECT_EQ(img[15 * 32 + 5], 7);

    // Masking removes what lies outside the ellipse inscribed in the box, fibre pixels too.
    ScopedIpsConfig::ips()._value_masking = 1;
    ScopedIpsConfig::ips()._value_nbpix_per_fiber = 0.1f;
    {
        qv::LogCapture capture;
        // The new settings take effect through this second init(). The box gives a circle around
        // (20, 20) of radius 10.5: (10, 10) is 14.1 away and masked, (20, 10) is 10 away and kept.
        s.init(Fibers(fibers.data(), fibers.data() + 6), 32, 32, 1.f, 1.f, 9.5f, 30.5f, 9.5f, 30.5f);
        EXPECT_TRUE(capture.contains(QStringLiteral("FIBEROUSIDEMASK")));
    }
    const std::vector<short> masked = reconstruct(s, {50, 60, 70}, 32 * 32);
    EXPECT_EQ(masked[10 * 32 + 10], 7); // corner of the box, outside its ellipse
    EXPECT_EQ(masked[10 * 32 + 20], 60);
    EXPECT_EQ(masked[14 * 32 + 14], 62); // 50 + (x - 10) + 2 (y - 10)
}

TEST_F(DelaunayTest, PixelsDoNotDependOnTheThreadCountNorOnTheCodePath)
{
    std::vector<float> fibers = qv::test::jitteredHexDisc(4.0, 120.0, 128.0, 128.0, 1.0, 3u);
    std::vector<short> values(fibers.size() / 2);
    std::mt19937 rng(8);
    for (short& v : values)
        v = short(rng() % 4000);
    qv::ReconstructionService s;
    // Set up once, outside the guards, so the three runs share the same coefficients and differ
    // only in how the frame is computed.
    s.init(Fibers(fibers.data(), fibers.data() + fibers.size()), 256, 256, 1.f, 1.f, -5000, 5000, -5000, 5000);
    std::vector<short> one, many, plain;
    {
        qv::ITKThreadingGuard guard(1);
        one = reconstruct(s, values, 256 * 256);
    }
    {
        qv::ITKThreadingGuard guard(7);
        many = reconstruct(s, values, 256 * 256);
    }
    {
        qv::ITKThreadingGuard guard(3);
        // The switch is static and so outlasts this block; it is turned off again before other
        // code runs.
        qv::CpuID::setForcePlainPaths(true);
        plain = reconstruct(s, values, 256 * 256);
        qv::CpuID::setForcePlainPaths(false);
    }
    EXPECT_EQ(one, many);
    EXPECT_EQ(one, plain);
}

} // namespace

namespace {

TEST_F(DelaunayTest, MaskedFibreDiagnostics)
{
    qv::Logger::logger("calibration.ipsworker")->setLevel(qv::LogLevel::getInfo());
    struct Case
    {
        const char* name;
        int masking;
        std::vector<float> fibers;
        std::vector<QString> messages; // info and warning records of the worker base, in order
    };
    // The box 0..10 gives a circle around (5, 5) of radius 5. Fibre (9.55, 7) has 4.55² + 2² =
    // 24.7 < 25 and is inside, but its pixel (10, 7) has 25 + 4 = 29 and is outside. For (10, 10)
    // both give 50.
    const Case cases[] = {
        {"masking off", 0, {5, 5, 2, 5, 8, 5}, {}},
        {"all inside", 1, {5, 5, 2, 5, 8, 5}, {"Found 0 fiber pixels outside mask", "Found 0 fibers outside mask"}},
        {"inside the ellipse, pixel outside",
         1,
         {5, 5, 2, 5, 9.55f, 7},
         {"Fiber pixel outside mask: idx=2, pos=[9.55,7] ", "Found 1 fiber pixels outside mask",
          "Found 0 fibers outside mask"}},
        {"outside both",
         1,
         {5, 5, 2, 5, 10, 10},
         {"Fiber pixel outside mask: idx=2, pos=[10,10] ", "Fiber outside mask: idx=2, pos=[10,10] ",
          "Found 1 fiber pixels outside mask", "Found 1 fibers outside mask"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedIpsConfig::ips()._value_masking = c.masking;
        // Copied because the cases are const and Fibers needs writable floats.
        std::vector<float> fibers = c.fibers;
        qv::ReconstructionService s;
        qv::LogCapture capture;
        s.init(Fibers(fibers.data(), fibers.data() + fibers.size()), 12, 12, 1.f, 1.f, 0, 10, 0, 10);
        std::vector<QString> messages;
        for (const qv::LogRecord& r : capture.records())
            if (r.logger == QStringLiteral("calibration.ipsworker")) {
                messages.push_back(r.message);
                // Only the records about a single fibre start with "Fiber" and carry the code; the
                // totals start with "Found".
                if (r.message.startsWith(QStringLiteral("Fiber"))) {
                    EXPECT_EQ(r.code, QStringLiteral("FIBEROUSIDEMASK"));
                }
            }
        EXPECT_EQ(messages, c.messages);
    }
}

} // namespace
