/*
 * Registers two images by fitting a spline to block matches and resampling the moving image
 * through it. registrate first checks the grid step, then hands the stored config and both images
 * to the block matching. If that finds motion, the spline is sampled on a coarse grid sized by
 * gridSize, the samples become B-spline coefficients, and these drive the resampler. All
 * intermediate objects are local to the call, so the config is the only state carried from one
 * call to the next. Any setConfig or config() change must therefore come before registrate.
 */
#ifndef QV_TPSREGISTRATION_HXX
#define QV_TPSREGISTRATION_HXX

#include <libimagecore/tpsregistration.h>

#include <libimagecore/blockmatchingmstransform.h>
#include <libimagecore/cloneimage.h>

#include <libitkextras/itkBSplineDeformableTransform2D.h>
#include <libitkextras/itkFastBSplineInterpolateImageFunction.h>

#include <itkBSplineDecompositionImageFilter.h>
#include <itkResampleImageFilter.h>

#include <cmath>
#include <sstream>

namespace qv {

template <class TPixelType, class TInternalPixelType>
TpsRegistration<TPixelType, TInternalPixelType>::TpsRegistration() = default;

// Written key by key, since assigning the whole record would overwrite cubic_spline_grid_size too.
// A key added to the record needs a line here as well, or it silently keeps this driver's value.
template <class TPixelType, class TInternalPixelType>
void TpsRegistration<TPixelType, TInternalPixelType>::setConfig(const ConfigBlockmatching& c)
{
    // The results of set are not needed: every key exists here with the same type.
    _config.set(QStringLiteral("block_size"), c._value_block_size);
    _config.set(QStringLiteral("block_search_size"), c._value_block_search_size);
    _config.set(QStringLiteral("corr_thresh1"), c._value_corr_thresh1);
    _config.set(QStringLiteral("corr_thresh2"), c._value_corr_thresh2);
    _config.set(QStringLiteral("corr_thresh3"), c._value_corr_thresh3);
    _config.set(QStringLiteral("trans_thresh"), c._value_trans_thresh);
    _config.set(QStringLiteral("black_thresh_fix"), c._value_black_thresh_fix);
    _config.set(QStringLiteral("black_thresh_mov"), c._value_black_thresh_mov);
    _config.set(QStringLiteral("zero_background_detection_fix"), c._value_zero_background_detection_fix);
    _config.set(QStringLiteral("zero_background_detection_mov"), c._value_zero_background_detection_mov);
    _config.set(QStringLiteral("interscale_thresh"), c._value_interscale_thresh);
    _config.set(QStringLiteral("scale01"), c._value_scale01);
    _config.set(QStringLiteral("scale02"), c._value_scale02);
    _config.set(QStringLiteral("scale03"), c._value_scale03);
    _config.set(QStringLiteral("scale11"), c._value_scale11);
    _config.set(QStringLiteral("scale12"), c._value_scale12);
    _config.set(QStringLiteral("scale13"), c._value_scale13);
    _config.set(QStringLiteral("displacement_eps"), c._value_displacement_eps);
    _config.set(QStringLiteral("number_of_scales"), c._value_number_of_scales);
}

// The floor counts the whole steps that fit into the axis; the 5 extra nodes cover the one before
// the origin and the margin behind the far edge. Size 100 with step 8 gives 12 + 5 = 17; size 7
// with step 8 gives 0 + 5 = 5. gridStep is a divisor here, so callers must rule out 0 first, as
// registrate does.
template <class TPixelType, class TInternalPixelType>
itk::Size<2u> TpsRegistration<TPixelType, TInternalPixelType>::gridSize(const itk::Size<2u>& movingSize, int gridStep)
{
    const double g = static_cast<double>(gridStep);
    itk::Size<2u> n;
    for (unsigned int d = 0; d < 2; ++d)
        n[d] = static_cast<itk::SizeValueType>(std::floor(static_cast<double>(movingSize[d]) / g)) + 5;
    return n;
}

template <class TPixelType, class TInternalPixelType>
auto TpsRegistration<TPixelType, TInternalPixelType>::registrate(const ImageType* fix, const ImageType* mov,
                                                                 bool& motion) -> ImagePointer
{
    using BlockMatching = BlockMatchingMSTransform<ImageType, ImageType, TInternalPixelType>;
    using GridImageType = itk::Image<float, 2u>;
    using CoefficientImageType = itk::Image<double, 2u>;
    using Decomposition = itk::BSplineDecompositionImageFilter<GridImageType, CoefficientImageType>;
    using Deformation = itk::BSplineDeformableTransform2D<float>;
    using Interpolator = itk::FastBSplineInterpolateImageFunction<ImageType, float>;
    using Resampler = itk::ResampleImageFilter<ImageType, ImageType, float>;

    // Checked before the matching runs: the step divides in gridSize and scales the node spacing,
    // so 0 would break both.
    const int gridStep = _config._value_cubic_spline_grid_size;
    if (gridStep < 1) {
        std::ostringstream text;
        text << "itk::ERROR: TpsRegistration(" << this << "): cubic_spline_grid_size must be at least 1, not "
             << gridStep;
        throw itk::ExceptionObject(__FILE__, __LINE__, text.str(), ITK_LOCATION);
    }

    // The block matching cuts its moving input (our fixed image) into blocks and searches them
    // in its fixed input: its spline maps a point of fix to the matching point of mov.
    typename BlockMatching::Pointer matching = BlockMatching::New();
    // Copies the whole record, grid step included. It has to precede the update below, which is
    // where the matching runs with these values.
    matching->GetConfig() = _config;
    matching->SetInput(fix);
    matching->SetInputFix(mov);
    matching->UpdateLargestPossibleRegion();
    // Valid only after the update. Without motion the copy skips the resampling, so no pixel
    // passes through an interpolator, and the result keeps the moving image's size rather than the
    // fixed image's.
    motion = !matching->isIdentity();
    if (!motion)
        return CloneImage(mov);

    const typename BlockMatching::TransformType::Pointer spline = matching->GetTransform();
    const double g = static_cast<double>(gridStep);
    const auto fixSpacing = fix->GetSpacing();

    // One node before the origin and at least two beyond the far edge: the cubic support of
    // every pixel lies inside the grid.
    GridImageType::RegionType gridRegion;
    // With 17 nodes and step 8 the nodes lie at -8, 0, 8 and so on up to 120 pixels. Pixel 99 sits
    // between nodes 96 and 104 and its cubic support ends at 112, still inside.
    gridRegion.SetSize(gridSize(mov->GetLargestPossibleRegion().GetSize(), gridStep));
    GridImageType::SpacingType gridSpacing;
    GridImageType::PointType gridOrigin;
    for (unsigned int d = 0; d < 2; ++d) {
        gridSpacing[d] = g * fixSpacing[d];
        gridOrigin[d] = -gridSpacing[d];
    }
    GridImageType::Pointer dx = GridImageType::New(), dy = GridImageType::New();
    // Both components share one geometry, as they describe one deformation. Allocate leaves the
    // pixels unset; the loop below writes every node.
    for (GridImageType* im : {dx.GetPointer(), dy.GetPointer()}) {
        im->SetRegions(gridRegion);
        im->SetSpacing(gridSpacing);
        im->SetOrigin(gridOrigin);
        im->Allocate();
    }
    const auto n = gridRegion.GetSize();
    // The pointers walk the buffers in ITK's order, x fastest, so the j loop must stay outside the
    // i loop.
    float* px = dx->GetBufferPointer();
    float* py = dy->GetBufferPointer();
    for (itk::SizeValueType j = 0; j < n[1]; ++j)
        for (itk::SizeValueType i = 0; i < n[0]; ++i) {
            // Each node stores a displacement, not a position, in physical units. The difference
            // is taken in double and narrowed to float only afterwards.
            itk::Point<double, 2u> p;
            p[0] = static_cast<double>(i) * gridSpacing[0] + gridOrigin[0];
            p[1] = static_cast<double>(j) * gridSpacing[1] + gridOrigin[1];
            const auto q = spline->TransformPoint(p);
            *px++ = static_cast<float>(q[0] - p[0]);
            *py++ = static_cast<float>(q[1] - p[1]);
        }

    Deformation::CoefficientImageArray coefficients;
    GridImageType* samples[2] = {dx.GetPointer(), dy.GetPointer()};
    for (unsigned int d = 0; d < 2; ++d) {
        // A cubic B-spline whose coefficients were the raw samples would smooth them; the
        // decomposition finds coefficients whose spline passes through the samples at the nodes.
        typename Decomposition::Pointer decomposition = Decomposition::New();
        decomposition->SetInput(samples[d]);
        decomposition->Update();
        coefficients[d] = decomposition->GetOutput();
        // The filter ends with this iteration, so its output is detached and stands on its own.
        coefficients[d]->DisconnectPipeline();
    }
    Deformation::Pointer deformation = Deformation::New();
    deformation->SetCoefficientImage(coefficients);

    typename Interpolator::Pointer interpolator = Interpolator::New();
    typename Resampler::Pointer resampler = Resampler::New();
    resampler->SetDefaultPixelValue(0);
    resampler->SetOutputOrigin(mov->GetOrigin());
    resampler->SetOutputSpacing(mov->GetSpacing());
    // ITK's resampler asks the transform where in the input each output pixel comes from. That is
    // the direction of the fitted spline, fix to mov, so no inversion is needed: an output point
    // at 10 with displacement 2.5 takes the moving image's value at 12.5.
    resampler->SetTransform(deformation);
    resampler->SetInput(mov);
    resampler->SetSize(fix->GetLargestPossibleRegion().GetSize());
    typename ImageType::IndexType start;
    start.Fill(0);
    resampler->SetOutputStartIndex(start);
    resampler->SetInterpolator(interpolator);
    resampler->Update();
    ImagePointer result = resampler->GetOutput();
    // Cuts the link to the local resampler, so later updates of the result do not lead back to it.
    result->DisconnectPipeline();
    return result;
}

} // namespace qv

#endif
