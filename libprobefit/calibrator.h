#ifndef QV_CALIBRATOR_H
#define QV_CALIBRATOR_H

#include <libbasics/singleton.h>
#include <libprobefit/calibgeotype.h>
#include <libprobefit/geocalib.h>
#include <libprobefit/imageprocstream.h>
#include <libprobefit/opticalmodel.h>
#include <libutilkit/pipemgr.h>

#include <itkImportImageFilter.h>

#include <boost/optional.hpp>

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class CalibrationObserver;
class FastDistortionTransformation;

// Calibration and per-frame processing of one probe (SimpleSingleton<Calibrator>::instance(),
// destroyed under the priority name "Calibrator"). Every input setter and every step is a
// node of a dependency pipeline: setters mark their node, steps run only when out of date
// and mark theirs when done. A step asked for while an input is missing or stale is a
// programming error ("BROKENPIPE" logged, then a failed assertion: CriticalException
// "ASSERT"). Nothing runs a step implicitly: calibrate(), initOpticalModel(),
// initImageProcStream(), then frames.
//
// Calibration files and optical-model dumps go into the writable folder QVLUMORA_WRITE;
// without it those steps refuse to start (ConfigException "CALIBNOWRITEFOLDER").
// One thread at a time; frames reuse the calibrator's buffers, so calls must not overlap.
class Calibrator : public QObject, public SimpleSingleton<Calibrator>
{
    Q_OBJECT

public:
    typedef itk::ImportImageFilter<RawPixelType, 2u> RawImportType;
    typedef itk::ImportImageFilter<disp_type, 2u> DispImportType;
    typedef boost::optional<const std::vector<float>&> VecResult;

    Calibrator();
    ~Calibrator() override;

    // Input setters: store, then mark their node (also when given what they hold).
    void setFiberImage(RawImage2DType* image);
    void setInjectionReferenceImage(RawImage2DType* image);
    void setBackgroundImage(RawImage2DType* image);
    void setBackgroundReferenceImage(RawImage2DType* image);
    void setBundleBoundingBox(BundleBoxType* bbox);
    void setBaseCalibration(CalibGeoType* calib);
    void setProximalFov(float pfx, float pfy); // micrometres
    void setBevelAngle(float angle);           // degrees
    void setBevelOrientation(float angle);     // degrees
    void setMagnification(float magnification);
    void setIlluminationFactor(float f);
    void setBlackLevel(int bl); // stored in 16 bits
    void setCalibGeoParam(const QString& file);
    void setCalibGeoMode(GeoCalib_Mode mode);
    void setOpticalModelMode(OpticalModel_Mode mode, Rice_Mode riceMode);
    void setImageProcStreamMode(ImageProcStream_Mode mode);
    // Loads the section "opticalmodel" of file; a file that fails to load raises
    // ProcessingException with the configuration error's origin and code.
    void setOpticalModelParam(const QString& file);

    // Plain stores, outside the pipeline.
    void setShift(int x, int y)
    {
        _shiftx = x;
        _shifty = y;
    }
    void getShift(int& x, int& y) const
    {
        x = _shiftx;
        y = _shifty;
    }
    void setLSDeltaMicrons(float t) { _offsetLS = t; }
    void setModeNOP(bool mode) { _modeNOP = mode; }
    bool getModeNOP() const { return _modeNOP; }
    // Frame size of the no-operation mode; frames are refused while either is 0.
    void setDispDataSizeForNOP(int width, int height)
    {
        _widthNOP = width;
        _heightNOP = height;
    }
    void setCorrectDistortionInNOPMode(bool b) { _correctDistortionInNOPMode = b; }
    bool getCorrectDistortionInNOPMode() const { return _correctDistortionInNOPMode; }
    void setRiceParams(const std::vector<float>& bkgVariance, const QString& probeType, const QString& gainCoefsPath);

    // Installs calib as the current calibration without computing one: everything
    // downstream of calibrate() is then out of date.
    void forceCalibration(CalibGeoType* calib);

    void calibrate();
    void calibrateAuto();
    void initOpticalModel();
    void initImageProcStream();

    // Per frame. rawData: the fibre image's width x height values, row by row; dispData:
    // the display size's values. Both buffers stay the caller's.
    void processRawToVec(const RawPixelType* rawData, std::vector<float>& vecData);
    void processVecToDisp(std::vector<float>& vecData, disp_type* dispData);
    // The normalised per-fibre values of the frame (valid until the next processing call);
    // empty in the no-operation mode, which copies (or corrects the scan distortion of)
    // the raw frame into the display buffer, both of the no-operation size.
    VecResult processRawToDisp(const RawPixelType* rawData, disp_type* dispData, bool ignoreNOPMode = false);

    // Not owned; called in registration order, once per registration.
    void addObserver(CalibrationObserver* obs) { _observers.push_back(obs); }
    void removeObserver(CalibrationObserver* obs);

    // Queries checked against the pipeline.
    int getVecDataSize();
    void getDispDataSize(int& width, int& height);
    int getRawRasterFiberContinuousIndexesTab(std::vector<float>& vec);
    int getDispRasterFiberContinuousIndexesTab(std::vector<float>& vec);
    int getMaskLevel();
    BundleBoxType* getDistalBundleBoundingBox();
    void getDistalFov(float& dfx, float& dfy);
    IPSWorker::SpacingType getDistalSpacing();
    float getFiberConfidenceRate();
    RGBImageType* getFiberConfidenceImage();

    // Queries that never break the pipe.
    int getMaximumOutputValue();
    bool fibersAvailable() const;
    int getSmartRasterFiberContinuousIndexesTab(std::vector<float>& fibers);
    BundleBoxType* getSmartDistalBundleBoundingBox();

    CalibGeoType* getCalibData() const { return _calib; }
    BundleBoxType* getBundleBoundingBox() const { return _bbox; }
    float getEstimatedLSDeltaMicrons() const { return _gc->_estimatedOffsetLS; }
    float getIlluminationFactor() const { return _illuminationFactor; }

    const PipeMgr& pipeline() const { return _p; }
    OpticalModel* getOpticalModel() const { return _om.get(); }
    ImageProcStream* getImageProcStream() const { return _ips.get(); }

signals:
    void sigUpdateProgress(float percent);

public slots:
    void slotUpdateProgress(float percent) { emit sigUpdateProgress(percent); }

private:
    // Broken pipe unless computable.
    void _requireComputable(const char* step) const;
    [[noreturn]] void _brokenPipe(const QString& name) const;
    // The writable folder, or ConfigException when unset.
    static QString _writeFolder();
    RawImage2DType* _wrapRaw(const RawPixelType* rawData);
    DispImage2DType* _wrapDisp(disp_type* dispData);

    PipeMgr _p;
    bool _modeNOP;
    bool _correctDistortionInNOPMode;
    QString _pfCalib;
    QString _pfOM;
    GeoCalib_Mode _gc_mode;
    OpticalModel_Mode _om_mode;
    Rice_Mode _rice_mode;
    ImageProcStream_Mode _ips_mode;
    GeoCalib* _gc; // singleton, not owned
    std::unique_ptr<OpticalModel> _om;
    std::unique_ptr<ImageProcStream> _ips;
    std::unique_ptr<FastDistortionTransformation> _fastDistoTrans;
    RawImage2DType::Pointer _fib;
    RawImage2DType::Pointer _inj;
    RawImage2DType::Pointer _bkg;
    RawImage2DType::Pointer _bkgref;
    BundleBoxType::Pointer _bbox;
    int _shiftx;
    int _shifty;
    int _widthNOP;
    int _heightNOP;
    float _offsetLS; // micrometres; -1: none
    float _pfx;
    float _pfy;
    float _illuminationFactor;
    std::int16_t _blackLevel;
    CalibGeoType::Pointer _calib;
    CalibGeoType::Pointer _baseCalib;
    std::vector<float> _vec;
    std::vector<float> _normvec;
    RawImportType::Pointer _importRaw;
    DispImportType::Pointer _importDisp;
    std::vector<float> _bkgVariance;
    QString _gainCoefsPath;
    QString _probeType;
    std::vector<CalibrationObserver*> _observers;
};

} // namespace qv

#endif
