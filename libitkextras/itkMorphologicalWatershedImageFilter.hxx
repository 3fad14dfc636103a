/*
 * Floods a relief image outwards from marker pixels, one batch of equal-valued queued pixels at a
 * time. GenerateData drives a run: Initialize sizes the queue and copies the markers to the
 * output, QueueInitialize queues the pixels beside markers, then LabelUpdate and QueueUpdate treat
 * each batch, in that order, until nothing is pending. The output buffer is also the state map: a
 * waiting pixel holds a status value above the largest marker label until its final label replaces
 * it. Pixels are addressed by buffer offset, so both images must be buffered whole and have equal
 * sizes.
 */
#ifndef LIBITKEXTRAS_ITKMORPHOLOGICALWATERSHEDIMAGEFILTER_HXX
#define LIBITKEXTRAS_ITKMORPHOLOGICALWATERSHEDIMAGEFILTER_HXX

#include <libitkextras/itkMorphologicalWatershedImageFilter.h>

#include <itkImageAlgorithm.h>

#include <algorithm>
#include <iostream>
#include <limits>

namespace qvitk {

template <typename TInputImage, typename TOutputImage>
MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::MorphologicalWatershedImageFilter()
{
    static_assert(TInputImage::ImageDimension == 2, "the watershed works on 2-D images");
    this->SetNumberOfRequiredInputs(1);
}

template <typename TInputImage, typename TOutputImage>
void MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::SetInput(const InputImageType* relief)
{
    this->SetInput(0, relief);
}

template <typename TInputImage, typename TOutputImage>
void MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::SetInput(unsigned int index,
                                                                            const InputImageType* relief)
{
    if (index != 0)
        itkExceptionMacro(<< "Filter has only one input.");
    // SetNthInput takes a non-const object, hence the cast; the filter only reads the relief.
    this->itk::ProcessObject::SetNthInput(0, const_cast<InputImageType*>(relief));
}

template <typename TInputImage, typename TOutputImage>
void MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::SetInputLabels(LabelImageType* markers)
{
    // The smart pointer keeps the marker image alive; its pixels are read only when the filter
    // runs.
    _inputLabels = markers;
}

template <typename TInputImage, typename TOutputImage>
void MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(itk::DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    // A label can travel far from its marker and the run writes the whole image, so a partial
    // request is widened.
    output->SetRequestedRegionToLargestPossibleRegion();
}

// Appends the pixel to the bucket of its own relief value. The buckets are presized for one entry
// per pixel, so the caller must give the pixel a queued status at once to prevent a second push.
template <typename TInputImage, typename TOutputImage>
void MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::_push(itk::OffsetValueType offset, LabelType label)
{
    const unsigned int v = _relief[offset];
    _thePts[v][_nbPtsByGradient[v]++] = EltType {static_cast<std::uint32_t>(offset), label};
    ++_pending;
    _lowest = std::min(_lowest, v);
}

// Logs a queued pixel whose status is not the expected one; it changes nothing and the flood goes
// on.
template <typename TInputImage, typename TOutputImage>
void MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::_reportStrangeLabel(const char* step,
                                                                                       itk::OffsetValueType offset,
                                                                                       LabelType value) const
{
    typename TOutputImage::IndexType index;
    // With a width of 5, offset 13 is column 3, row 2, counted from the start of the buffered
    // region.
    index[0] = this->GetOutput()->GetBufferedRegion().GetIndex(0) + offset % _width;
    index[1] = this->GetOutput()->GetBufferedRegion().GetIndex(1) + offset / _width;
    std::cerr << "MorphologicalWatershedImageFilter::" << step << ": strange label for " << index << " = " << value
              << " at location " << index << " (max = " << _maxLabel << ")" << std::endl;
}

template <typename TInputImage, typename TOutputImage>
void MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::Initialize()
{
    const InputImageType* relief = this->GetInput();
    const RegionType largest = relief->GetLargestPossibleRegion();
    const std::size_t count = largest.GetNumberOfPixels();
    _relief = relief->GetBufferPointer();

    _maxPossibleGradient = count ? *std::max_element(_relief, _relief + count) : GradientType {};
    // One past the highest relief value is the scratch bucket that holds the batch in progress.
    // With a highest value of 3, buckets 0 to 3 are the queue and bucket 4 is the scratch.
    _ITMP_ = static_cast<unsigned int>(_maxPossibleGradient) + 1;

    _nbPtsByGradient.assign(_ITMP_ + 1, 0);
    // A pixel enters the queue at most once, so this histogram gives the room each bucket needs.
    for (std::size_t i = 0; i < count; ++i)
        ++_nbPtsByGradient[_relief[i]];
    const unsigned int maxNbPtsByGradient =
        *std::max_element(_nbPtsByGradient.begin(), _nbPtsByGradient.begin() + _ITMP_);

    _thePts.assign(_ITMP_ + 1, {});
    for (unsigned int v = 0; v < _ITMP_; ++v)
        _thePts[v].assign(_nbPtsByGradient[v], EltType {0, 0});
    // A batch is at most one full bucket, so the largest count is enough for the scratch.
    _thePts[_ITMP_].assign(maxNbPtsByGradient, EltType {0, 0});

    const LabelType* markers = _inputLabels->GetBufferPointer();
    _maxLabel = count ? *std::max_element(markers, markers + count) : LabelType {};
    // Four statuses just above the labels in use: with a largest label of 5 they are 6, 7, 8 and
    // 9. For labels near the type's maximum these sums wrap, which GenerateData rejects before any
    // flooding.
    _ISINQUEUE_ = _maxLabel + 1;
    _CONFLICT_ = _maxLabel + 2;
    _ISINQUEUE_AND_PROCESSED_ = _maxLabel + 3;
    _CONFLICT_AND_PROCESSED_ = _maxLabel + 4;

    // The pixels whose whole 3x3 neighbourhood lies inside the image.
    _internalRegion = _inputLabels->GetLargestPossibleRegion();
    for (unsigned int d = 0; d < 2; ++d) {
        const auto size = _internalRegion.GetSize(d);
        _internalRegion.SetIndex(d, _internalRegion.GetIndex(d) + 1);
        // Sizes are unsigned, so a size below 2 must not reach the subtraction; it gives an empty
        // interior.
        _internalRegion.SetSize(d, size >= 2 ? size - 2 : 0);
    }
    _width = static_cast<itk::OffsetValueType>(largest.GetSize(0));
    // These bounds count from the start of the buffer, not from the region's index. A width of 5
    // gives an interior size of 3, so x runs from 1 to 3 and _x1 is 4.
    _x0 = 1;
    _y0 = 1;
    _x1 = _x0 + static_cast<itk::OffsetValueType>(_internalRegion.GetSize(0));
    _y1 = _y0 + static_cast<itk::OffsetValueType>(_internalRegion.GetSize(1));

    _out = this->GetOutput()->GetBufferPointer();
    // From here on, 0 in the output means a pixel not reached yet.
    std::copy(markers, markers + count, _out);
}

template <typename TInputImage, typename TOutputImage>
void MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::QueueInitialize()
{
    // The counts change meaning here, from histogram to number of entries now in each bucket; the
    // buckets keep their sizes.
    std::fill(_nbPtsByGradient.begin(), _nbPtsByGradient.end(), 0u);
    _pending = 0;
    // Higher than any relief value, so the first push sets it.
    _lowest = _ITMP_;
    // Neighbour order: (x, y - 1), (x - 1, y), (x + 1, y), (x, y + 1).
    const itk::OffsetValueType step[4] = {-_width, -1, 1, _width};
    for (itk::OffsetValueType y = _y0; y < _y1; ++y)
        for (itk::OffsetValueType x = _x0; x < _x1; ++x) {
            const itk::OffsetValueType p = y * _width + x;
            if (_out[p] != 0)
                continue;
            // Neighbours on the frame are left out, so a marker there starts no flood.
            const bool inside[4] = {y - 1 >= _y0, x - 1 >= _x0, x + 1 < _x1, y + 1 < _y1};
            for (int k = 0; k < 4; ++k) {
                if (!inside[k])
                    continue;
                const LabelType q = _out[p + step[k]];
                // Skips unlabelled neighbours and those queued earlier in this scan, whose status
                // exceeds _maxLabel.
                if (q < 1 || q > _maxLabel)
                    continue;
                // The first labelled neighbour in step order decides: with label 2 above and 7 to
                // the left, the pixel is queued with 2. Any further labelled neighbour, even one
                // with the same label, only sets the conflict status.
                if (_out[p] == 0) {
                    _push(p, q);
                    _out[p] = _ISINQUEUE_;
                } else {
                    _out[p] = _CONFLICT_;
                }
            }
        }
}

// Moves the whole batch to the processed statuses before any of it is labelled. QueueUpdate then
// leaves batch members alone when it meets them as neighbours, and flags a conflict only on pixels
// still waiting in a bucket.
template <typename TInputImage, typename TOutputImage>
void MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::LabelUpdate()
{
    const std::vector<EltType>& batch = _thePts[_ITMP_];
    for (unsigned int i = 0; i < _nbPtsByGradient[_ITMP_]; ++i) {
        LabelType& v = _out[batch[i].index];
        if (v == _ISINQUEUE_)
            v = _ISINQUEUE_AND_PROCESSED_;
        else if (v == _CONFLICT_)
            v = _CONFLICT_AND_PROCESSED_;
        else
            _reportStrangeLabel("LabelUpdate", batch[i].index, v);
    }
}

template <typename TInputImage, typename TOutputImage>
void MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::QueueUpdate()
{
    // Pushes go to buckets below _ITMP_, so this batch does not change while it is read.
    const std::vector<EltType>& batch = _thePts[_ITMP_];
    const itk::OffsetValueType step[4] = {-_width, -1, 1, _width};
    for (unsigned int i = 0; i < _nbPtsByGradient[_ITMP_]; ++i) {
        const EltType e = batch[i];
        const itk::OffsetValueType p = e.index;
        // Both statuses end in the label stored at push time; a conflict does not alter the
        // result.
        if (_out[p] == _ISINQUEUE_AND_PROCESSED_ || _out[p] == _CONFLICT_AND_PROCESSED_)
            _out[p] = e.l;
        else
            _reportStrangeLabel("QueueUpdate", p, _out[p]);

        const itk::OffsetValueType x = p % _width, y = p / _width;
        const bool inside[4] = {y - 1 >= _y0, x - 1 >= _x0, x + 1 < _x1, y + 1 < _y1};
        for (int k = 0; k < 4; ++k) {
            const itk::OffsetValueType q = p + step[k];
            // The neighbour is in the image because p is interior, but a zero on the frame must
            // not be queued.
            if (_out[q] == 0 && inside[k]) {
                _push(q, _out[p]);
                _out[q] = _ISINQUEUE_;
            } else if (_out[q] == _ISINQUEUE_) {
                _out[q] = _CONFLICT_;
            }
        }
    }
}

template <typename TInputImage, typename TOutputImage>
void MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::GenerateData()
{
    const InputImageType* relief = this->GetInput();
    const RegionType largest = relief->GetLargestPossibleRegion();
    if (!_inputLabels)
        itkExceptionMacro(<< "The marker image is not set.");
    // Only sizes are compared: the start indices may differ, as pixels are matched by buffer
    // offset.
    if (_inputLabels->GetLargestPossibleRegion().GetSize() != largest.GetSize())
        itkExceptionMacro(<< "The marker image (size " << _inputLabels->GetLargestPossibleRegion().GetSize()
                          << ") and the input image (size " << largest.GetSize() << ") must have the same size.");
    if (_inputLabels->GetBufferedRegion() != _inputLabels->GetLargestPossibleRegion() ||
        relief->GetBufferedRegion() != largest)
        itkExceptionMacro(<< "The input and marker images must be buffered whole.");
    // Keeps each offset and each bucket count within 32 bits.
    if (largest.GetNumberOfPixels() > std::numeric_limits<std::uint32_t>::max())
        itkExceptionMacro(<< "The image has too many pixels (" << largest.GetNumberOfPixels() << ").");

    OutputImageType* output = this->GetOutput();
    // The requested region is the whole image, thanks to EnlargeOutputRequestedRegion.
    output->SetBufferedRegion(output->GetRequestedRegion());
    output->Allocate();

    // Needs the output allocated, as it copies the markers into it.
    Initialize();
    // The status labels L + 1 .. L + 4 must fit the label type.
    if (_maxLabel > std::numeric_limits<LabelType>::max() - 4) {
        _thePts.clear();
        _nbPtsByGradient.clear();
        itkExceptionMacro(<< "Marker labels must not exceed " << std::numeric_limits<LabelType>::max() - 4 << ".");
    }
    QueueInitialize();

    // _lowest is a lower bound of the lowest non-empty bucket; every push lowers it.
    while (_pending > 0) {
        unsigned int b = _lowest;
        // Ends at a real bucket, because _pending counts the entries waiting below _ITMP_.
        while (_nbPtsByGradient[b] == 0)
            ++b;
        const unsigned int n = _nbPtsByGradient[b];
        // The batch is copied out and its bucket emptied before flooding, since pushes at value b
        // write to that bucket from its start again.
        std::copy(_thePts[b].begin(), _thePts[b].begin() + n, _thePts[_ITMP_].begin());
        _nbPtsByGradient[_ITMP_] = n;
        _nbPtsByGradient[b] = 0;
        _pending -= n;
        // A push may lower this again: if a batch at value 10 reaches a pixel of value 3, the next
        // batch is taken at 3.
        _lowest = b;
        // Points queued from here on, even at value b, wait for a later wave.
        LabelUpdate();
        QueueUpdate();
    }

    // The queue is as large as the image or larger, so its memory is given up between runs.
    _thePts.clear();
    _thePts.shrink_to_fit();
    _nbPtsByGradient.clear();
    _nbPtsByGradient.shrink_to_fit();
}

template <typename TInputImage, typename TOutputImage>
void MorphologicalWatershedImageFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    // Calls ProcessObject directly, so what ImageToImageFilter would print is left out, and so are
    // the queue and labels.
    this->itk::ProcessObject::PrintSelf(os, indent);
}

} // namespace qvitk

#endif
