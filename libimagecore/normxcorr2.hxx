#ifndef QV_NORMXCORR2_HXX
#define QV_NORMXCORR2_HXX

#include <libimagecore/normxcorr2.h>
#include <libimagecore/processingexception.h>

#include <libjournal/logthrow.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace qv {

namespace normxcorr2_detail {

// Relative rounding error of a correlation through the transforms, in units of the work type's
// epsilon (about 2.5 measured on fibre frames, kept with a margin), and the largest error
// accepted in a coefficient.
constexpr double kRoundingErrorScale = 8.0;
constexpr double kCoefficientTolerance = 1e-2;

[[noreturn]] inline void fail(const char* code, const char* message, const LocationInfo& location)
{
    logAndThrow<ProcessingException>(Logger::logger("processing.normxcorr2"), IMPROCESS, QString::fromLatin1(code),
                                     QString::fromLatin1(message), QString(), location);
}

template <class In, class Work>
inline void convertRow(const In* src, Work* dst, std::size_t n)
{
    if (std::is_same<In, Work>::value) {
        std::memcpy(dst, src, n * sizeof(Work));
    } else {
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = static_cast<Work>(src[i]);
    }
}

// Summed-area table in place: rows first, then columns.
template <class T>
inline void summedAreaTable(T* buf, std::size_t w, std::size_t h, std::size_t stride)
{
    for (std::size_t y = 0; y < h; ++y) {
        T* row = buf + y * stride;
        T sum = T();
        for (std::size_t x = 0; x < w; ++x) {
            sum = sum + row[x];
            row[x] = sum;
        }
    }
    for (std::size_t y = 1; y < h; ++y) {
        T* row = buf + y * stride;
        const T* above = row - stride;
        for (std::size_t x = 0; x < w; ++x)
            row[x] = row[x] + above[x];
    }
}

// Sums of every tw x th window wholly inside the table's w x h input, from its summed-area
// table I (row step s): out[j * outStride + i] = store(sum over columns i .. i + tw - 1, rows
// j .. j + th - 1).
template <class T, class Out, class Store>
inline void validWindowSums(const T* I, std::size_t w, std::size_t h, std::size_t s, std::size_t tw, std::size_t th,
                            Out* output, std::size_t outStride, Store store)
{
    const std::size_t ow = w - tw + 1, oh = h - th + 1;
    const T* bottom = I + (th - 1) * s;
    output[0] = store(bottom[tw - 1]);
    for (std::size_t i = 1; i < ow; ++i)
        output[i] = store(bottom[i + tw - 1] - bottom[i - 1]);
    for (std::size_t j = 1; j < oh; ++j) {
        Out* out = output + j * outStride;
        bottom = I + (j + th - 1) * s;
        const T* above = I + (j - 1) * s;
        out[0] = store(bottom[tw - 1] - above[tw - 1]);
        for (std::size_t i = 1; i < ow; ++i)
            out[i] = store(bottom[i + tw - 1] - above[i + tw - 1] - bottom[i - 1] + above[i - 1]);
    }
}

// Sums of the part inside the input of every tw x th window that overlaps it, indexed by the
// window's bottom-right corner (x, y), x < w + tw - 1, y < h + th - 1. The table row and column
// that close a window are min(y, h - 1) and min(x, w - 1); rows above it and columns left of it
// are subtracted where they exist.
template <class T, class Out, class Store>
inline void fullWindowSums(const T* I, std::size_t w, std::size_t h, std::size_t s, std::size_t tw, std::size_t th,
                           Out* output, std::size_t outStride, Store store)
{
    const std::size_t ow = w + tw - 1, oh = h + th - 1;
    for (std::size_t y = 0; y < oh; ++y) {
        const T* R = I + std::min(y, h - 1) * s;
        const T* U = y >= th ? I + (y - th) * s : nullptr;
        Out* out = output + y * outStride;
        if (U) {
            for (std::size_t x = 0; x < tw; ++x)
                out[x] = store(R[x] - U[x]);
            for (std::size_t x = tw; x < w; ++x)
                out[x] = store(R[x] - U[x] - R[x - tw] + U[x - tw]);
            for (std::size_t x = w; x < ow; ++x)
                out[x] = store(R[w - 1] - U[w - 1] - R[x - tw] + U[x - tw]);
        } else {
            for (std::size_t x = 0; x < tw; ++x)
                out[x] = store(R[x]);
            for (std::size_t x = tw; x < w; ++x)
                out[x] = store(R[x] - R[x - tw]);
            for (std::size_t x = w; x < ow; ++x)
                out[x] = store(R[w - 1] - R[x - tw]);
        }
    }
}

inline double identity(double v) { return v; }

// A window whose n * S2 - S1^2 is below this ratio times n times the image's energy would carry
// a rounding error above the tolerance in its coefficient. Negligible in double work.
template <class W>
constexpr double roundingFloorRatio()
{
    return (kRoundingErrorScale * std::numeric_limits<W>::epsilon() / kCoefficientTolerance) *
           (kRoundingErrorScale * std::numeric_limits<W>::epsilon() / kCoefficientTolerance);
}

} // namespace normxcorr2_detail

template <class TInputPixel, class TWorkPixel>
NormXCorr2<TInputPixel, TWorkPixel>::NormXCorr2()
    : _denomThreshold(static_cast<TWorkPixel>(1e-10)), _fftwEstimation(0), _correlationSize(Full), _meanT(0), _stdT(0),
      _maxcorr(0), _mtime(0), _input(nullptr), _tmpl(nullptr), _outputValid(false)
{
    _lastOutSize.Fill(0);
    _lastFFTSize.Fill(0);
    _lastOptimalSize.Fill(0);
    _sizeOut.Fill(0);
    _imgSize.Fill(0);
    _tmplSize.Fill(0);
    _worldTranslation.Fill(0);
    _centerTranslation.Fill(0);
}

template <class TInputPixel, class TWorkPixel>
NormXCorr2<TInputPixel, TWorkPixel>::~NormXCorr2() = default;

template <class TInputPixel, class TWorkPixel>
void NormXCorr2<TInputPixel, TWorkPixel>::_checkRegion(const InputImageType* image, const RegionType& roi) const
{
    if (roi.GetSize()[0] == 0 || roi.GetSize()[1] == 0 || !image->GetBufferPointer() ||
        !image->GetBufferedRegion().IsInside(roi))
        normxcorr2_detail::fail("NXCORR2BADREGION", "Image or template region is empty or outside its image buffer",
                                QV_LOCATION);
}

template <class TInputPixel, class TWorkPixel>
const TInputPixel* NormXCorr2<TInputPixel, TWorkPixel>::_firstPixel(const InputImageType* image,
                                                                    const RegionType& roi) const
{
    const RegionType& buffered = image->GetBufferedRegion();
    const std::size_t x = static_cast<std::size_t>(roi.GetIndex()[0] - buffered.GetIndex()[0]);
    const std::size_t y = static_cast<std::size_t>(roi.GetIndex()[1] - buffered.GetIndex()[1]);
    return image->GetBufferPointer() + y * buffered.GetSize()[0] + x;
}

template <class TInputPixel, class TWorkPixel>
const TWorkPixel* NormXCorr2<TInputPixel, TWorkPixel>::_correlationMap() const
{
    const TWorkPixel* map = _invPlan->destBuffer()->_ptr;
    if (_correlationSize == Valid)
        map += (_tmplSize[1] - 1) * _invPlan->destBuffer()->_firstDimSize + (_tmplSize[0] - 1);
    return map;
}

template <class TInputPixel, class TWorkPixel>
double NormXCorr2<TInputPixel, TWorkPixel>::computeCorrelation(const InputImageType* inputImg,
                                                               const RegionType& inputRoi,
                                                               const InputImageType* tmplImg, const RegionType& tmplRoi)
{
    typedef TWorkPixel W;
    using normxcorr2_detail::fail;

    _outputValid = false;
    // Every size and region is checked before any pixel is read.
    if (!inputImg || !tmplImg)
        fail("NXCORR2BADREGION", "Image or template region is empty or outside its image buffer", QV_LOCATION);
    _tmplSize = tmplRoi.GetSize();
    _imgSize = inputRoi.GetSize();
    if (_tmplSize[0] > _imgSize[0] || _tmplSize[1] > _imgSize[1])
        fail("NXCORR2BADSIZE", "Template image must be smaller than input image", QV_LOCATION);
    _checkRegion(inputImg, inputRoi);
    _checkRegion(tmplImg, tmplRoi);

    const std::size_t nx1 = _tmplSize[0], ny1 = _tmplSize[1];
    const std::size_t nx2 = _imgSize[0], ny2 = _imgSize[1];
    const unsigned int tmplStride = static_cast<unsigned int>(tmplImg->GetBufferedRegion().GetSize()[0]);
    const unsigned int imgStride = static_cast<unsigned int>(inputImg->GetBufferedRegion().GetSize()[0]);
    const TInputPixel* tmpl = _firstPixel(tmplImg, tmplRoi);
    const TInputPixel* img = _firstPixel(inputImg, inputRoi);

    SizeType sizeFFT;
    if (_correlationSize == Valid) {
        sizeFFT = _imgSize;
        _sizeOut[0] = nx2 - nx1 + 1;
        _sizeOut[1] = ny2 - ny1 + 1;
    } else {
        sizeFFT[0] = nx1 + nx2 - 1;
        sizeFFT[1] = ny1 + ny2 - 1;
        _sizeOut = _correlationSize == Same ? _imgSize : sizeFFT;
    }

    bool computeImg = true;
    bool computeTmpl = true;
    if (_lastFFTSize == sizeFFT && _sizeOut == _lastOutSize) {
        if (inputImg == _input && inputImg->GetMTime() <= _mtime && inputRoi == _inputRoi)
            computeImg = false;
        if (tmplImg == _tmpl && tmplImg->GetMTime() <= _mtime && tmplRoi == _tmplRoi)
            computeTmpl = false;
    }
    // The cached spectra and sums are valid again only once this call has rebuilt them.
    _input = nullptr;
    _tmpl = nullptr;
    _inputRoi = inputRoi;
    _tmplRoi = tmplRoi;

    SizeType optimal;
    if (_lastFFTSize == sizeFFT) {
        optimal = _lastOptimalSize;
    } else {
        _lastFFTSize = sizeFFT;
        optimal[0] = FFTPlanBase::computeOptimalFFTSize(static_cast<unsigned int>(sizeFFT[0]));
        optimal[1] = FFTPlanBase::computeOptimalFFTSize(static_cast<unsigned int>(sizeFFT[1]));
    }
    try {
        InitBuffers(optimal, _sizeOut);
    } catch (...) {
        _lastFFTSize.Fill(0);
        throw;
    }

    // Template statistics in double, over the pixels as the work type holds them; two passes,
    // so that a large mean costs no precision.
    const std::size_t nelemT = nx1 * ny1;
    double sumT = 0;
    bool flat = true;
    const TInputPixel firstT = tmpl[0];
    for (std::size_t y = 0; y < ny1; ++y) {
        const TInputPixel* row = tmpl + y * tmplStride;
        for (std::size_t x = 0; x < nx1; ++x) {
            sumT += static_cast<double>(static_cast<W>(row[x]));
            flat = flat && row[x] == firstT;
        }
    }
    const double meanT = sumT / static_cast<double>(nelemT);
    double devT = 0;
    for (std::size_t y = 0; y < ny1; ++y) {
        const TInputPixel* row = tmpl + y * tmplStride;
        for (std::size_t x = 0; x < nx1; ++x) {
            const double d = static_cast<double>(static_cast<W>(row[x])) - meanT;
            devT += d * d;
        }
    }
    const double varT = devT / static_cast<double>(nelemT);

    if (computeImg)
        CopyPad(img, _imgSize, imgStride);
    if (computeTmpl)
        CopyFlipPad(tmpl, _tmplSize, tmplStride, meanT);
    if (computeImg)
        _inputPlan->execute();
    if (computeTmpl)
        _templPlan->execute();
    _tmpl = tmplImg;

    // Plain product: the turned template makes it a correlation. The template being centred, the
    // inverse transform gives N * sum (t - meanT) f directly, without a difference of two large
    // terms.
    {
        const std::complex<W>* a = _inputPlan->destBuffer()->_ptr;
        const std::complex<W>* b = _templPlan->destBuffer()->_ptr;
        std::complex<W>* c = _invPlan->srcBuffer()->_ptr;
        const std::size_t n = _inputPlan->destBuffer()->_size;
        for (std::size_t k = 0; k < n; ++k) {
            const W ar = a[k].real(), ai = a[k].imag(), br = b[k].real(), bi = b[k].imag();
            c[k] = std::complex<W>(ar * br - ai * bi, ar * bi + ai * br);
        }
    }
    _invPlan->execute();

    if (_correlationSize == Same)
        fail("NOTIMPLEMENTED", "Normxcorr2 with same output size not yet implemented !", QV_LOCATION);

    // A flat template correlates with nothing: its coefficient is undefined everywhere.
    if (flat || !(varT > 0))
        fail("NXCORR2NOPEAK", "No correlation peak: no position scores above zero", QV_LOCATION);
    const double stdT = std::sqrt(varT);

    if (computeImg)
        _localDenominators();
    _input = inputImg;

    const std::size_t outW = _sizeOut[0], outH = _sizeOut[1];
    const W* map = _correlationMap();
    const std::size_t r = _invPlan->destBuffer()->_firstDimSize;
    const double threshold = static_cast<double>(_denomThreshold);
    double maxval = static_cast<double>(std::numeric_limits<W>::min());
    std::size_t peakX = 0, peakY = 0;
    bool found = false;
    for (std::size_t y = 0; y < outH; ++y) {
        const W* c = map + y * r;
        const double* denoms = _denominators.data() + y * outW;
        for (std::size_t x = 0; x < outW; ++x) {
            const double denom = denoms[x];
            if (!(denom > threshold))
                continue;
            const double num = static_cast<double>(c[x]);
            double score = num * num / denom;
            if (num < 0)
                score = -score;
            if (score > maxval) {
                maxval = score;
                peakX = x;
                peakY = y;
                found = true;
            }
        }
    }
    if (!found)
        fail("NXCORR2NOPEAK", "No correlation peak: no position scores above zero", QV_LOCATION);

    const double nFFT = static_cast<double>(_lastOptimalSize[0]) * static_cast<double>(_lastOptimalSize[1]);
    _maxcorr = std::sqrt(maxval) / (nFFT * stdT);
    _meanT = meanT;
    _stdT = stdT;

    _centerTranslation[0] = static_cast<double>(peakX) - (static_cast<double>(outW) - 1.0) / 2.0;
    _centerTranslation[1] = static_cast<double>(peakY) - (static_cast<double>(outH) - 1.0) / 2.0;
    typename InputImageType::IndexType i1;
    for (unsigned int d = 0; d < 2; ++d) {
        const itk::IndexValueType peak = static_cast<itk::IndexValueType>(d == 0 ? peakX : peakY);
        const itk::IndexValueType tsize = static_cast<itk::IndexValueType>(_tmplSize[d]);
        i1[d] = (_correlationSize == Full ? peak - tsize + 1 : peak) + inputRoi.GetIndex()[d];
        const double p1 = i1[d] * inputImg->GetSpacing()[d] + inputImg->GetOrigin()[d];
        const double p2 = tmplRoi.GetIndex()[d] * tmplImg->GetSpacing()[d] + tmplImg->GetOrigin()[d];
        _worldTranslation[d] = p1 - p2;
    }

    _mtime = std::max(tmplImg->GetMTime(), inputImg->GetMTime());
    _outputValid = true;
    return _maxcorr;
}

template <class TInputPixel, class TWorkPixel>
typename NormXCorr2<TInputPixel, TWorkPixel>::OutputImageType::Pointer NormXCorr2<TInputPixel, TWorkPixel>::getOutput()
{
    typedef TWorkPixel W;
    if (!_outputValid)
        normxcorr2_detail::fail("NXCORR2NOOUTPUT", "No correlation map: the last correlation did not succeed",
                                QV_LOCATION);
    typename OutputImageType::Pointer out = OutputImageType::New();
    RegionType region;
    region.SetSize(_sizeOut);
    out->SetRegions(region);
    out->Allocate();

    const std::size_t outW = _sizeOut[0], outH = _sizeOut[1];
    const W* map = _correlationMap();
    const std::size_t r = _invPlan->destBuffer()->_firstDimSize;
    const double threshold = static_cast<double>(_denomThreshold);
    const double scale = static_cast<double>(_lastOptimalSize[0]) * static_cast<double>(_lastOptimalSize[1]) * _stdT;
    W* pixel = out->GetBufferPointer();
    for (std::size_t y = 0; y < outH; ++y) {
        const W* c = map + y * r;
        const double* denoms = _denominators.data() + y * outW;
        for (std::size_t x = 0; x < outW; ++x) {
            const double denom = denoms[x];
            *pixel++ = denom > threshold ? static_cast<W>(c[x] / (scale * std::sqrt(denom))) : W(0);
        }
    }
    return out;
}

template <class TInputPixel, class TWorkPixel>
void NormXCorr2<TInputPixel, TWorkPixel>::preparePlans(const SizeType& imageSize, const SizeType& templateSize) const
{
    SizeType sizeFFT = imageSize;
    if (_correlationSize != Valid)
        for (unsigned int d = 0; d < 2; ++d)
            sizeFFT[d] = imageSize[d] + templateSize[d] - 1;
    const unsigned int fx = FFTPlanBase::computeOptimalFFTSize(static_cast<unsigned int>(sizeFFT[0]));
    const unsigned int fy = FFTPlanBase::computeOptimalFFTSize(static_cast<unsigned int>(sizeFFT[1]));
    // The flags of InitBuffers, which makes the same plans; each plan is made when first run.
    ForwardPlan forward(fx, fy, _fftwEstimation | 6u);
    InversePlan inverse(fx, fy, _fftwEstimation);
    std::fill_n(forward.srcBuffer()->_ptr, forward.srcBuffer()->_size, TWorkPixel(0));
    std::fill_n(inverse.srcBuffer()->_ptr, inverse.srcBuffer()->_size, std::complex<TWorkPixel>(0));
    forward.execute();
    inverse.execute();
}

template <class TInputPixel, class TWorkPixel>
void NormXCorr2<TInputPixel, TWorkPixel>::InitBuffers(const SizeType& sizeFFT, const SizeType& sizeOut)
{
    if (sizeOut != _lastOutSize) {
        const std::size_t n = sizeOut[0] * sizeOut[1];
        _denominators.resize(n);
        _lastOutSize = sizeOut;
    }
    if (sizeFFT != _lastOptimalSize) {
        // The size is recorded only once all three plans exist: a failed build leaves none.
        _lastOptimalSize.Fill(0);
        _invPlan.reset();
        _templPlan.reset();
        _inputPlan.reset();
        const unsigned int fx = static_cast<unsigned int>(sizeFFT[0]);
        const unsigned int fy = static_cast<unsigned int>(sizeFFT[1]);
        try {
            _inputPlan.reset(new ForwardPlan(fx, fy, _fftwEstimation | 6u));
            _templPlan.reset(new ForwardPlan(fx, fy, _fftwEstimation | 6u));
            _invPlan.reset(new InversePlan(fx, fy, _fftwEstimation));
        } catch (...) {
            _invPlan.reset();
            _templPlan.reset();
            _inputPlan.reset();
            throw;
        }
        _lastOptimalSize = sizeFFT;
    }
}

template <class TInputPixel, class TWorkPixel>
void NormXCorr2<TInputPixel, TWorkPixel>::CopyPad(const TInputPixel* img, const SizeType& srcSize,
                                                  unsigned int srcStride)
{
    TWorkPixel* d = _inputPlan->srcBuffer()->_ptr;
    const std::size_t pitch = _inputPlan->srcBuffer()->_firstDimSize;
    const std::size_t rows = _lastOptimalSize[1];
    const std::size_t w = srcSize[0], h = srcSize[1];
    for (std::size_t y = 0; y < h; ++y) {
        TWorkPixel* row = d + y * pitch;
        normxcorr2_detail::convertRow(img + y * srcStride, row, w);
        std::fill(row + w, row + pitch, TWorkPixel(0));
    }
    std::fill(d + h * pitch, d + rows * pitch, TWorkPixel(0));
}

template <class TInputPixel, class TWorkPixel>
void NormXCorr2<TInputPixel, TWorkPixel>::CopyFlipPad(const TInputPixel* img, const SizeType& srcSize,
                                                      unsigned int srcStride, double mean)
{
    TWorkPixel* d = _templPlan->srcBuffer()->_ptr;
    const std::size_t pitch = _templPlan->srcBuffer()->_firstDimSize;
    const std::size_t rows = _lastOptimalSize[1];
    const std::size_t w = srcSize[0], h = srcSize[1];
    for (std::size_t y = 0; y < h; ++y) {
        const TInputPixel* src = img + (h - 1 - y) * srcStride + (w - 1);
        TWorkPixel* row = d + y * pitch;
        for (std::size_t x = 0; x < w; ++x)
            row[x] = static_cast<TWorkPixel>(static_cast<double>(static_cast<TWorkPixel>(*(src - x))) - mean);
        std::fill(row + w, row + pitch, TWorkPixel(0));
    }
    std::fill(d + h * pitch, d + rows * pitch, TWorkPixel(0));
}

template <class TInputPixel, class TWorkPixel>
void NormXCorr2<TInputPixel, TWorkPixel>::IntegralImage(const double* input, const SizeType& inputSize,
                                                        unsigned int inputStride, double* output,
                                                        unsigned int outputStride)
{
    const std::size_t w = inputSize[0], h = inputSize[1];
    for (std::size_t y = 0; y < h; ++y)
        std::copy(input + y * inputStride, input + y * inputStride + w, output + y * outputStride);
    normxcorr2_detail::summedAreaTable(output, w, h, outputStride);
}

template <class TInputPixel, class TWorkPixel>
void NormXCorr2<TInputPixel, TWorkPixel>::CumSum(double* input, const SizeType& inputSize, unsigned int inputStride,
                                                 double* output, unsigned int outputStride, const SizeType& sizeT)
{
    normxcorr2_detail::summedAreaTable(input, inputSize[0], inputSize[1], inputStride);
    normxcorr2_detail::validWindowSums(input, inputSize[0], inputSize[1], inputStride, sizeT[0], sizeT[1], output,
                                       outputStride, normxcorr2_detail::identity);
}

template <class TInputPixel, class TWorkPixel>
void NormXCorr2<TInputPixel, TWorkPixel>::FullCumSum(double* input, const SizeType& inputSize, unsigned int inputStride,
                                                     double* output, unsigned int outputStride, const SizeType& sizeT)
{
    normxcorr2_detail::summedAreaTable(input, inputSize[0], inputSize[1], inputStride);
    normxcorr2_detail::fullWindowSums(input, inputSize[0], inputSize[1], inputStride, sizeT[0], sizeT[1], output,
                                      outputStride, normxcorr2_detail::identity);
}

template <class TInputPixel, class TWorkPixel>
void NormXCorr2<TInputPixel, TWorkPixel>::_localDenominators()
{
    const std::size_t w = _imgSize[0], h = _imgSize[1], tw = _tmplSize[0], th = _tmplSize[1];
    const TWorkPixel* img = _inputPlan->srcBuffer()->_ptr;
    const std::size_t pitch = _inputPlan->srcBuffer()->_firstDimSize;
    _moments.resize(w * h);
    Moments* m = _moments.data();
    for (std::size_t y = 0; y < h; ++y) {
        const TWorkPixel* row = img + y * pitch;
        for (std::size_t x = 0; x < w; ++x) {
            const double v = static_cast<double>(row[x]);
            *m++ = Moments {v, v * v};
        }
    }
    normxcorr2_detail::summedAreaTable(_moments.data(), w, h, w);
    const double n = static_cast<double>(tw * th);
    // The transforms' rounding error in a coefficient grows as the window's share of the
    // image's energy shrinks: a window below the floor (a few faint pixels at a corner) could
    // score anything, far above 1. It gets a NaN denominator, which no threshold lets through.
    const double energy = _moments.back().s2;
    const double floor = normxcorr2_detail::roundingFloorRatio<TWorkPixel>() * n * energy;
    const auto denominator = [n, floor](const Moments& s) {
        const double d = n * s.s2 - s.s1 * s.s1;
        return d > floor ? d : std::numeric_limits<double>::quiet_NaN();
    };
    if (_correlationSize == Full)
        normxcorr2_detail::fullWindowSums(_moments.data(), w, h, w, tw, th, _denominators.data(), _sizeOut[0],
                                          denominator);
    else
        normxcorr2_detail::validWindowSums(_moments.data(), w, h, w, tw, th, _denominators.data(), _sizeOut[0],
                                           denominator);
}

} // namespace qv

#endif
