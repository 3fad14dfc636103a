/*
 * Floods 16-bit pixels in rising grey order and leaves a 32-bit label per pixel.
 * BeforeThreadedGenerateData fixes the number of pieces through the size of m_labelImages; the
 * splitting, flooding and joining steps rely on that vector, so it must run first. A piece is
 * sorted, then flooded level by level with a queue that grows existing basins before new minima
 * get labels. Two pieces are flooded independently in their own images, and SewPieces then
 * renumbers the lower one to match the upper one along a shared row.
 */
#ifndef QV_LIBPROBEFIT_ITKIMMERSIONWATERSHEDIMAGEFILTER_HXX
#define QV_LIBPROBEFIT_ITKIMMERSIONWATERSHEDIMAGEFILTER_HXX

#include <libprobefit/itkImmersionWatershedImageFilter.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace itk {

namespace ImmersionWatershedDetail {

// Labels of 0 and above are settled; the negative values mark pixels not yet reached (kInit) and
// pixels of the level being flooded (kMask), so tests such as lab >= 0 depend on these signs.
constexpr std::int32_t kInit = -1;
constexpr std::int32_t kMask = -2;
constexpr std::int32_t kWshed = 0;
// Queue marker that ends one distance ring; being negative, it cannot clash with a pixel index.
constexpr int kFictitious = -1;

// First-in first-out queue of pixel indices; every run pushes at most `capacity` - 1 items
// at once (each pixel once per level plus the distance marker).
class RingQueue
{
public:
    // Neither push nor pop checks its bounds, so the capacity must cover the worst case and pop
    // needs a non-empty queue.
    explicit RingQueue(std::size_t capacity) : _buf(capacity) {}
    bool empty() const { return _count == 0; }
    void push(int v)
    {
        _buf[_tail] = v;
        if (++_tail == _buf.size())
            _tail = 0;
        ++_count;
    }
    int pop()
    {
        const int v = _buf[_head];
        if (++_head == _buf.size())
            _head = 0;
        --_count;
        return v;
    }

private:
    std::vector<int> _buf;
    std::size_t _head = 0, _tail = 0, _count = 0;
};

// The 8 neighbours of p in the order row above, same row, row below, left to right; border
// pixels get only those inside the piece.
class Neighbours
{
public:
    Neighbours(long w, long h) : _w(w), _h(h)
    {
        const long offs[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
        std::copy(offs, offs + 8, _offs);
    }

    // Fills out[] and returns the count.
    int get(long p, long* out) const
    {
        const long x = p % _w, y = p / _w;
        // Interior pixels take the precomputed offsets: in a 5 x 3 piece, p = 7 (x = 2, y = 1)
        // gives 1, 2, 3, 6, 8, 11, 12, 13.
        if (x > 0 && x < _w - 1 && y > 0 && y < _h - 1) {
            for (int k = 0; k < 8; ++k)
                out[k] = p + _offs[k];
            return 8;
        }
        // Same order as the offsets, so border pixels are scanned like interior ones; in a 5 x 3
        // piece the corner p = 0 gives 1, 5, 6.
        int n = 0;
        for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0)
                    continue;
                const long nx = x + dx, ny = y + dy;
                if (nx >= 0 && nx < _w && ny >= 0 && ny < _h)
                    out[n++] = p + dy * _w + dx;
            }
        return n;
    }

private:
    long _w, _h;
    long _offs[8];
};

} // namespace ImmersionWatershedDetail

template <typename TInputImage, typename TOutputImage>
ImmersionWatershedImageFilter<TInputImage, TOutputImage>::ImmersionWatershedImageFilter()
{
    static_assert(sizeof(typename TOutputImage::PixelType) == sizeof(std::int32_t), "labels are held as 32-bit values");
    static_assert(TInputImage::ImageDimension == 2 && TOutputImage::ImageDimension == 2, "2-D images only");
    this->SetNumberOfRequiredInputs(1);
    // The classic threading path passes a threadId, which ThreadedGenerateData needs to pick its
    // label image.
    this->DynamicMultiThreadingOff();
}

template <typename TInputImage, typename TOutputImage>
void ImmersionWatershedImageFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
}

template <typename TInputImage, typename TOutputImage>
void ImmersionWatershedImageFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    // A label depends on the flooding of the whole image, so computing a partial request could
    // yield different labels.
    output->SetRequestedRegionToLargestPossibleRegion();
}

template <typename TInputImage, typename TOutputImage>
void ImmersionWatershedImageFilter<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
    const auto height = static_cast<unsigned long>(this->GetOutput()->GetRequestedRegion().GetSize(1));
    // SewPieces joins a single seam, hence at most two pieces. An overlap of 1 would not do at
    // height 101: piece 0 would get 51 rows (0 to 50) while the seam is row 51.
    unsigned int threads = std::min(std::max(this->GetNumberOfWorkUnits(), 1u), 2u);
    // The seam row must lie inside both pieces.
    if (m_indices || m_Overlap < 2 || m_Overlap + 1 > height)
        threads = 1;
    // The work units stay as set: SplitRequestedRegion hands out `threads` pieces and the
    // work units beyond them get none.
    m_labelImages.assign(threads, nullptr);
    for (auto& im : m_labelImages)
        im = OutputImageType::New();
}

template <typename TInputImage, typename TOutputImage>
unsigned int ImmersionWatershedImageFilter<TInputImage, TOutputImage>::SplitRequestedRegion(
    unsigned int i, unsigned int num, OutputImageRegionType& piece)
{
    piece = this->GetOutput()->GetRequestedRegion();
    if (num == 1 || m_labelImages.size() == 1)
        return 1;
    const long y0 = piece.GetIndex(1);
    const unsigned long h = piece.GetSize(1);
    // The two sizes add up to h + m_Overlap, an odd row going to piece 0: h = 101 with overlap 50
    // gives rows 0 to 75 and 26 to 100, sharing 26 to 75.
    if (i == 0) {
        piece.SetSize(1, (h + m_Overlap + 1) / 2);
    } else {
        const unsigned long h2 = (h + m_Overlap) / 2;
        piece.SetIndex(1, y0 + static_cast<long>(h - h2));
        piece.SetSize(1, h2);
    }
    return 2;
}

template <typename TInputImage, typename TOutputImage>
void ImmersionWatershedImageFilter<TInputImage, TOutputImage>::ThreadedGenerateData(const OutputImageRegionType& piece,
                                                                                    ThreadIdType threadId)
{
    using namespace ImmersionWatershedDetail;
    using InputPixelType = typename InputImageType::PixelType;
    static_assert(std::is_same<InputPixelType, unsigned short>::value, "the counting sort needs 16-bit input");

    // Each piece writes its own image, so the overlapping rows need no locking.
    OutputImageType* labelImage = m_labelImages[threadId];
    labelImage->SetRegions(piece);
    labelImage->Allocate();

    const long w = static_cast<long>(piece.GetSize(0));
    const long h = static_cast<long>(piece.GetSize(1));
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (n == 0)
        return;
    // The signed view lets the negative working marks live in the unsigned label buffer; none may
    // remain when the method returns.
    auto* lab = reinterpret_cast<std::int32_t*>(labelImage->GetBufferPointer());

    const InputImageType* input = this->GetInput();
    // im and lab are indexed by the same p, so the input's buffered rows must be as wide as the
    // piece.
    const InputPixelType* im = input->GetBufferPointer() + input->ComputeOffset(piece.GetIndex());

    std::vector<unsigned int> order;
    std::int32_t c;
    if (m_indices) {
        order.reserve(m_indices->Size());
        // Indices outside the piece are skipped because lab and dist hold n entries.
        for (unsigned int k = 0; k < m_indices->Size(); ++k)
            if (m_indices->ElementAt(k) < n)
                order.push_back(m_indices->ElementAt(k));
        // Indices of equal grey keep their list order, which decides the order in which new basins
        // of that level are numbered.
        std::stable_sort(order.begin(), order.end(), [im](unsigned int a, unsigned int b) { return im[a] < im[b]; });
        c = 1;
    } else {
        // Counting sort, with one spare entry because counts go in at value + 1; after the sums,
        // start[v] is the number of pixels darker than v. Values 5, 3, 5 give the order 1, 0, 2,
        // so ties stay in raster order.
        std::vector<unsigned int> start(65537, 0);
        for (std::size_t p = 0; p < n; ++p)
            ++start[im[p] + 1];
        for (std::size_t v = 1; v < start.size(); ++v)
            start[v] += start[v - 1];
        order.resize(n);
        for (std::size_t p = 0; p < n; ++p)
            order[start[im[p]]++] = static_cast<unsigned int>(p);
        c = 0;
    }
    const std::size_t k = order.size();
    // Happens when the index list is empty or wholly out of range; without a list k equals n,
    // which is above 0 here.
    if (k == 0) {
        labelImage->FillBuffer(0);
        return;
    }

    // 0 means settled at an earlier level or not yet queued at this one; other values are the ring
    // in which the flood reaches the pixel, counted from 1.
    std::vector<int> dist(n, 0);
    std::fill(lab, lab + n, kInit);
    RingQueue queue(n + 2);
    const Neighbours neighbours(w, h);
    long nb[8];

    std::size_t g = 0;
    // Pixels g to e share one grey level and are handled together, so a plateau is divided by
    // distance rather than by scan order.
    while (g < k) {
        const InputPixelType level = im[order[g]];
        std::size_t e = g;
        while (e + 1 < k && im[order[e + 1]] == level)
            ++e;

        // Marks the level and seeds the queue with those of its pixels that touch a basin or
        // watershed pixel of a lower level.
        for (std::size_t i = g; i <= e; ++i) {
            const long p = order[i];
            lab[p] = kMask;
            const int cnt = neighbours.get(p, nb);
            for (int j = 0; j < cnt; ++j)
                if (lab[nb[j]] >= 0) {
                    dist[p] = 1;
                    queue.push(static_cast<int>(p));
                    break;
                }
        }

        queue.push(kFictitious);
        int d = 1;
        // Breadth-first growth: the marker comes out when a ring is used up. If nothing follows it
        // the level is done, otherwise it is queued again behind the next ring and d rises by one.
        for (;;) {
            int p = queue.pop();
            if (p == kFictitious) {
                if (queue.empty())
                    break;
                queue.push(kFictitious);
                ++d;
                p = queue.pop();
            }
            int closestDist = INT_MAX;
            std::int32_t closestLabel = 0;
            bool unique = true;
            const int cnt = neighbours.get(p, nb);
            for (int j = 0; j < cnt; ++j) {
                const long q = nb[j];
                const std::int32_t lq = lab[q];
                // Looks for the nearest settled neighbours. A second, different label at the
                // distance held so far clears unique; a watershed pixel counts for the distance
                // but does not replace a label.
                if (lq >= 0) {
                    if (dist[q] < closestDist) {
                        closestDist = dist[q];
                        if (lq > 0)
                            closestLabel = lq;
                    } else if (dist[q] == closestDist && lq > 0) {
                        if (closestLabel <= 0) {
                            closestLabel = lq;
                        } else if (lq != closestLabel) {
                            closestLabel = lq;
                            unique = false;
                        }
                    }
                } else if (lq == kMask && dist[q] == 0) {
                    // Setting the distance also marks q as queued, so another neighbour cannot
                    // push it again.
                    dist[q] = d + 1;
                    queue.push(static_cast<int>(q));
                }
            }
            // A pixel in ring 1 that touches labels 1 and 2 of lower levels becomes 0; touching
            // label 1 alone, it becomes 1.
            if (closestDist < d && closestLabel > 0) {
                if (unique) {
                    if (lab[p] == kMask || lab[p] == kWshed)
                        lab[p] = closestLabel;
                    else if (lab[p] > 0 && lab[p] != closestLabel)
                        lab[p] = kWshed;
                } else {
                    lab[p] = kWshed;
                }
            } else if (lab[p] == kMask) {
                // Its nearest settled neighbours are watershed pixels, so it continues their line.
                lab[p] = kWshed;
            }
        }

        // The queue is empty again here. Pixels still at kMask were not reached from a lower
        // basin, so each connected group of them is a new minimum and takes the next number. dist
        // must be cleared because the next level reads 0 as settled or not yet queued.
        for (std::size_t i = g; i <= e; ++i) {
            const long p = order[i];
            dist[p] = 0;
            if (lab[p] != kMask)
                continue;
            lab[p] = ++c;
            queue.push(static_cast<int>(p));
            while (!queue.empty()) {
                const int q = queue.pop();
                const int cnt = neighbours.get(q, nb);
                for (int j = 0; j < cnt; ++j)
                    if (lab[nb[j]] == kMask) {
                        lab[nb[j]] = c;
                        queue.push(static_cast<int>(nb[j]));
                    }
            }
        }
        g = e + 1;
    }

    // Unlisted pixels kept kInit, which the flood treats as a wall: neither settled nor part of a
    // level.
    if (m_indices)
        std::replace(lab, lab + n, kInit, 0);
}

template <typename TInputImage, typename TOutputImage>
void ImmersionWatershedImageFilter<TInputImage, TOutputImage>::AfterThreadedGenerateData()
{
    // Grafting hands the piece's buffer to the output without copying pixels.
    if (m_labelImages.size() == 1)
        this->GraftOutput(m_labelImages[0]);
    else
        SewPieces();
}

template <typename TInputImage, typename TOutputImage>
void ImmersionWatershedImageFilter<TInputImage, TOutputImage>::SewPieces()
{
    using LabelType = typename OutputImageType::PixelType;
    OutputImageType* output = this->GetOutput();
    const auto& region = output->GetRequestedRegion();
    const long w = static_cast<long>(region.GetSize(0));
    const long height = static_cast<long>(region.GetSize(1));
    // hs is the first row of piece 1 and must follow the same formula as SplitRequestedRegion; h
    // is the seam row. Height 100 with overlap 50 gives hs = 25 and h = 50, so the seam is row 25
    // within piece 1.
    const long hs = height - static_cast<long>((height + m_Overlap) / 2);
    const long h = (height + 1) / 2;

    const OutputImageType* piece0 = m_labelImages[0];
    const OutputImageType* piece1 = m_labelImages[1];
    const long w0 = static_cast<long>(piece0->GetBufferedRegion().GetSize(0));
    const long w1 = static_cast<long>(piece1->GetBufferedRegion().GetSize(0));
    const LabelType* l0 = piece0->GetBufferPointer();
    const LabelType* l1 = piece1->GetBufferPointer();
    const std::size_t n1 = piece1->GetBufferedRegion().GetNumberOfPixels();
    LabelType* out = output->GetBufferPointer() + output->ComputeOffset(region.GetIndex());
    const long stride = static_cast<long>(output->GetBufferedRegion().GetSize(0));

    LabelType max0 = 0;
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const LabelType v = l0[y * w0 + x];
            out[y * stride + x] = v;
            max0 = std::max(max0, v);
        }
    const LabelType max1 = n1 ? *std::max_element(l1, l1 + n1) : 0;
    std::vector<LabelType> table(static_cast<std::size_t>(max1) + 1);
    // By default piece 1's labels move above those copied from piece 0: with max0 = 7, label 3
    // becomes 10.
    for (std::size_t l = 0; l < table.size(); ++l)
        table[l] = static_cast<LabelType>(max0 + l);
    // A basin of piece 1 found on the seam takes piece 0's value at that pixel; if it meets
    // several, the rightmost one wins.
    for (long x = 0; x < w; ++x)
        table[l1[(h - hs) * w1 + x]] = l0[h * w0 + x];
    // The loops above may have put max0 or a seam label into entry 0, but watershed pixels must
    // stay 0.
    table[0] = 0;
    for (long y = h; y < height; ++y)
        for (long x = 0; x < w; ++x)
            out[y * stride + x] = table[l1[(y - hs) * w1 + x]];
}

} // namespace itk

#endif
