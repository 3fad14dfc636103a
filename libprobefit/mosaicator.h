#ifndef QV_LIBPROBEFIT_MOSAICATOR_H
#define QV_LIBPROBEFIT_MOSAICATOR_H

#include <libprobefit/probefittypes.h>

#include <cstddef>

namespace qv {

// Paints per-fibre values over a fibre label image: pixel i of the output takes the value of
// the label at pixel i (flat fibre tiles). It refers to the label buffer without copying it
// (the image is shared), so the labels must not be reallocated while it is in use.
// Instances: short and float output pixels.
template <class TPixel>
class Mosaicator
{
public:
    void setComponentImage(LabelImage2DType* labels)
    {
        _compo = labels;
        const itk::Size<2u> size = labels->GetLargestPossibleRegion().GetSize();
        _bufSize = std::size_t(size[0]) * size[1];
        _compoPtrBeg = labels->GetBufferPointer();
        _compoPtrEnd = _compoPtrBeg + _bufSize;
    }

    std::size_t size() const { return _bufSize; }

    // out[i] = convert(vec[label of pixel i]) for the _bufSize pixels; vec must hold every
    // label of the image.
    template <class Convert>
    void paint(const float* vec, TPixel* out, Convert convert) const
    {
        for (const LabelPixelType* l = _compoPtrBeg; l != _compoPtrEnd; ++l, ++out)
            *out = convert(vec[*l]);
    }

private:
    LabelImage2DType::Pointer _compo;
    std::size_t _bufSize = 0;
    const LabelPixelType* _compoPtrBeg = nullptr;
    const LabelPixelType* _compoPtrEnd = nullptr;
};

} // namespace qv

#endif
