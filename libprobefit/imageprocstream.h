#ifndef QV_IMAGEPROCSTREAM_H
#define QV_IMAGEPROCSTREAM_H

#include <libprobefit/calibgeotype.h>
#include <libprobefit/ipsworker.h>

#include <memory>
#include <vector>

namespace qv {

// Fixed underlying type: a value outside the list is refused, never undefined.
enum ImageProcStream_Mode : int
{
    IPS_UNK = 0,
    IPS_MOSLP = 1,
    IPS_GAUSSSHEP = 2,
    IPS_DELAUNAY = 3,
    IPS_BSPLINE = 4
};

// The calibrator's front to display reconstruction: owns the interpolation worker of the
// selected mode, carries what the worker's set-up from a calibration reads (calibration,
// proximal field of view, bundle box in raw pixels, bevel in degrees, magnification) and
// receives the display size it settles. The geometry queries forward to the worker and
// are meaningful only after a successful selectImageProcStreamMode. One thread at a time.
class ImageProcStream
{
public:
    ImageProcStream();
    virtual ~ImageProcStream();
    ImageProcStream(const ImageProcStream&) = delete;
    ImageProcStream& operator=(const ImageProcStream&) = delete;

    // Installs the mode's worker (kept when already of that kind) and sets it up from calib.
    // IPS_UNK, IPS_BSPLINE and values outside the enumeration raise "UNKIPSMODE" with the
    // stream unchanged but for the recorded mode.
    void selectImageProcStreamMode(ImageProcStream_Mode mode, CalibGeoType* calib);
    ImageProcStream_Mode getImageProcStreamMode() const { return _ips_mode; }
    IPSWorker* getWorker() const { return _ipsWorker.get(); }
    // "IPSNOINIT" without a worker.
    void processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData);

    void setProximalFov(float pfx, float pfy)
    {
        _pfx = pfx;
        _pfy = pfy;
    }
    void getProximalFov(float& pfx, float& pfy) const
    {
        pfx = _pfx;
        pfy = _pfy;
    }
    void setDispDataSize(int width, int height);
    void getDispDataSize(int& width, int& height) const;
    void getDistalFov(float& dfx, float& dfy) const;
    IPSWorker::SpacingType getDistalSpacing() const { return _ipsWorker->getDistalSpacing(); }
    FiberMeshType* getDispRasterFiberContinuousIndexesMesh() const
    {
        return _ipsWorker->getDispRasterFiberContinuousIndexesMesh();
    }
    // x, y pairs in fibre order; vec is left alone when the mesh has fewer than two points.
    void getDispRasterFiberContinuousIndexesMesh(std::vector<float>& vec) const;
    BundleBoxType* getDistalBundleBoundingBox() const { return _ipsWorker->getDistalBundleBoundingBox(); }
    disp_type getMaskLevel() const { return _ipsWorker->getMaskLevel(); }

    // Inputs of the worker's set-up, written by the calibrator.
    CalibGeoType::Pointer _calib;
    BundleBoxType::Pointer _bbox; // raw pixels
    bool _bboxIsValid;
    float _bangle;        // degrees
    float _borient;       // degrees
    float _magnification; // proximal to distal

private:
    ImageProcStream_Mode _ips_mode;
    std::unique_ptr<IPSWorker> _ipsWorker;
    itk::Size<2u> _dispSize;
    float _pfx;
    float _pfy;
};

} // namespace qv

#endif
