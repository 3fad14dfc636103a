#ifndef LIBITKEXTRAS_YVVRECURSIVEFILTER_H
#define LIBITKEXTRAS_YVVRECURSIVEFILTER_H

#include <libitkextras/convolutionfilter.h>

#include <itkVector.h>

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

// The 2-vector instance (a displacement field): plain Gaussian smoothing only, no angle and no
// derivative modes. Each component is smoothed as the scalar filter smooths an image: a row
// pass over the interleaved components, then a column pass that sees the buffer as a scalar
// image of 2 * width columns. The caller sets _su and _sv (pixels) and clears _initDone when it
// changes them on an image of unchanged size. Failures: ProcessingException, not logged, without
// a source location ("YVVTOOSMALL" below 2 pixels along either axis, "YVVBADSIGMA",
// "YVVBADBUFFER", and the base's "CONVDIFFCHAR"). Bodies: yvvrecursivefilter_vec2.cpp.
template <>
class YvVRecursiveFilter<itk::Vector<double, 2u>, itk::Vector<double, 2u>>
    : public ConvolutionFilter<itk::Vector<double, 2u>, itk::Vector<double, 2u>>
{
public:
    typedef ConvolutionFilter<itk::Vector<double, 2u>, itk::Vector<double, 2u>> Superclass;
    typedef Superclass::InputImageType InputImageType;
    typedef Superclass::OutputImageType OutputImageType;

    YvVRecursiveFilter();
    ~YvVRecursiveFilter() override;

    bool _initDone;
    double _su; // sigma along x, pixels
    double _sv; // sigma along y, pixels
    std::uint32_t _sizeX;
    std::uint32_t _sizeY;
    const InputImageType* _inputIm;
    OutputImageType* _outputIm;
    double _filterx[7];
    double _triggsMx[9];
    double _filtert[7];
    double _triggsMt[9];

protected:
    void dofilter(const InputImageType* inputIm, OutputImageType* outputIm) override;
    void _init();

    std::vector<double> _buffer; // unused here
    double* _bufferptr;
    std::vector<double> _tempbuf; // scratch of the column pass
    double* _uplusbuf;            // its first 16-byte boundary
    double* _buf0;                // unused here
    double* _buf1;
    double* _buf2;
    double* _buf3;
    bool _useSSE;
};

extern template class YvVRecursiveFilter<float, double>;
extern template class YvVRecursiveFilter<short, double>;
extern template class YvVRecursiveFilter<unsigned short, double>;
extern template class YvVRecursiveFilter<double, double>;
extern template class YvVRecursiveFilter<float, float>;

} // namespace qv

#endif
