/*
 * Computes the demons update from the intensity difference between the fixed and the warped moving
 * image and a gradient of the chosen kind. InitializeIteration does the costly shared work once,
 * above all the warp, so that ComputeUpdate is left with lookups and arithmetic on one pixel. A
 * padding value marks pixels without moving data and links the warper set up in the constructor to
 * the tests in ComputeUpdate. Sums travel from ComputeUpdate through the per-thread block to
 * ReleaseGlobalDataPointer, which folds them into the members behind GetMetric and GetRMSChange.
 */
#ifndef LIBTILEMERGE_ITKESMDEMONSREGISTRATIONFUNCTION_HXX
#define LIBTILEMERGE_ITKESMDEMONSREGISTRATIONFUNCTION_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/demonsstatistics.h>
#include <libtilemerge/itkESMDemonsRegistrationFunction.h>

#include <itkLinearInterpolateImageFunction.h>

#include <cmath>
#include <limits>

namespace qvitk {

template <class TFixedImage, class TMovingImage, class TDeformationField>
ESMDemonsRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::ESMDemonsRegistrationFunction()
    : m_Normalizer(0.0), m_FixedImageGradientCalculator(GradientCalculatorType::New()),
      m_MappedMovingImageGradientCalculator(MovingGradientCalculatorType::New()), m_UseGradientType(Symmetric),
      m_MovingImageInterpolator(itk::LinearInterpolateImageFunction<MovingImageType, double>::New().GetPointer()),
      m_MovingImageWarper(WarperType::New()), m_TimeStep(1.0), m_DenominatorThreshold(1e-9),
      m_IntensityDifferenceThreshold(0.001), m_MaximumUpdateStepLength(0.5),
      m_Metric(std::numeric_limits<double>::max()), m_SumOfSquaredDifference(0.0), m_NumberOfPixelsProcessed(0),
      m_RMSChange(std::numeric_limits<double>::max()), m_SumOfSquaredChange(0.0)
{
    // Radius 0 makes the neighborhood a single pixel. The neighbours needed for gradients are read
    // from the images by index, not from the neighborhood.
    typename Superclass::RadiusType radius;
    radius.Fill(0);
    this->SetRadius(radius);
    m_FixedImageSpacing.Fill(1.0);
    m_FixedImageOrigin.Fill(0.0);
    m_MovingImageWarper->SetInterpolator(m_MovingImageInterpolator);
    // Has to be the same value that ComputeUpdate compares with; any other would make pixels
    // outside the moving image pass for real intensities.
    m_MovingImageWarper->SetEdgePaddingValue(itk::NumericTraits<float>::max());
}

// Replaces the interpolator in both places that hold it, so that the warp uses the one reported by
// the getter. A null is only rejected at the next InitializeIteration.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void ESMDemonsRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::SetMovingImageInterpolator(
    InterpolatorType* interpolator)
{
    m_MovingImageInterpolator = interpolator;
    m_MovingImageWarper->SetInterpolator(interpolator);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void ESMDemonsRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::InitializeIteration()
{
    const MovingImageType* moving = this->GetMovingImage();
    const FixedImageType* fixed = this->GetFixedImage();
    // A missing displacement field ends here too, under the same message.
    if (!moving || !fixed || !m_MovingImageInterpolator || !this->GetDisplacementField())
        QV_ITK_EXCEPTION(<< "MovingImage, FixedImage and/or Interpolator not set");

    m_FixedImageSpacing = fixed->GetSpacing();
    m_FixedImageOrigin = fixed->GetOrigin();
    const double length = m_MaximumUpdateStepLength;
    if (length > 0.0) {
        double sum = 0.0;
        for (unsigned int d = 0; d < ImageDimension; ++d)
            sum += m_FixedImageSpacing[d] * m_FixedImageSpacing[d];
        // With unit spacing in 2-D and length 0.5 this is 2 * 0.25 / 2 = 0.25, the square of the
        // longest update allowed.
        m_Normalizer = sum * length * length / ImageDimension;
    } else
        m_Normalizer = -1.0;

    m_FixedImageGradientCalculator->SetInputImage(fixed);
    m_MappedMovingImageGradientCalculator->SetInputImage(moving);

    // Taking the grid from the fixed image lets ComputeUpdate use one index for both the fixed and
    // the warped image.
    m_MovingImageWarper->SetOutputSpacing(m_FixedImageSpacing);
    m_MovingImageWarper->SetOutputOrigin(m_FixedImageOrigin);
    m_MovingImageWarper->SetOutputDirection(fixed->GetDirection());
    m_MovingImageWarper->SetInput(moving);
    m_MovingImageWarper->SetDisplacementField(this->GetDisplacementField());
    // Only the part of the field that is requested gets warped.
    m_MovingImageWarper->GetOutput()->SetRequestedRegion(this->GetDisplacementField()->GetRequestedRegion());
    m_MovingImageWarper->Update();

    // The warp filter shares this interpolator and detaches its image when it finishes, so the
    // image has to be set after Update.
    m_MovingImageInterpolator->SetInputImage(moving);

    // The sums start afresh for each iteration, but the metric and the RMS change keep their last
    // values until new statistics are merged.
    m_SumOfSquaredDifference = 0.0;
    m_NumberOfPixelsProcessed = 0;
    m_SumOfSquaredChange = 0.0;
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
typename ESMDemonsRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::PixelType
ESMDemonsRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::ComputeUpdate(const NeighborhoodType& it,
                                                                                           void* globalData,
                                                                                           const FloatOffsetType&)
{
    typedef typename FixedImageType::IndexType IndexType;
    const FixedImageType* fixed = this->GetFixedImage();
    const FixedImageType* warped = m_MovingImageWarper->GetOutput();
    const IndexType index = it.GetIndex();
    const typename FixedImageType::RegionType largest = fixed->GetLargestPossibleRegion();
    const float padding = itk::NumericTraits<float>::max();

    PixelType update;
    // Every path that finds no usable force returns this zero vector.
    update.Fill(0);
    const double fixedValue = static_cast<double>(fixed->GetPixel(index));
    const float movingPixValue = static_cast<float>(warped->GetPixel(index));
    // Leaving here skips the accumulation at the end, so the pixel adds to neither the sums nor
    // the count.
    if (movingPixValue == padding)
        return update;
    const double movingValue = movingPixValue;

    double warpedMovingGradient[ImageDimension];
    // For the other two types the array stays unset, and their cases in the switch do not read it.
    if (m_UseGradientType == Symmetric || m_UseGradientType == WarpedMoving) {
        for (unsigned int d = 0; d < ImageDimension; ++d) {
            const long first = largest.GetIndex(d);
            // One past the final index: a start of 0 and size 5 give 5, so index 4 is the last
            // pixel and has no plus neighbour.
            const long last = first + static_cast<long>(largest.GetSize(d));
            const double h = m_FixedImageSpacing[d];
            double g = 0.0;
            // A dimension one pixel wide has no neighbour to read: the component stays 0.
            if (last - first >= 2 && index[d] >= first && index[d] < last) {
                IndexType plus = index, minus = index;
                ++plus[d];
                --minus[d];
                const bool hasPlus = index[d] < last - 1;
                const bool hasMinus = index[d] > first;
                // A neighbour beyond the border is replaced by the padding value, so that no pixel
                // outside the image is read.
                const float vp = hasPlus ? static_cast<float>(warped->GetPixel(plus)) : padding;
                const float vm = hasMinus ? static_cast<float>(warped->GetPixel(minus)) : padding;
                // Uses the central difference where both neighbours are valid and a one-sided one
                // where only one is. With h = 1 and values 2, 5, 10 the result is (10 - 2) * 0.5 =
                // 4; if the 10 were padding it would be 5 - 2 = 3. With no valid neighbour it
                // stays 0, as mixing the huge padding value in would swamp the gradient.
                if (!hasMinus)
                    g = vp == padding ? 0.0 : (vp - movingValue) / h;
                else if (!hasPlus)
                    g = vm == padding ? 0.0 : (movingValue - vm) / h;
                else if (vp != padding && vm != padding)
                    g = (double(vp) - double(vm)) * (0.5 / h);
                else if (vp != padding)
                    g = (vp - movingValue) / h;
                else if (vm != padding)
                    g = (movingValue - vm) / h;
            }
            warpedMovingGradient[d] = g;
        }
    }

    // Holds twice the gradient in every case: the symmetric sum is already twice the mean of its
    // two parts, and the single gradients are doubled to match. The factor 2 in the update formula
    // relies on this.
    double usedGradientTimes2[ImageDimension];
    switch (m_UseGradientType) {
    case Symmetric: {
        const typename GradientCalculatorType::OutputType g = m_FixedImageGradientCalculator->EvaluateAtIndex(index);
        for (unsigned int d = 0; d < ImageDimension; ++d)
            usedGradientTimes2[d] = g[d] + warpedMovingGradient[d];
        break;
    }
    case WarpedMoving:
        for (unsigned int d = 0; d < ImageDimension; ++d)
            usedGradientTimes2[d] = 2.0 * warpedMovingGradient[d];
        break;
    case Fixed: {
        const typename GradientCalculatorType::OutputType g = m_FixedImageGradientCalculator->EvaluateAtIndex(index);
        for (unsigned int d = 0; d < ImageDimension; ++d)
            usedGradientTimes2[d] = 2.0 * g[d];
        break;
    }
    case MappedMoving: {
        typename MovingGradientCalculatorType::PointType mapped;
        const PixelType& displacement = it.GetCenterPixel();
        for (unsigned int j = 0; j < ImageDimension; ++j)
            mapped[j] = index[j] * m_FixedImageSpacing[j] + m_FixedImageOrigin[j] + displacement[j];
        const typename MovingGradientCalculatorType::OutputType g =
            m_MappedMovingImageGradientCalculator->Evaluate(mapped);
        for (unsigned int d = 0; d < ImageDimension; ++d)
            usedGradientTimes2[d] = 2.0 * g[d];
        break;
    }
    default: QV_ITK_EXCEPTION(<< "Unknown gradient type");
    }

    const double speedValue = fixedValue - movingValue;
    double squared = 0.0;
    for (unsigned int d = 0; d < ImageDimension; ++d)
        squared += usedGradientTimes2[d] * usedGradientTimes2[d];
    // Differences under the threshold count as a match and give no motion. A NaN difference is not
    // below it, so it is not treated as a match.
    if (!(std::fabs(speedValue) < m_IntensityDifferenceThreshold)) {
        // The second term bounds the step. With a normalizer of 0.25, a difference of 10 and a
        // doubled gradient of (20, 0), the denominator is 400 + 400 = 800, the factor 20 / 800 =
        // 0.025 and the update 0.5, the longest possible. A doubled gradient of (4, 0) gives 16 +
        // 400 = 416 and an update of about 0.19.
        const double denominator = m_Normalizer > 0.0 ? squared + speedValue * speedValue / m_Normalizer : squared;
        // In flat areas without a step bound the denominator can be 0, and this test prevents the
        // division.
        if (!(denominator < m_DenominatorThreshold)) {
            const double factor = 2.0 * speedValue / denominator;
            for (unsigned int d = 0; d < ImageDimension; ++d)
                update[d] = static_cast<typename PixelType::ValueType>(factor * usedGradientTimes2[d]);
        }
    }

    // A null pointer just turns the statistics off. Pixels whose update stayed zero because of a
    // threshold are still counted, and their squared difference still enters the metric's sum.
    if (globalData) {
        GlobalDataStruct* g = static_cast<GlobalDataStruct*>(globalData);
        g->m_SumOfSquaredDifference += speedValue * speedValue;
        g->m_NumberOfPixelsProcessed += 1;
        for (unsigned int d = 0; d < ImageDimension; ++d)
            g->m_SumOfSquaredChange += double(update[d]) * double(update[d]);
    }
    return update;
}

// The struct has no constructor, so its fields have to be zeroed by hand before ComputeUpdate adds
// to them.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void* ESMDemonsRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::GetGlobalDataPointer() const
{
    GlobalDataStruct* global = new GlobalDataStruct;
    global->m_SumOfSquaredDifference = 0.0;
    global->m_NumberOfPixelsProcessed = 0;
    global->m_SumOfSquaredChange = 0.0;
    return global;
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void ESMDemonsRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::ReleaseGlobalDataPointer(
    void* globalData) const
{
    // The cast back is needed for the delete as well, since deleting through a void pointer is
    // undefined. The fold reads the block, so the delete comes after it.
    GlobalDataStruct* g = static_cast<GlobalDataStruct*>(globalData);
    qv::foldDemonsStatistics(*g, m_MetricCalculationLock, m_SumOfSquaredDifference, m_NumberOfPixelsProcessed,
                             m_SumOfSquaredChange, m_Metric, m_RMSChange);
    delete g;
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void ESMDemonsRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::PrintSelf(std::ostream& os,
                                                                                            itk::Indent indent) const
{
    // Names a class further up than the direct base, so anything the direct base would print is
    // left out; the two images are printed here instead.
    itk::FiniteDifferenceFunction<TDeformationField>::PrintSelf(os, indent);
    os << indent << "MovingImage: " << this->GetMovingImage() << std::endl;
    os << indent << "FixedImage: " << this->GetFixedImage() << std::endl;
    // The interpolator and the calculators are printed as addresses, not as their contents.
    os << indent << "MovingImageIterpolator: " << m_MovingImageInterpolator.GetPointer() << std::endl;
    os << indent << "FixedImageGradientCalculator: " << m_FixedImageGradientCalculator.GetPointer() << std::endl;
    os << indent << "MappedMovingImageGradientCalculator: " << m_MappedMovingImageGradientCalculator.GetPointer()
       << std::endl;
    os << indent << "DenominatorThreshold: " << m_DenominatorThreshold << std::endl;
    os << indent << "IntensityDifferenceThreshold: " << m_IntensityDifferenceThreshold << std::endl;
    os << indent << "Metric: " << m_Metric << std::endl;
    os << indent << "SumOfSquaredDifference: " << m_SumOfSquaredDifference << std::endl;
    os << indent << "NumberOfPixelsProcessed: " << m_NumberOfPixelsProcessed << std::endl;
    os << indent << "RMSChange: " << m_RMSChange << std::endl;
    os << indent << "SumOfSquaredChange: " << m_SumOfSquaredChange << std::endl;
}

} // namespace qvitk

#endif
