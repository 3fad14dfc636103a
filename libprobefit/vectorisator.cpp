#include <libprobefit/vectorisator.h>

#include <libbasics/processingexception.h>
#include <libitkextras/cpuid.h>
#include <libjournal/logthrow.h>
#include <libprobefit/frameteam.h>

#include <itkMultiThreaderBase.h>

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>

namespace qv {

namespace {

Logger* vectorisatorLogger()
{
    static Logger* const log = Logger::logger("calibration.vectorisator");
    return log;
}

[[noreturn]] void vectorisatorFail(const char* code, const QString& message)
{
    QV_THROW(ProcessingException, vectorisatorLogger(), IMPROCESS, QString::fromLatin1(code), message, QString());
}

// Shares of a frame: enough for the largest thread team, few enough that handing them out
// costs nothing next to the pixels.
constexpr std::size_t kShares = 64;
// Below this many pixels a frame runs on the calling thread alone.
constexpr std::size_t kThreadedPixels = 16384;

// Lane masks of the runs: entry lane * 9 + count keeps lanes [lane, lane + count).
struct RunMasks
{
    alignas(16) std::uint16_t lanes[72][8];
    RunMasks()
    {
        for (int lane = 0; lane < 8; ++lane)
            for (int count = 0; count <= 8; ++count)
                for (int j = 0; j < 8; ++j)
                    lanes[lane * 9 + count][j] = j >= lane && j < lane + count && lane + count <= 8 ? 0xFFFF : 0;
    }
};

const RunMasks& runMasks()
{
    static const RunMasks masks;
    return masks;
}

// Components without pixels in the overlap come out as 0 here; their value is set afterwards.
inline float meanOf(std::uint64_t sum, std::uint32_t count)
{
    return static_cast<float>(double(sum) / double(count == 0 ? 1 : count));
}

} // namespace

Vectorisator::Vectorisator() : _compoPtrBegin(nullptr), _sizeX(0), _sizeY(0), _nbCompo(0), _tx(0), _ty(0) {}

void Vectorisator::setComponentImage(itk::SmartPointer<LabelImageType> components, unsigned int nbComponents)
{
    if (!components)
        vectorisatorFail("VECTORISATORNOLABELS", QStringLiteral("Vectorisator: no fibre label image"));
    const itk::Size<2u> size = components->GetLargestPossibleRegion().GetSize();
    // Offsets into a frame are 32-bit.
    if (components->GetBufferedRegion().GetSize() != size ||
        double(size[0]) * double(size[1]) > double(std::numeric_limits<std::uint32_t>::max()))
        vectorisatorFail("VECTORISATORSIZE",
             QStringLiteral("Vectorisator: the label image of %1 x %2 pixels is not usable").arg(size[0]).arg(size[1]));
    const unsigned int* labels = components->GetBufferPointer();
    const std::size_t n = std::size_t(size[0]) * size[1];
    // A count below the largest label would put labels past the vectors' end.
    const unsigned int largest = n ? *std::max_element(labels, labels + n) : 0;

    _compo = components;
    _compoPtrBegin = labels;
    _sizeX = static_cast<std::uint32_t>(size[0]);
    _sizeY = static_cast<std::uint32_t>(size[1]);
    _tx = _ty = 0;
    _nbCompo = std::max(nbComponents, largest);
    _surf.assign(std::size_t(_nbCompo) + 1, 0.f);
    _remap.assign(std::size_t(_nbCompo) + 1, 0);
    _computeCompoSurfaces();
}

void Vectorisator::_computeCompoSurfaces()
{
    const std::int64_t W = _sizeX, H = _sizeY;
    const std::int64_t x1c = std::max<std::int64_t>(_tx, 0), x2c = std::min<std::int64_t>(_tx + W, W);
    const std::int64_t y1c = std::max<std::int64_t>(_ty, 0), y2c = std::min<std::int64_t>(_ty + H, H);
    const std::size_t labelSlots = std::size_t(_nbCompo) + 1;
    auto label = [&](std::int64_t x, std::int64_t y) { return _compoPtrBegin[y * W + x]; };

    // Pixels per label inside the overlap, then their raw offsets grouped by label (each
    // label's in increasing order).
    std::vector<std::uint32_t> first(labelSlots + 1, 0);
    for (std::int64_t y = y1c; y < y2c; ++y)
        for (std::int64_t x = x1c; x < x2c; ++x)
            ++first[label(x, y) + 1];
    std::vector<std::uint32_t> pixelCount(labelSlots);
    for (std::size_t k = 0; k < labelSlots; ++k) {
        pixelCount[k] = first[k + 1];
        _surf[k] = static_cast<float>(first[k + 1]);
        first[k + 1] += first[k];
    }
    std::vector<std::uint32_t> pixels(first[labelSlots]);
    {
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        for (std::int64_t y = y1c; y < y2c; ++y)
            for (std::int64_t x = x1c; x < x2c; ++x)
                pixels[next[label(x, y)]++] = static_cast<std::uint32_t>((y - _ty) * W + (x - _tx));
    }

    // Runs of consecutive raw pixels, at most 8 long, label by label.
    const std::uint32_t framePixels = static_cast<std::uint32_t>(W * H);
    std::vector<std::uint32_t> runBase, firstRun(labelSlots + 1, 0);
    std::vector<std::uint8_t> runLanes;
    runBase.reserve(pixels.size() / 2 + labelSlots);
    runLanes.reserve(pixels.size() / 2 + labelSlots);
    for (std::size_t k = 0; k < labelSlots; ++k) {
        for (std::uint32_t i = first[k]; i < first[k + 1];) {
            std::uint32_t count = 1;
            while (count < 8 && i + count < first[k + 1] && pixels[i + count] == pixels[i] + count)
                ++count;
            // Frames of fewer than 8 pixels are read lane by lane from the run's own start.
            const std::uint32_t start = pixels[i];
            const std::uint32_t base = framePixels >= 8 ? std::min(start, framePixels - 8) : start;
            runBase.push_back(base);
            runLanes.push_back(static_cast<std::uint8_t>((start - base) * 9 + count));
            i += count;
        }
        firstRun[k + 1] = static_cast<std::uint32_t>(runBase.size());
    }
    std::vector<std::uint32_t>().swap(pixels);

    // Substitutes across the bands outside the overlap; later ones overwrite earlier ones.
    std::fill(_remap.begin(), _remap.end(), 0);
    auto substitute = [&](std::uint32_t L, std::uint32_t M) {
        if (L != 0 && _surf[L] < 0.5f && M != 0 && _surf[M] > 0.5f)
            _remap[L] = M;
    };
    for (std::int64_t x = 0; x < W; ++x) {
        const std::int64_t cx = std::min(std::max(x, x1c), x2c - 1);
        for (std::int64_t y = 0; y < y1c; ++y)
            substitute(label(x, y), label(cx, y1c));
        for (std::int64_t y = y2c; y < H; ++y)
            substitute(label(x, y), label(cx, y2c - 1));
    }
    for (std::int64_t y = y1c; y < y2c; ++y) {
        for (std::int64_t x = 0; x < x1c; ++x)
            substitute(label(x, y), label(x1c, y));
        for (std::int64_t x = x2c; x < W; ++x)
            substitute(label(x, y), label(x2c - 1, y));
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> missing;
    for (std::size_t k = 0; k < labelSlots; ++k)
        if (_surf[k] < 0.5f)
            missing.emplace_back(std::uint32_t(k), _remap[k]);

    // Shares of about equal run counts. Within a share, the components wholly inside are
    // [fullBegin, fullEnd); the one cut at its start (head) and the one cut at its end (tail)
    // are summed in parts. A share inside a single component has a head only.
    const std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    const std::size_t total = runBase.size();
    const std::size_t count = total == 0 ? 0 : std::min(kShares, total);
    std::vector<Share> shares(count);
    std::uint32_t l = 0;
    for (std::size_t s = 0; s < count; ++s) {
        Share& share = shares[s];
        share.begin = static_cast<std::uint32_t>(total * s / count);
        share.end = static_cast<std::uint32_t>(total * (s + 1) / count);
        while (firstRun[l + 1] <= share.begin)
            ++l;
        std::uint32_t last = l;
        while (firstRun[last + 1] < share.end)
            ++last;
        share.head = share.tail = none;
        share.fullBegin = l;
        share.fullEnd = last + 1;
        if (l == last) {
            if (firstRun[l] != share.begin || firstRun[l + 1] != share.end) {
                share.head = l;
                share.fullEnd = l;
            }
            continue;
        }
        if (firstRun[l] != share.begin) {
            share.head = l;
            share.fullBegin = l + 1;
        }
        if (firstRun[last + 1] != share.end) {
            share.tail = last;
            share.fullEnd = last;
        }
    }

    _runBase.swap(runBase);
    _runLanes.swap(runLanes);
    _firstRun.swap(firstRun);
    _pixelCount.swap(pixelCount);
    _shares.swap(shares);
    _prefix.assign(total + count, 0);
    _parts.assign(2 * _shares.size(), Part {none, 0});
    _missing.swap(missing);
}

void Vectorisator::_vectoriseShare(const unsigned short* raw, float* out, std::size_t share, bool sse2)
{
    const Share& s = _shares[share];
    // Share k's running sums sit k entries further on, so that shares never share an entry:
    // sums[r] is the sum of the share's runs before run r, for r in [begin, end].
    std::uint64_t* sums = _prefix.data() + share;
    const std::uint32_t* base = _runBase.data();
    const std::uint8_t* lanes = _runLanes.data();
    std::uint64_t acc = 0;
    sums[s.begin] = 0;
    if (sse2) {
        // A run's kept lanes, offset by -32768 so that the signed pair sums cannot overflow:
        // the 8 lanes then add up to the run's sum - 8 * 32768.
        const RunMasks& masks = runMasks();
        const __m128i bias = _mm_set1_epi16(short(0x8000)), ones = _mm_set1_epi16(1);
        for (std::uint32_t r = s.begin; r < s.end; ++r) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + base[r]));
            const __m128i kept =
                _mm_and_si128(v, _mm_load_si128(reinterpret_cast<const __m128i*>(masks.lanes[lanes[r]])));
            __m128i pairs = _mm_madd_epi16(_mm_xor_si128(kept, bias), ones);
            pairs = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
            pairs = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
            acc += std::uint32_t(_mm_cvtsi128_si32(pairs) + 8 * 32768);
            sums[r + 1] = acc;
        }
    } else {
        for (std::uint32_t r = s.begin; r < s.end; ++r) {
            const unsigned short* p = raw + base[r] + lanes[r] / 9;
            for (int j = 0, n = lanes[r] % 9; j < n; ++j)
                acc += p[j];
            sums[r + 1] = acc;
        }
    }

    const std::uint32_t* first = _firstRun.data();
    const std::uint32_t* pixels = _pixelCount.data();
    for (std::uint32_t l = s.fullBegin; l < s.fullEnd; ++l)
        out[l] = meanOf(sums[first[l + 1]] - sums[first[l]], pixels[l]);
    const std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    _parts[2 * share] =
        s.head == none ? Part {none, 0} : Part {s.head, sums[std::min(first[s.head + 1], s.end)] - sums[s.begin]};
    _parts[2 * share + 1] = s.tail == none ? Part {none, 0} : Part {s.tail, sums[s.end] - sums[first[s.tail]]};
}

void Vectorisator::vectoriseOneFrameShifted(const RawImageType* rawIn, std::vector<float>& vecOut, int Tx, int Ty)
{
    if (!_compo)
        vectorisatorFail("VECTORISATORNOLABELS", QStringLiteral("Vectorisator: no fibre label image set"));
    if (!rawIn || rawIn->GetBufferedRegion().GetSize(0) != _sizeX || rawIn->GetBufferedRegion().GetSize(1) != _sizeY)
        vectorisatorFail("VECTORISATORSIZE", QStringLiteral("Vectorisator: the raw frame (%1 x %2 pixels) differs from the label "
                                                "image (%3 x %4)")
                                     .arg(rawIn ? rawIn->GetBufferedRegion().GetSize(0) : 0)
                                     .arg(rawIn ? rawIn->GetBufferedRegion().GetSize(1) : 0)
                                     .arg(_sizeX)
                                     .arg(_sizeY));
    if (std::int64_t(std::abs(std::int64_t(Tx))) >= std::int64_t(_sizeX) ||
        std::int64_t(std::abs(std::int64_t(Ty))) >= std::int64_t(_sizeY))
        vectorisatorFail("VECTORISATORSHIFT", QStringLiteral("Vectorisator: the shift (%1, %2) leaves no overlap with the %3 x %4 "
                                                 "label image")
                                      .arg(Tx)
                                      .arg(Ty)
                                      .arg(_sizeX)
                                      .arg(_sizeY));
    if (Tx != _tx || Ty != _ty) {
        _tx = Tx;
        _ty = Ty;
        _computeCompoSurfaces();
    }

    const std::size_t labelSlots = std::size_t(_nbCompo) + 1;
    if (vecOut.size() != labelSlots) {
        if (vectorisatorLogger()->isWarningEnabled())
            QV_LOG_WARNING(
                vectorisatorLogger(), IMPROCESS, QStringLiteral("VECTORISATOR"),
                QStringLiteral("Resizing vecOut in Vectorisator::vectoriseOneFrame, old size=%1, new size=%2")
                    .arg(vecOut.size())
                    .arg(labelSlots));
        vecOut.resize(labelSlots, 0.f);
    }

    const unsigned short* raw = rawIn->GetBufferPointer();
    float* out = vecOut.data();
    const unsigned shares = unsigned(_shares.size());
    unsigned threads = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
    if (std::size_t(_sizeX) * _sizeY < kThreadedPixels)
        threads = 1;
    // The 8-lane loads stay inside frames of 8 pixels or more (runs near the end are read
    // from 8 pixels before it); smaller frames take the plain path.
    const bool sse2 = CpuID::hasSSE2() && std::size_t(_sizeX) * _sizeY >= 8;
    bool done = false;
    if (threads > 1 && shares > 1) {
        FrameTeam& team = FrameTeam::instance();
        threads = std::min(threads, team.size());
        const std::function<void(unsigned)> job = [&](unsigned s) { _vectoriseShare(raw, out, s, sse2); };
        done = threads > 1 && team.tryRun(threads, shares, job);
    }
    if (!done)
        for (unsigned s = 0; s < shares; ++s)
            _vectoriseShare(raw, out, s, sse2);

    // Components cut by the shares' ends, their parts in label order.
    std::uint32_t label = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t sum = 0;
    for (const Part& part : _parts) {
        if (part.label == std::numeric_limits<std::uint32_t>::max())
            continue;
        if (part.label != label) {
            if (label != std::numeric_limits<std::uint32_t>::max())
                out[label] = meanOf(sum, _pixelCount[label]);
            label = part.label;
            sum = 0;
        }
        sum += part.sum;
    }
    if (label != std::numeric_limits<std::uint32_t>::max())
        out[label] = meanOf(sum, _pixelCount[label]);

    for (const auto& m : _missing)
        out[m.first] = m.second != 0 ? out[m.second] : 0.f;
}

} // namespace qv
