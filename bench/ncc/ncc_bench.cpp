// Normalised cross-correlation of a 512 x 512 image with a 256 x 256 template (Valid and Full)
// and of two 512 x 512 frames (Full). Plans are built before timing; each iteration marks
// both images modified, so spectra and sums are recomputed. The reference computes the same
// peak directly (zero-padded Pearson at every position), single-threaded, in double.
#include <libimagecore/normxcorr2.h>
#include <libimagecore/threadingguards.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

typedef itk::Image<float, 2u> ImageType;

itk::ImageRegion<2u> region(long x, long y, unsigned long w, unsigned long h)
{
    itk::ImageRegion<2u> r;
    r.SetIndex(0, x);
    r.SetIndex(1, y);
    r.SetSize(0, w);
    r.SetSize(1, h);
    return r;
}

// A smooth random texture, so that the peak is well defined.
std::vector<float> texture(unsigned long n)
{
    // The fixed seed gives every Setup in the process the same pixels, so the peaks reported by
    // the correlator and by the reference can be compared.
    std::srand(1);
    std::vector<float> p(n * n);
    for (float& v : p)
        v = std::rand() / float(RAND_MAX);
    // The smoothing works in place, so the left and upper neighbours already hold this pass's
    // values and the blur trails to the right and downwards. The weights 0.5 + 0.25 + 0.25 add up
    // to 1, which keeps values within 0..1. Row 0 and column 0 have no such neighbours and stay
    // raw noise.
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned long y = 1; y < n; ++y)
            for (unsigned long x = 1; x < n; ++x)
                p[y * n + x] = 0.5f * p[y * n + x] + 0.25f * (p[y * n + x - 1] + p[(y - 1) * n + x]);
    return p;
}

// A 512 x 512 frame cut from the texture at (x, y).
ImageType::Pointer frame(const std::vector<float>& tex, unsigned long texSize, unsigned long x, unsigned long y)
{
    // The cut is not checked against the texture: x + 512 and y + 512 must not exceed texSize. The
    // largest cut used here ends at 37 + 512 = 549 and 21 + 512 = 533, inside 600.
    auto img = ImageType::New();
    img->SetRegions(region(0, 0, 512, 512));
    img->Allocate();
    for (unsigned long r = 0; r < 512; ++r)
        std::copy_n(tex.data() + (y + r) * texSize + x, 512, img->GetBufferPointer() + r * 512);
    return img;
}

struct Setup
{
    // img is initialised from tex, so tex has to stay declared before it.
    std::vector<float> tex = texture(600);
    ImageType::Pointer img = frame(tex, 600, 0, 0);
    ImageType::Pointer tpl;
    itk::ImageRegion<2u> troi;
    bool full;

    // 0 and 1: a template cut from the image; 2: a second frame moved by (37, 21).
    explicit Setup(int kind) : full(kind != 0)
    {
        if (kind == 2) {
            tpl = frame(tex, 600, 37, 21);
            troi = region(0, 0, 512, 512);
        } else {
            // Template and image are one object here, and the region (columns 131 to 386, rows 97
            // to 352) selects the patch. The exact match lies inside the frame, so a peak close to
            // 1 is expected.
            tpl = img;
            troi = region(131, 97, 256, 256);
        }
    }
    static const char* name(int kind)
    {
        return kind == 0 ? "512/256 valid" : kind == 1 ? "512/256 full" : "512/512 full";
    }
};

template <class W>
void BM_NormXCorr2(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    Setup s(kind);
    qv::FFTThreadingGuard threads(static_cast<unsigned int>(state.range(1)));
    qv::NormXCorr2<float, W> ncc;
    ncc.setFFTWPlannerFlags(1);
    ncc.setCorrelationSize(s.full ? qv::NormXCorr2<float, W>::Full : qv::NormXCorr2<float, W>::Valid);
    // This untimed call does the one-time work, after flags and size are set and with the thread
    // guard in scope.
    ncc.computeCorrelation(s.img, s.img->GetBufferedRegion(), s.tpl, s.troi);
    double peak = 0;
    for (auto _ : state) {
        s.img->Modified();
        s.tpl->Modified();
        peak = ncc.computeCorrelation(s.img, s.img->GetBufferedRegion(), s.tpl, s.troi);
        benchmark::DoNotOptimize(peak);
    }
    state.SetLabel(Setup::name(kind));
    state.counters["peak"] = peak;
}

void BM_BruteForcePearson(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    Setup s(kind);
    const long n = 512, tw = s.troi.GetSize(0), th = s.troi.GetSize(1);
    const float* f = s.img->GetBufferPointer();
    // The template's values and sums do not depend on the offset, so they are gathered once,
    // outside the timed loop.
    std::vector<double> t(tw * th);
    double st = 0, st2 = 0;
    for (long v = 0; v < th; ++v)
        for (long u = 0; u < tw; ++u) {
            const double a = s.tpl->GetBufferPointer()[(v + s.troi.GetIndex(1)) * n + u + s.troi.GetIndex(0)];
            t[v * tw + u] = a;
            st += a;
            st2 += a * a;
        }
    // The whole window counts, zero padding included. Zeros add nothing to the sums, so summing
    // over the overlap is enough as long as m stays tw * th.
    const double m = double(tw * th);
    double best = 0;
    for (auto _ : state) {
        best = 0;
        // With a 512 wide template, Full runs from -511 to 511, every offset with at least one
        // shared column. With a 256 wide one, Valid runs from 0 to 256, where the template lies
        // fully inside.
        const long first = s.full ? 1 - tw : 0, lastX = s.full ? n - 1 : n - tw, lastY = s.full ? n - 1 : n - th;
        const long firstY = s.full ? 1 - th : 0;
        for (long oy = firstY; oy <= lastY; ++oy)
            for (long ox = first; ox <= lastX; ++ox) {
                // Only the overlap contributes; the rest of the window is zero.
                const long u0 = std::max(0L, -ox), u1 = std::min(tw, n - ox);
                // For oy = -511 and th = 512 this leaves v from 511 to 511, a single shared row,
                // which is image row 0.
                const long v0 = std::max(0L, -oy), v1 = std::min(th, n - oy);
                double sf = 0, sf2 = 0, stf = 0;
                for (long v = v0; v < v1; ++v) {
                    const float* row = f + (oy + v) * n + ox;
                    const double* trow = t.data() + v * tw;
                    for (long u = u0; u < u1; ++u) {
                        const double b = row[u];
                        sf += b;
                        sf2 += b * b;
                        stf += trow[u] * b;
                    }
                }
                // This is m squared times the variance of the window. It is zero for a constant
                // window, where the division below would have no meaning, so such positions are
                // skipped.
                const double d = m * sf2 - sf * sf;
                if (d > 1e-10) {
                    // Pearson's r with numerator and denominator both scaled by m, which avoids
                    // computing means. Since best starts at 0, a negative correlation is not
                    // reported.
                    const double r = (m * stf - st * sf) / std::sqrt((m * st2 - st * st) * d);
                    best = std::max(best, r);
                }
            }
        benchmark::DoNotOptimize(best);
    }
    state.SetLabel(Setup::name(kind));
    state.counters["peak"] = best;
}

void cases(benchmark::internal::Benchmark* b)
{
    for (int threads : {1, 4})
        for (int kind : {0, 1, 2})
            b->Args({kind, threads});
    b->ArgNames({"case", "threads"})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_TEMPLATE(BM_NormXCorr2, float)->Apply(cases);
BENCHMARK_TEMPLATE(BM_NormXCorr2, double)->Apply(cases);
// One iteration is enough work: case 0 alone takes 257 * 257 offsets times 65,536 pixels, about
// 4.3 billion products. No thread argument is passed, so the function must not read range(1).
BENCHMARK(BM_BruteForcePearson)->Arg(0)->Arg(2)->ArgName("case")->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
