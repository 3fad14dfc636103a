#include <libprobefit/ipsworkerdelaunay.h>

#include <libbasics/mathutil.h>
#include <libbasics/processingexception.h>
#include <libgeometry/triangle.h>
#include <libitkextras/itkBundleMaskFromBBox.h>
#include <libjournal/logthrow.h>
#include <libprobefit/trianglescanconvertor.h>
#include <libsettings/configmgr.h>

#include <itkMultiThreaderBase.h>

#include <emmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

Logger* logger()
{
    static Logger* const log = Logger::logger("calibration.ipsworkerdelaunay");
    return log;
}

[[noreturn]] void fail(const char* code, const QString& message)
{
    QV_THROW(ProcessingException, logger(), IMPROCESS, QString::fromLatin1(code), message, QString());
}

// Frees every list of a triangulateio record.
void freeLists(triangulateio& io)
{
    void* lists[] = {io.pointlist,    io.pointattributelist, io.pointmarkerlist, io.trianglelist,
                     io.triangleattributelist, io.trianglearealist, io.neighborlist,   io.segmentlist,
                     io.segmentmarkerlist,     io.holelist,         io.regionlist,     io.edgelist,
                     io.edgemarkerlist,        io.normlist};
    for (void* p : lists)
        std::free(p);
    std::memset(&io, 0, sizeof io);
}

float clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }

// half-up(s) as a 32-bit integer, low 16 bits kept. Out of range or NaN gives the
// processor's integer-indefinite value (low bits 0).
inline disp_type roundToDisp(double s)
{
    const double t = s + 0.5;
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
        fail("IPSDELAUNAYNOFIBERS", QStringLiteral("Number of fibers is less than 3 : not enough for Delaunay worker"));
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

void IPSWorkerDelaunay::_initDelaunay()
{
    const std::size_t n = _meshFiberCorrected->GetNumberOfPoints();
    const long W = static_cast<long>(_outputSize[0]), H = static_cast<long>(_outputSize[1]);
    std::vector<std::pair<std::uint16_t, std::uint16_t> > rounded(n);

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
        const long rx = std::max(0L, std::min<long>(iRound(p[0]), W - 1));
        const long ry = std::max(0L, std::min<long>(iRound(p[1]), H - 1));
        rounded[k] = std::make_pair(std::uint16_t(rx), std::uint16_t(ry));
        in.pointlist[2 * k] = double(rx);
        in.pointlist[2 * k + 1] = double(ry);
    }

    std::vector<std::int32_t> kept;
    try {
        triangulate("znNBQ", &in, &out, nullptr);
        kept.reserve(3 * std::size_t(out.numberoftriangles));
        for (int t = 0; t < out.numberoftriangles; ++t) {
            const int* c = out.trianglelist + 3 * t;
            const int* nb = out.neighborlist + 3 * t;
            if (nb[0] == -1 || nb[1] == -1 || nb[2] == -1) {
                auto side = [&](int i, int j) {
                    const double dx = in.pointlist[2 * c[i]] - in.pointlist[2 * c[j]];
                    const double dy = in.pointlist[2 * c[i] + 1] - in.pointlist[2 * c[j] + 1];
                    return std::sqrt(dx * dx + dy * dy);
                };
                const double a = side(1, 2), b = side(0, 2), cc = side(0, 1);
                const double h = std::fabs((b + cc - a) * (a + cc - b) * (a + b - cc));
                if (a <= 1e-10 || b <= 1e-10 || cc <= 1e-10 || !(h > 0) || a * b * cc / h > 10)
                    continue;
            }
            kept.insert(kept.end(), c, c + 3);
        }
    } catch (...) {
        freeLists(in);
        freeLists(out);
        throw;
    }
    freeLists(in);
    freeLists(out);
    _roundedfibers.swap(rounded);
    _triangles.swap(kept);
}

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
        const double rest = 1.0 - (double(w0) + double(w1));
        const float w2 = static_cast<float>(rest < 0 ? 0.0 : (rest > 1 ? 1.0 : rest));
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
    const int steps = 2 * iRound(d);
    auto covered = [&](std::size_t p) { return table[3 * p].first != noPixel; };
    auto copyPixel = [&](std::size_t to, std::size_t from) {
        std::copy(table.begin() + 3 * from, table.begin() + 3 * from + 3, table.begin() + 3 * to);
    };
    for (int s = 0; s < steps; ++s) {
        for (std::size_t y = 0; y < H; ++y) {
            const std::size_t row = y * W;
            long first = -1, last = -1;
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
        table[3 * p] = Coeff(slot, 1.f);
        table[3 * p + 1] = Coeff(slot, 0.f);
        table[3 * p + 2] = Coeff(slot, 0.f);
    }

    if (cfg._value_masking != 0) {
        typedef itk::BundleMaskFromBBox<itk::Image<unsigned int, 2u> > MaskSourceType;
        MaskSourceType::Pointer mask = MaskSourceType::New();
        mask->SetBoundingBox(_bboxOutPix);
        mask->SetIn(1);
        mask->SetOut(0);
        const itk::SizeValueType size[2] = {_outputSize[0], _outputSize[1]};
        mask->SetSize(size);
        mask->UpdateLargestPossibleRegion();
        const unsigned int* m = mask->GetOutput()->GetBufferPointer();
        for (std::size_t p = 0; p < P; ++p)
            if (m[p] == 0)
                std::fill(table.begin() + 3 * p, table.begin() + 3 * p + 3, Coeff(noPixel, 0.f));
    }
    _coeffVector.swap(table);
}

void IPSWorkerDelaunay::_processRows(const float* vec, disp_type* out, std::size_t begin, std::size_t end) const
{
    const Coeff* c = _coeffVector.data() + 3 * begin;
    const disp_type mask = _mask_level;
    for (std::size_t p = begin; p < end; ++p, c += 3) {
        if (c[0].first == noPixel) {
            out[p] = mask;
            continue;
        }
        const double s = double(vec[c[0].first]) * c[0].second + double(vec[c[1].first]) * c[1].second +
                         double(vec[c[2].first]) * c[2].second;
        out[p] = roundToDisp(s);
    }
}

void IPSWorkerDelaunay::processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData)
{
    const std::size_t W = _outputSize[0], H = _outputSize[1], P = W * H;
    const std::size_t nFibers = _roundedfibers.size();
    if (_coeffVector.size() != 3 * P || vecData.size() < nFibers + 1 || !dispData ||
        dispData->GetPixelContainer()->Size() < P)
        fail("IPSBADFRAME", QStringLiteral("Delaunay worker: %1 fibre values or a display buffer of %2 pixels do not "
                                           "match its set-up (%3 fibres, %4 x %5)")
                                .arg(vecData.size())
                                .arg(dispData ? dispData->GetPixelContainer()->Size() : 0)
                                .arg(nFibers)
                                .arg(W)
                                .arg(H));
    const float* vec = vecData.data();
    disp_type* out = dispData->GetBufferPointer();
    const unsigned threads = std::min<unsigned>(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads(), unsigned(H));
    if (threads <= 1) {
        _processRows(vec, out, 0, P);
    } else {
        itk::MultiThreaderBase::Pointer mt = itk::MultiThreaderBase::New();
        mt->SetNumberOfWorkUnits(threads);
        mt->ParallelizeArray(
            0, threads,
            [&](itk::SizeValueType part) {
                const std::size_t y0 = H * part / threads, y1 = H * (part + 1) / threads;
                _processRows(vec, out, y0 * W, y1 * W);
            },
            nullptr);
    }
    dispData->SetSpacing(_outputSpacing);
}

} // namespace qv
