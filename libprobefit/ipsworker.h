#ifndef QV_IPSWORKER_H
#define QV_IPSWORKER_H

#include <libprobefit/probefittypes.h>

#include <itkSize.h>
#include <itkVector.h>

#include <vector>

namespace qv {

class ImageProcStream;

// Base of the interpolation workers: turns a per-fibre vector (slot k + 1 holds fibre k,
// slot 0 belongs to no fibre) into a display image. A set-up settles the display raster,
// the fibre centres in display pixels, the display pixel spacing, the bundle box in display
// pixels and the mask level; subclasses then build their tables.
//
// Set-ups: initialization() from the parent stream's calibration, or fakeinitfromrecons()
// with centres already in display pixels. Both refuse fewer than 3 fibres and 65535 or more
// (slots are 16-bit and 0xFFFF marks "no pixel"). One thread at a time; the configuration
// and distortion managers are read without locks.
class IPSWorker
{
public:
    typedef FiberMeshType MeshType;
    typedef BundleBoxType BoundingBoxType;
    typedef itk::Vector<double, 2u> SpacingType;

    // Largest fibre count a set-up accepts.
    static constexpr unsigned int maxFibers = 65534;

    explicit IPSWorker(ImageProcStream* myParent);
    virtual ~IPSWorker();
    IPSWorker(const IPSWorker&) = delete;
    IPSWorker& operator=(const IPSWorker&) = delete;

    virtual void initialization();
    // Shares mesh and box with the caller (the mesh is read, never rewritten).
    virtual void fakeinitfromrecons(MeshType* meshFiberCorrected, itk::Size<2u> outputSize, SpacingType outputSpacing,
                                    BoundingBoxType* bboxOutPix);
    // Writes W x H pixels row by row into dispData's buffer and sets its spacing. vecData
    // holds at least N + 1 values.
    virtual void processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData) = 0;

    MeshType* getDispRasterFiberContinuousIndexesMesh() const { return _meshFiberCorrected; }
    SpacingType getDistalSpacing() const { return _outputSpacing; }
    BoundingBoxType* getDistalBundleBoundingBox() const { return _bboxOutPix; }
    disp_type getMaskLevel() const { return _mask_level; }
    itk::Size<2u> getOutputSize() const { return _outputSize; }
    itk::Size<2u> getInputSize() const { return _inputSize; }

protected:
    void _initRequiredConfig();
    void _initMesh();
    void _initSizes();
    void _initDistalBundleBBox();
    void _checkMaskedFibers();
    // Refuses fewer than 3 or more than maxFibers centres (codes as named).
    void _checkFiberCount(const MeshType* mesh, const char* fewCode, const char* fewMessage) const;

    ImageProcStream* _myParent;
    itk::Size<2u> _inputSize;
    itk::Size<2u> _outputSize;
    MeshType::Pointer _localMeshFiberDetected;
    MeshType::Pointer _meshFiberCorrected;
    double _xoffset;
    double _yoffset;
    double _xr;
    double _yr;
    SpacingType _outputSpacing;
    BoundingBoxType::Pointer _bboxOutPix;
    disp_type _mask_level;
};

} // namespace qv

#endif
