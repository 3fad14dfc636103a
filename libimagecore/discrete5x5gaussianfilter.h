#ifndef QV_DISCRETE5X5GAUSSIANFILTER_H
#define QV_DISCRETE5X5GAUSSIANFILTER_H

#include <libitkextras/convolutionfilter.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace qv {

// The high four bits select the x operator, the low four bits the y operator:
// 0 not filtered, 1 Gaussian, 2 first derivative, 3 second derivative. Combinations
// such as 0x21 are valid modes too.
enum Discrete5x5FilteringType
{
    Discrete5x5GaussianFiltering = 17,
    Discrete5x5GaussianXFiltering = 16,
    Discrete5x5GaussianYFiltering = 1,
    Discrete5x5GaussianX1stDerivative = 32,
    Discrete5x5GaussianY1stDerivative = 2,
    Discrete5x5GaussianX2ndDerivative = 48,
    Discrete5x5GaussianY2ndDerivative = 3
};

// Separable five-tap smoothing or differentiation with the discrete analogue of the
// Gaussian (modified Bessel functions I0, I1, I2 at t = sigma^2), sigma in pixels, at
// most 1.25. Lines are continued at both ends by their end sample. The first derivative
// is positive where the signal rises with the index. Input and output may be the same
// image when the pixel types agree. Sizes, taps and buffers are kept between calls of the
// same size; nothing is allocated per call once initialised. One thread at a time.
// Instances: unsigned 16-bit -> double (taps and sigmas in double), float -> float (in float).
// Failures: ProcessingException, origin IMPROCESS, empty code, not logged.
template <class TIn, class TOut>
class Discrete5x5GaussianFilter : public ConvolutionFilter<TIn, TOut>
{
    static_assert(std::is_floating_point<TOut>::value, "the output pixel type must be a real type");

public:
    typedef typename ConvolutionFilter<TIn, TOut>::InputImageType InputImageType;
    typedef typename ConvolutionFilter<TIn, TOut>::OutputImageType OutputImageType;
    typedef TOut RealType;

    Discrete5x5GaussianFilter();
    ~Discrete5x5GaussianFilter() override;

    // Refuses a sigma above 1.25 and keeps the previous ones; NaN is accepted.
    void setSigma(RealType sigma);
    void setSigma(RealType sx, RealType sy);
    RealType sigmaX() const { return _sx; }
    RealType sigmaY() const { return _sy; }

    // Takes effect at the next filter() call.
    void setMode(int mode);
    int mode() const { return _mode; }

protected:
    void dofilter(const InputImageType* input, OutputImageType* output) override;

private:
    // The three taps of one direction [centre, distance 1, distance 2]; type 0 Gaussian,
    // 1 first derivative, 2 second derivative, any other the identity.
    static void _filterCoef(RealType sigma, std::vector<RealType>& coef, int type);
    void _init();
    template <class TLineIn, class TLineOut, class Op>
    void _f_xline_filter(const TLineIn* in, TLineOut* out);
    template <class TLineIn, class TLineOut, class Op>
    void _f_yline_filter(const TLineIn* in, TLineOut* out);

    bool _initDone;
    RealType _sx;
    RealType _sy;
    std::uint32_t _sizeX;
    std::uint32_t _sizeY;
    const InputImageType* _inputIm;
    OutputImageType* _outputIm;
    std::vector<RealType> _filterx;
    std::vector<RealType> _filtery;
    std::unique_ptr<RealType[]> _buffer; // x pass result when both directions run
    std::vector<RealType> _bufa, _bufb, _bufc, _bufd, _bufe;
    int _mode;
};

extern template class Discrete5x5GaussianFilter<unsigned short, double>;
extern template class Discrete5x5GaussianFilter<float, float>;

} // namespace qv

#endif
