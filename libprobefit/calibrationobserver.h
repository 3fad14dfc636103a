#ifndef QV_CALIBRATIONOBSERVER_H
#define QV_CALIBRATIONOBSERVER_H

#include <libprobefit/probefittypes.h>

#include <vector>

namespace qv {

// Told of every frame the calibrator processes outside the no-operation mode, on the
// processing thread. The images and vectors are the calibrator's: valid until its next
// processing call, never to be kept.
class CalibrationObserver
{
public:
    virtual ~CalibrationObserver();

    // vec: raw per-fibre values (slot 0 the background mean); normVec: corrected values
    // (slot 0 is 0); dispImage: the display frame just written.
    virtual void frameProcessed(const RawImage2DType* rawImage, const std::vector<float>& vec,
                                const std::vector<float>& normVec, const DispImage2DType* dispImage,
                                double illuminationFactor) = 0;
};

} // namespace qv

#endif
