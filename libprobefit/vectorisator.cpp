#include <libprobefit/vectorisator.h>

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>
#include <libprobefit/frameteam.h>

#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>

namespace qv {

namespace {

Logger* logger()
{
    static Logger* const log = Logger::logger("calibration.vectorisator");
    return log;
}

[[noreturn]] void fail(const char* code, const QString& message)
{
    QV_THROW(ProcessingException, logger(), IMPROCESS, QString::fromLatin1(code), message, QString());
}

// Shares of a frame: enough for the largest thread team, few enough that handing them out
// costs nothing next to the pixels.
constexpr std::size_t kShares = 64;
// Below this many pixels a frame runs on the calling thread alone.
constexpr std::size_t kThreadedPixels = 16384;

// Sum of raw[offsets[i]] for i in [begin, end).
inline std::uint64_t gatherSum(const unsigned short* raw, const std::uint32_t* offsets, std::uint32_t begin,
                               std::uint32_t end)
{
    std::uint64_t s0 = 0, s1 = 0;
    std::uint32_t i = begin;
    for (; i + 2 <= end; i += 2) {
        s0 += raw[offsets[i]];
        s1 += raw[offsets[i + 1]];
    }
    if (i < end)
        s0 += raw[offsets[i]];
    return s0 + s1;
}

inline float meanOf(std::uint64_t sum, std::uint32_t count) { return static_cast<float>(double(sum) / double(count)); }

} // namespace

Vectorisator::Vectorisator() : _compoPtrBegin(nullptr), _sizeX(0), _sizeY(0), _nbCompo(0), _tx(0), _ty(0) {}

void Vectorisator::setComponentImage(itk::SmartPointer<LabelImageType> components, unsigned int nbComponents)
{
    if (!components)
        fail("VECTORISATORNOLABELS", QStringLiteral("Vectorisator: no fibre label image"));
    const itk::Size<2u> size = components->GetLargestPossibleRegion().GetSize();
    // Offsets into a frame are 32-bit.
    if (components->GetBufferedRegion().GetSize() != size ||
        double(size[0]) * double(size[1]) > double(std::numeric_limits<std::uint32_t>::max()))
        fail("VECTORISATORSIZE", QStringLiteral("Vectorisator: the label image of %1 x %2 pixels is not usable")
                                     .arg(size[0])
                                     .arg(size[1]));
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
    const std::size_t slots = std::size_t(_nbCompo) + 1;
    auto label = [&](std::int64_t x, std::int64_t y) { return _compoPtrBegin[y * W + x]; };

    // Pixels per label inside the overlap, then their raw offsets grouped by label.
    std::vector<std::uint32_t> first(slots + 1, 0);
    for (std::int64_t y = y1c; y < y2c; ++y)
        for (std::int64_t x = x1c; x < x2c; ++x)
            ++first[label(x, y) + 1];
    for (std::size_t k = 0; k < slots; ++k) {
        _surf[k] = static_cast<float>(first[k + 1]);
        first[k + 1] += first[k];
    }
    std::vector<std::uint32_t> pixels(first[slots]);
    {
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        for (std::int64_t y = y1c; y < y2c; ++y)
            for (std::int64_t x = x1c; x < x2c; ++x)
                pixels[next[label(x, y)]++] = static_cast<std::uint32_t>((y - _ty) * W + (x - _tx));
    }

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
    std::vector<std::pair<std::uint32_t, std::uint32_t> > missing;
    for (std::size_t k = 0; k < slots; ++k)
        if (_surf[k] < 0.5f)
            missing.emplace_back(std::uint32_t(k), _remap[k]);

    // Shares of about equal pixel counts; a share starts in the label holding its first pixel.
    const std::size_t total = pixels.size();
    const std::size_t count = total == 0 ? 0 : std::min(kShares, total);
    std::vector<Share> shares(count);
    std::uint32_t l = 0;
    for (std::size_t s = 0; s < count; ++s) {
        const std::uint32_t begin = static_cast<std::uint32_t>(total * s / count);
        const std::uint32_t end = static_cast<std::uint32_t>(total * (s + 1) / count);
        while (first[l + 1] <= begin)
            ++l;
        shares[s] = Share{begin, end, l};
    }

    _pixels.swap(pixels);
    _first.swap(first);
    _shares.swap(shares);
    _parts.assign(2 * _shares.size(), Part{0, 0});
    _missing.swap(missing);
}

void Vectorisator::_vectoriseShare(const unsigned short* raw, float* out, std::size_t share)
{
    const Share& s = _shares[share];
    Part& head = _parts[2 * share];
    Part& tail = _parts[2 * share + 1];
    head = tail = Part{std::numeric_limits<std::uint32_t>::max(), 0};
    const std::uint32_t* first = _first.data();
    std::uint32_t l = s.label;
    for (std::uint32_t p = s.begin; p < s.end;) {
        const std::uint32_t next = first[l + 1];
        const std::uint32_t stop = std::min(next, s.end);
        const std::uint64_t sum = gatherSum(raw, _pixels.data(), p, stop);
        if (p == first[l] && stop == next)
            out[l] = meanOf(sum, next - first[l]);
        else if (p == s.begin)
            head = Part{l, sum};
        else
            tail = Part{l, sum};
        p = stop;
        while (l < _nbCompo && first[l + 1] <= p)
            ++l;
    }
}

void Vectorisator::vectoriseOneFrameShifted(const RawImageType* rawIn, std::vector<float>& vecOut, int Tx, int Ty)
{
    if (!_compo)
        fail("VECTORISATORNOLABELS", QStringLiteral("Vectorisator: no fibre label image set"));
    if (!rawIn || rawIn->GetBufferedRegion().GetSize(0) != _sizeX || rawIn->GetBufferedRegion().GetSize(1) != _sizeY)
        fail("VECTORISATORSIZE", QStringLiteral("Vectorisator: the raw frame (%1 x %2 pixels) differs from the label "
                                                "image (%3 x %4)")
                                     .arg(rawIn ? rawIn->GetBufferedRegion().GetSize(0) : 0)
                                     .arg(rawIn ? rawIn->GetBufferedRegion().GetSize(1) : 0)
                                     .arg(_sizeX)
                                     .arg(_sizeY));
    if (std::int64_t(std::abs(std::int64_t(Tx))) >= std::int64_t(_sizeX) ||
        std::int64_t(std::abs(std::int64_t(Ty))) >= std::int64_t(_sizeY))
        fail("VECTORISATORSHIFT", QStringLiteral("Vectorisator: the shift (%1, %2) leaves no overlap with the %3 x %4 "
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

    const std::size_t slots = std::size_t(_nbCompo) + 1;
    if (vecOut.size() != slots) {
        if (logger()->isWarningEnabled())
            QV_LOG_WARNING(logger(), IMPROCESS, QStringLiteral("VECTORISATOR"),
                           QStringLiteral("Resizing vecOut in Vectorisator::vectoriseOneFrame, old size=%1, new size=%2")
                               .arg(vecOut.size())
                               .arg(slots));
        vecOut.resize(slots, 0.f);
    }

    const unsigned short* raw = rawIn->GetBufferPointer();
    float* out = vecOut.data();
    const unsigned shares = unsigned(_shares.size());
    unsigned threads = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
    if (_pixels.size() < kThreadedPixels)
        threads = 1;
    bool done = false;
    if (threads > 1 && shares > 1) {
        FrameTeam& team = FrameTeam::instance();
        threads = std::min(threads, team.size());
        const std::function<void(unsigned)> job = [&](unsigned s) { _vectoriseShare(raw, out, s); };
        done = threads > 1 && team.tryRun(threads, shares, job);
    }
    if (!done)
        for (unsigned s = 0; s < shares; ++s)
            _vectoriseShare(raw, out, s);

    // Components cut by the shares' ends, their parts in label order.
    std::uint32_t label = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t sum = 0;
    for (const Part& part : _parts) {
        if (part.label == std::numeric_limits<std::uint32_t>::max())
            continue;
        if (part.label != label) {
            if (label != std::numeric_limits<std::uint32_t>::max())
                out[label] = meanOf(sum, _first[label + 1] - _first[label]);
            label = part.label;
            sum = 0;
        }
        sum += part.sum;
    }
    if (label != std::numeric_limits<std::uint32_t>::max())
        out[label] = meanOf(sum, _first[label + 1] - _first[label]);

    for (const auto& m : _missing)
        out[m.first] = m.second != 0 ? out[m.second] : 0.f;
}

} // namespace qv
