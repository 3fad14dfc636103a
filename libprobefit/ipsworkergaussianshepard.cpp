/*
 * Builds a list of (fibre slot, weight) entries for each display pixel at set-up, then turns a
 * vector of fibre values into an image by summing over those lists. Both set-up entry points run
 * the base class first and then _initCoeff, which reads the inherited mesh, output size and
 * bounding box. _initCoeff spreads a Gaussian kernel around each fibre centre, empties masked
 * pixels, prunes weak entries and normalises the rest. Frames read the finished table without
 * changing it, so a new mesh or configuration takes effect at the next set-up.
 */
#include <libprobefit/ipsworkergaussianshepard.h>

#include <libbasics/processingexception.h>
#include <libitkextras/itkBundleMaskFromBBox.h>
#include <libjournal/logthrow.h>
#include <libsettings/configmgr.h>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

Logger* ipsWorkerGaussianShepardLogger()
{
    static Logger* const log = Logger::logger("calibration.ipsworkergaussshep");
    return log;
}

[[noreturn]] void ipsWorkerGaussianShepardFail(const char* code, const QString& message)
{
    QV_THROW(ProcessingException, ipsWorkerGaussianShepardLogger(), IMPROCESS, QString::fromLatin1(code), message, QString());
}

// Nearest integer, halves up: floor(rint(2v + 0.5) / 2).
inline long ipsWorkerGaussianShepardRoundHalfUp(double v) { return static_cast<long>(std::floor(std::rint(2 * v + 0.5) / 2)); }

} // namespace

IPSWorkerGaussianShepard::IPSWorkerGaussianShepard(ImageProcStream* parent)
    : IPSWorker(parent), _maxFibPerPix(0), _nFibers(0)
{}

IPSWorkerGaussianShepard::~IPSWorkerGaussianShepard() = default;

void IPSWorkerGaussianShepard::initialization()
{
    IPSWorker::initialization();
    _initCoeff();
}

void IPSWorkerGaussianShepard::fakeinitfromrecons(MeshType* meshFiberCorrected, itk::Size<2u> outputSize,
                                                  SpacingType outputSpacing, BoundingBoxType* bboxOutPix)
{
    IPSWorker::fakeinitfromrecons(meshFiberCorrected, outputSize, outputSpacing, bboxOutPix);
    _initCoeff();
}

void IPSWorkerGaussianShepard::_initCoeff()
{
    const ConfigImageProcStream& cfg = SimpleSingleton<ConfigMgr>::instance()->ips;
    // Neighbour distance of a hexagonal lattice whose cells each cover A = _value_nbpix_per_fiber
    // pixels, sqrt(2A / sqrt(3)): A = 50 gives about 7.6 pixels.
    const float d = static_cast<float>(std::sqrt(2.0L * cfg._value_nbpix_per_fiber / 1.7320508075688772L));
    const float sigma = d * cfg.gaussshep._value_output_sigma_filter;
    // The test is negated so that a NaN width is refused along with the negative ones.
    if (!(sigma >= 0))
        ipsWorkerGaussianShepardFail("IPSGSBADSIGMA", QStringLiteral("Gaussian-Shepard worker: the Gaussian width %1 is negative").arg(sigma));
    // For a positive sigma the cast truncates to ceil(3 sigma) - 1: sigma 1.5 gives 5 - 0.5 = 4.5,
    // hence R = 4 and a 9 x 9 kernel. Sigma 0 gives -0.5, which truncates to 0 and leaves a single
    // cell.
    const long R = static_cast<long>(std::ceil(3.0 * double(sigma)) - 0.5);
    const long m = 2 * R + 1;
    std::vector<float> K(std::size_t(m * m), 0.f);
    // Sigma 0 is handled apart because g would divide by zero; its single weight of 1 puts a fibre
    // on its own rounded pixel alone.
    if (sigma > 0) {
        const float g = -0.5f / (sigma * sigma);
        for (long i = 0; i < m; ++i)
            for (long j = 0; j < m; ++j)
                K[std::size_t(i * m + j)] = std::exp(g * float((i - R) * (i - R) + (j - R) * (j - R)));
    } else {
        K[std::size_t(R * m + R)] = 1.f;
    }

    const long W = long(_outputSize[0]), H = long(_outputSize[1]);
    const std::size_t P = std::size_t(W) * H;
    std::vector<CoeffList> table(P);
    // Total weight per pixel before pruning, the reference for the 1 % threshold further down.
    std::vector<float> S(P, 0.f);
    // About the fibres within R of a pixel, with a margin.
    const double perPixel = double(m) * m / std::max(1.0, double(cfg._value_nbpix_per_fiber));
    // This is a starting capacity, not a limit, since longer lists still grow. A 9 x 9 kernel at
    // 50 pixels per fibre reserves 81 / 50 + 2, truncated to 3 entries.
    const std::size_t reserve = std::size_t(std::min(64.0, perPixel + 2));
    for (CoeffList& l : table)
        l.reserve(reserve);

    const MeshType::PointsContainer* points = _meshFiberCorrected->GetPoints();
    std::uint32_t k = 0;
    for (auto it = points->Begin(); it != points->End(); ++it) {
        // Incremented before use, so the first fibre in mesh order reads vecData[1], not
        // vecData[0].
        ++k;
        const MeshType::PointType& p = it.Value();
        // Centres beyond the image are pulled to its border, and W itself is allowed: with W = 100
        // and R = 4, a centre at x = 130 becomes 100 and still reaches columns 96 to 99. The loop
        // bounds keep px and py inside the image.
        const long cx = std::max(0L, std::min(ipsWorkerGaussianShepardRoundHalfUp(p[0]), W));
        const long cy = std::max(0L, std::min(ipsWorkerGaussianShepardRoundHalfUp(p[1]), H));
        for (long px = std::max(cx - R, 0L); px < std::min(W, cx + R + 1); ++px)
            for (long py = std::max(cy - R, 0L); py < std::min(H, cy + R + 1); ++py) {
                const float w = K[std::size_t((px - cx + R) * m + (py - cy + R))];
                if (double(w) > 1e-10) {
                    const std::size_t q = std::size_t(px + py * W);
                    table[q].push_back(Coeff(std::uint16_t(k), w));
                    S[q] += w;
                }
            }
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
        const unsigned int* mk = mask->GetOutput()->GetBufferPointer();
        // Swapping with a temporary releases the reserved storage of a masked pixel, which clear()
        // would keep.
        for (std::size_t q = 0; q < P; ++q)
            if (mk[q] == 0)
                CoeffList().swap(table[q]);
    }

    std::uint32_t longest = 0;
    for (std::size_t q = 0; q < P; ++q) {
        CoeffList& l = table[q];
        // Weights 1, 0.5 and 0.01 total 1.51, so the threshold is 0.0151 and the last one goes;
        // the others are divided by 1.5 and become 0.667 and 0.333.
        const float t = static_cast<float>(double(S[q]) * 0.01);
        l.erase(std::remove_if(l.begin(), l.end(), [t](const Coeff& c) { return c.second < t; }), l.end());
        float T = 0.f;
        for (const Coeff& c : l)
            T += c.second;
        // An empty list skips this loop, so a T of 0 is never used as a divisor.
        for (Coeff& c : l)
            c.second /= T;
        longest = std::max(longest, std::uint32_t(l.size()));
    }
    // The table and its two counts are replaced together at the end, so an exception while
    // building leaves the previous three consistent with one another.
    _coeffVector.swap(table);
    _maxFibPerPix = longest;
    _nFibers = k;
}

void IPSWorkerGaussianShepard::_checkFrame(const std::vector<float>& vecData, const DispImage2DType* dispData) const
{
    // Slots start at 1, so N fibres need N + 1 values. With an empty table the length of vecData
    // does not matter, as no value is read.
    const std::size_t P = _coeffVector.size();
    if (!dispData || dispData->GetPixelContainer()->Size() < P || (P > 0 && vecData.size() < _nFibers + 1))
        ipsWorkerGaussianShepardFail("IPSBADFRAME",
             QStringLiteral("Gaussian-Shepard worker: %1 fibre values or the display buffer do not match "
                            "its set-up (%2 fibres, %3 pixels)")
                 .arg(vecData.size())
                 .arg(_nFibers)
                 .arg(P));
}

void IPSWorkerGaussianShepard::processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData)
{
    processVecToDisp(vecData, dispData, std::false_type());
}

void IPSWorkerGaussianShepard::processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData, std::false_type)
{
    _checkFrame(vecData, dispData);
    disp_type* out = dispData->GetBufferPointer();
    for (std::size_t q = 0; q < _coeffVector.size(); ++q) {
        // The sum is rounded once, after the last product; an empty list leaves it at 0.
        long double s = 0;
        for (const Coeff& c : _coeffVector[q])
            s += (long double)vecData[c.first] * c.second;
        out[q] = static_cast<disp_type>(ipsWorkerGaussianShepardRoundHalfUp(double(s)));
    }
    dispData->SetSpacing(_outputSpacing);
}

void IPSWorkerGaussianShepard::processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData, std::true_type)
{
    _checkFrame(vecData, dispData);
    disp_type* out = dispData->GetBufferPointer();
    for (std::size_t q = 0; q < _coeffVector.size(); ++q) {
        // Truncating each product loses more than rounding the sum: two fibres of value 3 with
        // weights 0.5 give 1 + 1 = 2 here, but 3 in the rounding form.
        disp_type v = 0;
        for (const Coeff& c : _coeffVector[q])
            v = static_cast<disp_type>(v + static_cast<long>(vecData[c.first] * c.second));
        out[q] = v;
    }
    dispData->SetSpacing(_outputSpacing);
}

} // namespace qv
