/*
 * Checks the per-label means that Vectorisator computes from a raw frame, given a label image of
 * the same size. Helpers build reproducible label and raw images and a plain reference mean,
 * against which the unshifted results are compared bit for bit. Shifted frames are checked against
 * values worked out by hand, including the labels that get a neighbour's value because the shift
 * moved them out of the frame. The rest covers memory bounds, the length of the output vector and
 * the calls that must throw. In each use the label image is set before a frame is vectorised,
 * except where its absence is the point.
 */
#include <libbasics/processingexception.h>
#include <libimagecore/threadingguards.h>
#include <libitkextras/cpuid.h>
#include <libjournal/logcapture.h>
#include <libprobefit/vectorisator.h>

#include <expectthrown.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using LabelImage = qv::Vectorisator::LabelImageType;
using RawImage = qv::Vectorisator::RawImageType;

// Copies row-major pixels into a new image. Allocate() leaves the buffer uninitialised and the
// copy has no bounds check, so the vector must hold exactly w * h values.
template <class TImage>
typename TImage::Pointer imageOf(unsigned w, unsigned h, const std::vector<typename TImage::PixelType>& pixels)
{
    typename TImage::Pointer image = TImage::New();
    typename TImage::RegionType region;
    region.SetSize(0, w);
    region.SetSize(1, h);
    image->SetRegions(region);
    image->Allocate();
    std::copy(pixels.begin(), pixels.end(), image->GetBufferPointer());
    return image;
}

// Labels of nearest random sites (label = site index + 1) over a w x h raster, with a
// background of 0 beyond `reach` pixels from every site.
LabelImage::Pointer randomLabels(unsigned w, unsigned h, unsigned sites, double reach, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(0, w), uy(0, h);
    std::vector<std::pair<double, double>> s(sites);
    for (auto& p : s)
        p = {ux(rng), uy(rng)};
    std::vector<unsigned> pixels(std::size_t(w) * h, 0);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            // Starting at the squared reach makes the background fall out of the search: a pixel
            // with no site closer than that keeps its 0. The comparison is strict, so a pixel
            // equally far from two sites goes to the lower label. A site can end up without
            // pixels.
            double best = reach * reach;
            for (unsigned k = 0; k < sites; ++k) {
                const double d2 = (x - s[k].first) * (x - s[k].first) + (y - s[k].second) * (y - s[k].second);
                if (d2 < best) {
                    best = d2;
                    pixels[y * w + x] = k + 1;
                }
            }
        }
    return imageOf<LabelImage>(w, h, pixels);
}

// Values span the full 16 bits, so means above 32767 occur as well, and the same seed gives the
// same frame again.
RawImage::Pointer randomRaw(unsigned w, unsigned h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned short> pixels(std::size_t(w) * h);
    for (auto& p : pixels)
        p = static_cast<unsigned short>(rng() % 65536);
    return imageOf<RawImage>(w, h, pixels);
}

// The exact mean of each label's raw values, rounded once to float (0 for an empty label).
std::vector<float> exactMeans(const LabelImage* labels, const RawImage* raw, unsigned sites)
{
    // Integer sums stay exact in double: 320 x 240 pixels of at most 65535 add up to about 5.03e9,
    // far below 2^53. Labels index these vectors directly, so none may exceed `sites`.
    std::vector<double> sums(sites + 1, 0.0), counts(sites + 1, 0.0);
    for (std::size_t p = 0, n = labels->GetBufferedRegion().GetNumberOfPixels(); p < n; ++p) {
        sums[labels->GetBufferPointer()[p]] += raw->GetBufferPointer()[p];
        counts[labels->GetBufferPointer()[p]] += 1;
    }
    std::vector<float> means(sites + 1, 0.f);
    for (unsigned k = 0; k <= sites; ++k)
        means[k] = counts[k] > 0 ? float(sums[k] / counts[k]) : 0.f;
    return means;
}

// Means at shift (0, 0) are the exact means of each label's raw values, rounded once to
// float, whatever the thread count and code path; slot 0 holds the background's mean.
TEST(Vectorisator, ExactMeansAtNoShift)
{
    struct Case
    {
        unsigned w, h, sites;
        unsigned threads;
        bool plain;
    };
    // The three 320 x 240 rows use the same seeds and so the same images; one thread, eight
    // threads and the plain path must therefore agree to the last bit.
    const Case cases[] = {{40, 30, 25, 1, false},    {40, 30, 25, 4, true},    {320, 240, 900, 1, false},
                          {320, 240, 900, 8, false}, {320, 240, 900, 8, true}, {3, 2, 2, 1, false}};
    const bool wasPlain = qv::CpuID::forcePlainPaths();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << c.threads << " threads"
                                        << (c.plain ? ", plain" : ""));
        qv::ITKThreadingGuard guard(c.threads);
        qv::CpuID::setForcePlainPaths(c.plain);
        const LabelImage::Pointer labels = randomLabels(c.w, c.h, c.sites, 9.0, 5);
        const RawImage::Pointer raw = randomRaw(c.w, c.h, 6);
        const std::vector<float> expected = exactMeans(labels, raw, c.sites);
        qv::Vectorisator v;
        v.setComponentImage(labels, c.sites);
        // The vector already has its final length. No mean of unsigned values is negative, so a
        // slot left at -1 was skipped, even for an empty label, where 0 is expected.
        std::vector<float> out(c.sites + 1, -1.f);
        v.vectoriseOneFrameShifted(raw, out, 0, 0);
        ASSERT_EQ(out.size(), c.sites + 1u);
        for (unsigned k = 0; k <= c.sites; ++k)
            ASSERT_EQ(out[k], expected[k]) << "label " << k;
    }
    qv::CpuID::setForcePlainPaths(wasPlain);
}

// The frame ends where an unreadable page begins: any load past its last pixel faults.
TEST(Vectorisator, ReadsNothingPastTheFrame)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Two adjacent pages are mapped, then access to the second is withdrawn, so the boundary
    // between them is where reading must stop.
    void* mapping = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    ASSERT_EQ(::mprotect(static_cast<char*>(mapping) + page, page, PROT_NONE), 0);
    const bool wasPlain = qv::CpuID::forcePlainPaths();
    qv::CpuID::setForcePlainPaths(false);
    qv::ITKThreadingGuard guard(1);
    struct Case
    {
        unsigned w, h, sites;
    };
    // Small frames are the hard ones: 3 x 2 pixels take 12 bytes, so a 16-byte load would cross
    // into the closed page wherever in the frame it started. The largest, 40 x 30, takes 2400
    // bytes and must fit in the first page.
    for (const Case& c : {Case {3, 2, 2}, Case {7, 1, 3}, Case {9, 1, 4}, Case {40, 30, 25}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const std::size_t n = std::size_t(c.w) * c.h;
        const RawImage::Pointer source = randomRaw(c.w, c.h, 8);
        auto* end = reinterpret_cast<unsigned short*>(static_cast<char*>(mapping) + page);
        // The frame is aligned to its end, not its start: the last pixel occupies the last two
        // bytes before the boundary.
        std::copy(source->GetBufferPointer(), source->GetBufferPointer() + n, end - n);
        const RawImage::Pointer raw = RawImage::New();
        raw->SetRegions(source->GetLargestPossibleRegion());
        // The false leaves ownership with the mapping: the image must not free this memory, which
        // munmap releases after the loop.
        raw->GetPixelContainer()->SetImportPointer(end - n, n, false);
        const LabelImage::Pointer labels = randomLabels(c.w, c.h, c.sites, 9.0, 5);
        // The last pixels belong to a fibre, so that runs start there.
        labels->GetBufferPointer()[n - 1] = 1;
        // Computed after the last label was changed, and from the ordinary copy of the frame, so
        // the reference itself never touches the mapping.
        const std::vector<float> expected = exactMeans(labels, source, c.sites);
        qv::Vectorisator v;
        v.setComponentImage(labels, c.sites);
        std::vector<float> out(c.sites + 1, -1.f);
        v.vectoriseOneFrameShifted(raw, out, 0, 0);
        EXPECT_EQ(out, expected);
    }
    qv::CpuID::setForcePlainPaths(wasPlain);
    ::munmap(mapping, 2 * page);
}

// 12 x 6 labels; raw value 10 x + 100 y at raw pixel (x, y).
//   row 0, 1: 1 1 1 . . 2 2 2 . . . .
//   row 2, 3: 3 3 3 3 . . . 4 4 . . .
//   row 4:    5 5 . . . 6 6 6 . . . .
//   row 5:    5 5 . . . 8 8 8 . . . .
// Label 7 has no pixel.
TEST(Vectorisator, ShiftedFramesAndSubstitutes)
{
    const std::vector<unsigned> rows[] = {
        {1, 1, 1, 0, 0, 2, 2, 2, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 2, 2, 2, 0, 0, 0, 0},
        {3, 3, 3, 3, 0, 0, 0, 4, 4, 0, 0, 0}, {3, 3, 3, 3, 0, 0, 0, 4, 4, 0, 0, 0},
        {5, 5, 0, 0, 0, 6, 6, 6, 0, 0, 0, 0}, {5, 5, 0, 0, 0, 8, 8, 8, 0, 0, 0, 0},
    };
    std::vector<unsigned> labels;
    std::vector<unsigned short> raw;
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 12; ++x) {
            labels.push_back(rows[y][x]);
            // Column and row can be read back from a value: 370 is pixel (7, 3). A mean thus shows
            // which raw pixels went into it.
            raw.push_back(static_cast<unsigned short>(10 * x + 100 * y));
        }
    struct Case
    {
        const char* name;
        int tx, ty;
        std::vector<float> expected; // labels 0 ... 8
    };
    // A label pixel (x, y) reads the raw pixel (x - tx, y - ty). At shift (5, 0) label 2, columns
    // 5 ... 7 of rows 0 and 1, reads columns 0 ... 2: 10 + 50 = 60. Slot 0 averages the background
    // pixels still inside the frame, here 7540 / 26 = 290. Label 7 has no pixel to locate a
    // substitute by and stays 0.
    const Case cases[] = {
        // Labels 1 and 5 lie wholly in columns 0 ... 4: 1 takes 2 (its rows' column 5), 5 takes
        // 8 (row 5 is met after row 4), 3 meets only background there and gets 0.
        {"shift (5, 0)", 5, 0, {290, 60, 60, 0, 275, 510, 410, 0, 510}},
        // Rows 4 and 5 leave the frame: 5 takes 3 (above it), 6 and 8 take 4, met last in
        // their columns 5 ... 7.
        {"shift (0, -2)", 0, -2, {425, 260, 310, 465, 525, 465, 525, 0, 525}},
        {"no shift", 0, 0, {0, 60, 110, 265, 325, 455, 460, 0, 560}},
        {"shift (5, 0) again", 5, 0, {290, 60, 60, 0, 275, 510, 410, 0, 510}},
    };
    // One instance and one output vector serve all cases in turn, so anything kept from an earlier
    // shift would show, above all when (5, 0) comes back after no shift.
    qv::Vectorisator v;
    v.setComponentImage(imageOf<LabelImage>(12, 6, labels), 8);
    const RawImage::Pointer frame = imageOf<RawImage>(12, 6, raw);
    std::vector<float> out(9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tx == 0 && c.ty == 0) {
            // Label 0's mean at no shift: every pixel not in 1 ... 8.
            double sum = 0, count = 0;
            for (std::size_t p = 0; p < labels.size(); ++p)
                if (labels[p] == 0) {
                    sum += raw[p];
                    ++count;
                }
            std::vector<float> expected = c.expected;
            // The table's 0 is replaced because this mean is not a round number: 12640 / 38, about
            // 332.63.
            expected[0] = float(sum / count);
            v.vectoriseOneFrameShifted(frame, out, c.tx, c.ty);
            EXPECT_EQ(out, expected);
            continue;
        }
        v.vectoriseOneFrameShifted(frame, out, c.tx, c.ty);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(Vectorisator, VectorLengthFollowsTheLargestLabel)
{
    std::vector<unsigned> pixels(20 * 10, 0);
    pixels[37] = 812;
    pixels[5] = 3;
    const LabelImage::Pointer labels = imageOf<LabelImage>(20, 10, pixels);
    const RawImage::Pointer raw = randomRaw(20, 10, 2);
    struct Case
    {
        unsigned count;
        std::size_t length;
    };
    // The length is the larger of the given count and the largest label, plus one for the
    // background: 812 + 1 = 813 for counts 0 and 10, 900 + 1 = 901 for 900.
    for (const Case& c : {Case {0, 813}, Case {10, 813}, Case {900, 901}}) {
        SCOPED_TRACE(c.count);
        qv::Vectorisator v;
        v.setComponentImage(labels, c.count);
        EXPECT_EQ(v.vectorSize(), c.length);
        // Left empty on purpose: the first call has to resize it and log that once.
        std::vector<float> out;
        qv::LogCapture capture;
        v.vectoriseOneFrameShifted(raw, out, 0, 0);
        ASSERT_EQ(out.size(), c.length);
        const auto warnings = capture.withCode(QStringLiteral("VECTORISATOR"));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].message, QStringLiteral("Resizing vecOut in Vectorisator::vectoriseOneFrame, old size=0, "
                                                      "new size=%1")
                                           .arg(c.length));
        // Labels 812 and 3 have one pixel each, so their means are the raw values themselves.
        EXPECT_EQ(out[812], float(raw->GetBufferPointer()[37]));
        EXPECT_EQ(out[3], float(raw->GetBufferPointer()[5]));
        // With length 901 the last slot is label 900, which has no pixel and gets 0; with 813 it
        // is label 812 itself.
        EXPECT_EQ(out[c.length - 1], c.length == 813 ? out[812] : 0.f);
        capture.clear();
        // The vector now has the right length, so a second call must not warn.
        v.vectoriseOneFrameShifted(raw, out, 0, 0);
        EXPECT_FALSE(capture.contains(QStringLiteral("VECTORISATOR")));
    }
}

TEST(Vectorisator, RefusedCalls)
{
    const LabelImage::Pointer labels = randomLabels(12, 8, 5, 4.0, 1);
    const RawImage::Pointer raw = randomRaw(12, 8, 1);
    const RawImage::Pointer wrong = randomRaw(12, 9, 1);
    std::vector<float> out;
    struct Case
    {
        const char* code;
        std::function<void(qv::Vectorisator&)> call;
    };
    // Frames are 12 x 8. A shift of 12 columns or -8 rows leaves no overlap and is refused, as is
    // a frame one row too tall; a null frame is reported with the same code as a wrong size.
    const Case cases[] = {
        {"VECTORISATORNOLABELS", [&](qv::Vectorisator& v) { v.vectoriseOneFrameShifted(raw, out, 0, 0); }},
        {"VECTORISATORNOLABELS", [&](qv::Vectorisator& v) { v.setComponentImage(nullptr, 3); }},
        {"VECTORISATORSIZE",
         [&](qv::Vectorisator& v) {
             v.setComponentImage(labels, 5);
             v.vectoriseOneFrameShifted(wrong, out, 0, 0);
         }},
        {"VECTORISATORSIZE",
         [&](qv::Vectorisator& v) {
             v.setComponentImage(labels, 5);
             v.vectoriseOneFrameShifted(nullptr, out, 0, 0);
         }},
        {"VECTORISATORSHIFT",
         [&](qv::Vectorisator& v) {
             v.setComponentImage(labels, 5);
             v.vectoriseOneFrameShifted(raw, out, 12, 0);
         }},
        {"VECTORISATORSHIFT",
         [&](qv::Vectorisator& v) {
             v.setComponentImage(labels, 5);
             v.vectoriseOneFrameShifted(raw, out, 0, -8);
         }},
    };
    for (const Case& c : cases) {
        // A new instance for each case, so that labels set by one call cannot satisfy the next;
        // the first case depends on there being none.
        qv::Vectorisator v;
        qv::test::expectThrown<qv::ProcessingException>(
            [&] { c.call(v); }, qv::test::Thrown {QString::fromLatin1(c.code), qv::test::MessageMatch::any(),
                                                  qv::IMPROCESS, "calibration.vectorisator"});
    }
    // The largest shifts still inside are fine: one column or row of overlap.
    qv::Vectorisator v;
    v.setComponentImage(labels, 5);
    // 12 - 11 leaves one column and 8 - 7 one row; the second call mirrors both signs.
    EXPECT_NO_THROW(v.vectoriseOneFrameShifted(raw, out, 11, -7));
    EXPECT_NO_THROW(v.vectoriseOneFrameShifted(raw, out, -11, 7));
}

} // namespace
