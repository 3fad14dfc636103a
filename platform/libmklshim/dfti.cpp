/*
 * Carries out DFTI calls for real transforms of rank 1 to 3 with FFTW. Creating and setting only
 * record the configuration, commit turns it into one Geometry per direction, and compute calls
 * look up or make a plan through findPlan() and run it on the caller's buffers. Plans come from
 * the descriptor's own list, then, if single-threaded, from a process-wide store. One mutex guards
 * planning, plan destruction and the store; a descriptor's own list and copy buffer have no lock,
 * so a descriptor serves one thread at a time.
 */
#include <libmklshim/mkl_dfti.h>
#include <libmklshim/mkl_service.h>

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int kMaxRank = 3;
// Above every SIMD alignment FFTW is built for; planning buffers are placed at the same
// residue modulo this value as the caller's buffers, so FFTW's alignment test always matches.
constexpr std::size_t kPlanAlign = 128;

enum Direction
{
    Forward = 0,
    Backward = 1
};

// FFTW's planner and plan destruction are not thread-safe, and the planner thread count is
// a global of each FFTW library: both are only touched under this lock. Never destroyed, so
// descriptors freed during exit still find it.
std::mutex& plannerMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// The static initialiser runs FFTW's global set-up exactly once, even when several threads arrive
// together. If thread support fails for either precision, currentThreads() answers 1 and planFor()
// leaves the planner's thread count alone.
bool threadsAvailable()
{
    static const bool ok = [] {
        const bool threads = fftw_init_threads() != 0 && fftwf_init_threads() != 0;
        fftw_make_planner_thread_safe();
        fftwf_make_planner_thread_safe();
        return threads;
    }();
    return ok;
}

// Maps a precision to its own FFTW library, so planFor() can be written once. Plans travel as
// void* to let both kinds share one list type, which means the caller has to remember the
// precision and pick the matching specialisation.
template <class R>
struct Fftw;

template <>
struct Fftw<double>
{
    typedef fftw_plan Plan;
    typedef fftw_complex Complex;
    static Plan r2c(int rank, const fftw_iodim64* dims, double* in, void* out, unsigned flags)
    {
        return fftw_plan_guru64_dft_r2c(rank, dims, 0, nullptr, in, static_cast<Complex*>(out), flags);
    }
    static Plan c2r(int rank, const fftw_iodim64* dims, void* in, double* out, unsigned flags)
    {
        return fftw_plan_guru64_dft_c2r(rank, dims, 0, nullptr, static_cast<Complex*>(in), out, flags);
    }
    // The new-array call is valid only for buffers with the strides, placement and alignment the
    // plan was made for. The plan lookup has to ensure this, since nothing is checked here.
    static void execR2C(void* p, void* in, void* out)
    {
        fftw_execute_dft_r2c(static_cast<Plan>(p), static_cast<double*>(in), static_cast<Complex*>(out));
    }
    static void execC2R(void* p, void* in, void* out)
    {
        fftw_execute_dft_c2r(static_cast<Plan>(p), static_cast<Complex*>(in), static_cast<double*>(out));
    }
    static void destroy(void* p) { fftw_destroy_plan(static_cast<Plan>(p)); }
    static int alignmentOf(void* p) { return fftw_alignment_of(static_cast<double*>(p)); }
    static void planWithThreads(int n) { fftw_plan_with_nthreads(n); }
};

template <>
struct Fftw<float>
{
    typedef fftwf_plan Plan;
    typedef fftwf_complex Complex;
    static Plan r2c(int rank, const fftwf_iodim64* dims, float* in, void* out, unsigned flags)
    {
        return fftwf_plan_guru64_dft_r2c(rank, dims, 0, nullptr, in, static_cast<Complex*>(out), flags);
    }
    static Plan c2r(int rank, const fftwf_iodim64* dims, void* in, float* out, unsigned flags)
    {
        return fftwf_plan_guru64_dft_c2r(rank, dims, 0, nullptr, static_cast<Complex*>(in), out, flags);
    }
    static void execR2C(void* p, void* in, void* out)
    {
        fftwf_execute_dft_r2c(static_cast<Plan>(p), static_cast<float*>(in), static_cast<Complex*>(out));
    }
    static void execC2R(void* p, void* in, void* out)
    {
        fftwf_execute_dft_c2r(static_cast<Plan>(p), static_cast<Complex*>(in), static_cast<float*>(out));
    }
    static void destroy(void* p) { fftwf_destroy_plan(static_cast<Plan>(p)); }
    static int alignmentOf(void* p) { return fftwf_alignment_of(static_cast<float*>(p)); }
    static void planWithThreads(int n) { fftwf_plan_with_nthreads(n); }
};

// Slot 0 is the offset of the first element and slots 1 to rank are the strides, outermost
// dimension first, all counted in elements of their side. Unused slots stay 0.
typedef std::array<MKL_LONG, kMaxRank + 1> Strides;

// Layout of one compute call's input and output, fixed at commit.
struct Geometry
{
    bool valid = false;
    Strides inStrides {};
    Strides outStrides {};
    std::size_t inElem = 0; // bytes per element of the input side
    std::size_t outElem = 0;
    std::size_t inSpan = 0; // elements from the buffer start to one past the last one reached
    std::size_t outSpan = 0;
};

// One plan a descriptor can run. The layout is not recorded, so entries are valid only for the
// geometry of the current commit.
struct PlanEntry
{
    int direction;
    int threads;
    int inAlign;
    int outAlign;
    void* plan;
    bool shared; // held in the process-wide store, released there
};

struct AlignedBuffer
{
    void* ptr = nullptr;
    std::size_t bytes = 0;
    ~AlignedBuffer() { std::free(ptr); }
    // Grows but never shrinks. Growing frees the old block first, so the previous contents are
    // lost, and after a failure the buffer is empty.
    bool reserve(std::size_t n)
    {
        if (n <= bytes && ptr)
            return true;
        std::free(ptr);
        // std::aligned_alloc wants a size that is a multiple of the alignment: 130 bytes become
        // 256, and 0 becomes 128.
        bytes = (std::max<std::size_t>(n, 1) + kPlanAlign - 1) / kPlanAlign * kPlanAlign;
        ptr = std::aligned_alloc(kPlanAlign, bytes);
        if (!ptr)
            bytes = 0;
        return ptr != nullptr;
    }
};

} // namespace

// Configuration, derived layouts and plans of one transform. geometry is indexed by Direction and
// has meaning only after a commit; plans fills up as compute calls need them.
struct DFTI_DESCRIPTOR
{
    int precision = DFTI_DOUBLE;
    int rank = 1;
    std::array<MKL_LONG, kMaxRank> dim {};
    int placement = DFTI_INPLACE;
    bool inStridesSet = false;
    bool outStridesSet = false;
    Strides inStrides {};
    Strides outStrides {};
    bool committed = false;
    Geometry geometry[2];
    std::vector<PlanEntry> plans;
    AlignedBuffer backwardCopy; // input copy of out-of-place backward transforms

    std::size_t realElem() const { return precision == DFTI_SINGLE ? sizeof(float) : sizeof(double); }
    // The spectrum of real data is conjugate-symmetric, so the complex side keeps only n / 2 + 1
    // values in the last dimension: 5 for n = 8, 4 for n = 7.
    MKL_LONG length(int k, bool complexSide) const { return (complexSide && k == rank - 1) ? dim[k] / 2 + 1 : dim[k]; }
};

namespace {

// The precision must be the one the plan was made with, because each library can only destroy its
// own plans. Callers hold plannerMutex().
void destroyPlan(int precision, void* plan)
{
    if (precision == DFTI_SINGLE)
        Fftw<float>::destroy(plan);
    else
        Fftw<double>::destroy(plan);
}

// Single-threaded plans shared by every descriptor of the same transform: the new-array
// execute functions may run one plan on different buffers from several threads at once, and
// the planner picks the same algorithm for the same problem, so sharing changes no result.
// A plan no descriptor holds stays for the next one, up to kIdlePlans of them (oldest go
// first). Used under plannerMutex().
struct PlanKey
{
    int precision, rank, direction, placement, inAlign, outAlign;
    std::array<MKL_LONG, kMaxRank> dim;
    Strides inStrides, outStrides;
    // Whole arrays can be compared because slots beyond the rank are always zero-filled. The
    // thread count is absent since only plans for one thread are stored.
    bool operator==(const PlanKey& o) const
    {
        return precision == o.precision && rank == o.rank && direction == o.direction && placement == o.placement &&
               inAlign == o.inAlign && outAlign == o.outAlign && dim == o.dim && inStrides == o.inStrides &&
               outStrides == o.outStrides;
    }
};

struct SharedPlan
{
    PlanKey key;
    void* plan;
    // Number of descriptor entries that use the plan. It may be destroyed only at 0.
    unsigned holders;
    unsigned long lastUse; // store clock when last let go
};

constexpr std::size_t kIdlePlans = 64;

struct PlanStore
{
    std::vector<SharedPlan> plans;
    unsigned long clock = 0;

    // The pointer is good only until plans changes, as growing or erasing moves the elements.
    SharedPlan* find(const PlanKey& key)
    {
        for (SharedPlan& p : plans)
            if (p.key == key)
                return &p;
        return nullptr;
    }
    // Drops one holder and counts the idle plans in the same pass, then destroys the longest idle
    // ones until 64 remain. With 65 idle plans, the one with the smallest lastUse goes.
    void release(void* plan)
    {
        std::size_t idle = 0;
        for (SharedPlan& p : plans) {
            // The order of the tests matters: the count drops only for the matching plan, and the
            // clock is stamped only when its last holder lets go.
            if (p.plan == plan && p.holders > 0 && --p.holders == 0)
                p.lastUse = ++clock;
            idle += p.holders == 0 ? 1 : 0;
        }
        while (idle > kIdlePlans) {
            auto oldest = plans.end();
            for (auto it = plans.begin(); it != plans.end(); ++it)
                if (it->holders == 0 && (oldest == plans.end() || it->lastUse < oldest->lastUse))
                    oldest = it;
            destroyPlan(oldest->key.precision, oldest->plan);
            plans.erase(oldest);
            --idle;
        }
    }
};

// Never destroyed, like the lock.
PlanStore& planStore()
{
    static PlanStore* store = new PlanStore;
    return *store;
}

// Gives shared plans back to the store and destroys private ones. A descriptor without plans
// returns before taking the lock.
void destroyPlans(DFTI_DESCRIPTOR* d)
{
    if (d->plans.empty())
        return;
    std::lock_guard<std::mutex> lock(plannerMutex());
    for (const PlanEntry& e : d->plans) {
        if (e.shared)
            planStore().release(e.plan);
        else
            destroyPlan(d->precision, e.plan);
    }
    d->plans.clear();
}

// Gives contiguous row-major strides with offset 0. For a 4 x 6 transform the complex side gets
// {0, 4, 1}; the real side gets {0, 6, 1} out of place and {0, 8, 1} in place, where 8 = 2 * (6 /
// 2 + 1).
Strides defaultStrides(const DFTI_DESCRIPTOR* d, bool complexSide)
{
    Strides s {};
    s[d->rank] = 1;
    for (int k = d->rank - 1; k >= 1; --k) {
        MKL_LONG n = d->length(k, complexSide);
        // An in-place real side has rows padded to the complex row length.
        if (!complexSide && k == d->rank - 1 && d->placement == DFTI_INPLACE)
            n = 2 * (d->dim[k] / 2 + 1);
        s[k] = n * s[k + 1];
    }
    return s;
}

// Elements from the buffer start to one past the last element the strides reach; 0 when
// the strides are not usable here (negative offset or stride below 1, or overflow).
std::size_t span(const DFTI_DESCRIPTOR* d, const Strides& s, bool complexSide)
{
    if (s[0] < 0)
        return 0;
    // Lengths go up to 2^40 and strides up to 63 bits, so a product can pass 64 bits; 128 bits
    // hold the sum over three dimensions. For 4 x 6 with {0, 8, 1} the last index is 3 * 8 + 5 * 1
    // = 29 and the span is 30.
    unsigned __int128 last = static_cast<unsigned __int128>(s[0]);
    for (int k = 0; k < d->rank; ++k) {
        if (s[k + 1] < 1)
            return 0;
        last +=
            static_cast<unsigned __int128>(d->length(k, complexSide) - 1) * static_cast<unsigned __int128>(s[k + 1]);
    }
    // The largest element is a double complex of 16 bytes, so with this limit a span times its
    // element size still fits in size_t.
    if (last >= std::numeric_limits<std::size_t>::max() / 16)
        return 0;
    return static_cast<std::size_t>(last) + 1;
}

// Forward reads reals and writes complex values, backward the reverse, so element sizes and
// default strides swap sides with the direction.
Geometry makeGeometry(const DFTI_DESCRIPTOR* d, Direction dir)
{
    Geometry g;
    const bool inComplex = dir == Backward;
    const std::size_t r = d->realElem();
    g.inElem = inComplex ? 2 * r : r;
    g.outElem = inComplex ? r : 2 * r;
    // Strides set by the caller are used unchanged for both directions, in units of whichever
    // element that side has. One setting can therefore be valid for one direction and not for the
    // other.
    g.inStrides = d->inStridesSet ? d->inStrides : defaultStrides(d, inComplex);
    g.outStrides = d->outStridesSet ? d->outStrides : defaultStrides(d, !inComplex);
    g.inSpan = span(d, g.inStrides, inComplex);
    g.outSpan = span(d, g.outStrides, !inComplex);
    // The in-place test below compares offsets in bytes: a real offset of 2 doubles and a complex
    // offset of 1 both give 16, so they agree.
    g.valid = g.inSpan > 0 && g.outSpan > 0;
    // In place, input and output start at the same address.
    if (g.valid && d->placement == DFTI_INPLACE &&
        static_cast<std::size_t>(g.inStrides[0]) * g.inElem != static_cast<std::size_t>(g.outStrides[0]) * g.outElem)
        g.valid = false;
    return g;
}

// Status of planning; *plan is set on success. Called under plannerMutex().
template <class R>
MKL_LONG planFor(const DFTI_DESCRIPTOR* d, Direction dir, const Geometry& g, int threads, int inAlign, int outAlign,
                 void** plan)
{
    typedef typename std::conditional<std::is_same<R, float>::value, fftwf_iodim64, fftw_iodim64>::type IoDim;
    IoDim dims[kMaxRank];
    for (int k = 0; k < d->rank; ++k) {
        // n is the real length in both directions; FFTW works out the n / 2 + 1 of the complex
        // side itself.
        dims[k].n = d->dim[k];
        dims[k].is = g.inStrides[k + 1];
        dims[k].os = g.outStrides[k + 1];
    }
    const bool inPlace = d->placement == DFTI_INPLACE;
    const std::size_t inBytes = g.inSpan * g.inElem;
    const std::size_t outBytes = g.outSpan * g.outElem;
    // Scratch arrays only: planning never sees caller memory. FFTW_ESTIMATE leaves them untouched.
    AlignedBuffer a, b;
    // The extra kPlanAlign bytes leave room to shift the start by the wanted alignment. In place,
    // one buffer must hold the larger side: 8 doubles need 64 bytes, but their 5 complex values
    // need 80.
    if (!a.reserve(kPlanAlign + (inPlace ? std::max(inBytes, outBytes) : inBytes)))
        return DFTI_MEMORY_ERROR;
    if (!inPlace && !b.reserve(kPlanAlign + outBytes))
        return DFTI_MEMORY_ERROR;
    char* inBase = static_cast<char*>(a.ptr) + inAlign;
    char* outBase = inPlace ? inBase : static_cast<char*>(b.ptr) + outAlign;
    char* inP = inBase + g.inStrides[0] * g.inElem;
    char* outP = outBase + g.outStrides[0] * g.outElem;
    unsigned flags = FFTW_ESTIMATE;
    // Lets FFTW overwrite the complex input. compute() protects the caller's data with a copy when
    // the transform is out of place.
    if (dir == Backward)
        flags |= FFTW_DESTROY_INPUT;

    // The planner's thread count is global, so it is set before every plan; otherwise this plan
    // would take the count left by the previous one.
    if (threadsAvailable())
        Fftw<R>::planWithThreads(threads);
    if (dir == Forward)
        *plan = Fftw<R>::r2c(d->rank, dims, reinterpret_cast<R*>(inP), outP, flags);
    else
        *plan = Fftw<R>::c2r(d->rank, dims, inP, reinterpret_cast<R*>(outP), flags);
    // FFTW returns a null plan when it cannot handle the layout.
    return *plan ? DFTI_NO_ERROR : DFTI_INCONSISTENT_CONFIGURATION;
}

// Status of the plan search; *plan is set on success.
MKL_LONG findPlan(DFTI_DESCRIPTOR* d, Direction dir, int threads, int inAlign, int outAlign, void** plan)
{
    for (const PlanEntry& e : d->plans) {
        if (e.direction == dir && e.threads == threads && e.inAlign == inAlign && e.outAlign == outAlign) {
            *plan = e.plan;
            return DFTI_NO_ERROR;
        }
    }
    const Geometry& g = d->geometry[dir];
    if (!g.valid)
        return DFTI_INCONSISTENT_CONFIGURATION;
    void* p = nullptr;
    MKL_LONG status;
    const bool shared = threads == 1;
    try {
        // Space is reserved before any plan exists or any holder is counted, so the push_back
        // calls further down cannot throw. A throw there would lose the new plan or leave the
        // count too high.
        d->plans.reserve(d->plans.size() + 1);
        std::lock_guard<std::mutex> lock(plannerMutex());
        PlanStore& store = planStore();
        const PlanKey key {d->precision, d->rank, dir, d->placement, inAlign, outAlign, d->dim, g.inStrides, g.outStrides};
        if (shared) {
            store.plans.reserve(store.plans.size() + 1);
            if (SharedPlan* known = store.find(key)) {
                ++known->holders;
                d->plans.push_back(PlanEntry {dir, threads, inAlign, outAlign, known->plan, true});
                *plan = known->plan;
                return DFTI_NO_ERROR;
            }
        }
        status = d->precision == DFTI_SINGLE ? planFor<float>(d, dir, g, threads, inAlign, outAlign, &p)
                                             : planFor<double>(d, dir, g, threads, inAlign, outAlign, &p);
        // The plan enters the store already held by this descriptor, so another thread's release()
        // cannot evict it once the lock is gone. lastUse can start at 0 because it is read only
        // for idle plans, and release() stamps it first.
        if (status == DFTI_NO_ERROR && shared)
            store.plans.push_back(SharedPlan {key, p, 1, 0});
    } catch (const std::bad_alloc&) {
        return DFTI_MEMORY_ERROR;
    }
    if (status != DFTI_NO_ERROR)
        return status;
    d->plans.push_back(PlanEntry {dir, threads, inAlign, outAlign, p, shared});
    *plan = p;
    return DFTI_NO_ERROR;
}

// Asked on every compute call, so a changed thread setting leads to another plan without a new
// commit.
int currentThreads()
{
    if (!threadsAvailable())
        return 1;
    return std::max(1, MKL_Domain_Get_Max_Threads(MKL_DOMAIN_FFT));
}

int alignmentOf(const DFTI_DESCRIPTOR* d, void* p)
{
    return d->precision == DFTI_SINGLE ? Fftw<float>::alignmentOf(p) : Fftw<double>::alignmentOf(p);
}

// Checks the buffers, finds a plan for their alignment and runs it. Callers have already checked
// that d is committed and in is not null.
MKL_LONG compute(DFTI_DESCRIPTOR* d, Direction dir, void* in, void* out)
{
    const Geometry& g = d->geometry[dir];
    if (!g.valid)
        return DFTI_INCONSISTENT_CONFIGURATION;
    const bool inPlace = d->placement == DFTI_INPLACE;
    // Out of place, the plan was made for two separate arrays, so the same address for both is
    // refused.
    if (!inPlace && (!out || out == in))
        return DFTI_INCONSISTENT_CONFIGURATION;
    if (inPlace)
        out = in;
    char* inP = static_cast<char*>(in) + g.inStrides[0] * g.inElem;
    char* outP = static_cast<char*>(out) + g.outStrides[0] * g.outElem;
    if (dir == Backward && !inPlace) {
        // FFTW's multi-dimensional complex-to-real transforms destroy their input.
        const std::size_t bytes = g.inSpan * g.inElem;
        if (!d->backwardCopy.reserve(bytes))
            return DFTI_MEMORY_ERROR;
        // The copy starts at in, not at inP, so it includes the leading offset, and the next line
        // applies that offset again.
        std::memcpy(d->backwardCopy.ptr, in, bytes);
        inP = static_cast<char*>(d->backwardCopy.ptr) + g.inStrides[0] * g.inElem;
    }
    void* plan = nullptr;
    // The alignments are taken after the copy, because for an out-of-place backward transform the
    // plan runs on the copy and not on the caller's input.
    const MKL_LONG status = findPlan(d, dir, currentThreads(), alignmentOf(d, inP), alignmentOf(d, outP), &plan);
    if (status != DFTI_NO_ERROR)
        return status;
    if (d->precision == DFTI_SINGLE) {
        if (dir == Forward)
            Fftw<float>::execR2C(plan, inP, outP);
        else
            Fftw<float>::execC2R(plan, inP, outP);
    } else {
        if (dir == Forward)
            Fftw<double>::execR2C(plan, inP, outP);
        else
            Fftw<double>::execC2R(plan, inP, outP);
    }
    return DFTI_NO_ERROR;
}

} // namespace

extern "C" {

// The handle is cleared before the other checks, so after a failure it holds null and not an old
// pointer. A new descriptor starts in place with default strides and must be committed before use.
MKL_LONG DftiCreateDescriptor(DFTI_DESCRIPTOR_HANDLE* handle, enum DFTI_CONFIG_VALUE precision,
                              enum DFTI_CONFIG_VALUE domain, MKL_LONG dimension, ...)
{
    if (!handle)
        return DFTI_INVALID_CONFIGURATION;
    *handle = nullptr;
    if (precision != DFTI_SINGLE && precision != DFTI_DOUBLE)
        return DFTI_INVALID_CONFIGURATION;
    if (domain != DFTI_REAL)
        return DFTI_UNIMPLEMENTED;
    if (dimension < 1 || dimension > kMaxRank)
        return DFTI_UNIMPLEMENTED;

    std::array<MKL_LONG, kMaxRank> dim {};
    va_list ap;
    va_start(ap, dimension);
    // A one-dimensional length arrives by value and must have type MKL_LONG; for higher ranks a
    // pointer to the lengths arrives. A null pointer leaves the lengths at 0, which the range
    // check below refuses.
    if (dimension == 1) {
        dim[0] = va_arg(ap, MKL_LONG);
    } else {
        const MKL_LONG* lengths = va_arg(ap, const MKL_LONG*);
        if (lengths)
            std::copy(lengths, lengths + dimension, dim.begin());
    }
    va_end(ap);
    for (int k = 0; k < dimension; ++k) {
        // FFTW's guru64 sizes are signed 64-bit; keep every span well inside them.
        if (dim[k] < 1 || dim[k] > (MKL_LONG(1) << 40))
            return DFTI_INVALID_CONFIGURATION;
    }

    DFTI_DESCRIPTOR* d = new (std::nothrow) DFTI_DESCRIPTOR;
    if (!d)
        return DFTI_MEMORY_ERROR;
    d->precision = precision;
    d->rank = static_cast<int>(dimension);
    d->dim = dim;
    *handle = d;
    return DFTI_NO_ERROR;
}

// A refused setting changes nothing, and a committed descriptor stays committed. An accepted one
// clears committed, even if the value is the same as before, so the caller has to commit again.
MKL_LONG DftiSetValue(DFTI_DESCRIPTOR_HANDLE d, enum DFTI_CONFIG_PARAM param, ...)
{
    if (!d)
        return DFTI_BAD_DESCRIPTOR;
    va_list ap;
    va_start(ap, param);
    MKL_LONG status = DFTI_NO_ERROR;
    switch (param) {
    case DFTI_CONJUGATE_EVEN_STORAGE:
        if (va_arg(ap, int) != DFTI_COMPLEX_COMPLEX)
            status = DFTI_UNIMPLEMENTED;
        break;
    case DFTI_PLACEMENT: {
        const int v = va_arg(ap, int);
        if (v == DFTI_INPLACE || v == DFTI_NOT_INPLACE)
            d->placement = v;
        else
            status = DFTI_INVALID_CONFIGURATION;
        break;
    }
    case DFTI_INPUT_STRIDES:
    case DFTI_OUTPUT_STRIDES: {
        const MKL_LONG* s = va_arg(ap, const MKL_LONG*);
        if (!s) {
            status = DFTI_INVALID_CONFIGURATION;
            break;
        }
        Strides& target = param == DFTI_INPUT_STRIDES ? d->inStrides : d->outStrides;
        // Clearing first keeps the slots beyond the rank at 0, which PlanKey comparison relies on.
        // The caller must supply rank + 1 values, the offset first.
        target.fill(0);
        std::copy(s, s + d->rank + 1, target.begin());
        (param == DFTI_INPUT_STRIDES ? d->inStridesSet : d->outStridesSet) = true;
        break;
    }
    default: status = DFTI_UNIMPLEMENTED; break;
    }
    va_end(ap);
    if (status == DFTI_NO_ERROR)
        d->committed = false;
    return status;
}

MKL_LONG DftiCommitDescriptor(DFTI_DESCRIPTOR_HANDLE d)
{
    if (!d)
        return DFTI_BAD_DESCRIPTOR;
    // Old plans must go, because findPlan() matches its list without looking at strides or
    // placement and would run them on the new layout.
    destroyPlans(d);
    d->committed = false;
    d->geometry[Forward] = makeGeometry(d, Forward);
    d->geometry[Backward] = makeGeometry(d, Backward);
    // One usable direction is enough to commit. Computing in the other then returns
    // DFTI_INCONSISTENT_CONFIGURATION.
    if (!d->geometry[Forward].valid && !d->geometry[Backward].valid)
        return DFTI_INCONSISTENT_CONFIGURATION;

    // Each direction is planned when first computed: a descriptor is mostly used in one
    // direction, and a fresh process would otherwise spend as long again on the other plan.
    d->committed = true;
    return DFTI_NO_ERROR;
}

MKL_LONG DftiComputeForward(DFTI_DESCRIPTOR_HANDLE d, void* in, ...)
{
    if (!d || !d->committed)
        return DFTI_BAD_DESCRIPTOR;
    if (!in)
        return DFTI_INVALID_CONFIGURATION;
    void* out = nullptr;
    // The output pointer is read only when placement calls for one; reading an argument that was
    // not passed is undefined behaviour.
    if (d->placement == DFTI_NOT_INPLACE) {
        va_list ap;
        va_start(ap, in);
        out = va_arg(ap, void*);
        va_end(ap);
    }
    return compute(d, Forward, in, out);
}

// FFTW does not scale its results, so forward followed by backward multiplies the data by the
// product of the lengths, for example by 8 for 8 points.
MKL_LONG DftiComputeBackward(DFTI_DESCRIPTOR_HANDLE d, void* in, ...)
{
    if (!d || !d->committed)
        return DFTI_BAD_DESCRIPTOR;
    if (!in)
        return DFTI_INVALID_CONFIGURATION;
    void* out = nullptr;
    if (d->placement == DFTI_NOT_INPLACE) {
        va_list ap;
        va_start(ap, in);
        out = va_arg(ap, void*);
        va_end(ap);
    }
    return compute(d, Backward, in, out);
}

// A handle that holds null is accepted, and the handle is cleared at the end, so a second call on
// it does nothing.
MKL_LONG DftiFreeDescriptor(DFTI_DESCRIPTOR_HANDLE* handle)
{
    if (!handle)
        return DFTI_BAD_DESCRIPTOR;
    DFTI_DESCRIPTOR* d = *handle;
    if (d) {
        destroyPlans(d);
        delete d;
    }
    *handle = nullptr;
    return DFTI_NO_ERROR;
}

// The texts are string literals: the caller must neither change nor free them. The cast only
// serves the char* return type.
char* DftiErrorMessage(MKL_LONG status)
{
    const char* text;
    switch (status) {
    case DFTI_NO_ERROR: text = "No error"; break;
    case DFTI_MEMORY_ERROR: text = "Not enough memory for the transform"; break;
    case DFTI_INVALID_CONFIGURATION: text = "Invalid configuration: a parameter, value or argument is not valid"; break;
    case DFTI_INCONSISTENT_CONFIGURATION:
        text = "Inconsistent configuration: the layout and buffers do not describe a transform";
        break;
    case DFTI_BAD_DESCRIPTOR: text = "Bad descriptor: null or not committed"; break;
    case DFTI_UNIMPLEMENTED: text = "Not implemented by this FFT layer"; break;
    default: text = "Unknown error"; break;
    }
    return const_cast<char*>(text);
}

} // extern "C"
