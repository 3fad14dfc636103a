/*
 * Joins overlapping frames into one strip. The SetInput overloads count the frames of the current
 * series, and that count, not the number of inputs ITK holds, sets how many GenerateData uses.
 * GenerateData first correlates each frame with the one before it and adds up the shifts, then
 * sizes the output from their extremes, and last sums the frames into it and divides by the
 * coverage. The output size therefore depends on the registration and is known only in the middle
 * of an update.
 */
#ifndef QV_IMAGESTRIPFILTER_HXX
#define QV_IMAGESTRIPFILTER_HXX

#include <libimagecore/imagestripfilter.h>
#include <libimagecore/normxcorr2.h>
#include <libimagecore/processingexception.h>
#include <libimagecore/threadingguards.h>

#include <libitkextras/itkerrormacro.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {

template <class TIn, class TOut>
ImageStripFilter<TIn, TOut>::ImageStripFilter()
{
    this->SetNumberOfRequiredInputs(1);
}

template <class TIn, class TOut>
void ImageStripFilter<TIn, TOut>::SetInput(const InputImageType* image)
{
    Superclass::SetInput(image);
    m_NumberOfInputs = 1;
}

template <class TIn, class TOut>
void ImageStripFilter<TIn, TOut>::SetInput(unsigned int index, const InputImageType* image)
{
    Superclass::SetInput(index, image);
    // Resetting before the test lets index 0 pass at any time and start a new series. After 0, 1,
    // 2 the count is 3, so index 3 is accepted next, while setting index 1 again throws.
    if (index == 0)
        m_NumberOfInputs = 0;
    if (index != m_NumberOfInputs)
        QV_ITK_EXCEPTION(<< "Inputs have to be set up in ascending order");
    m_NumberOfInputs = index + 1;
}

template <class TIn, class TOut>
void ImageStripFilter<TIn, TOut>::SetWinFixStrip(int side)
{
    m_WinFixStrip = side;
    m_WinFixStripSet = true;
}

template <class TIn, class TOut>
void ImageStripFilter<TIn, TOut>::SetWinMovStrip(int side)
{
    m_WinMovStrip = side;
    m_WinMovStripSet = true;
}

template <class TIn, class TOut>
void ImageStripFilter<TIn, TOut>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    // The requested region is pipeline state, yet GetInput returns a pointer to const, hence the
    // cast. Empty input slots are skipped.
    for (unsigned int i = 0; i < 2 && i < this->GetNumberOfIndexedInputs(); ++i)
        if (auto* input = const_cast<InputImageType*>(this->GetInput(i)))
            input->SetRequestedRegionToLargestPossibleRegion();
}

template <class TIn, class TOut>
void ImageStripFilter<TIn, TOut>::EnlargeOutputRequestedRegion(itk::DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    // Before registration nobody knows which frames cover a given part of the strip, so a request
    // for a part is widened to the whole.
    output->SetRequestedRegionToLargestPossibleRegion();
}

template <class TIn, class TOut>
void ImageStripFilter<TIn, TOut>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "NumberOfInputs " << m_NumberOfInputs << std::endl;
    os << indent << "WinFixStrip " << m_WinFixStrip << std::endl;
    os << indent << "WinMovStrip " << m_WinMovStrip << std::endl;
}

template <class TIn, class TOut>
void ImageStripFilter<TIn, TOut>::GenerateData()
{
    using InputPixel = typename InputImageType::PixelType;
    using OutputPixel = typename OutputImageType::PixelType;
    using Correlator = NormXCorr2<InputPixel, float>;

    if (this->GetNumberOfIndexedInputs() < 2)
        QV_ITK_EXCEPTION(<< "You need at least 2 images to compute this filter");
    // This is a warning only: the update goes on with the default sides for whichever setter was
    // not called.
    if ((!m_WinFixStripSet || !m_WinMovStripSet) && itk::Object::GetGlobalWarningDisplay())
        itkWarningMacro(<< "You have not set the regions of iterations. This might provide irrelevant results in "
                           "ImageStripFilter");

    const InputImageType* first = this->GetInput(0);
    const auto frameSize = first->GetLargestPossibleRegion().GetSize();
    const std::uint32_t s0 = static_cast<std::uint32_t>(frameSize[0]), s1 = static_cast<std::uint32_t>(frameSize[1]);
    // Centres a square in the frame. With a frame width of 1000 and a side of 640 the index is 360
    // / 2 = 180; with 1001 it is 180 as well, the odd pixel being left on the far side.
    const auto square = [s0, s1](int side) {
        itk::ImageRegion<2u> r;
        const std::uint32_t w = static_cast<std::uint32_t>(side);
        r.SetIndex({{static_cast<itk::IndexValueType>((s0 - w) / 2), static_cast<itk::IndexValueType>((s1 - w) / 2)}});
        r.SetSize({{w, w}});
        return r;
    };
    const itk::ImageRegion<2u> tmplRegion = square(m_WinFixStrip);
    const itk::ImageRegion<2u> searchRegion = square(m_WinMovStrip);

    // Declared before the correlator, so the guard is still in force when the correlator is
    // destroyed.
    FFTThreadingGuard fftGuard(std::min<unsigned int>(this->GetNumberOfWorkUnits(), 2u));
    Correlator correlator;
    correlator.setCorrelationSize(Correlator::Full);

    // A shorter second series can leave older inputs attached to the filter; the loops stop at n
    // and do not touch them.
    const std::uint32_t n = m_NumberOfInputs;
    std::vector<double> tx(n, 0.0), ty(n, 0.0);
    for (std::uint32_t k = 1; k < n; ++k) {
        const InputImageType* previous = this->GetInput(k - 1);
        const InputImageType* current = this->GetInput(k);
        const auto sp = previous->GetSpacing(), sc = current->GetSpacing();
        // The comparison is exact, and written as a negated equality so that a NaN spacing also
        // counts as different.
        if (!(sp[0] == sc[0]) || !(sp[1] == sc[1]))
            QV_ITK_EXCEPTION(<< "The spacing of the input images is different.");
        if (current->GetLargestPossibleRegion().GetSize() != previous->GetLargestPossibleRegion().GetSize())
            QV_ITK_EXCEPTION(<< "Input images should have the same size");
        try {
            correlator.computeCorrelation(previous, searchRegion, current, tmplRegion);
        } catch (const ProcessingException& e) {
            // Just the missing peak is turned into a message that names the pair; other processing
            // errors pass on unchanged.
            if (e.getCode() != QLatin1String("NXCORR2NOPEAK"))
                throw;
            QV_ITK_EXCEPTION(<< "No correlation peak between input " << (k - 1) << " and input " << k);
        }
        const auto ct = correlator.getCenterTranslation();
        // Turns pairwise shifts into positions relative to frame 0: shifts of 10.4 and 9.8 give 0,
        // 10.4 and 20.2. An error in one pair moves all later frames too.
        tx[k] = tx[k - 1] + ct[0];
        ty[k] = ty[k - 1] + ct[1];
    }

    const auto [mx, Mx] = std::minmax_element(tx.begin(), tx.end());
    const auto [my, My] = std::minmax_element(ty.begin(), ty.end());
    // Subtracting the smallest position makes the offsets zero or positive, as the casts to
    // unsigned below need. For positions 0 and −5.3, frame 0 goes to column 5 and frame 1 to
    // column 0.
    const double minX = *mx, minY = *my;
    itk::ImageRegion<2u> outRegion;
    // Size and paste offset round the same way, so the farthest frame ends on the border: width
    // 100 and a spread of 20.2 give 120 columns, and that frame starts at column 20. Changing one
    // rounding without the other could make the paste leave the buffer.
    outRegion.SetSize({{static_cast<itk::SizeValueType>(std::floor(s0 + (*Mx - minX) + 0.5)),
                        static_cast<itk::SizeValueType>(std::floor(s1 + (*My - minY) + 0.5))}});
    OutputImageType* output = this->GetOutput();
    output->SetRegions(outRegion);
    output->Allocate();
    output->FillBuffer(0);
    // Number of frames on each output pixel, laid out like the output.
    std::vector<float> count(outRegion.GetNumberOfPixels(), 0.0f);

    const std::size_t outW = outRegion.GetSize(0);
    OutputPixel* out = output->GetBufferPointer();
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t ox = static_cast<std::size_t>(std::floor(tx[i] - minX + 0.5));
        const std::size_t oy = static_cast<std::size_t>(std::floor(ty[i] - minY + 0.5));
        const InputPixel* frame = this->GetInput(i)->GetBufferPointer();
        for (std::uint32_t r = 0; r < s1; ++r) {
            OutputPixel* dst = out + (r + oy) * outW + ox;
            float* cnt = count.data() + (r + oy) * outW + ox;
            // Rows are s0 pixels apart, so each frame's buffer has to hold the whole frame, as the
            // equal-size check above assumes.
            const InputPixel* src = frame + static_cast<std::size_t>(r) * s0;
            for (std::uint32_t c = 0; c < s0; ++c) {
                dst[c] += static_cast<OutputPixel>(src[c]);
                cnt[c] += 1.0f;
            }
        }
    }
    // Turns sums into means. Frames shifted along both axes leave corners that none of them
    // covers; the test avoids 0 / 0 there and keeps the 0 from FillBuffer.
    for (std::size_t p = 0; p < count.size(); ++p)
        if (count[p] > 0)
            out[p] /= count[p];
}

} // namespace qv

#endif
