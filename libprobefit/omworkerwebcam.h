#ifndef QV_LIBPROBEFIT_OMWORKERWEBCAM_H
#define QV_LIBPROBEFIT_OMWORKERWEBCAM_H

#include <libprobefit/omworkerfluo.h>

namespace qv {

// The fluorescence correction with the webcam model's references: the injection is the
// injection reference less the background image (no black level), always compensated, and
// the background always subtracted; initial gain coefficients are not used. Adds an
// in-place normalize that scales by 1 / 4 and shifts by -300 grey levels.
class OMWorkerWebcam : public OMWorkerFluo
{
public:
    OMWorkerWebcam(OpticalModel* myParent, ConfigOpticalModel* config);
    ~OMWorkerWebcam() override;

    void initialization() override;

    using OMWorkerFluo::normalize;
    // vec[i] = (vec[i] - background[i]) * correction[i] / 4 - 300 from slot 1, vec[0] = 0.
    virtual void normalize(std::vector<float>& vec);

private:
    float _red_factor;
};

} // namespace qv

#endif
