/*
 * Lowers a copy of the marker in place until no interior pixel can drop further without passing
 * below the mask. Two scans in opposite directions do most of the spreading with the kernel's
 * neighbours, and the second also queues the pixels that can still lower a neighbour. The queue
 * then finishes the work over edge neighbours. All three stages share the output buffer, so their
 * order matters.
 */
#ifndef LIBITKEXTRAS_ITKGRAYSCALERECONSTRUCTIONEROSIONIMAGEFILTER_HXX
#define LIBITKEXTRAS_ITKGRAYSCALERECONSTRUCTIONEROSIONIMAGEFILTER_HXX

#include <libitkextras/itkGrayscaleReconstructionErosionImageFilter.h>
#include <libitkextras/itkMorphologyReconstructionImageFilter.hxx>

#include <itkImageAlgorithm.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace itk {

template <typename TInputImage, typename TOutputImage, typename TKernel>
void GrayscaleReconstructionErosionImageFilter<TInputImage, TOutputImage, TKernel>::GenerateData()
{
    static_assert(TInputImage::ImageDimension == 2, "the reconstruction works on 2-D images");
    using OutPixel = typename TOutputImage::PixelType;
    using InPixel = typename TInputImage::PixelType;

    const InputImageType* marker = this->GetInput(0);
    const InputImageType* mask = this->GetInput(1);
    OutputImageType* output = this->GetOutput();

    const auto largest = marker->GetLargestPossibleRegion();
    // The stages below address both buffers by the same linear index, so the mask must also have
    // the marker's dimensions.
    if (marker->GetBufferedRegion() != largest || mask->GetBufferedRegion() != mask->GetLargestPossibleRegion())
        itkExceptionMacro(<< "The marker and the mask must be buffered whole.");

    output->SetLargestPossibleRegion(largest);
    output->SetBufferedRegion(largest);
    output->SetRequestedRegion(largest);
    output->Allocate();
    ImageAlgorithm::Copy(marker, output, largest, largest);

    const auto interior = this->InteriorRegion();
    const long width = static_cast<long>(largest.GetSize(0));
    const long height = static_cast<long>(largest.GetSize(1));
    const long x0 = 1, y0 = 1;
    const long x1 = x0 + static_cast<long>(interior.GetSize(0)); // one past the last interior column
    const long y1 = y0 + static_cast<long>(interior.GetSize(1));
    // Without an interior the output stays a plain copy of the marker.
    if (x1 <= x0 || y1 <= y0)
        return;

    OutPixel* out = output->GetBufferPointer();
    const InPixel* msk = mask->GetBufferPointer();
    const auto at = [width](long x, long y) { return y * width + x; };
    const auto clampX = [width](long x) { return std::min(std::max(x, 0l), width - 1); };
    const auto clampY = [height](long y) { return std::min(std::max(y, 0l), height - 1); };
    const auto maskAt = [msk](long i) { return static_cast<OutPixel>(msk[i]); };

    // Non-zero kernel elements of each half, as (dx, dy), in the order the scans use them:
    // the causal half by increasing index, the anti-causal half from the highest index down.
    struct Step
    {
        long dx, dy;
    };
    const KernelType& kernel = this->GetKernel();
    const unsigned int n = kernel.Size();
    std::vector<Step> causal, anticausal;
    // The centre element n / 2 belongs to neither half: with n = 9, this loop takes 0 to 3 and the
    // next takes 8 down to 5.
    for (unsigned int i = 0; i < n / 2; ++i)
        if (kernel[i] != typename KernelType::PixelType {})
            causal.push_back({static_cast<long>(kernel.GetOffset(i)[0]), static_cast<long>(kernel.GetOffset(i)[1])});
    for (unsigned int i = n; i-- > n / 2 + 1;)
        if (kernel[i] != typename KernelType::PixelType {})
            anticausal.push_back(
                {static_cast<long>(kernel.GetOffset(i)[0]), static_cast<long>(kernel.GetOffset(i)[1])});

    // Neighbours outside the image repeat the border value (zero-flux Neumann).
    const auto neighbour = [&](long x, long y, const Step& s) { return at(clampX(x + s.dx), clampY(y + s.dy)); };

    // Causal neighbours are already updated, so a low value can cross a whole row in one pass. A
    // pixel of 9 with a neighbour of 2 and a mask of 5 becomes 5.
    for (long y = y0; y < y1; ++y)
        for (long x = x0; x < x1; ++x) {
            const long p = at(x, y);
            OutPixel v = out[p];
            for (const Step& s : causal)
                v = std::min(v, out[neighbour(x, y, s)]);
            out[p] = std::max(v, maskAt(p));
        }

    std::deque<long> queue;
    for (long y = y1 - 1; y >= y0; --y)
        for (long x = x1 - 1; x >= x0; --x) {
            const long p = at(x, y);
            OutPixel v = out[p];
            for (const Step& s : anticausal)
                v = std::min(v, out[neighbour(x, y, s)]);
            out[p] = std::max(v, maskAt(p));
            // One push is enough however many neighbours qualify, because the queue loop visits
            // all four edge neighbours of p.
            for (const Step& s : anticausal) {
                const long q = neighbour(x, y, s);
                if (out[q] > out[p] && out[q] > maskAt(q)) {
                    queue.push_back(p);
                    break;
                }
            }
        }

    // Every push here follows a strict decrease of out[q], bounded below by the mask, so the loop
    // ends. A pixel may be queued more than once.
    while (!queue.empty()) {
        const long p = queue.front();
        queue.pop_front();
        // With a width of 10, p = 37 is x = 7, y = 3.
        const long x = p % width, y = p / width;
        const long nx[4] = {x - 1, x + 1, x, x};
        const long ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; ++k) {
            // Skipping the frame leaves its marker values alone and keeps q inside the buffer.
            if (nx[k] < x0 || nx[k] >= x1 || ny[k] < y0 || ny[k] >= y1)
                continue;
            const long q = at(nx[k], ny[k]);
            if (out[q] > out[p] && out[q] > maskAt(q)) {
                out[q] = std::max(out[p], maskAt(q));
                queue.push_back(q);
            }
        }
    }
}

} // namespace itk

#endif
