#ifndef LIBITKEXTRAS_YVVRECURSIVEFILTER_H
#define LIBITKEXTRAS_YVVRECURSIVEFILTER_H

#include <libitkextras/convolutionfilter.h>

#include <cstdint>
#include <vector>

namespace qv {

enum YvVFilteringType : int
{
    YvVGaussianFiltering = 0,
    YvVGaussianXDerivative = 1,
    YvVGaussianYDerivative = 2
};

// Recursive (Young-van Vliet, third order, Triggs-Sdika line ends) Gaussian smoothing of a
// 2-D image, or Gaussian-smoothed first derivative along x or y, at a cost independent of
// sigma. A rotated anisotropic Gaussian runs as an x pass and a pass along slanted lines.
//
// Sigmas are in pixels (the spacing is not used); derivatives are in intensity per pixel.
// Run it through ConvolutionFilter::filter(). Callers may write the parameter fields directly
// but must then clear _initDone; the setters do that. Coefficients and work rows are reused
// for every image of the same size. Failures throw ProcessingException, not logged, without
// a source location. Template bodies: yvvrecursivefilter_tmpl.h.
template <class TIn, class TOut>
class YvVRecursiveFilter : public ConvolutionFilter<TIn, TOut>
{
public:
    typedef ConvolutionFilter<TIn, TOut> Superclass;
    typedef typename Superclass::InputImageType InputImageType;
    typedef typename Superclass::OutputImageType OutputImageType;
    typedef YvVFilteringType FilteringType;

    YvVRecursiveFilter();
    ~YvVRecursiveFilter() override;

    void setSigmas(TOut su, TOut sv)
    {
        _su = su;
        _sv = sv;
        _initDone = false;
    }
    void setAngle(TOut theta)
    {
        _theta = theta;
        _initDone = false;
    }
    void setMode(YvVFilteringType mode)
    {
        _mode = mode;
        _initDone = false;
    }

    bool _initDone;
    TOut _su;    // sigma along x (along the rotated u axis when _theta is not 0)
    TOut _sv;    // sigma along y (along the rotated v axis)
    TOut _theta; // angle of the u axis, radians; 0 = axis-aligned
    TOut _tanp;  // x shift per row of the slanted lines, >= 0
    bool _q4;    // the computed slope was 0 or negative; _tanp holds its absolute value
    std::uint32_t _sizeX;
    std::uint32_t _sizeY;
    const InputImageType* _inputIm;
    OutputImageType* _outputIm;
    YvVFilteringType _mode;
    TOut _filterx[7];
    TOut _triggsMx[9];
    TOut _filtert[7];
    TOut _triggsMt[9];

protected:
    void dofilter(const InputImageType* inputIm, OutputImageType* outputIm) override;

    void _init();
    void _f_iir_xline_1st_deriv_filter();
    void _f_iir_yline_1st_deriv_filter();
    void _f_iir_tline_filter();
    void _columnPass();

    TOut* _bufferptr;
    std::vector<TOut> _buffer;  // row copies of the derivative passes
    std::vector<TOut> _tempbuf; // storage of the five work rows
    TOut* _uplusbuf;
    TOut* _buf0;
    TOut* _buf1;
    TOut* _buf2;
    TOut* _buf3;
    bool _useSSE;
};

extern template class YvVRecursiveFilter<float, double>;
extern template class YvVRecursiveFilter<short, double>;
extern template class YvVRecursiveFilter<unsigned short, double>;
extern template class YvVRecursiveFilter<double, double>;
extern template class YvVRecursiveFilter<float, float>;

} // namespace qv

#endif
