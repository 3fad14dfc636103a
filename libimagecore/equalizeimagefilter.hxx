/*
 * Divides an image by a smoothed copy of itself, prepared so that the dark surroundings do not
 * pull the smoothed level down. GenerateData marks the positive pixels, erodes them to find the
 * border band, averages the band by nearest inner pixel, spreads the averages outward, smooths and
 * divides. Bwdist finds the nearest pixels in a downward and an upward sweep; on a row,
 * UpdateCandidates, ComputeEll and AssignDistances must run in that order, passing on first the
 * candidates, then the envelope. The image steps share one row-major linear index, which relies on
 * whole images being buffered.
 */
#ifndef QV_EQUALIZEIMAGEFILTER_HXX
#define QV_EQUALIZEIMAGEFILTER_HXX

#include <libimagecore/equalizeimagefilter.h>

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>

#include <itkBinaryBallStructuringElement.h>
#include <itkBinaryErodeImageFilter.h>
#include <itkRecursiveGaussianImageFilter.h>

#include <algorithm>
#include <cstddef>

namespace qv {

template <class TInputImage, class TOutputImage>
EqualizeImageFilter<TInputImage, TOutputImage>::EqualizeImageFilter()
{
    this->SetNumberOfRequiredInputs(1);
}

template <class TInputImage, class TOutputImage>
void EqualizeImageFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    // The nearest-pixel search and the recursive Gaussian draw on pixels from across the image,
    // and GenerateData indexes the whole buffer, so a partial input would not do. GetInput returns
    // a const pointer, hence the cast.
    if (InputImageType* input = const_cast<InputImageType*>(this->GetInput()))
        input->SetRequestedRegionToLargestPossibleRegion();
}

template <class TInputImage, class TOutputImage>
void EqualizeImageFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(itk::DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    // GenerateData computes all pixels in one go, so a request for a part is widened to the whole.
    output->SetRequestedRegionToLargestPossibleRegion();
}

// The array last carries over from row to row, so rows must be visited in sweep order. Going down,
// it holds the closest feature at or above the row in each column; going up, the closest at or
// below. One candidate per column is enough, because a farther feature in the same column is never
// nearer to a pixel of this row.
template <class TInputImage, class TOutputImage>
void EqualizeImageFilter<TInputImage, TOutputImage>::UpdateCandidates(PairType* candidates, int& candidateCount,
                                                                      int* last, int row, const unsigned char* mask,
                                                                      int W)
{
    const unsigned char* line = mask + static_cast<std::ptrdiff_t>(row) * W;
    for (int x = 0; x < W; ++x)
        if (line[x] == 1)
            last[x] = row;
    int n = 0;
    // Ascending columns leave the candidates sorted: last = {-1, 2, -1, 0} gives (2, 1), (0, 3).
    // RemoveCandidate needs that order for positive column gaps, and AssignDistances for its
    // forward walk.
    for (int x = 0; x < W; ++x)
        if (last[x] != -1)
            candidates[n++] = PairType(last[x], x);
    candidateCount = n;
}

// On the row, u and v are equally far at column a / (2 (vc - uc)), v and w at b / (2 (wc - vc)).
// If the first crossing is not left of the second, v has no stretch of its own. Multiplying out
// avoids the division and keeps the sign, since columns ascend from u to w. Example on row 0: u
// (0, 0), v (3, 1), w (0, 2) give a = 10, b = -6, crossings 5 and -3, so v goes.
template <class TInputImage, class TOutputImage>
bool EqualizeImageFilter<TInputImage, TOutputImage>::RemoveCandidate(const PairType& u, const PairType& v,
                                                                     const PairType& w, int row)
{
    // Exact in double for any image that fits int indices' squares.
    const double ur = u.template get<0>(), uc = u.template get<1>();
    const double vr = v.template get<0>(), vc = v.template get<1>();
    const double wr = w.template get<0>(), wc = w.template get<1>();
    const double y = row;
    const double a = (vc * vc - uc * uc) + (vr * vr - ur * ur) - 2 * y * (vr - ur);
    const double b = (wc * wc - vc * vc) + (wr * wr - vr * vr) - 2 * y * (wr - vr);
    return a * (wc - vc) >= b * (vc - uc);
}

// Builds the lower envelope of the distance parabolas with ell as a stack. A candidate is pushed
// once and popped at most once, so the work is linear in their number despite the nested loop.
template <class TInputImage, class TOutputImage>
void EqualizeImageFilter<TInputImage, TOutputImage>::ComputeEll(PairType* ell, int& ellCount,
                                                                const PairType* candidates, int candidateCount, int row)
{
    if (candidateCount <= 0) {
        ellCount = 0;
        return;
    }
    ell[0] = candidates[0];
    if (candidateCount == 1) {
        ellCount = 1;
        return;
    }
    ell[1] = candidates[1];
    int l = 1;
    for (int i = 2; i < candidateCount; ++i) {
        const PairType& w = candidates[i];
        // A new candidate can hide several earlier ones, so popping repeats until the top
        // survives. The first entry stays, because far enough to the left the smallest column is
        // the nearest.
        while (l >= 1 && RemoveCandidate(ell[l - 1], ell[l], w, row))
            --l;
        ell[++l] = w;
    }
    ellCount = l + 1;
}

// Envelope entries own consecutive stretches of the row from left to right, so c moves only
// forward as x grows, and the walk can stop at the first entry that is not nearer.
template <class TInputImage, class TOutputImage>
void EqualizeImageFilter<TInputImage, TOutputImage>::AssignDistances(double* squaredDistances, int W, int row,
                                                                     const PairType* ell, int ellCount, int* nearest)
{
    if (ellCount <= 0 || W <= 0)
        return;
    const auto distance = [row](const PairType& p, int x) {
        const double dr = row - p.template get<0>();
        const double dc = x - p.template get<1>();
        return dr * dr + dc * dc;
    };
    int* out = nearest + static_cast<std::ptrdiff_t>(row) * W;
    int c = 0;
    for (int x = 0; x < W; ++x) {
        double d = distance(ell[c], x);
        while (c + 1 < ellCount) {
            const double next = distance(ell[c + 1], x);
            // An equal distance does not advance, which keeps the smaller column. With features at
            // columns 0 and 4 of the row itself, x = 2 is 4 from both and stays with 0; x = 3
            // compares 9 with 1 and moves on.
            if (!(next < d))
                break;
            ++c;
            d = next;
        }
        // The strict comparison lets the downward result survive a tie in the upward sweep.
        if (d < squaredDistances[x]) {
            squaredDistances[x] = d;
            out[x] = W * ell[c].template get<0>() + ell[c].template get<1>();
        }
    }
}

template <class TInputImage, class TOutputImage>
void EqualizeImageFilter<TInputImage, TOutputImage>::Bwdist(const unsigned char* mask, int W, int H, int* nearest)
{
    if (W <= 0 || H <= 0)
        return;
    // One row of squared distances: the downward sweep starts each row at "none" (1e10), the
    // upward sweep recomputes the downward result from the index stored for it. An
    // image-sized distance array would double the memory traffic.
    std::vector<double> rowDistances(W);
    std::vector<int> last(W, -1);
    std::vector<PairType> candidates(W);
    std::vector<PairType> ell(W);
    int candidateCount = 0, ellCount = 0;
    int firstAssignedRow = H; // rows from here on got every pixel in the downward sweep
    for (int y = 0; y < H; ++y) {
        UpdateCandidates(candidates.data(), candidateCount, last.data(), y, mask, W);
        ComputeEll(ell.data(), ellCount, candidates.data(), candidateCount, y);
        if (ellCount > 0 && firstAssignedRow == H)
            firstAssignedRow = y;
        std::fill(rowDistances.begin(), rowDistances.end(), 1e10);
        AssignDistances(rowDistances.data(), W, y, ell.data(), ellCount, nearest);
    }
    // Forgets the features above, so that the upward sweep meets those at or below the row and
    // does not rely on stale rows.
    std::fill(last.begin(), last.end(), -1);
    for (int y = H - 1; y >= 0; --y) {
        UpdateCandidates(candidates.data(), candidateCount, last.data(), y, mask, W);
        ComputeEll(ell.data(), ellCount, candidates.data(), candidateCount, y);
        // With no feature at or below this row, the downward result stands.
        if (ellCount <= 0)
            continue;
        // Rows above the first feature got no index in the downward sweep, so their entries must
        // not be decoded; they start again from "none".
        if (y < firstAssignedRow) {
            std::fill(rowDistances.begin(), rowDistances.end(), 1e10);
        } else {
            // Turns the stored index back into a distance: with W = 10, index 23 is row 2, column
            // 3, and from row 5, column 7 the squared distance is 9 + 16 = 25.
            const int* row = nearest + static_cast<std::ptrdiff_t>(y) * W;
            for (int x = 0; x < W; ++x) {
                const int r = row[x] / W;
                const double dr = y - r;
                const double dc = x - (row[x] - W * r);
                rowDistances[x] = dr * dr + dc * dc;
            }
        }
        AssignDistances(rowDistances.data(), W, y, ell.data(), ellCount, nearest);
    }
}

// Repeated pairs add up: (1, 2) twice with values 3 and 5 gives a 2 x 3 matrix holding 8 at (1,
// 2). The size comes from the pairs alone, so two calls with the same pairs give matrices of equal
// shape. An empty list gives a single 0.
template <class TInputImage, class TOutputImage>
vnl_matrix<float> EqualizeImageFilter<TInputImage, TOutputImage>::FullSparse(const std::vector<PairType>& pairs,
                                                                             const std::vector<float>& values)
{
    int rows = 0, columns = 0;
    for (const PairType& p : pairs) {
        rows = std::max(rows, p.template get<0>());
        columns = std::max(columns, p.template get<1>());
    }
    vnl_matrix<float> m(rows + 1, columns + 1, 0.0f);
    const std::size_t n = std::min(pairs.size(), values.size());
    for (std::size_t i = 0; i < n; ++i)
        m(pairs[i].template get<0>(), pairs[i].template get<1>()) += values[i];
    return m;
}

template <class TInputImage, class TOutputImage>
void EqualizeImageFilter<TInputImage, TOutputImage>::GenerateData()
{
    using BoolImage = itk::Image<bool, 2>;
    using FloatImage = itk::Image<float, 2>;
    using BallType = itk::BinaryBallStructuringElement<bool, 2>;
    using ErodeType = itk::BinaryErodeImageFilter<BoolImage, BoolImage, BallType>;
    using SmoothType = itk::RecursiveGaussianImageFilter<FloatImage, FloatImage>;
    using InputPixelType = typename InputImageType::PixelType;
    using OutputPixelType = typename OutputImageType::PixelType;

    const InputImageType* input = this->GetInput();
    const auto largest = input->GetLargestPossibleRegion();
    const int W = static_cast<int>(largest.GetSize(0));
    const int H = static_cast<int>(largest.GetSize(1));
    const std::size_t N = largest.GetNumberOfPixels();
    const InputPixelType* f = input->GetBufferPointer();

    OutputImageType* output = this->GetOutput();
    output->SetLargestPossibleRegion(largest);
    output->SetBufferedRegion(largest);
    output->SetRequestedRegion(largest);
    output->Allocate();
    OutputPixelType* out = output->GetBufferPointer();

    // The mask starts at index 0 whatever the input's start index; the linear offsets still match
    // because the sizes do.
    typename BoolImage::RegionType maskRegion;
    maskRegion.SetSize(largest.GetSize());
    typename BoolImage::Pointer bundle = BoolImage::New();
    bundle->SetRegions(maskRegion);
    bundle->Allocate();
    std::vector<unsigned char> bundleBytes(N, 0);
    std::size_t bundleCount = 0;
    bool* b = bundle->GetBufferPointer();
    for (std::size_t i = 0; i < N; ++i) {
        b[i] = f[i] > 0; // NaN is background
        bundleBytes[i] = b[i] ? 1 : 0;
        bundleCount += bundleBytes[i];
    }
    // Nothing to equalise, and no nearest bundle pixel to take a level from.
    if (bundleCount == 0) {
        for (std::size_t i = 0; i < N; ++i)
            out[i] = static_cast<OutputPixelType>(f[i]);
        return;
    }

    BallType ball;
    // A negative width counts as 0. If the erosion then removes nothing, the band is empty and the
    // input itself is smoothed.
    ball.SetRadius(static_cast<itk::SizeValueType>(std::max(m_Off, 0)));
    ball.CreateStructuringElement();
    typename ErodeType::Pointer erode = ErodeType::New();
    erode->SetInput(bundle);
    erode->SetKernel(ball);
    erode->UpdateLargestPossibleRegion();
    typename BoolImage::Pointer inner = erode->GetOutput();
    inner->DisconnectPipeline();
    const bool* in = inner->GetBufferPointer();

    std::vector<unsigned char> innerBytes(N, 0);
    std::vector<int> band; // linear indices, row-major
    for (std::size_t i = 0; i < N; ++i) {
        innerBytes[i] = in[i] ? 1 : 0;
        if (!in[i] && b[i])
            band.push_back(static_cast<int>(i));
    }

    std::vector<float> working(N, 0.0f);
    if (!band.empty()) {
        // Without an inner pixel the first Bwdist call would have no feature and leave nearest
        // unwritten, so the run ends before it.
        if (band.size() == bundleCount)
            QV_THROW(ProcessingException, Logger::logger("processing.EqualizeImageFilter"), IMPROCESS,
                     QStringLiteral("EQUALIZE"),
                     QStringLiteral("The erosion radius %1 removes the whole bundle").arg(m_Off), QString());

        std::vector<int> nearest(N, 0);
        Bwdist(innerBytes.data(), W, H, nearest.data());
        std::vector<PairType> pairs;
        std::vector<float> values, ones(band.size(), 1.0f);
        pairs.reserve(band.size());
        values.reserve(band.size());
        // Groups the band by nearest inner pixel. Two band pixels of 10 and 20 that share one
        // inner pixel give a sum of 30 and a count of 2, and both receive 15.
        for (int i : band) {
            const int r = nearest[i] / W;
            pairs.push_back(PairType(r, nearest[i] - W * r));
            values.push_back(static_cast<float>(f[i]));
        }
        const vnl_matrix<float> sums = FullSparse(pairs, values);
        const vnl_matrix<float> counts = FullSparse(pairs, ones);
        std::vector<float> bandImage(N, 0.0f);
        for (std::size_t k = 0; k < band.size(); ++k) {
            const int r = pairs[k].template get<0>(), c = pairs[k].template get<1>();
            const float s = sums(r, c), n = counts(r, c);
            bandImage[band[k]] = n > 0 ? s / n : s;
        }
        // Reuses nearest; the bundle is not empty here, so there is a feature to find. A bundle
        // pixel is its own nearest, so band pixels keep their mean and inner pixels pick up 0,
        // while the background takes the value of the closest bundle pixel.
        Bwdist(bundleBytes.data(), W, H, nearest.data());
        for (std::size_t i = 0; i < N; ++i)
            working[i] = bandImage[nearest[i]];
    }

    typename FloatImage::Pointer workImage = FloatImage::New();
    // Carries over the spacing, without which sigma would not be measured in the input's physical
    // units.
    workImage->CopyInformation(input);
    workImage->SetRegions(largest);
    workImage->Allocate();
    float* w = workImage->GetBufferPointer();
    // 0 marks a pixel without a band value, which then keeps its input value. Band means can share
    // the array with this marker because they average pixels above 0.
    for (std::size_t i = 0; i < N; ++i)
        w[i] = working[i] == 0.0f ? static_cast<float>(f[i]) : working[i];

    // The two passes are chained, so updating the second one runs both. ITK's recursive filter
    // needs at least four pixels along its direction and throws on fewer.
    typename SmoothType::Pointer smoothX = SmoothType::New();
    smoothX->SetInput(workImage);
    smoothX->SetDirection(0);
    smoothX->SetSigma(m_Sigma);
    typename SmoothType::Pointer smoothY = SmoothType::New();
    smoothY->SetInput(smoothX->GetOutput());
    smoothY->SetDirection(1);
    smoothY->SetSigma(m_Sigma);
    smoothY->Update();
    const float* s = smoothY->GetOutput()->GetBufferPointer();

    // The original input is divided, not the prepared copy: an input of 50 over a smoothed 40 with
    // factor 100 gives 125.
    for (std::size_t i = 0; i < N; ++i)
        out[i] = static_cast<OutputPixelType>(static_cast<float>(f[i]) / s[i] * m_EqualizingFactor);
}

template <class TInputImage, class TOutputImage>
void EqualizeImageFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Sigma: " << m_Sigma << std::endl;
    os << indent << "Off: " << m_Off << std::endl;
    os << indent << "EqualizingFactor: " << m_EqualizingFactor << std::endl;
}

} // namespace qv

#endif
