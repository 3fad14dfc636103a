/*
 * Interpolates fibre values over Delaunay triangles of the fibre centres. Both set-ups run the
 * base set-up first, then triangulate the centres rounded to pixels, then turn the triangles into
 * a per-pixel table of three fibre slots and two weights; each stage reads what the one before
 * stored. Per frame, processVecToDisp blends three values for a pixel, or writes the mask level
 * where the table marks none, on one thread or in bands of rows. The frame values are widened into
 * a member buffer, so one worker handles one frame at a time.
 */
#include <libprobefit/ipsworkerdelaunay.h>

#include <libbasics/mathutil.h>
#include <libbasics/processingexception.h>
#include <libgeometry/triangle.h>
#include <libitkextras/cpuid.h>
#include <libitkextras/itkBundleMaskFromBBox.h>
#include <libjournal/logthrow.h>
#include <libprobefit/frameteam.h>
#include <libprobefit/trianglescanconvertor.h>
#include <libsettings/configmgr.h>

#include <itkMultiThreaderBase.h>

#include <emmintrin.h>

#include <functional>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

Logger* ipsWorkerDelaunayLogger()
{
    static Logger* const log = Logger::logger("calibration.ipsworkerdelaunay");
    return log;
}

[[noreturn]] void ipsWorkerDelaunayFail(const char* code, const QString& message)
{
    QV_THROW(ProcessingException, ipsWorkerDelaunayLogger(), IMPROCESS, QString::fromLatin1(code), message, QString());
}

// Frees every list of a triangulateio record.
void freeLists(triangulateio& io)
{
    void* lists[] = {
        io.pointlist,        io.pointattributelist, io.pointmarkerlist, io.trianglelist,      io.triangleattributelist,
        io.trianglearealist, io.neighborlist,       io.segmentlist,     io.segmentmarkerlist, io.holelist,
        io.regionlist,       io.edgelist,           io.edgemarkerlist,  io.normlist};
    for (void* p : lists)
        std::free(p);
    std::memset(&io, 0, sizeof io);
}

float clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }

// The third weight of a pixel from its first two (both in [0, 1]).
inline float thirdWeight(float w0, float w1)
{
    // _processRowsSSE2 repeats this arithmetic, so a change here has to be made there too. Weights
    // 0.75 and 0.5 would leave -0.25, which is clamped to 0.
    const double rest = 1.0 - (double(w0) + double(w1));
    return static_cast<float>(rest < 0 ? 0.0 : (rest > 1 ? 1.0 : rest));
}

// half-up(s) as a 32-bit integer, low 16 bits kept. Out of range or NaN gives the
// processor's integer-indefinite value (low bits 0).
inline disp_type roundToDisp(double s)
{
    const double t = s + 0.5;
    // The conversion truncates toward zero, so 1 is taken off where that went up. For s = -1.25, t
    // is -0.75, i is 0 and the result is -1, stored as 0xFFFF; s = 2.5 gives 3.
    const std::int32_t i = _mm_cvttsd_si32(_mm_set_sd(t));
    const std::uint32_t floored = std::uint32_t(i) - std::uint32_t(t < double(i));
    return static_cast<disp_type>(static_cast<std::uint16_t>(floored));
}

} // namespace

IPSWorkerDelaunay::IPSWorkerDelaunay(ImageProcStream* myParent) : IPSWorker(myParent) {}

IPSWorkerDelaunay::~IPSWorkerDelaunay() = default;

void IPSWorkerDelaunay::initialization()
{
    IPSWorker::initialization();
    if (!_meshFiberCorrected || !_meshFiberCorrected->GetPoints() || _meshFiberCorrected->GetNumberOfPoints() < 3)
        ipsWorkerDelaunayFail("IPSDELAUNAYNOFIBERS", QStringLiteral("Number of fibers is less than 3 : not enough for Delaunay worker"));
    _initDelaunay();
    _initCoeff();
}

void IPSWorkerDelaunay::fakeinitfromrecons(MeshType* meshFiberCorrected, itk::Size<2u> outputSize,
                                           SpacingType outputSpacing, BoundingBoxType* bboxOutPix)
{
    IPSWorker::fakeinitfromrecons(meshFiberCorrected, outputSize, outputSpacing, bboxOutPix);
    _initDelaunay();
    _initCoeff();
}

// Works on centres rounded to whole pixels, so a triangle corner coincides with the pixel that
// _initCoeff later gives to the fibre.
void IPSWorkerDelaunay::_initDelaunay()
{
    const std::size_t n = _meshFiberCorrected->GetNumberOfPoints();
    const long W = static_cast<long>(_outputSize[0]), H = static_cast<long>(_outputSize[1]);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> rounded(n);

    triangulateio in, out;
    std::memset(&in, 0, sizeof in);
    std::memset(&out, 0, sizeof out);
    in.pointlist = static_cast<REAL*>(std::malloc(2 * n * sizeof(REAL)));
    if (!in.pointlist)
        throw std::bad_alloc();
    in.numberofpoints = static_cast<int>(n);
    const MeshType::PointsContainer* points = _meshFiberCorrected->GetPoints();
    std::size_t k = 0;
    for (auto it = points->Begin(); it != points->End(); ++it, ++k) {
        const MeshType::PointType& p = it.Value();
        // Clamping keeps the pixel index computed from these coordinates inside the raster: with W
        // = 200, a centre at 200.3 becomes 199.
        const long rx = std::max(0L, std::min<long>(iRound(p[0]), W - 1));
        const long ry = std::max(0L, std::min<long>(iRound(p[1]), H - 1));
        rounded[k] = std::make_pair(std::uint16_t(rx), std::uint16_t(ry));
        in.pointlist[2 * k] = double(rx);
        in.pointlist[2 * k + 1] = double(ry);
    }

    std::vector<std::int32_t> kept;
    try {
        // z numbers the corners from 0, which lets them index in.pointlist directly; n asks for
        // the neighbour list, where -1 marks a side on the hull.
        triangulate("znNBQ", &in, &out, nullptr);
        kept.reserve(3 * std::size_t(out.numberoftriangles));
        for (int t = 0; t < out.numberoftriangles; ++t) {
            const int* c = out.trianglelist + 3 * t;
            const int* nb = out.neighborlist + 3 * t;
            // Triangles with a side on the outer hull are tested for shape; a sliver inside is
            // kept, as dropping it would leave a hole. The test uses the original neighbours, so
            // triangles laid bare by a removal are not examined again.
            if (nb[0] == -1 || nb[1] == -1 || nb[2] == -1) {
                auto side = [&](int i, int j) {
                    const double dx = in.pointlist[2 * c[i]] - in.pointlist[2 * c[j]];
                    const double dy = in.pointlist[2 * c[i] + 1] - in.pointlist[2 * c[j] + 1];
                    return std::sqrt(dx * dx + dy * dy);
                };
                const double a = side(1, 2), b = side(0, 2), cc = side(0, 1);
                const double h = std::fabs((b + cc - a) * (a + cc - b) * (a + b - cc));
                // a * b * cc / h is 1 for an equilateral triangle and grows as the triangle
                // flattens. Corners (0, 0), (20, 0) and (10, 1) give 2020 / 39.9, about 51, and
                // the triangle is dropped. Tiny sides and a zero h, from coincident or collinear
                // corners, are refused before the division.
                if (a <= 1e-10 || b <= 1e-10 || cc <= 1e-10 || !(h > 0) || a * b * cc / h > 10)
                    continue;
            }
            kept.insert(kept.end(), c, c + 3);
        }
    } catch (...) {
        // The lists are plain C allocations; without this handler they would leak if kept ran out
        // of memory.
        freeLists(in);
        freeLists(out);
        throw;
    }
    freeLists(in);
    freeLists(out);
    _roundedfibers.swap(rounded);
    _triangles.swap(kept);
}

// Builds the table in layers, later ones overwriting earlier: triangles, border growth, the
// fibres' own pixels, mask. The order decides which one a pixel shows.
void IPSWorkerDelaunay::_initCoeff()
{
    const ConfigImageProcStream& cfg = SimpleSingleton<ConfigMgr>::instance()->ips;
    const std::size_t W = _outputSize[0], H = _outputSize[1], P = W * H;
    std::vector<std::uint32_t> owner(P, ~std::uint32_t(0));
    std::vector<float> c0(P, 0.f), c1(P, 0.f);
    {
        TriangleScanConvertor<std::uint32_t> ownerScan(unsigned(W), unsigned(H), owner.data());
        TriangleScanConvertor<float> c0Scan(unsigned(W), unsigned(H), c0.data());
        TriangleScanConvertor<float> c1Scan(unsigned(W), unsigned(H), c1.data());
        const std::size_t nt = _triangles.size() / 3;
        for (std::size_t t = 0; t < nt; ++t) {
            const auto& p0 = _roundedfibers[_triangles[3 * t]];
            const auto& p1 = _roundedfibers[_triangles[3 * t + 1]];
            const auto& p2 = _roundedfibers[_triangles[3 * t + 2]];
            const std::uint32_t tv = static_cast<std::uint32_t>(t);
            // The three scans take the same triangles in the same order, which keeps owner and
            // weights of a pixel on one triangle. The owner scan has the same value at the three
            // corners; the others run from 1 at their own corner to 0 at the other two. The third
            // weight is what remains to 1 and needs no scan.
            ownerScan.ScanTriangle(p0.first, p0.second, tv, p1.first, p1.second, tv, p2.first, p2.second, tv);
            c0Scan.ScanTriangle(p0.first, p0.second, 1.f, p1.first, p1.second, 0.f, p2.first, p2.second, 0.f);
            c1Scan.ScanTriangle(p0.first, p0.second, 0.f, p1.first, p1.second, 1.f, p2.first, p2.second, 0.f);
        }
    }

    std::vector<Coeff> table(3 * P, Coeff(noPixel, 0.f));
    for (std::size_t p = 0; p < P; ++p) {
        const std::uint32_t t = owner[p];
        if (t == ~std::uint32_t(0))
            continue;
        const float w0 = clamp01(c0[p]), w1 = clamp01(c1[p]);
        const float w2 = thirdWeight(w0, w1);
        table[3 * p] = Coeff(std::uint16_t(_triangles[3 * t] + 1), w0);
        table[3 * p + 1] = Coeff(std::uint16_t(_triangles[3 * t + 1] + 1), w1);
        table[3 * p + 2] = Coeff(std::uint16_t(_triangles[3 * t + 2] + 1), w2);
    }
    std::vector<std::uint32_t>().swap(owner);
    std::vector<float>().swap(c0);
    std::vector<float>().swap(c1);

    // Border growth: each step widens the covered region by one pixel at both ends of
    // every row, then of every column.
    const double d = std::sqrt(2.0 * double(cfg._value_nbpix_per_fiber) / 1.7320508075688772);
    // About two mean fibre distances, with d as in _initSizes: 20 pixels a fibre give d = 4.8,
    // rounded to 5, and 10 steps.
    const int steps = 2 * iRound(d);
    auto covered = [&](std::size_t p) { return table[3 * p].first != noPixel; };
    auto copyPixel = [&](std::size_t to, std::size_t from) {
        std::copy(table.begin() + 3 * from, table.begin() + 3 * from + 3, table.begin() + 3 * to);
    };
    for (int s = 0; s < steps; ++s) {
        for (std::size_t y = 0; y < H; ++y) {
            const std::size_t row = y * W;
            long first = -1, last = -1;
            // The left half is searched from the left edge and the right half from the right edge.
            // A row covered from 40 to 160 in a width of 200 gets 39 and 161 in this step. A half
            // without a covered pixel stays at -1 and does not grow.
            for (std::size_t x = 0; x <= W / 2 && x < W; ++x)
                if (covered(row + x)) {
                    first = long(x);
                    break;
                }
            for (std::size_t x = W - 1; x >= W / 2 + 1 && x < W; --x)
                if (covered(row + x)) {
                    last = long(x);
                    break;
                }
            if (first > 0)
                copyPixel(row + first - 1, row + first);
            if (last >= 0 && std::size_t(last) < W - 1)
                copyPixel(row + last + 1, row + last);
        }
        // The columns see what the rows have just added, so the region also spreads diagonally
        // within one step. Copies carry slots and weights unchanged, which extends the rim value
        // outwards.
        for (std::size_t x = 0; x < W; ++x) {
            long first = -1, last = -1;
            for (std::size_t y = 0; y <= H / 2 && y < H; ++y)
                if (covered(y * W + x)) {
                    first = long(y);
                    break;
                }
            for (std::size_t y = H - 1; y >= H / 2 + 1 && y < H; --y)
                if (covered(y * W + x)) {
                    last = long(y);
                    break;
                }
            if (first > 0)
                copyPixel((first - 1) * W + x, first * W + x);
            if (last >= 0 && std::size_t(last) < H - 1)
                copyPixel((last + 1) * W + x, last * W + x);
        }
    }

    for (std::size_t k = 0; k < _roundedfibers.size(); ++k) {
        const std::size_t p = std::size_t(_roundedfibers[k].second) * W + _roundedfibers[k].first;
        const std::uint16_t slot = std::uint16_t(k + 1);
        // A centre's pixel shows its own fibre exactly, also when no kept triangle reaches it.
        // Where two centres round to one pixel, the one with the higher index wins. The remaining
        // weight is thirdWeight(1, 0) = 0.
        table[3 * p] = Coeff(slot, 1.f);
        table[3 * p + 1] = Coeff(slot, 0.f);
        table[3 * p + 2] = Coeff(slot, 0.f);
    }

    if (cfg._value_masking != 0) {
        typedef itk::BundleMaskFromBBox<itk::Image<unsigned int, 2u>> MaskSourceType;
        MaskSourceType::Pointer mask = MaskSourceType::New();
        mask->SetBoundingBox(_bboxOutPix);
        mask->SetIn(1);
        mask->SetOut(0);
        const itk::SizeValueType size[2] = {_outputSize[0], _outputSize[1]};
        mask->SetSize(size);
        mask->UpdateLargestPossibleRegion();
        const unsigned int* m = mask->GetOutput()->GetBufferPointer();
        // Done after the other layers, so that the mask also blanks grown pixels and fibre pixels
        // outside it.
        for (std::size_t p = 0; p < P; ++p)
            if (m[p] == 0)
                std::fill(table.begin() + 3 * p, table.begin() + 3 * p + 3, Coeff(noPixel, 0.f));
    }

    std::vector<std::uint16_t> slotTable(3 * P);
    std::vector<float> weights(2 * P);
    for (std::size_t p = 0; p < P; ++p) {
        const bool none = table[3 * p].first == noPixel;
        // Slot 0 instead of noPixel matters for _processRowsSSE2: it loads the values of a blank
        // pixel when its neighbour is interpolated, and 0 is a valid index into the N + 1 values.
        for (int i = 0; i < 3; ++i)
            slotTable[3 * p + i] = none ? 0 : table[3 * p + i].first;
        // Weights were clamped to at least 0, so a negative one is free to mark a blank pixel. The
        // third weight is not stored, which leaves 14 bytes a pixel.
        weights[2 * p] = none ? -1.f : table[3 * p].second;
        weights[2 * p + 1] = none ? 0.f : table[3 * p + 1].second;
    }
    _slots.swap(slotTable);
    _weights01.swap(weights);
    _vecd.assign(_roundedfibers.size() + 1, 0.0);
}

IPSWorkerDelaunay::Coeff IPSWorkerDelaunay::coefficient(std::size_t p, int i) const
{
    const float w0 = _weights01[2 * p], w1 = _weights01[2 * p + 1];
    if (w0 < 0)
        return Coeff(noPixel, 0.f);
    return Coeff(_slots[3 * p + i], i == 0 ? w0 : (i == 1 ? w1 : thirdWeight(w0, w1)));
}

// Handles the pixels from begin up to but not including end and writes nowhere else, so separate
// ranges can run at the same time. Values 100, 200 and 400 with weights 0.5, 0.25 and 0.25 give 50
// + 50 + 100 = 200.
void IPSWorkerDelaunay::_processRows(const double* vec, disp_type* out, std::size_t begin, std::size_t end) const
{
    const std::uint16_t* slot = _slots.data() + 3 * begin;
    const float* w = _weights01.data() + 2 * begin;
    const disp_type mask = _mask_level;
    for (std::size_t p = begin; p < end; ++p, slot += 3, w += 2) {
        const float w0 = w[0], w1 = w[1];
        if (w0 < 0) {
            out[p] = mask;
            continue;
        }
        const double s = vec[slot[0]] * w0 + vec[slot[1]] * w1 + vec[slot[2]] * thirdWeight(w0, w1);
        out[p] = roundToDisp(s);
    }
}

// Two pixels per step, the same operations in the same order as _processRows.
void IPSWorkerDelaunay::_processRowsSSE2(const double* vec, disp_type* out, std::size_t begin, std::size_t end) const
{
    const std::uint16_t* slot = _slots.data() + 3 * begin;
    const float* w = _weights01.data() + 2 * begin;
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
    const __m128i maskLevel = _mm_set1_epi16(_mask_level);
    std::size_t p = begin;
    for (; p + 2 <= end; p += 2, slot += 6, w += 4) {
        if (w[0] < 0 && w[2] < 0) { // outside the interpolated region (long runs)
            out[p] = out[p + 1] = _mask_level;
            continue;
        }
        const __m128 w4 = _mm_loadu_ps(w);                                  // w0a w1a w0b w1b
        const __m128 w0f = _mm_shuffle_ps(w4, w4, _MM_SHUFFLE(2, 0, 2, 0)); // w0a w0b . .
        const __m128 w1f = _mm_shuffle_ps(w4, w4, _MM_SHUFFLE(3, 1, 3, 1)); // w1a w1b . .
        const __m128d w0 = _mm_cvtps_pd(w0f), w1 = _mm_cvtps_pd(w1f);
        const __m128d rest = _mm_sub_pd(one, _mm_add_pd(w0, w1));
        // The detour through float matches the return type of thirdWeight; without it the low bits
        // could differ from the scalar result.
        const __m128d w2 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_min_pd(_mm_max_pd(rest, zero), one)));
        const __m128d a = _mm_loadh_pd(_mm_load_sd(vec + slot[0]), vec + slot[3]);
        const __m128d b = _mm_loadh_pd(_mm_load_sd(vec + slot[1]), vec + slot[4]);
        const __m128d c = _mm_loadh_pd(_mm_load_sd(vec + slot[2]), vec + slot[5]);
        const __m128d s = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, w0), _mm_mul_pd(b, w1)), _mm_mul_pd(c, w2));
        const __m128d t = _mm_add_pd(s, half);
        const __m128i i = _mm_cvttpd_epi32(t);                     // i0 i1 0 0
        const __m128d below = _mm_cmplt_pd(t, _mm_cvtepi32_pd(i)); // all ones where t < i
        // A true comparison is -1 as an integer, so adding it takes 1 off and turns truncation
        // into floor. The shuffle moves the two 64-bit results into the two low 32-bit lanes,
        // beside i0 and i1.
        const __m128i fl = _mm_add_epi32(i, _mm_shuffle_epi32(_mm_castpd_si128(below), _MM_SHUFFLE(3, 3, 2, 0)));
        const __m128i words = _mm_shufflelo_epi16(fl, _MM_SHUFFLE(3, 3, 2, 0)); // low halves of i0, i1
        const __m128i none = _mm_castps_si128(_mm_cmplt_ps(w0f, _mm_setzero_ps()));
        const __m128i noneWords = _mm_shufflelo_epi16(none, _MM_SHUFFLE(3, 3, 2, 0));
        const __m128i result = _mm_or_si128(_mm_and_si128(noneWords, maskLevel), _mm_andnot_si128(noneWords, words));
        // The low 32 bits hold both pixels; memcpy writes them without asking for alignment of
        // out.
        const int both = _mm_cvtsi128_si32(result);
        std::memcpy(out + p, &both, sizeof both);
    }
    if (p < end)
        _processRows(vec, out, p, end);
}

void IPSWorkerDelaunay::processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData)
{
    const std::size_t W = _outputSize[0], H = _outputSize[1], P = W * H;
    const std::size_t nFibers = _roundedfibers.size();
    if (_slots.size() != 3 * P || vecData.size() < nFibers + 1 || !dispData ||
        dispData->GetPixelContainer()->Size() < P)
        ipsWorkerDelaunayFail("IPSBADFRAME", QStringLiteral("Delaunay worker: %1 fibre values or a display buffer of %2 pixels do not "
                                           "match its set-up (%3 fibres, %4 x %5)")
                                .arg(vecData.size())
                                .arg(dispData ? dispData->GetPixelContainer()->Size() : 0)
                                .arg(nFibers)
                                .arg(W)
                                .arg(H));
    std::copy(vecData.begin(), vecData.begin() + std::ptrdiff_t(nFibers + 1), _vecd.begin());
    const double* vec = _vecd.data();
    disp_type* out = dispData->GetBufferPointer();
    const bool sse2 = CpuID::hasSSE2();
    auto rows = [&](std::size_t p0, std::size_t p1) {
        if (sse2)
            _processRowsSSE2(vec, out, p0, p1);
        else
            _processRows(vec, out, p0, p1);
    };
    // ITK's global default thread count (qv::ITKThreadingGuard) bounds the parts; a thread is
    // worth waking for 32 Ki pixels (about 0.1 ms of work) or more.
    unsigned threads = std::min<unsigned>(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads(), unsigned(H));
    // 512 x 512 pixels give at most 8 parts and 300 x 300 at most 2; below 65536 pixels the frame
    // stays on the calling thread.
    threads = std::min<unsigned>(threads, unsigned(std::max<std::size_t>(1, P / 32768)));
    bool done = false;
    if (threads > 1) {
        FrameTeam& team = FrameTeam::instance();
        threads = std::min(threads, team.size());
        const unsigned bands = std::min<unsigned>(unsigned(H), 8 * threads);
        const std::function<void(unsigned)> job = [&](unsigned band) {
            // The end of a band is computed like the start of the next, so rows are neither
            // skipped nor done twice: 10 rows in 4 bands split at 0, 2, 5, 7 and 10.
            const std::size_t y0 = H * band / bands, y1 = H * (band + 1) / bands;
            rows(y0 * W, y1 * W);
        };
        // The team may hold fewer threads than asked for, hence the second test. If the run is
        // refused, done stays false and the calling thread does the whole frame.
        done = threads > 1 && team.tryRun(threads, bands, job);
    }
    if (!done)
        rows(0, P);
    dispData->SetSpacing(_outputSpacing);
}

} // namespace qv
