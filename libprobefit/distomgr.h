#ifndef QV_LIBPROBEFIT_DISTOMGR_H
#define QV_LIBPROBEFIT_DISTOMGR_H

#include <libbasics/singleton.h>
#include <libprobefit/distotransform.h>

#include <itkBoundingBox.h>
#include <itkImageBase.h>
#include <itkPoint.h>
#include <itkVector.h>
#include <itkVectorContainer.h>

#include <QString>

namespace qv {

// Process-wide holder of the scan-distortion angles (t0, t1) in radians: loaded from two
// numbers, from the acquisition unit's configuration file or fitted to its distortion movie;
// hands out direct and reverse transforms and corrects bounding boxes. Not valid until a
// source has set the angles. The parameters are not guarded: load them before other
// threads read them.
class DistoMgr : public SimpleSingleton<DistoMgr>
{
public:
    using BoundingBoxType = itk::BoundingBox<long, 2, float, itk::VectorContainer<long, itk::Point<float, 2>>>;
    using RegionType = itk::ImageRegion<2>;
    using SpacingType = itk::Vector<double, 2>;
    using OriginType = itk::Point<double, 2>;

    static const itk::Size<2> DefaultSize;   // (896, 640)
    static const SpacingType DefaultSpacing; // (1, 1): transforms in pixel units
    static const OriginType DefaultOrigin;   // (0, 0)
    static const RegionType DefaultRegion;   // index (0, 0), DefaultSize

    DistoMgr();
    ~DistoMgr() override;

    // Installs (t0, t1) when both are finite, t0 <= t1 and both lie in [-pi/2, pi/2];
    // otherwise logs "DISTO_PARAMETERS_BAD" and returns false, the state unchanged.
    bool computeDistortionsFromParameters(double t0, double t1);
    // Both angles zero; valid.
    void setIdentityDistortions();
    void getDistortionParameters(double& t0, double& t1) const;
    bool isValid() const { return _valid; }
    // Keeps the angles; a cleared flag tells users to apply no correction.
    void setValid(bool valid) { _valid = valid; }

    // The angles and the flag as they are, for a user that changes them for a while to put
    // back as they were (restoreModel: no check, no log).
    struct Model
    {
        double t0 = 0.0;
        double t1 = 0.0;
        bool valid = false;
    };
    Model model() const { return Model {_t0, _t1, _valid}; }
    void restoreModel(const Model& model)
    {
        _t0 = model.t0;
        _t1 = model.t1;
        _valid = model.valid;
    }

    // Loaders: true when new valid angles were installed; false keeps the previous state.
    // The unit's configuration file "qveocu_SN_0000_<last nine characters, upper case>.xml"
    // in the folder named by VOVOVUVU_VIVO_EOCU.
    bool loadDistortionsFromEocuUID(const QString& eocuUID);
    // The angles of the file's "eocu" record, else a fit to the unit's distortion movie.
    bool loadDistortionsFromEocuFile(const QString& eocuFile);
    // A fit to the fibre centres of the movie.
    bool computeDistortionsFromZrvFile(const QString& filename);

    // New transforms for a grid, owned by the caller: identity when both angles are zero.
    // They do not look at the validity flag.
    template <typename T>
    typename DistoTransform<T, 2>::Pointer getDirectTransform(const RegionType& region, const SpacingType& spacing,
                                                              const OriginType& origin) const;
    template <typename T>
    typename DistoTransform<T, 2>::Pointer getReverseTransform(const RegionType& region, const SpacingType& spacing,
                                                               const OriginType& origin) const;
    DistoTransform<double, 2>::Pointer getDirectMeshTransform(const RegionType& region, const SpacingType& spacing,
                                                              const OriginType& origin) const;
    DistoTransform<double, 2>::Pointer getReverseMeshTransform(const RegionType& region, const SpacingType& spacing,
                                                               const OriginType& origin) const;
    // The image's largest possible region, spacing and origin.
    DistoTransform<double, 2>::Pointer getDirectMeshTransform(const itk::ImageBase<2>* image) const;
    DistoTransform<double, 2>::Pointer getReverseMeshTransform(const itk::ImageBase<2>* image) const;

    // Raw-to-corrected (direct) and corrected-to-raw (reverse) correction of the x bounds of
    // a box in pixel units of an image of size s; bounds outside [0, s[0] - 1] and y are kept.
    // bbox and bboxOut may be the same box. A manager that is not valid raises
    // qv::ProcessingException "DISTOMGRINVALID".
    void directBoundingBoxTransfo(const BoundingBoxType* bbox, BoundingBoxType* bboxOut, const itk::Size<2>& s) const;
    void reverseBoundingBoxTransfo(const BoundingBoxType* bbox, BoundingBoxType* bboxOut, const itk::Size<2>& s) const;

private:
    template <template <typename, unsigned int> class TTransform, typename T>
    typename DistoTransform<T, 2>::Pointer makeTransform(const RegionType& region, const SpacingType& spacing,
                                                         const OriginType& origin) const;
    void correctBoundingBox(bool direct, const BoundingBoxType* bbox, BoundingBoxType* bboxOut,
                            const itk::Size<2>& s) const;

    double _t0;
    double _t1;
    bool _valid;
};

} // namespace qv

#endif
