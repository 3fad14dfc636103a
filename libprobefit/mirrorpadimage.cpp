/*
 * Builds the padded copy in one pass over the output rows: mirror picks the source row, then the
 * left border, the core and the right border are filled from it. Sizes are checked before anything
 * is allocated, because mirror folds an index back a single time and so needs borders no longer
 * than the image.
 */
#include <libprobefit/mirrorpadimage.h>

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>

namespace qv {

namespace {

Logger* mirrorPadImageLogger()
{
    static Logger* const log = Logger::logger("processing.mirrorpadimage");
    return log;
}

// Mirror with the edge repeated: -1 -> 0, -2 -> 1, n -> n - 1, n + 1 -> n - 2.
inline long mirror(long i, long n)
{
    // Valid for -n <= i < 2n; with n = 4, i = -4 gives 3 and i = 7 gives 0.
    if (i < 0)
        return -1 - i;
    if (i >= n)
        return 2 * n - 1 - i;
    return i;
}

} // namespace

template <class TInputImage, class TOutputImage>
MirrorPadImage<TInputImage, TOutputImage>::MirrorPadImage(const TInputImage* input, const itk::Size<2>& lower,
                                                          const itk::Size<2>& upper)
{
    using OutPixel = typename TOutputImage::PixelType;
    const auto& buffered = input->GetBufferedRegion();
    const long w = static_cast<long>(buffered.GetSize(0));
    const long h = static_cast<long>(buffered.GetSize(1));
    if (lower[0] > buffered.GetSize(0) || upper[0] > buffered.GetSize(0) || lower[1] > buffered.GetSize(1) ||
        upper[1] > buffered.GetSize(1))
        QV_THROW(ProcessingException, mirrorPadImageLogger(), IMPROCESS, QStringLiteral("MIRRORPADBADSIZE"),
                 QStringLiteral("Padding must be smaller than image size"), QString());

    const long lx = static_cast<long>(lower[0]), ly = static_cast<long>(lower[1]);
    const long ew = lx + w + static_cast<long>(upper[0]);
    const long eh = ly + h + static_cast<long>(upper[1]);
    typename TOutputImage::RegionType region;
    region.SetSize(0, static_cast<itk::SizeValueType>(ew));
    region.SetSize(1, static_cast<itk::SizeValueType>(eh));
    _result = TOutputImage::New();
    _result->SetRegions(region);
    _result->SetSpacing(input->GetSpacing());
    // With a non-zero lower border, index (0, 0) holds a padding sample and the input's first
    // pixel moves to index lower, while the origin stays.
    _result->SetOrigin(input->GetOrigin());
    _result->Allocate();

    const auto* in = input->GetBufferPointer();
    OutPixel* out = _result->GetBufferPointer();
    for (long y = 0; y < eh; ++y) {
        // With ly = 2, output row 0 reads source row 1 and output row 2 reads source row 0.
        const auto* src = in + mirror(y - ly, h) * w;
        OutPixel* dst = out + y * ew;
        for (long x = 0; x < lx; ++x)
            dst[x] = static_cast<OutPixel>(src[mirror(x - lx, w)]);
        for (long x = 0; x < w; ++x)
            dst[lx + x] = static_cast<OutPixel>(src[x]);
        for (long x = lx + w; x < ew; ++x)
            dst[x] = static_cast<OutPixel>(src[mirror(x - lx, w)]);
    }
}

// The constructor is defined in this source file, so another pair of pixel types needs its own
// line here.
template class MirrorPadImage<itk::Image<unsigned short, 2>, itk::Image<float, 2>>;

} // namespace qv
