#ifndef QV_BUNDLECENTERFILTER_HXX
#define QV_BUNDLECENTERFILTER_HXX

#include <libimagecore/bundlecenterfilter.h>

#include <libimagecore/backgroundhistcutfilter.h>
#include <libimagecore/fastimagewriting.h>

#include <libbasics/processingexception.h>
#include <libitkextras/itkBinaryClosingImageFilter.h>
#include <libjournal/logthrow.h>
#include <libsettings/env.h>

#include <itkBinaryBallStructuringElement.h>
#include <itkBinaryErodeImageFilter.h>
#include <itkReconstructionByDilationImageFilter.h>
#include <vnl/algo/vnl_svd.h>
#include <vnl/vnl_matrix.h>
#include <vnl/vnl_vector.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

namespace qv {

namespace bundlecenter_detail {

// Outline points, the cleaned mask and their count, written when the debug logger is on and
// the writable folder is set (an unset folder would put them at the filesystem root).
template <class PointType, class MaskType>
void dumpDebug(const std::vector<PointType>& points, const MaskType* mask)
{
    const Logger* logger = Logger::logger("processing.bundlecenter");
    if (!logger->isDebugEnabled())
        return;
    QV_LOG_DEBUG(logger, IMPROCESS, QString(), QStringLiteral("Found %1 points").arg(points.size()));
    const QString folder = Env::getQVar("QVLUMORA_WRITE");
    if (folder.isEmpty())
        return;
    {
        std::ofstream file(QFile::encodeName(folder + QStringLiteral("/bundle_pts.dat")).constData(),
                           std::ios::out | std::ios::trunc);
        if (file)
            for (const PointType& p : points)
                file << "[" << p[0] << ", " << p[1] << "]\n";
    }
    writeCastUshort(mask, QFile::encodeName(folder + QStringLiteral("/bundlecenter_mask.zrv")).toStdString());
}

} // namespace bundlecenter_detail

template <class TPixelType>
void BundleCenterFilter<TPixelType>::findBundle(const ImageType* image, PointType& center, double& radius) const
{
    std::vector<PointType> points;
    computePoints(image, points);
    if (!fitCircle(points, center, radius))
        QV_THROW(ProcessingException, Logger::logger("processing.bundlecenterfilter"), IMPROCESS,
                 QStringLiteral("BUNDLECENTERFILTER"), QStringLiteral("BundleCenterFilter: unable to find bundle"),
                 QString());
}

template <class TPixelType>
void BundleCenterFilter<TPixelType>::computePoints(const ImageType* image, std::vector<PointType>& points) const
{
    using CutType = BackgroundHistCutFilter<ImageType, BinaryImageType>;
    using BallType = itk::BinaryBallStructuringElement<unsigned int, 2>;
    using ClosingType = itk::BinaryClosingImageFilter<BinaryImageType, BinaryImageType, BallType>;
    using ErodeType = itk::BinaryErodeImageFilter<BinaryImageType, BinaryImageType, BallType>;
    using ReconstructionType = itk::ReconstructionByDilationImageFilter<BinaryImageType, BinaryImageType>;
    constexpr unsigned int foreground = std::numeric_limits<unsigned int>::max();

    typename CutType::Pointer cut = CutType::New();
    cut->SetInput(image);
    cut->Update();
    typename BinaryImageType::Pointer mask = cut->GetOutput();
    mask->DisconnectPipeline();
    {
        unsigned int* p = mask->GetBufferPointer();
        const std::size_t n = mask->GetBufferedRegion().GetNumberOfPixels();
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] != 0)
                p[i] = foreground;
    }

    BallType smallBall;
    smallBall.SetRadius(10);
    smallBall.CreateStructuringElement();
    typename ClosingType::Pointer closing = ClosingType::New();
    closing->SetInput(mask);
    closing->SetKernel(smallBall);

    BallType largeBall;
    largeBall.SetRadius(50);
    largeBall.CreateStructuringElement();
    typename ErodeType::Pointer erode = ErodeType::New();
    erode->SetInput(closing->GetOutput());
    erode->SetKernel(largeBall);

    // Keeps the 4-connected parts of the closed mask wide enough to hold the large ball.
    typename ReconstructionType::Pointer reconstruction = ReconstructionType::New();
    reconstruction->SetMarkerImage(erode->GetOutput());
    reconstruction->SetMaskImage(closing->GetOutput());
    reconstruction->Update();
    const BinaryImageType* cleaned = reconstruction->GetOutput();

    const long W = static_cast<long>(cleaned->GetBufferedRegion().GetSize(0));
    const long H = static_cast<long>(cleaned->GetBufferedRegion().GetSize(1));
    const unsigned int* m = cleaned->GetBufferPointer();
    const auto fg = [m, W](long x, long y) { return m[y * W + x] != 0; };
    for (long y = 1; y + 1 < H; ++y) {
        for (long x = 1; x + 1 < W; ++x) {
            if (!fg(x, y))
                continue;
            const bool left = !fg(x - 1, y) && (fg(x - 1, y - 1) || fg(x, y - 1) || fg(x - 1, y + 1) || fg(x, y + 1));
            const bool right = !fg(x + 1, y) && (fg(x + 1, y - 1) || fg(x, y - 1) || fg(x + 1, y + 1) || fg(x, y + 1));
            const bool up = !fg(x, y - 1) && (fg(x - 1, y - 1) || fg(x - 1, y) || fg(x + 1, y - 1) || fg(x + 1, y));
            const bool down = !fg(x, y + 1) && (fg(x - 1, y + 1) || fg(x - 1, y) || fg(x + 1, y + 1) || fg(x + 1, y));
            if (left || right || up || down) {
                PointType p;
                p[0] = static_cast<double>(x);
                p[1] = static_cast<double>(y);
                points.push_back(p);
            }
        }
    }

    bundlecenter_detail::dumpDebug(points, cleaned);
}

template <class TPixelType>
bool BundleCenterFilter<TPixelType>::fitCircle(const std::vector<PointType>& points, PointType& center,
                                               double& radius) const
{
    constexpr int trials = 10000;
    if (points.size() < 10)
        return false;
    boost::random::mt19937 generator; // default seed, afresh per call: same points, same circle
    boost::random::uniform_int_distribution<std::size_t> pick(0, points.size() - 1);

    std::vector<double> xs, ys, rs;
    xs.reserve(trials);
    ys.reserve(trials);
    rs.reserve(trials);
    vnl_matrix<double> a(2, 2);
    vnl_vector<double> b(2);
    for (int t = 0; t < trials; ++t) {
        const PointType& p1 = points[pick(generator)];
        const PointType& p2 = points[pick(generator)];
        const PointType& p3 = points[pick(generator)];
        const double x1 = p1[0], y1 = p1[1], x2 = p2[0], y2 = p2[1], x3 = p3[0], y3 = p3[1];
        const double det = (x1 - x2) * (y2 - y3) - (y1 - y2) * (x2 - x3);
        // Coincident or collinear triples.
        if (std::fabs(static_cast<float>(det)) <= 0.001f)
            continue;
        a(0, 0) = x1 - x2;
        a(0, 1) = y1 - y2;
        a(1, 0) = x2 - x3;
        a(1, 1) = y2 - y3;
        b(0) = (x1 * x1 + y1 * y1 - x2 * x2 - y2 * y2) / 2;
        b(1) = (x2 * x2 + y2 * y2 - x3 * x3 - y3 * y3) / 2;
        const vnl_vector<double> c = vnl_svd<double>(a).solve(b);
        xs.push_back(c(0));
        ys.push_back(c(1));
        rs.push_back(std::hypot(x1 - c(0), y1 - c(1)));
    }
    if (xs.empty())
        return false;

    const std::size_t k = (xs.size() - 1) / 2; // lower median
    std::nth_element(xs.begin(), xs.begin() + k, xs.end());
    std::nth_element(ys.begin(), ys.begin() + k, ys.end());
    std::nth_element(rs.begin(), rs.begin() + k, rs.end());
    center[0] = xs[k];
    center[1] = ys[k];
    radius = rs[k];
    return true;
}

} // namespace qv

#endif
