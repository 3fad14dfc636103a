#ifndef QV_NORMXCORR2_H
#define QV_NORMXCORR2_H

#include <libimagecore/fftplan.h>

#include <itkContinuousIndex.h>
#include <itkImage.h>
#include <itkImageRegion.h>
#include <itkSize.h>
#include <itkVector.h>

#include <complex>
#include <memory>
#include <vector>

namespace qv {

template <class TInputPixel, class TWorkPixel>
struct NormXCorr2TestAccess;

// Normalised cross-correlation of a template region against an image region by FFT: for every
// displacement, the Pearson coefficient between the template and the image under it (zero
// outside the image region in Full mode). Plans, buffers, the spectra of the last image and
// template and the image's local sums are kept, so repeated calls of the same sizes with an
// unchanged image or template (same object, not modified since, same region) skip that work.
//
// The FFTs and the map are in TWorkPixel (float or double); the template is centred on its mean
// before its transform, and the template statistics and the image's local sums are accumulated
// in double whatever the work type, so that an exact match scores 1 within 1e-6. Both images
// are only read; they must not change during a call. One instance serves one thread at a time.
// Failures are logged on "processing.normxcorr2" and thrown as qv::ProcessingException.
template <class TInputPixel, class TWorkPixel>
class NormXCorr2
{
public:
    typedef itk::Image<TInputPixel, 2u> InputImageType;
    typedef itk::Image<TWorkPixel, 2u> OutputImageType;
    typedef itk::Size<2u> SizeType;
    typedef itk::ImageRegion<2u> RegionType;

    enum CorrelationSizeType
    {
        Full = 0, // every overlap: (nx1 + nx2 - 1) x (ny1 + ny2 - 1)
        Same = 1, // refused with "NOTIMPLEMENTED"
        Valid = 2 // template wholly inside: (nx2 - nx1 + 1) x (ny2 - ny1 + 1)
    };

    NormXCorr2();
    ~NormXCorr2();
    NormXCorr2(const NormXCorr2&) = delete;
    NormXCorr2& operator=(const NormXCorr2&) = delete;

    // Positions whose denominator n * S2 - S1^2 is not above this take no part, nor do those
    // whose window holds too small a share of the image's energy for the work type's rounding
    // (in float work, below about 1e-8 of n times the image's sum of squares).
    void setDenominatorThreshold(TWorkPixel t) { _denomThreshold = t; }
    void setCorrelationSize(CorrelationSizeType s) { _correlationSize = s; }
    // Takes effect when the plans are next built.
    void setFFTWPlannerFlags(unsigned int flags) { _fftwEstimation = flags; }

    // Returns the coefficient at the peak, in (0, 1], and stores its translations. Each region
    // must be non-empty and lie inside its image's buffered region; the template region must
    // not be wider or taller than the image region; the template must not be flat; some
    // position must score above zero. Otherwise throws, keeping the last successful results.
    double computeCorrelation(const InputImageType* inputImg, const RegionType& inputRoi, const InputImageType* tmplImg,
                              const RegionType& tmplRoi);

    // Builds and drops the FFT plans a correlation of regions of these sizes builds, with this
    // correlator's settings: plans are kept and shared between correlators of one layout, so a
    // correlator that meets these sizes later (on any thread) finds its plans made.
    void preparePlans(const SizeType& imageSize, const SizeType& templateSize) const;

    // The next call transforms both regions again, even of the same unmodified images: for
    // callers whose images may have had their pixels changed in place.
    void forgetImages()
    {
        _input = nullptr;
        _tmpl = nullptr;
    }

    // Physical position of the template region's first pixel at the peak minus its own.
    itk::Vector<double, 2u> getWorldTranslation() const { return _worldTranslation; }
    // Offset in pixels of the template region's centre from the image region's centre at the peak.
    itk::ContinuousIndex<double, 2u> getCenterTranslation() const { return _centerTranslation; }

    // The signed coefficient map of the last call, which must have succeeded; 0 where the
    // denominator is not above the threshold.
    typename OutputImageType::Pointer getOutput();

private:
    friend struct NormXCorr2TestAccess<TInputPixel, TWorkPixel>;
    typedef FFTPlan<TWorkPixel, std::complex<TWorkPixel>> ForwardPlan;
    typedef FFTPlan<std::complex<TWorkPixel>, TWorkPixel> InversePlan;

    // Sum of pixels and sum of their squares, kept side by side in the summed-area table.
    struct Moments
    {
        double s1, s2;
        friend Moments operator+(const Moments& a, const Moments& b) { return {a.s1 + b.s1, a.s2 + b.s2}; }
        friend Moments operator-(const Moments& a, const Moments& b) { return {a.s1 - b.s1, a.s2 - b.s2}; }
    };

    void InitBuffers(const SizeType& sizeFFT, const SizeType& sizeOut);

    // Image region, zero-padded, into _inputPlan's source buffer.
    void CopyPad(const TInputPixel* img, const SizeType& srcSize, unsigned int srcStride);
    // Template region turned by 180 degrees, less `mean` (pixels taken in the work type, the
    // difference rounded to it), zero-padded, into _templPlan's source buffer.
    void CopyFlipPad(const TInputPixel* img, const SizeType& srcSize, unsigned int srcStride, double mean);
    // input becomes its summed-area table; output gets the sums of every template-sized window
    // wholly inside (CumSum, (w - tw + 1) x (h - th + 1)) or overlapping (FullCumSum,
    // (w + tw - 1) x (h + th - 1)). Strides in elements.
    void CumSum(double* input, const SizeType& inputSize, unsigned int inputStride, double* output,
                unsigned int outputStride, const SizeType& sizeT);
    void FullCumSum(double* input, const SizeType& inputSize, unsigned int inputStride, double* output,
                    unsigned int outputStride, const SizeType& sizeT);
    // Summed-area table of input into output; input unchanged.
    void IntegralImage(const double* input, const SizeType& inputSize, unsigned int inputStride, double* output,
                       unsigned int outputStride);
    // _denominators from the image region in _inputPlan's source buffer.
    void _localDenominators();

    void _checkRegion(const InputImageType* image, const RegionType& roi) const;
    const TInputPixel* _firstPixel(const InputImageType* image, const RegionType& roi) const;
    // Output position (0, 0) in the inverse transform's output; row step its _firstDimSize.
    const TWorkPixel* _correlationMap() const;

    TWorkPixel _denomThreshold;
    unsigned int _fftwEstimation;
    CorrelationSizeType _correlationSize;
    SizeType _lastOutSize;
    SizeType _lastFFTSize;
    SizeType _lastOptimalSize;
    SizeType _sizeOut;
    SizeType _imgSize;
    SizeType _tmplSize;
    double _meanT;
    double _stdT;
    double _maxcorr;
    itk::Vector<double, 2u> _worldTranslation;
    itk::ContinuousIndex<double, 2u> _centerTranslation;
    std::unique_ptr<ForwardPlan> _inputPlan;
    std::unique_ptr<ForwardPlan> _templPlan;
    std::unique_ptr<InversePlan> _invPlan;
    // Per output position, n * S2 - S1^2 of the image pixels (S1) and their squares (S2) under
    // the template window, n the template's pixel count.
    std::vector<double> _denominators;
    // Scratch, one per image pixel: the summed-area table of the pixels and their squares.
    std::vector<Moments> _moments;
    itk::ModifiedTimeType _mtime;
    const InputImageType* _input;
    const InputImageType* _tmpl;
    RegionType _inputRoi;
    RegionType _tmplRoi;
    bool _outputValid; // the map, sums and statistics belong to the last call, which succeeded
};

extern template class NormXCorr2<double, double>;
extern template class NormXCorr2<float, double>;
extern template class NormXCorr2<double, float>;
extern template class NormXCorr2<float, float>;
extern template class NormXCorr2<unsigned short, float>;
extern template class NormXCorr2<short, float>;

} // namespace qv

#endif
