#ifndef QV_DISCRETE5X5GAUSSIANFILTER_HXX
#define QV_DISCRETE5X5GAUSSIANFILTER_HXX

#include <libimagecore/discrete5x5gaussianfilter.h>

#include <boost/math/special_functions/bessel.hpp>

#include <cmath>
#include <functional>

namespace qv {

namespace discrete5x5_detail {

[[noreturn]] inline void fail(const char* what)
{
    throw ProcessingException(
        QString::fromLatin1("Discrete5x5GaussianFilter Filtering Failed: %1").arg(QString::fromLatin1(what)), IMPROCESS,
        QString(), QString(), LocationInfo::locationUnavailable);
}

} // namespace discrete5x5_detail

template <class TIn, class TOut>
Discrete5x5GaussianFilter<TIn, TOut>::Discrete5x5GaussianFilter()
    : _initDone(false), _sx(0), _sy(0), _sizeX(0), _sizeY(0), _inputIm(nullptr), _outputIm(nullptr),
      _filterx(3, RealType(0)), _filtery(3, RealType(0)), _mode(Discrete5x5GaussianFiltering)
{}

template <class TIn, class TOut>
Discrete5x5GaussianFilter<TIn, TOut>::~Discrete5x5GaussianFilter() = default;

template <class TIn, class TOut>
void Discrete5x5GaussianFilter<TIn, TOut>::setSigma(RealType sigma)
{
    setSigma(sigma, sigma);
}

template <class TIn, class TOut>
void Discrete5x5GaussianFilter<TIn, TOut>::setSigma(RealType sx, RealType sy)
{
    if (sx > RealType(1.25) || sy > RealType(1.25))
        discrete5x5_detail::fail("a sigma larger than 1.25 will result in a non-gaussian smoothing");
    _sx = sx;
    _sy = sy;
    _initDone = false;
}

template <class TIn, class TOut>
void Discrete5x5GaussianFilter<TIn, TOut>::setMode(int mode)
{
    _mode = mode;
    _initDone = false;
}

template <class TIn, class TOut>
void Discrete5x5GaussianFilter<TIn, TOut>::_filterCoef(RealType sigma, std::vector<RealType>& coef, int type)
{
    coef.assign(3, RealType(0));
    const long double t = static_cast<long double>(sigma) * static_cast<long double>(sigma);
    if (type < 0 || type > 2) {
        coef[0] = 1;
        return;
    }
    // The common factor exp(-t) cancels in every normalisation.
    const long double i0 = boost::math::cyl_bessel_i(0, t);
    const long double i1 = boost::math::cyl_bessel_i(1, t);
    const long double i2 = boost::math::cyl_bessel_i(2, t);
    switch (type) {
    case 0: {
        const long double n = i0 + 2 * i1 + 2 * i2;
        coef[0] = static_cast<RealType>(i0 / n);
        coef[1] = static_cast<RealType>(i1 / n);
        coef[2] = static_cast<RealType>(i2 / n);
        break;
    }
    case 1: {
        if (t == 0) { // limit t -> 0: the central difference
            coef[1] = RealType(0.5);
            break;
        }
        const long double n = 2 * (i1 + 2 * i2);
        coef[1] = static_cast<RealType>(i1 / n);
        coef[2] = static_cast<RealType>(2 * i2 / n);
        break;
    }
    default: {
        coef[0] = -1;
        if (t == 0) { // limit t -> 0: [-1, 1/2, 0]
            coef[1] = RealType(0.5);
            break;
        }
        const long double k1 = i1 * (1 / t - 1);
        const long double k2 = i2 * (4 / t - 1);
        const long double s = 2 * (std::fabs(k1) + std::fabs(k2));
        coef[1] = static_cast<RealType>(k1 / s);
        coef[2] = static_cast<RealType>(k2 / s);
        break;
    }
    }
}

template <class TIn, class TOut>
void Discrete5x5GaussianFilter<TIn, TOut>::_init()
{
    // The passes walk the buffer, so its size is the one that counts.
    const auto size = _inputIm->GetBufferedRegion().GetSize();
    if (size[0] <= 2 || size[1] <= 2)
        discrete5x5_detail::fail("image dimensions must be greater than 3");
    _sizeX = static_cast<std::uint32_t>(size[0]);
    _sizeY = static_cast<std::uint32_t>(size[1]);
    for (std::vector<RealType>* b : {&_bufa, &_bufb, &_bufc, &_bufd, &_bufe})
        b->assign(_sizeX, RealType(0));
    const int hx = (_mode >> 4) & 0xF;
    const int hy = _mode & 0xF;
    _filterCoef(_sx, _filterx, hx - 1);
    _filterCoef(_sy, _filtery, hy - 1);
    if (hx != 0 && hy != 0)
        _buffer.reset(new RealType[static_cast<std::size_t>(_sizeX) * _sizeY]);
    else
        _buffer.reset();
    _initDone = true;
}

template <class TIn, class TOut>
void Discrete5x5GaussianFilter<TIn, TOut>::dofilter(const InputImageType* input, OutputImageType* output)
{
    _inputIm = input;
    _outputIm = output;
    const auto size = input->GetBufferedRegion().GetSize();
    if (!_initDone || size[0] != _sizeX || size[1] != _sizeY)
        _init();
    if ((_mode & 0xFF) == 0)
        discrete5x5_detail::fail("Filter is not operating in any directions");

    const int hx = (_mode >> 4) & 0xF;
    const int hy = _mode & 0xF;
    const TIn* in = input->GetBufferPointer();
    TOut* out = output->GetBufferPointer();
    typedef std::plus<double> Sym;
    typedef std::minus<double> Anti;
    if (hy == 0) {
        if (hx == 2)
            _f_xline_filter<TIn, TOut, Anti>(in, out);
        else
            _f_xline_filter<TIn, TOut, Sym>(in, out);
    } else if (hx == 0) {
        if (hy == 2)
            _f_yline_filter<TIn, TOut, Anti>(in, out);
        else
            _f_yline_filter<TIn, TOut, Sym>(in, out);
    } else {
        RealType* tmp = _buffer.get();
        if (hx == 2)
            _f_xline_filter<TIn, RealType, Anti>(in, tmp);
        else
            _f_xline_filter<TIn, RealType, Sym>(in, tmp);
        if (hy == 2)
            _f_yline_filter<RealType, TOut, Anti>(tmp, out);
        else
            _f_yline_filter<RealType, TOut, Sym>(tmp, out);
    }
}

// Each sample of a row is read before the output sample two places to its left is
// written, so in may equal out.
template <class TIn, class TOut>
template <class TLineIn, class TLineOut, class Op>
void Discrete5x5GaussianFilter<TIn, TOut>::_f_xline_filter(const TLineIn* in, TLineOut* out)
{
    const Op op;
    const double a = _filterx[0], b = _filterx[1], c = _filterx[2];
    const std::size_t n = _sizeX;
    for (std::uint32_t row = 0; row < _sizeY; ++row, in += n, out += n) {
        double m2 = in[0], m1 = in[0], c0 = in[0], p1 = in[1], p2 = in[2];
        std::size_t i = 0;
        for (; i + 3 < n; ++i) {
            out[i] = static_cast<TLineOut>(a * c0 + b * op(p1, m1) + c * op(p2, m2));
            m2 = m1;
            m1 = c0;
            c0 = p1;
            p1 = p2;
            p2 = in[i + 3];
        }
        for (; i < n; ++i) { // the last three samples: the line ends with its end sample
            out[i] = static_cast<TLineOut>(a * c0 + b * op(p1, m1) + c * op(p2, m2));
            m2 = m1;
            m1 = c0;
            c0 = p1;
            p1 = p2;
        }
    }
}

// Rows i - 2 .. i + 2 of the input sit in the five row buffers before output row i is
// written, so in may equal out.
template <class TIn, class TOut>
template <class TLineIn, class TLineOut, class Op>
void Discrete5x5GaussianFilter<TIn, TOut>::_f_yline_filter(const TLineIn* in, TLineOut* out)
{
    const Op op;
    const double a = _filtery[0], b = _filtery[1], c = _filtery[2];
    const std::size_t nx = _sizeX;
    const std::uint32_t ny = _sizeY;
    auto load = [&](RealType* dst, std::uint32_t row) {
        const TLineIn* src = in + static_cast<std::size_t>(row) * nx;
        for (std::size_t x = 0; x < nx; ++x)
            dst[x] = static_cast<RealType>(src[x]);
    };
    RealType* m2 = _bufa.data();
    RealType* m1 = _bufb.data();
    RealType* c0 = _bufc.data();
    RealType* p1 = _bufd.data();
    RealType* p2 = _bufe.data();
    load(m2, 0);
    load(m1, 0);
    load(c0, 0);
    load(p1, 1);
    load(p2, 2);
    for (std::uint32_t row = 0; row < ny; ++row) {
        TLineOut* o = out + static_cast<std::size_t>(row) * nx;
        for (std::size_t x = 0; x < nx; ++x)
            o[x] = static_cast<TLineOut>(a * double(c0[x]) + b * op(double(p1[x]), double(m1[x])) +
                                         c * op(double(p2[x]), double(m2[x])));
        RealType* freed = m2;
        m2 = m1;
        m1 = c0;
        c0 = p1;
        p1 = p2;
        p2 = freed;
        if (row + 1 < ny) // the free buffer takes row + 3, or the last row past the end
            load(p2, row + 3 < ny ? row + 3 : ny - 1);
    }
}

} // namespace qv

#endif
