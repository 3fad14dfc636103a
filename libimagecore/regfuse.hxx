/*
 * Turns three strips of equal size into one mean image within a single GenerateData call. Each
 * strip is thresholded into a bool image, closed, eroded and copied into its own float mask
 * member; the three masks are then added into a divisor per pixel, and a last loop forms the
 * masked sum and divides it. All loops walk flat buffers with one shared index, so they rely on
 * equal sizes and fully buffered inputs, which EnlargeOutputRequestedRegion asks for and
 * GenerateData checks. The input counter serves SetInput's checks and the printout, not the
 * fusion.
 */
#ifndef QV_REGFUSE_HXX
#define QV_REGFUSE_HXX

#include <libimagecore/regfuse.h>

#include <libitkextras/itkBinaryClosingImageFilter.h>
#include <libitkextras/itkBinaryLineStructuringElement.h>
#include <libitkextras/itkerrormacro.h>

#include <itkBinaryBallStructuringElement.h>
#include <itkBinaryErodeImageFilter.h>

#include <cmath>

namespace qv {

// The mask images exist from construction on, so a getter called before the first update returns
// an empty image rather than null.
template <class TInputImage, class TOutputImage>
Regfuse<TInputImage, TOutputImage>::Regfuse()
    : m_BinaryMask1(MaskImageType::New()), m_BinaryMask2(MaskImageType::New()), m_BinaryMask3(MaskImageType::New()),
      m_WeightedTotalMask(MaskImageType::New())
{
    // ITK refuses an update without input 0, which GenerateData dereferences before its own null
    // check. Inputs 1 and 2 are checked there instead.
    this->SetNumberOfRequiredInputs(1);
}

template <class TInputImage, class TOutputImage>
void Regfuse<TInputImage, TOutputImage>::SetInput(const InputImageType* image)
{
    Superclass::SetInput(image);
    // Resets the count whatever it was, so a filter that already has three inputs can take a new
    // series.
    m_NumberOfInputs = 1;
}

template <class TInputImage, class TOutputImage>
void Regfuse<TInputImage, TOutputImage>::SetInput(unsigned int index, const InputImageType* image)
{
    Superclass::SetInput(index, image);
    // The count doubles as the next index expected: after SetInput(image) it is 1, so only index 1
    // is accepted, then only 2.
    if (index != m_NumberOfInputs)
        QV_ITK_EXCEPTION(<< "Inputs have to be set up in ascending order");
    m_NumberOfInputs = index + 1;
    if (m_NumberOfInputs > 3)
        itkWarningMacro(<< "There should be only 3 images so only the first 3 inputs will be taken");
}

// Each getter hands out a raw pointer while the filter keeps its own reference, so a caller that
// outlives the filter must hold a smart pointer.
#define QV_REGFUSE_MASK_GETTER(name)                                                                                   \
    template <class TInputImage, class TOutputImage>                                                                   \
    typename Regfuse<TInputImage, TOutputImage>::MaskImageType* Regfuse<TInputImage, TOutputImage>::Get##name()        \
    {                                                                                                                  \
        itkDebugMacro("returning " #name " address " << this->m_##name);                                               \
        return this->m_##name.GetPointer();                                                                            \
    }
QV_REGFUSE_MASK_GETTER(BinaryMask1)
QV_REGFUSE_MASK_GETTER(BinaryMask2)
QV_REGFUSE_MASK_GETTER(BinaryMask3)
QV_REGFUSE_MASK_GETTER(WeightedTotalMask)
#undef QV_REGFUSE_MASK_GETTER

template <class TInputImage, class TOutputImage>
void Regfuse<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(itk::DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    // GenerateData works on whole images. A smaller request could be passed upstream and leave the
    // strips partly buffered, which fails the size check there.
    output->SetRequestedRegionToLargestPossibleRegion();
}

template <class TInputImage, class TOutputImage>
void Regfuse<TInputImage, TOutputImage>::GenerateData()
{
    using BoolImage = itk::Image<bool, 2u>;
    using BallType = itk::BinaryBallStructuringElement<bool, 2u, itk::NeighborhoodAllocator<bool>>;
    using LineType = itk::BinaryLineStructuringElement<bool, 2u, itk::NeighborhoodAllocator<bool>>;
    using ClosingType = itk::BinaryClosingImageFilter<BoolImage, BoolImage, BallType>;
    using ErodeType = itk::BinaryErodeImageFilter<BoolImage, BoolImage, LineType>;
    using OutputPixelType = typename OutputImageType::PixelType;

    const InputImageType* strips[3] = {this->GetInput(0), this->GetInput(1), this->GetInput(2)};
    const auto largest = strips[0]->GetLargestPossibleRegion();
    // The strips are read as flat arrays laid out like input 0.
    for (const InputImageType* strip : strips)
        if (strip == nullptr || strip->GetBufferedRegion().GetSize() != largest.GetSize())
            QV_ITK_EXCEPTION(<< "Inputs 0, 1 and 2 must be set and have the size of input 0");
    const std::size_t N = largest.GetNumberOfPixels();

    typename BoolImage::RegionType maskRegion;
    // Only the size is taken over; the index stays at zero. That is enough because pixels are
    // matched by buffer offset, not by index.
    maskRegion.SetSize(largest.GetSize());

    BallType disc;
    disc.SetRadius(11);
    disc.CreateStructuringElement();

    typename ClosingType::Pointer closing = ClosingType::New();
    // The disc is the same for all strips, so it is set once; the erosion kernel depends on the
    // angle and is set inside the loop.
    closing->SetKernel(disc);
    typename ErodeType::Pointer erode = ErodeType::New();

    typename MaskImageType::Pointer floatMasks[3] = {m_BinaryMask1, m_BinaryMask2, m_BinaryMask3};
    for (int k = 0; k < 3; ++k) {
        typename BoolImage::Pointer signal = BoolImage::New();
        signal->SetRegions(maskRegion);
        signal->Allocate();
        const auto* in = strips[k]->GetBufferPointer();
        bool* s = signal->GetBufferPointer();
        for (std::size_t l = 0; l < N; ++l)
            s[l] = in[l] > 100.0f; // NaN is no signal

        const double theta = static_cast<double>(m_angles[k]) * M_PI / 180.0;
        LineType line;
        typename LineType::SizeType radius;
        // The box around a line of half length 4 at this angle, in whole pixels; fabs is needed
        // because the cosine or sine may be negative. At 0 degrees the radius is (4, 0). At -120
        // it is (2, 3), from -2 and -3.46, and +120 gives the same box, so the two differ only
        // through SetAngle.
        radius[0] = static_cast<itk::SizeValueType>(std::fabs(std::round(4 * std::cos(theta))));
        radius[1] = static_cast<itk::SizeValueType>(std::fabs(std::round(4 * std::sin(theta))));
        line.SetRadius(radius);
        line.SetAngle(m_angles[k]);
        line.CreateStructuringElement();

        closing->SetInput(signal);
        // Runs the closing over the whole strip before the erosion reads its output.
        closing->UpdateLargestPossibleRegion();
        erode->SetKernel(line);
        erode->SetInput(closing->GetOutput());
        erode->UpdateLargestPossibleRegion();
        typename BoolImage::Pointer eroded = erode->GetOutput();
        // Detaches the result, so the erosion makes a new output object for the next strip instead
        // of reusing this one.
        eroded->DisconnectPipeline();

        MaskImageType* mask = floatMasks[k];
        // The mask takes input 0's full region, index included, and this for all three strips, so
        // the masks line up with the output.
        mask->SetLargestPossibleRegion(largest);
        mask->SetBufferedRegion(largest);
        mask->SetRequestedRegion(largest);
        mask->Allocate();
        float* m = mask->GetBufferPointer();
        const bool* e = eroded->GetBufferPointer();
        for (std::size_t l = 0; l < N; ++l)
            m[l] = e[l] ? 1.0f : 0.0f;
    }

    m_WeightedTotalMask->SetLargestPossibleRegion(largest);
    m_WeightedTotalMask->SetBufferedRegion(largest);
    m_WeightedTotalMask->SetRequestedRegion(largest);
    m_WeightedTotalMask->Allocate();
    const float* m1 = m_BinaryMask1->GetBufferPointer();
    const float* m2 = m_BinaryMask2->GetBufferPointer();
    const float* m3 = m_BinaryMask3->GetBufferPointer();
    float* total = m_WeightedTotalMask->GetBufferPointer();
    for (std::size_t l = 0; l < N; ++l) {
        const float sum = m1[l] + m2[l] + m3[l];
        // A pixel without a set mask gets the divisor 1, which avoids dividing by zero below.
        total[l] = sum > 0 ? sum : 1.0f;
    }

    OutputImageType* output = this->GetOutput();
    output->SetLargestPossibleRegion(largest);
    output->SetBufferedRegion(largest);
    output->SetRequestedRegion(largest);
    output->Allocate();
    output->SetSpacing(strips[0]->GetSpacing());
    OutputPixelType* out = output->GetBufferPointer();
    const auto* J = strips[0]->GetBufferPointer();
    const auto* K = strips[1]->GetBufferPointer();
    const auto* L = strips[2]->GetBufferPointer();
    for (std::size_t l = 0; l < N; ++l) {
        const long double sum = static_cast<long double>(J[l]) * m1[l] + static_cast<long double>(K[l]) * m2[l] +
                                static_cast<long double>(L[l]) * m3[l];
        // For pixels 200, 300 and 50 with masks 1, 1 and 0 the sum is 500 and the divisor 2,
        // giving 250. The value is narrowed to the output type only after the division.
        out[l] = static_cast<OutputPixelType>(sum / total[l]);
    }
}

template <class TInputImage, class TOutputImage>
void Regfuse<TInputImage, TOutputImage>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "NumberOfInputs: " << m_NumberOfInputs << std::endl;
    os << indent << "Angles: " << m_angles[0] << " " << m_angles[1] << " " << m_angles[2] << std::endl;
}

} // namespace qv

#endif
