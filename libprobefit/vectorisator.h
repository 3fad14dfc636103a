#ifndef QV_LIBPROBEFIT_VECTORISATOR_H
#define QV_LIBPROBEFIT_VECTORISATOR_H

#include <itkImage.h>
#include <itkSmartPointer.h>

#include <cstdint>
#include <vector>

namespace qv {

// Turns a raw frame into a per-fibre vector: slot k receives the mean raw value of the pixels
// labelled k in the fibre label image (label 0, the background, included), the frame being
// displaced by an integer shift (Tx, Ty): label pixel (x, y) reads raw pixel (x - Tx, y - Ty).
// A component that the shift pushes wholly out of the frame takes the mean of the component
// next to it across the frame's edge (the last one met scanning the bands above, below, left
// and right of the overlap), or 0 when that one has no pixel inside either.
//
// Means are exact: sums are integers, divided once in double and stored as float. Vectors
// hold max(nbComponents, largest label) + 1 entries. The tables that depend on the shift
// (pixels per component, substitutes, the pixel lists a frame reads) are rebuilt only when
// the shift changes. A frame is split over ITK's global default number of threads; the
// values do not depend on the thread count. One thread at a time per object.
//
// Refused with qv::ProcessingException (origin IMPROCESS, logger "calibration.vectorisator"):
// no label image ("VECTORISATORNOLABELS"), a raw frame of another size than the labels
// ("VECTORISATORSIZE"), a shift with |Tx| >= width or |Ty| >= height ("VECTORISATORSHIFT").
class Vectorisator
{
public:
    typedef itk::Image<unsigned int, 2u> LabelImageType;
    typedef itk::Image<unsigned short, 2u> RawImageType;

    Vectorisator();
    Vectorisator(const Vectorisator&) = delete;
    Vectorisator& operator=(const Vectorisator&) = delete;

    // Shares the label image, which must not change while it is used; resets the shift to
    // (0, 0). nbComponents 0: the largest label decides the vector length.
    void setComponentImage(itk::SmartPointer<LabelImageType> components, unsigned int nbComponents);
    // vecOut of another length is resized, with a "VECTORISATOR" warning.
    void vectoriseOneFrameShifted(const RawImageType* rawIn, std::vector<float>& vecOut, int Tx, int Ty);

    // Entries of the vectors: the largest label + 1 at least.
    std::size_t vectorSize() const { return std::size_t(_nbCompo) + 1; }

protected:
    void _computeCompoSurfaces();

private:
    // One frame's share of the runs, [begin, end): the components wholly inside it are
    // [fullBegin, fullEnd); head and tail (or none, the largest value) are the components cut
    // at its start and at its end, whose parts are added up after the shares.
    struct Share
    {
        std::uint32_t begin, end, fullBegin, fullEnd, head, tail;
    };
    struct Part
    {
        std::uint32_t label;
        std::uint64_t sum;
    };
    void _vectoriseShare(const unsigned short* raw, float* out, std::size_t share, bool sse2);

    itk::SmartPointer<LabelImageType> _compo;
    const unsigned int* _compoPtrBegin;
    std::uint32_t _sizeX;
    std::uint32_t _sizeY;
    std::uint32_t _nbCompo;
    std::int32_t _tx;
    std::int32_t _ty;
    std::vector<float> _surf;          // per label, its pixels inside the overlap
    std::vector<std::uint32_t> _remap; // per label, 0 or the label whose mean it takes

    // For the current shift, the overlap's pixels as runs of at most 8 consecutive raw
    // pixels, grouped by label (label k's from _firstRun[k] to _firstRun[k + 1]): a run is
    // read as the 8 pixels from _runBase, of which the lanes _runLanes selects count (lane
    // and count coded as lane * 9 + count; the base is moved back so that the 8 pixels stay
    // inside the frame). Then the shares of a frame, and the components without pixels with
    // their substitutes (0: none).
    std::vector<std::uint32_t> _runBase;
    std::vector<std::uint8_t> _runLanes;
    std::vector<std::uint32_t> _firstRun;
    std::vector<std::uint32_t> _pixelCount;
    std::vector<Share> _shares;
    std::vector<std::uint64_t> _prefix; // running sums of the runs, share by share
    std::vector<Part> _parts;           // two per share: its head and its tail
    std::vector<std::pair<std::uint32_t, std::uint32_t>> _missing;
};

} // namespace qv

#endif
