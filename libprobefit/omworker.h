#ifndef QV_LIBPROBEFIT_OMWORKER_H
#define QV_LIBPROBEFIT_OMWORKER_H

#include <libprobefit/probefittypes.h>

#include <vector>

namespace qv {

class OpticalModel;

// One way of correcting raw frames fibre by fibre, chosen by the optical model's mode.
// Per-fibre vectors have one slot per label of the model's fibre label image: slot 0 for
// the background label, slot k for the fibre labelled k. A worker reads its model's
// references, black level and illumination factor; one thread at a time.
class OMWorker
{
public:
    explicit OMWorker(OpticalModel* myParent) : _myParent(myParent) {}
    virtual ~OMWorker();
    OMWorker(const OMWorker&) = delete;
    OMWorker& operator=(const OMWorker&) = delete;

    // Computes the per-fibre references and corrections from the model's images and
    // configuration.
    virtual void initialization() = 0;
    // Per-fibre means of a raw frame displaced by (x, y) pixels.
    virtual void vectorizeShift(const RawImage2DType* rawImage, std::vector<float>& vec, int x, int y) = 0;
    // Corrected values of a vectorised frame; out may be in.
    virtual void normalize(const std::vector<float>& in, std::vector<float>& out) = 0;
    // Largest value normalize produces.
    virtual float saturationValue() = 0;
    virtual void setCorrectionCoefficients(const std::vector<float>& bkgCoefs, const std::vector<float>& gainCoefs) = 0;
    virtual void getCorrectionCoefficients(std::vector<float>& bkgCoefs, std::vector<float>& gainCoefs) const = 0;
    // The label image (shared) replaces the fibre mapping of the vectorisation.
    virtual void updateFiberMapping(LabelImage2DType::Pointer labelImage) = 0;

protected:
    OpticalModel* _myParent; // the owning model, not owned
};

} // namespace qv

#endif
