/*
 * Implements FFTPlan on the DFTI interface of Intel MKL. The constructors all end in _build, which
 * reverses the x-first sizes and passes them to Imp::init. There the buffers are described or
 * allocated and checked, and then one DFTI descriptor is created, configured and committed. After
 * that, execute just runs the committed descriptor on the two stored pointers. Imp owns the
 * descriptor and any buffers allocated here, so a failure halfway through construction releases
 * them too.
 */
#include <libimagecore/fftplan.h>
#include <libimagecore/processingexception.h>

#include <libjournal/logthrow.h>
#include <libmklshim/mkl_dfti.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace qv {

namespace {

Logger* const fftLogger = Logger::logger("processing.fftwproxy");

// 64 bytes is a cache line on x86 and the width of an AVX-512 register.
constexpr std::size_t kBufferAlign = 64;

// Derives direction and precision from the two element types. For FFTPlan<std::complex<float>,
// float>, In is not a floating-point type, so forward is false, Real is Out, that is float, and
// precision is DFTI_SINGLE.
template <class In, class Out>
struct PlanKind
{
    static constexpr bool forward = std::is_floating_point<In>::value;
    typedef typename std::conditional<forward, In, Out>::type Real;
    static constexpr DFTI_CONFIG_VALUE precision = std::is_same<Real, float>::value ? DFTI_SINGLE : DFTI_DOUBLE;
    // The same failure carries a different code in each direction, so anything that matches on
    // codes has to know both.
    static const char* conflictCode() { return forward ? "FFTCONFLICT" : "FFTWCONFLICT"; }
    static const char* sizeCode() { return forward ? "FFTBADBUFSIZE" : "FFTWBADBUFSIZE"; }
};

[[noreturn]] void fail(const char* code, const QString& message, const LocationInfo& location)
{
    logAndThrow<ProcessingException>(fftLogger, SOFTWARE, QString::fromLatin1(code), message, QString(), location);
}

[[noreturn]] void failDfti(MKL_LONG status, const LocationInfo& location)
{
    fail("FFT_MKLERROR",
         QString::fromLatin1("MKL dfti error (%1): %2").arg(status).arg(QString::fromLatin1(DftiErrorMessage(status))),
         location);
}

} // namespace

// Buffer description that may own its memory (64-byte aligned). Releasing an owned buffer
// frees it and clears the description; a caller's buffer is never freed.
template <class T>
struct FFTWBufferInfo : public FFTBufferInfo<T>
{
    // True only between allocate and the next release. While it is set, _ptr must not be
    // reassigned directly, because release frees whatever _ptr holds.
    bool _ownMemory;

    FFTWBufferInfo() : FFTBufferInfo<T> {nullptr, 0, 0}, _ownMemory(false) {}
    ~FFTWBufferInfo() { release(); }
    // A copy would share _ptr and the ownership flag, and the block would be freed twice.
    FFTWBufferInfo(const FFTWBufferInfo&) = delete;
    FFTWBufferInfo& operator=(const FFTWBufferInfo&) = delete;

    void release()
    {
        if (!_ownMemory)
            return;
        std::free(this->_ptr);
        this->_ptr = nullptr;
        this->_size = 0;
        this->_firstDimSize = 0;
        _ownMemory = false;
    }

    void describe(const FFTBufferInfo<T>& other)
    {
        // Drops an owned block first; overwriting _ptr would otherwise leak it.
        release();
        this->_ptr = other._ptr;
        this->_size = other._size;
        this->_firstDimSize = other._firstDimSize;
    }

    void allocate(std::uint32_t size, std::uint32_t firstDimSize, bool zero)
    {
        release();
        // aligned_alloc wants a size that is a multiple of the alignment. Ten complex<float>
        // values need 80 bytes, rounded up to (80 + 63) / 64 * 64 = 128. The lower bound of 1
        // turns an empty request into 64 bytes instead of 0.
        std::size_t bytes = std::max<std::size_t>(std::size_t(size) * sizeof(T), 1);
        bytes = (bytes + kBufferAlign - 1) / kBufferAlign * kBufferAlign;
        T* p = static_cast<T*>(std::aligned_alloc(kBufferAlign, bytes));
        if (!p)
            throw std::bad_alloc();
        // With zero unset, float and double elements stay indeterminate, so they must be written
        // before they are read.
        if (zero)
            std::uninitialized_value_construct_n(p, size);
        else
            std::uninitialized_default_construct_n(p, size);
        this->_ptr = p;
        this->_size = size;
        this->_firstDimSize = firstDimSize;
        _ownMemory = true;
    }
};

template <class In, class Out>
class FFTPlan<In, Out>::Imp
{
public:
    DFTI_DESCRIPTOR_HANDLE _plan = nullptr;
    FFTWBufferInfo<In> _src;
    FFTWBufferInfo<Out> _dest;

    // The descriptor goes first, then the output and the input buffers (members in reverse order).
    ~Imp()
    {
        if (_plan)
            DftiFreeDescriptor(&_plan);
    }

    void init(long ndim, const long* dim, const FFTBufferInfo<In>* src, const FFTBufferInfo<Out>* dest,
              unsigned int flags);
    void execute();
};

// dim runs from the slowest axis to the fastest, so its last entry is the x length. The input has
// to be settled before the output, because an in-place output borrows the input's pointer, and
// both must be known before the descriptor is configured.
template <class In, class Out>
void FFTPlan<In, Out>::Imp::init(long ndim, const long* dim, const FFTBufferInfo<In>* src,
                                 const FFTBufferInfo<Out>* dest, unsigned int flags)
{
    typedef PlanKind<In, Out> Kind;
    _plan = nullptr;
    if (ndim < 1 || ndim > 3)
        fail("FFTINVALIDDIM", QString::fromLatin1("Unsupported number of dimensions (%1).").arg(ndim), QV_LOCATION);

    // For nx = 8 and ny = 4, dim is {4, 8}: n0real = 8, n0cmpl = 5, h = 4, nreal = 32 and ncmpl =
    // 20. In place the shared buffer then holds 40 reals in rows of 10. In one dimension the loop
    // does not run and h stays 1.
    const std::uint64_t n0real = static_cast<std::uint64_t>(dim[ndim - 1]);
    const std::uint64_t n0cmpl = n0real / 2 + 1;
    std::uint64_t h = 1;
    for (long k = 0; k < ndim - 1; ++k)
        h *= static_cast<std::uint64_t>(dim[k]);
    const std::uint64_t nreal = h * n0real;
    const std::uint64_t ncmpl = h * n0cmpl;
    // Every count of a description must fit its 32-bit field.
    if (2 * ncmpl > std::numeric_limits<std::uint32_t>::max() || nreal > std::numeric_limits<std::uint32_t>::max())
        fail(Kind::sizeCode(), QString::fromLatin1("Bad buffer size"), QV_LOCATION);
    const bool outOfPlace = (flags & FFTPlanBase::OutOfPlace) != 0;
    const auto u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };

    // An allocated forward input gets padded rows when the transform is in place, since the
    // complex result will overwrite the same memory and needs 2 * n0cmpl reals per row. A complex
    // input has the same shape in both modes.
    if (src)
        _src.describe(*src);
    else if (Kind::forward && outOfPlace)
        _src.allocate(u32(nreal), u32(n0real), false);
    else if (Kind::forward)
        _src.allocate(u32(2 * ncmpl), u32(2 * n0cmpl), false);
    else
        _src.allocate(u32(ncmpl), u32(n0cmpl), true);

    if (dest) {
        _dest.describe(*dest);
    } else if (outOfPlace) {
        if (Kind::forward)
            _dest.allocate(u32(ncmpl), u32(n0cmpl), true);
        else
            _dest.allocate(u32(nreal), u32(n0real), false);
    } else {
        // The output is the input's memory seen as the other element type. _ownMemory stays false
        // here, so the block is freed once, through _src. The counts are restated in elements of
        // Out: for 8 x 4 forward, 40 reals become 20 complex values.
        _dest._ptr = reinterpret_cast<Out*>(_src._ptr);
        _dest._size = Kind::forward ? u32(ncmpl) : u32(2 * ncmpl);
        _dest._firstDimSize = Kind::forward ? u32(n0cmpl) : u32(2 * n0cmpl);
    }

    // The addresses decide the mode, not the flag. Two different caller buffers give an
    // out-of-place transform even without OutOfPlace; the flag adds the demand that they differ.
    const bool inPlace = static_cast<const void*>(_dest._ptr) == static_cast<const void*>(_src._ptr);
    if (outOfPlace && inPlace)
        fail(Kind::conflictCode(),
             QString::fromLatin1("Out-of-place transform requested with same input and output buffer."), QV_LOCATION);

    // Input and output are renamed to real and complex side here, so that one check serves both
    // directions.
    const FFTBufferInfo<In>& in = _src;
    const FFTBufferInfo<Out>& out = _dest;
    const std::uint64_t realSize = Kind::forward ? in._size : out._size;
    const std::uint64_t realFirst = Kind::forward ? in._firstDimSize : out._firstDimSize;
    const std::uint64_t cmplSize = Kind::forward ? out._size : in._size;
    const std::uint64_t cmplFirst = Kind::forward ? out._firstDimSize : in._firstDimSize;
    // Sizes must match exactly, and larger buffers are refused. For 8 x 4 the real side needs 32
    // elements in rows of 8 when separate, or 40 in rows of 10 in place.
    const bool realOk =
        inPlace ? (realSize == 2 * ncmpl && realFirst == 2 * n0cmpl) : (realSize == nreal && realFirst == n0real);
    if (!realOk || cmplSize != ncmpl || cmplFirst != n0cmpl)
        fail(Kind::sizeCode(), QString::fromLatin1("Bad buffer size"), QV_LOCATION);

    MKL_LONG status;
    // In one dimension DFTI takes the length itself as a variadic argument, where no conversion to
    // a parameter type happens; the cast gives it the expected width. For higher ranks it takes an
    // array.
    if (ndim == 1)
        status = DftiCreateDescriptor(&_plan, Kind::precision, DFTI_REAL, 1, static_cast<MKL_LONG>(dim[0]));
    else
        status = DftiCreateDescriptor(&_plan, Kind::precision, DFTI_REAL, static_cast<MKL_LONG>(ndim), dim);
    if (status != DFTI_NO_ERROR)
        failDfti(status, QV_LOCATION);
    // Stores the half spectrum as ordinary complex values, n0cmpl per row, which is the layout
    // checked above and the one std::complex buffers need.
    status = DftiSetValue(_plan, DFTI_CONJUGATE_EVEN_STORAGE, DFTI_COMPLEX_COMPLEX);
    if (status != DFTI_NO_ERROR)
        failDfti(status, QV_LOCATION);

    // Entry 0 is the offset of the first element and entry k the distance between neighbours along
    // dimension k, counted in complex elements. For nx = 8, ny = 4, nz = 3, dim is {3, 4, 8} and
    // the strides become {0, 20, 5, 1}. The loop has work only in three dimensions.
    MKL_LONG strides[4] = {0, 0, 0, 0};
    strides[ndim] = 1;
    if (ndim >= 2)
        strides[ndim - 1] = static_cast<MKL_LONG>(n0cmpl);
    for (long k = ndim - 2; k >= 1; --k)
        strides[k] = dim[k] * strides[k + 1];
    status = DftiSetValue(_plan, Kind::forward ? DFTI_OUTPUT_STRIDES : DFTI_INPUT_STRIDES, strides);
    if (status != DFTI_NO_ERROR)
        failDfti(status, QV_LOCATION);

    // In place, each complex value covers two reals, so all real strides except the one along x
    // are doubled: {0, 20, 5, 1} gives {0, 40, 10, 1}. DFTI works in place by default, so the
    // placement is set only in the other branch, where real rows carry no padding.
    if (inPlace) {
        MKL_LONG realStrides[4] = {0, 0, 0, 0};
        for (long k = 1; k <= ndim; ++k)
            realStrides[k] = k == ndim ? 1 : 2 * strides[k];
        status = DftiSetValue(_plan, Kind::forward ? DFTI_INPUT_STRIDES : DFTI_OUTPUT_STRIDES, realStrides);
    } else {
        status = DftiSetValue(_plan, DFTI_PLACEMENT, DFTI_NOT_INPLACE);
    }
    if (status != DFTI_NO_ERROR)
        failDfti(status, QV_LOCATION);

    // Commit freezes the settings above. A value set later would need another commit before the
    // next transform.
    status = DftiCommitDescriptor(_plan);
    if (status != DFTI_NO_ERROR)
        failDfti(status, QV_LOCATION);
}

// Placement was fixed in init, so the two pointers must remain equal, or remain different, as they
// were then. The one-pointer call belongs to the in-place descriptor, the two-pointer call to the
// other.
template <class In, class Out>
void FFTPlan<In, Out>::Imp::execute()
{
    void* in = _src._ptr;
    void* out = _dest._ptr;
    MKL_LONG status;
    if (PlanKind<In, Out>::forward)
        status = in == out ? DftiComputeForward(_plan, in) : DftiComputeForward(_plan, in, out);
    else
        status = in == out ? DftiComputeBackward(_plan, in) : DftiComputeBackward(_plan, in, out);
    if (status != DFTI_NO_ERROR)
        failDfti(status, QV_LOCATION);
}

FFTPlanBase::~FFTPlanBase() = default;

// Starts from 2n, since a power of two lies between n and 2n, then multiplies each 2^a 3^b by 5
// until it reaches n and keeps the smallest result. The loops are bounded by m, so they shorten as
// it falls: for n = 7, m goes from 14 to 9 and then to 8.
unsigned int FFTPlanBase::computeOptimalFFTSize(unsigned int n)
{
    if (n <= 5)
        return n;
    // 64-bit arithmetic: no overflow for any 32-bit n.
    std::uint64_t m = 2 * std::uint64_t(n);
    for (std::uint64_t p2 = 1; p2 <= m; p2 *= 2) {
        for (std::uint64_t p3 = p2; p3 <= m; p3 *= 3) {
            std::uint64_t c = p3;
            while (c < n)
                c *= 5;
            if (c < m)
                m = c;
        }
    }
    return m > std::numeric_limits<unsigned int>::max() ? n : static_cast<unsigned int>(m);
}

// DFTI expects the slowest axis first, so {nx, ny, nz} becomes {nz, ny, nx}. _pimp takes ownership
// before init runs; if init throws, unwinding the constructor destroys the Imp. A null src or dest
// means that the caller supplied no such buffer.
template <class In, class Out>
void FFTPlan<In, Out>::_build(const std::vector<unsigned int>& xFirst, const FFTBufferInfo<In>* src,
                              const FFTBufferInfo<Out>* dest, unsigned int flags)
{
    _pimp.reset(new Imp);
    const std::vector<long> dim(xFirst.rbegin(), xFirst.rend());
    _pimp->init(static_cast<long>(dim.size()), dim.data(), src, dest, flags);
}

template <class In, class Out>
FFTPlan<In, Out>::FFTPlan(const std::vector<unsigned int>& size, const FFTBufferInfo<In>& src,
                          const FFTBufferInfo<Out>& dest, unsigned int flags)
{
    // init would also refuse an empty size, but as an unsupported dimension count; this test gives
    // the case its own code. Vectors of more than three entries are left to init.
    if (size.empty())
        fail("FFTWEMPTYSIZE", QString::fromLatin1("Empty size vector"), QV_LOCATION);
    _build(size, &src, &dest, flags);
}

template <class In, class Out>
FFTPlan<In, Out>::FFTPlan(const std::vector<unsigned int>& size, const FFTBufferInfo<In>& src, unsigned int flags)
{
    if (size.empty())
        fail("FFTWEMPTYSIZE", QString::fromLatin1("Empty size vector"), QV_LOCATION);
    _build(size, &src, nullptr, flags);
}

template <class In, class Out>
FFTPlan<In, Out>::FFTPlan(const std::vector<unsigned int>& size, unsigned int flags)
{
    if (size.empty())
        fail("FFTWEMPTYSIZE", QString::fromLatin1("Empty size vector"), QV_LOCATION);
    _build(size, nullptr, nullptr, flags);
}

template <class In, class Out>
FFTPlan<In, Out>::FFTPlan(unsigned int nx, unsigned int ny, unsigned int nz, const FFTBufferInfo<In>& src,
                          const FFTBufferInfo<Out>& dest, unsigned int flags)
{
    _build({nx, ny, nz}, &src, &dest, flags);
}

template <class In, class Out>
FFTPlan<In, Out>::FFTPlan(unsigned int nx, unsigned int ny, unsigned int nz, const FFTBufferInfo<In>& src,
                          unsigned int flags)
{
    _build({nx, ny, nz}, &src, nullptr, flags);
}

template <class In, class Out>
FFTPlan<In, Out>::FFTPlan(unsigned int nx, unsigned int ny, unsigned int nz, unsigned int flags)
{
    _build({nx, ny, nz}, nullptr, nullptr, flags);
}

template <class In, class Out>
FFTPlan<In, Out>::FFTPlan(unsigned int nx, unsigned int ny, const FFTBufferInfo<In>& src,
                          const FFTBufferInfo<Out>& dest, unsigned int flags)
{
    _build({nx, ny}, &src, &dest, flags);
}

template <class In, class Out>
FFTPlan<In, Out>::FFTPlan(unsigned int nx, unsigned int ny, const FFTBufferInfo<In>& src, unsigned int flags)
{
    _build({nx, ny}, &src, nullptr, flags);
}

template <class In, class Out>
FFTPlan<In, Out>::FFTPlan(unsigned int nx, unsigned int ny, unsigned int flags)
{
    _build({nx, ny}, nullptr, nullptr, flags);
}

template <class In, class Out>
FFTPlan<In, Out>::FFTPlan(unsigned int n, const FFTBufferInfo<In>& src, const FFTBufferInfo<Out>& dest,
                          unsigned int flags)
{
    // The braces build a vector with the single element n, not a vector of n elements.
    _build({n}, &src, &dest, flags);
}

template <class In, class Out>
FFTPlan<In, Out>::FFTPlan(unsigned int n, const FFTBufferInfo<In>& src, unsigned int flags)
{
    _build({n}, &src, nullptr, flags);
}

template <class In, class Out>
FFTPlan<In, Out>::FFTPlan(unsigned int n, unsigned int flags)
{
    _build({n}, nullptr, nullptr, flags);
}

// Defined here because unique_ptr needs the complete Imp to delete it.
template <class In, class Out>
FFTPlan<In, Out>::~FFTPlan() = default;

template <class In, class Out>
void FFTPlan<In, Out>::execute()
{
    _pimp->execute();
}

template <class In, class Out>
FFTBufferInfo<In>* FFTPlan<In, Out>::srcBuffer()
{
    return &_pimp->_src;
}

template <class In, class Out>
FFTBufferInfo<Out>* FFTPlan<In, Out>::destBuffer()
{
    return &_pimp->_dest;
}

// The member definitions are visible only in this source file, so just these four combinations
// link. Another element type needs its own line here and a fitting PlanKind.
template class FFTPlan<float, std::complex<float>>;
template class FFTPlan<double, std::complex<double>>;
template class FFTPlan<std::complex<float>, float>;
template class FFTPlan<std::complex<double>, double>;

} // namespace qv
