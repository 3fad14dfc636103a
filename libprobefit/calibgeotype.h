#ifndef QV_CALIBGEOTYPE_H
#define QV_CALIBGEOTYPE_H

#include <libprobefit/probefittypes.h>

#include <itkLightObject.h>
#include <itkObjectFactory.h>

#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace qv {

// Result of a geometric calibration: raw fibre image, fibre map (label k marks the fibre
// given k-th, 0 the background), fibre centres in raw raster continuous indexes (point i
// carries label i + 1), bundle box in raw pixels, kept base-calibration fibres and optional
// gains. Images and mesh are shared with whoever set them. Saved as two movie files: the
// injection file (raw image) and the map file (labels, at most 65535 of them).
class CalibGeoType : public itk::LightObject
{
public:
    typedef CalibGeoType Self;
    typedef itk::LightObject Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    typedef itk::SmartPointer<const Self> ConstPointer;
    typedef FiberMeshType MeshType;
    typedef BundleBoxType BoundingBoxType;

    itkNewMacro(Self);
    itkTypeMacro(CalibGeoType, itk::LightObject);

    BoundingBoxType* getBundleBoundingBox() const { return _bbox; }
    // Stores a copy of box's corners; box must not be null.
    void setBundleBoundingBox(const BoundingBoxType* box);
    void setRawRasterFiberContinuousIndexesMesh(MeshType* mesh) { _meshRaw = mesh; }
    void setFiberMapping(LabelImage2DType* labels) { _label = labels; }
    void setRawFiberImage(RawImage2DType* raw) { _fiber = raw; }
    void setFiberRemapping(const std::vector<std::uint32_t>& kept) { _fiberRemapping = kept; }

    unsigned int getNumberOfFibers() const;
    unsigned int getNumberOfComponents() const { return getNumberOfFibers() + 1; }
    // x0, y0, x1, y1, ... in mesh order.
    void getRawRasterFiberContinuousIndexesTab(std::vector<float>& tab) const;

    // fibers: x, y pairs (an odd last value is ignored); a null box clears the stored one.
    void loadCalibFromData(RawImage2DType* injImg, LabelImage2DType* mapImg, const std::vector<float>& fibers,
                           const BoundingBoxType* bbox);
    void loadCalibFromData(RawImage2DType* injImg, const std::vector<vec_type>& gainCoefs,
                           const std::vector<float>& fibers, const BoundingBoxType* bbox);
    // Reads the images of both files and the fibre centres of the map file; the box, kept
    // fibres and gains stay as they were.
    void loadCalibFromFiles(const QString& rawfile, const QString& mappingfile);

    // Writes the injection file, the files of `others` (each by its writer, given the path
    // to write) and the map file to temporaries beside them, and renames them over the old
    // files only once all are complete, the map last; on failure the old files stay and
    // the temporaries are removed ("CALIBSAVEWRITE" when a temporary cannot be made or
    // renamed). Both need the raw image and the mesh, the map file also the label image
    // ("CALIBSAVEMISSING"); a map with labels above 65535 cannot be stored in 16 bits and
    // is refused ("CALIBSAVELABELS"). Movie writer failures pass.
    using FileWriter = std::pair<QString, std::function<void(const QString&)>>;
    void saveCalibration(const QString& rawFile, const QString& fiberMappingFile,
                         const std::vector<FileWriter>& others = {}) const;
    void saveRawImage(const QString& file) const;
    void saveFiberMapping(const QString& file) const;

    // A finding of the calibration that made the record, which stands but may be wrong.
    struct Warning
    {
        QString code; // "CALIB_FIBERCOUNT", "CALIB_LOWCONTRAST"
        QString message;
    };

    RawImage2DType::Pointer _fiber;
    LabelImage2DType::Pointer _label;
    MeshType::Pointer _meshRaw;
    BoundingBoxType::Pointer _bbox;
    std::vector<std::uint32_t> _fiberRemapping;
    std::vector<vec_type> _gainCoefs;
    // In the order found; not saved with the record.
    std::vector<Warning> _warnings;

protected:
    CalibGeoType();
    ~CalibGeoType() override;

private:
    CalibGeoType(const CalibGeoType&) = delete;
    CalibGeoType& operator=(const CalibGeoType&) = delete;
};

} // namespace qv

#endif
