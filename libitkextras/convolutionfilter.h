#ifndef LIBITKEXTRAS_CONVOLUTIONFILTER_H
#define LIBITKEXTRAS_CONVOLUTIONFILTER_H

#include <libbasics/processingexception.h>

#include <itkImage.h>

namespace qv {

// Abstract base of the image-to-image smoothing filters. filter() checks that both images
// describe the same pixel grid, then hands them to the derived filter's dofilter().
// The caller creates and allocates the output with the input's grid; input and output may
// be the same image when the pixel types agree. One thread at a time per object.
template <class TIn, class TOut>
class ConvolutionFilter
{
public:
    typedef itk::Image<TIn, 2u> InputImageType;
    typedef itk::Image<TOut, 2u> OutputImageType;

    virtual ~ConvolutionFilter() {}

    // Throws ProcessingException "CONVDIFFCHAR" (not logged, no location) and leaves the
    // output untouched when the largest possible regions, buffered regions, spacing, origin
    // or direction differ (exact comparison; a NaN never compares equal). On success the
    // output's pixels are overwritten and the output is marked modified.
    void filter(const InputImageType* input, OutputImageType* output)
    {
        const bool same = input->GetLargestPossibleRegion() == output->GetLargestPossibleRegion() &&
                          input->GetBufferedRegion() == output->GetBufferedRegion() &&
                          _equal(input->GetSpacing(), output->GetSpacing()) &&
                          _equal(input->GetOrigin(), output->GetOrigin()) &&
                          input->GetDirection() == output->GetDirection();
        if (!same)
            throw ProcessingException(
                QStringLiteral("The input and output images do not have the same characteristics"), SOFTWARE,
                QStringLiteral("CONVDIFFCHAR"), QString(), LocationInfo::locationUnavailable);
        dofilter(input, output);
        output->Modified();
    }

protected:
    // Reads the input's buffer and writes every pixel of the output's buffer.
    virtual void dofilter(const InputImageType* input, OutputImageType* output) = 0;

private:
    template <class TVector>
    static bool _equal(const TVector& a, const TVector& b)
    {
        return a[0] == b[0] && a[1] == b[1];
    }
};

} // namespace qv

#endif
