#ifndef QV_LIBPROBEFIT_OPTICALMODEL_H
#define QV_LIBPROBEFIT_OPTICALMODEL_H

#include <libprobefit/probefittypes.h>
#include <libsettings/configopticalmodels.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class OMWorker;

// Fixed underlying types: a stored value outside the list is refused, never undefined.
enum OpticalModel_Mode : int
{
    OM_UNK = 0,
    OM_FLUO = 1,
    OM_RETRO = 2,
    OM_WEBCAM = 3
};

enum Rice_Mode : int
{
    RICE_DISABLED = 0,
    RICE_ENABLED = 1
};

// Turns the raw per-fibre signal of a frame into a corrected one: each fibre's background
// is removed, its injection compensated and the result limited to the saturation level.
// Holds the reference images, the per-fibre references its worker computes and the
// configuration of the three models; the worker is chosen by the mode at initialize().
//
// Per-fibre vectors have one slot per label of the fibre label image (slot 0: background
// label). Frame and coefficient operations need a worker, that is a successful
// initialize() since the last reset(); without one they raise "OM_NOT_INITIALIZED".
// One thread at a time (the online-estimation worker runs its own tasks behind it).
class OpticalModel
{
public:
    OpticalModel();
    virtual ~OpticalModel();
    OpticalModel(const OpticalModel&) = delete;
    OpticalModel& operator=(const OpticalModel&) = delete;

    void setOpticalModelMode(OpticalModel_Mode mode, Rice_Mode riceMode);
    OpticalModel_Mode getOpticalModelMode() const { return _om_mode; }
    Rice_Mode getRiceMode() const { return _rice_mode; }

    // Shared images, kept as given; nothing is recomputed before initialize().
    void setFiberMapping(LabelImage2DType::Pointer labels) { _labels = labels; }
    LabelImage2DType::Pointer getFiberMapping() const { return _labels; }
    void setInjectionReferenceImage(RawImage2DType::Pointer image) { _inj = image; }
    RawImage2DType::Pointer getInjectionReferenceImage() const { return _inj; }
    void setBackgroundImage(RawImage2DType::Pointer image) { _bkg = image; }
    RawImage2DType::Pointer getBackgroundImage() const { return _bkg; }
    void setBackgroundReferenceImage(RawImage2DType::Pointer image) { _bkgr = image; }
    RawImage2DType::Pointer getBackgroundReferenceImage() const { return _bkgr; }

    // Copies the whole record (values and defaults of the three models).
    void setConfig(const ConfigOpticalModels& configs) { _config = configs; }
    const ConfigOpticalModels& getConfig() const { return _config; }

    // Online estimation: per-fibre background variance, probe type (suffix of the
    // estimator's configuration variant), file of the stored gain coefficients (empty: the
    // gains are never saved), for each current fibre its index in the stored calibration,
    // fibre centres as x, y pairs in raw raster coordinates.
    void setRiceParams(const std::vector<float>& bkgVariance, const QString& probeType, const QString& gainCoefsPath,
                       const std::vector<std::uint32_t>& fiberRemapping, const std::vector<float>& fibers);
    // One raw injection per fibre (fibres 1 to n - 1) used instead of the reference images;
    // null forgets them.
    void setInitialGainCoefs(const std::vector<float>* coefs);

    // Drops the images but the labels, the references, the worker and the online-estimation
    // settings; modes back to OM_UNK and RICE_DISABLED, black level 0, illumination 1.
    // The labels, the fibre centres and the configuration stay.
    void reset();
    // Installs the worker of the mode and runs its initialization(). A mode outside 1 to 3
    // raises "UNKNOWN_OM_MODE" and keeps the previous worker; a failing initialization()
    // leaves the new worker installed.
    void initialize();

    // vec receives the corrected values of the raw frame (resized to n when it differs).
    void processRawToVec(const RawImage2DType* rawImage, std::vector<float>& vec);
    void processRawToVecShift(const RawImage2DType* rawImage, std::vector<float>& vec, int x, int y);
    void setCorrectionCoefficients(const std::vector<float>& bkgCoefs, const std::vector<float>& gainCoefs);
    void getCorrectionCoefficients(std::vector<float>& bkgCoefs, std::vector<float>& gainCoefs);
    float getMaximumOutputValue();

    // The active worker, null before initialize() or after reset().
    OMWorker* getWorker() const { return _omWorker.get(); }

    // Written by the calibrator: the black level once per set-up, the illumination (gain)
    // factor of the current frames before every frame. Read by the worker at every frame.
    std::int16_t _blacklevel;
    float _illuminationFactor;

private:
    friend class OMWorkerFluo;
    friend class OMWorkerWebcam;
    friend class OMWorkerRice;

    OMWorker* _worker() const;

    std::vector<float> _Ib;  // background of each fibre, black level removed
    std::vector<float> _Ibr; // background reference of each fibre
    std::vector<float> _If;  // injection reference of each fibre
    RawImage2DType::Pointer _bkg;
    RawImage2DType::Pointer _inj;
    RawImage2DType::Pointer _bkgr;
    LabelImage2DType::Pointer _labels;
    std::vector<float> _initialGainCoefs;
    std::unique_ptr<OMWorker> _omWorker;
    OpticalModel_Mode _om_mode;
    Rice_Mode _rice_mode;
    ConfigOpticalModels _config;
    std::vector<float> _fibers;
    std::vector<float> _bkgVariance;
    QString _probeType;
    QString _gainCoefsPath;
    std::vector<std::uint32_t> _fiberRemapping;
};

} // namespace qv

#endif
