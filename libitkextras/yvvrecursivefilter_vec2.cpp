// The recursive Gaussian on 2-vector images.

#include <libitkextras/yvvrecursivefilter_tmpl.h>

namespace qv {

// Smooths an image of two-component double vectors with a recursive Gaussian, along the rows and
// then along the columns, each component on its own. dofilter is the entry: it has _init prepare
// coefficients and work space when they are not ready for the image's size, runs the row pass from
// input to output, then the column pass in place on the output. Both passes have a plain and an
// SSE2 form, chosen at run time.
typedef YvVRecursiveFilter<itk::Vector<double, 2u>, itk::Vector<double, 2u>> YvVVec2Filter;
static_assert(sizeof(itk::Vector<double, 2u>) == 2 * sizeof(double), "pixels are two interleaved doubles");

YvVVec2Filter::YvVRecursiveFilter()
    : _initDone(false), _su(0), _sv(0), _sizeX(0), _sizeY(0), _inputIm(nullptr), _outputIm(nullptr),
      _bufferptr(nullptr), _uplusbuf(nullptr), _buf0(nullptr), _buf1(nullptr), _buf2(nullptr), _buf3(nullptr),
      _useSSE(CpuID::hasSSE2())
{
    for (int k = 0; k < 7; ++k)
        _filterx[k] = _filtert[k] = 0;
    for (int k = 0; k < 9; ++k)
        _triggsMx[k] = _triggsMt[k] = 0;
}

YvVVec2Filter::~YvVRecursiveFilter() {}

void YvVVec2Filter::_init()
{
    const InputImageType::SizeType size = _inputIm->GetLargestPossibleRegion().GetSize();
    _sizeX = static_cast<std::uint32_t>(size[0]);
    _sizeY = static_cast<std::uint32_t>(size[1]);
    if (_sizeX < 2 || _sizeY < 2)
        yvvdetail::refuse("The input image is too small", "YVVTOOSMALL");
    // Written as !(x > 0) so that NaN is refused along with zero and negative values; isfinite is
    // left to catch infinity.
    if (!(_su > 0) || !(_sv > 0) || !std::isfinite(_su) || !std::isfinite(_sv))
        yvvdetail::refuse("The Gaussian sigmas must be positive and finite", "YVVBADSIGMA");

    // Five work rows of 2 * w columns for the column pass, from a 16-byte boundary.
    const std::size_t w = _sizeX + (_sizeX & 1u);
    // The plain column pass needs five rows of 2 * _sizeX doubles, which 10 * w covers; the extra
    // double is room for the shift below. With _sizeX = 5, w is 6 and 61 doubles are taken.
    _tempbuf.assign(10 * w + 1, 0.0);
    double* start = _tempbuf.data();
    if (!yvvdetail::aligned(start, 16))
        ++start;
    _uplusbuf = start;
    _buf0 = _uplusbuf + w;
    _buf1 = _uplusbuf + 2 * w;
    _buf2 = _uplusbuf + 3 * w;
    _buf3 = _uplusbuf + 4 * w;

    YvVRecursiveFilterHelpers::YvVfilterCoef(_su, _filterx);
    YvVRecursiveFilterHelpers::TriggsM(_filterx, _triggsMx);
    YvVRecursiveFilterHelpers::YvVfilterCoef(_sv, _filtert);
    YvVRecursiveFilterHelpers::TriggsM(_filtert, _triggsMt);
    _initDone = true;
}

void YvVVec2Filter::dofilter(const InputImageType* inputIm, OutputImageType* outputIm)
{
    _inputIm = inputIm;
    _outputIm = outputIm;
    const InputImageType::SizeType size = inputIm->GetLargestPossibleRegion().GetSize();
    // Only the size is compared: new sigmas take effect only if _initDone has been cleared.
    if (!(_initDone && _sizeX == size[0] && _sizeY == size[1])) {
        _initDone = false;
        _init();
    }
    if (inputIm->GetBufferedRegion() != inputIm->GetLargestPossibleRegion() || !inputIm->GetBufferPointer() ||
        !outputIm->GetBufferPointer())
        yvvdetail::refuse("The image buffer does not cover the largest possible region", "YVVBADBUFFER");

    const double* in = reinterpret_cast<const double*>(inputIm->GetBufferPointer());
    _bufferptr = reinterpret_cast<double*>(outputIm->GetBufferPointer());
    if (_useSSE)
        YvVRecursiveFilterHelpers::yvv_iir_xline_filter_sse_vec2(in, _bufferptr, _sizeX, _sizeY, _filterx, _triggsMx);
    else
        YvVRecursiveFilterHelpers::yvv_iir_xline_filter_vec2_unrolled16(in, _bufferptr, _sizeX, _sizeY, _filterx,
                                                                        _triggsMx);

    // Each component counts as a column of its own: a width of 3 gives 6 columns, with component 0
    // in columns 0, 2 and 4.
    const unsigned long columns = 2ul * _sizeX;
    if (_useSSE && yvvdetail::aligned(_bufferptr, 16))
        YvVRecursiveFilterHelpers::yvv_iir_yline_filter_sse(_bufferptr, _bufferptr, columns, _sizeY, _filtert,
                                                            _triggsMt, _uplusbuf);
    else
        YvVRecursiveFilterHelpers::yvv_iir_yline_filter_unrolled16(_bufferptr, _bufferptr, columns, _sizeY, _filtert,
                                                                   _triggsMt, _uplusbuf);
}

} // namespace qv
