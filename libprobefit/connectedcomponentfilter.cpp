/*
 * Labels foreground regions by a breadth-first flood fill from each unlabelled pixel met in raster
 * order. Because a region may reach any part of the image, the two region overrides make the
 * pipeline request and produce the whole image, which lets GenerateData() walk the raw buffers
 * with one linear index.
 */
#include <libprobefit/connectedcomponentfilter.h>

#include <deque>

namespace qv {

void ConnectedComponentFilter::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    // GetInput() gives a const image, yet asking upstream for more pixels changes its requested
    // region.
    auto* input = const_cast<ImageType*>(this->GetInput());
    if (input)
        input->SetRequestedRegionToLargestPossibleRegion();
}

void ConnectedComponentFilter::EnlargeOutputRequestedRegion(itk::DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    output->SetRequestedRegionToLargestPossibleRegion();
}

void ConnectedComponentFilter::GenerateData()
{
    const ImageType* input = this->GetInput();
    ImageType* output = this->GetOutput();
    const ImageType::RegionType whole = input->GetLargestPossibleRegion();
    output->SetLargestPossibleRegion(whole);
    output->SetBufferedRegion(whole);
    output->SetRequestedRegion(whole);
    output->Allocate();
    output->FillBuffer(0);

    const long w = static_cast<long>(whole.GetSize(0));
    const long h = static_cast<long>(whole.GetSize(1));
    // The input is buffered whole: its requested region is the largest one.
    const LabelPixelType* in = input->GetBufferPointer();
    LabelPixelType* out = output->GetBufferPointer();

    std::deque<long> queue;
    LabelPixelType c = 0;
    const long n = w * h;
    for (long start = 0; start < n; ++start) {
        // The output doubles as the visited mark, so later pixels of a labelled region start
        // nothing.
        if (in[start] == 0 || out[start] != 0)
            continue;
        ++c;
        out[start] = c;
        queue.push_back(start);
        while (!queue.empty()) {
            const long i = queue.front();
            queue.pop_front();
            // With w = 5, i = 7 gives x = 2, y = 1. The tests on x stop a step at a row's end from
            // wrapping into the next row; -1 stands for no neighbour.
            const long x = i % w;
            const long y = i / w;
            // Neighbours in the order (0, −1), (−1, 0), (+1, 0), (0, +1).
            const long next[4] = {y > 0 ? i - w : -1, x > 0 ? i - 1 : -1, x + 1 < w ? i + 1 : -1,
                                  y + 1 < h ? i + w : -1};
            for (long j : next) {
                if (j < 0 || in[j] == 0 || out[j] == c)
                    continue;
                // Marked when queued, not when taken out, so no pixel is queued twice.
                out[j] = c;
                queue.push_back(j);
            }
        }
    }
    _nbCompo = c;
}

void ConnectedComponentFilter::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
}

} // namespace qv
