#ifndef QV_LIBPROBEFIT_FIBERBUNDLEBOUNDINGBOXFILTER_H
#define QV_LIBPROBEFIT_FIBERBUNDLEBOUNDINGBOXFILTER_H

#include <libprobefit/ellipsedescription.h>

#include <itkBoundingBox.h>
#include <itkDataObjectDecorator.h>
#include <itkDefaultStaticMeshTraits.h>
#include <itkImage.h>
#include <itkMesh.h>
#include <itkPoint.h>
#include <itkProcessObject.h>
#include <itkVectorContainer.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// Finds the fibre bundle (a bright disc, an ellipse in pixels when the spacing differs along
// x and y) in one frame and returns the axis-aligned box around it, in pixel indices.
//
// Run: robust centre of gravity; edge image (inward radial derivative of the smoothed frame,
// weighted around the expected radius, -1000 outside the searched ring); one border point per
// ray from the centre; a circle (constrain_radius), axis-parallel ellipse (constrain_angle) or
// general ellipse fit, checked against the expected tilt, axis ratio (sy / sx) and radius
// (physical units). With a valid distortion manager and distortion correction on, the points
// are corrected before the fit and the box's x bounds mapped back into raw columns.
//
// Settings are copied from the "calibcentering" configuration record at construction (the
// expected radius, 600, and the distortion flag, on, excepted). A rejected fit throws
// qv::ProcessingException "FBBBF" naming every failed test; the previous boxes stay. Rays
// starting in the excluded border columns, and those that would leave the image, give no
// point: no sample is ever read outside the edge image. One thread at a time.
// Instances: float and unsigned 16-bit pixels.
template <class TPixelType>
class FiberBundleBoundingBoxFilter : public itk::ProcessObject
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(FiberBundleBoundingBoxFilter);

    using Self = FiberBundleBoundingBoxFilter;
    using Superclass = itk::ProcessObject;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;

    using InputImageType = itk::Image<TPixelType, 2>;
    using RealImageType = itk::Image<double, 2>;
    using PointType = itk::Point<double, 2>;
    using MeshType = itk::Mesh<int, 2, itk::DefaultStaticMeshTraits<int, 2, 2, double>>;
    using BoundingBoxType = itk::BoundingBox<long, 2, float, itk::VectorContainer<long, itk::Point<float, 2>>>;
    using OutputType = itk::DataObjectDecorator<BoundingBoxType>;

    itkNewMacro(Self);
    itkTypeMacro(FiberBundleBoundingBoxFilter, ProcessObject);

    void SetInput(const InputImageType* image);
    const InputImageType* GetInput() const;
    InputImageType* GetInput();
    // The box of the last accepted fit in raw pixel indices, read with Get().
    OutputType* GetOutput();
    // The same box in the coordinates of the fit (distortion-corrected when correction
    // applied); null before the first accepted fit.
    BoundingBoxType* GetUndistortedBoundingBox() const { return _undistortedBBox; }
    // An 8-bit colour picture of the frame with the border points and the fitted border;
    // empty: none. Does not mark the filter modified.
    void SetDebugOutputFileName(const char* name) { _fileName = name ? name : ""; }

    void SetGradSigna(double v)
    {
        _gradSigma = v;
        this->Modified();
    }
    double GetGradSigma() const { return _gradSigma; }
    void SetCoronaSigma(double v)
    {
        _coronaSigma = v;
        this->Modified();
    }
    double GetCoronaSigma() const { return _coronaSigma; }
    void SetAngleStep(double v)
    {
        _angleStep = v;
        this->Modified();
    }
    double GetAngleStep() const { return _angleStep; }
    void SetAngleStart(double v)
    {
        _angleStart = v;
        this->Modified();
    }
    double GetAngleStart() const { return _angleStart; }
    void SetAngleEnd(double v)
    {
        _angleEnd = v;
        this->Modified();
    }
    double GetAngleEnd() const { return _angleEnd; }
    void SetInnerRadius(double v)
    {
        _innerRadius = v;
        this->Modified();
    }
    double GetInnerRadius() const { return _innerRadius; }
    void SetOuterRadius(double v)
    {
        _outerRadius = v;
        this->Modified();
    }
    double GetOuterRadius() const { return _outerRadius; }
    void SetExpectedRadius(double v)
    {
        _expectedRadius = v;
        this->Modified();
    }
    double GetExpectedRadius() const { return _expectedRadius; }
    void SetMinAmplitudeFraction(double v)
    {
        _minFrac = v;
        this->Modified();
    }
    double GetMinAmplitudeFraction() const { return _minFrac; }
    void SetBorderWidth(std::uint32_t v)
    {
        _borderWidth = v;
        this->Modified();
    }
    std::uint32_t GetBorderWidth() const { return _borderWidth; }
    void SetMaxAngle(double v)
    {
        _maxAngle = v;
        this->Modified();
    }
    double GetMaxAngle() const { return _maxAngle; }
    void SetMinInlierFraction(double v)
    {
        _minInlierFrac = v;
        this->Modified();
    }
    double GetMinInlierFraction() const { return _minInlierFrac; }
    void SetMinSearchDistance(std::uint32_t v)
    {
        _minSearchDist = v;
        this->Modified();
    }
    std::uint32_t GetMinSearchDistance() const { return _minSearchDist; }
    void SetRatioTolerance(double v)
    {
        _ratioTol = v;
        this->Modified();
    }
    double GetRatioTolerance() const { return _ratioTol; }
    void SetRadiusTolerance(double v)
    {
        _radiusTol = v;
        this->Modified();
    }
    double GetRadiusTolerance() const { return _radiusTol; }
    void SetCorrectDistortions(bool v)
    {
        _correctDistortions = v;
        this->Modified();
    }
    double GetCorrectDistortions() const { return _correctDistortions ? 1.0 : 0.0; }
    void SetConstrainRadius(bool v)
    {
        _constrainRadius = v;
        this->Modified();
    }
    bool GetConstrainRadius() const { return _constrainRadius; }
    void SetRefineRadius(bool v)
    {
        _refineRadius = v;
        this->Modified();
    }
    bool GetRefineRadius() const { return _refineRadius; }

    // Border detection. Pixel-index coordinates (x = column, y = row).
    // Centre of gravity of the frame clipped at its 80 % quantile, with column and row
    // weights taken above their 10 % quantiles; "NODATA" for an empty or featureless frame.
    PointType ComputeFirstMoments(const InputImageType* image) const;
    // "BADSPACING" unless both spacings are finite and positive.
    RealImageType::Pointer ComputeGradientImage(const InputImageType* image, PointType cg) const;
    MeshType::Pointer ComputePoints(const RealImageType* grad, const PointType& cg) const;
    // Bilinear profile from start towards end (clipped to the searched columns and the rows);
    // true with the accepted peak in maxPos.
    bool ComputeMaxAlongLine(const RealImageType* image, PointType start, PointType end, PointType& maxPos) const;
    // Index of the last (and highest) accepted strict local maximum, or -1.
    int ComputeMaxPosition(const std::vector<double>& v, std::uint32_t minSearchDist, double minFrac) const;

    // Fits of the border points into ellipse (continuous pixel indices).
    // Always true: the peak of pair votes for centres at the expected radius.
    bool FitCircle(const MeshType* points, EllipseDescription& ellipse);
    // RANSAC; false (ellipse untouched) without enough points or a model, false (ellipse
    // written) when the inlier fraction is not above the minimum.
    bool FitEllipse(const MeshType* points, EllipseDescription& ellipse) const;
    bool FitEllipse2(const MeshType* points, EllipseDescription& ellipse) const;
    // Points through the scan-distortion model of the input's raster: raw to corrected when
    // direct, else back.
    MeshType::Pointer CorrectDistortions(const MeshType* points, bool direct) const;
    // Points of the last fitted ellipse every angleStep radians (raw coordinates).
    MeshType::Pointer SampleBundleBorder(double angleStep) const;

protected:
    FiberBundleBoundingBoxFilter();
    ~FiberBundleBoundingBoxFilter() override = default;

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;
    using Superclass::MakeOutput;
    itk::DataObject::Pointer MakeOutput(itk::ProcessObject::DataObjectPointerArraySizeType idx) override;
    void GenerateData() override;

    void CreateDebugImage(const std::string& fileName, const EllipseDescription* ellipse) const;

private:
    // The fits and the distortion correction read the input's raster: "FBBBF" without one.
    const InputImageType* _requireInput() const;

    double _gradSigma;
    double _coronaSigma;
    double _angleStep;
    double _angleStart;
    double _angleEnd;
    double _innerRadius;
    double _outerRadius;
    double _expectedRadius;
    double _minFrac;
    std::uint32_t _minSearchDist;
    std::uint32_t _borderWidth;
    double _minInlierFrac;
    double _maxAngle;
    bool _constrainAngle;
    bool _constrainRadius;
    bool _refineRadius;
    double _ratioTol;
    double _radiusTol;
    double _ransacDistanceThreshold;
    bool _correctDistortions;
    EllipseDescription _ellipseParams;
    std::string _fileName;
    MeshType::Pointer _points;
    BoundingBoxType::Pointer _undistortedBBox;
};

extern template class FiberBundleBoundingBoxFilter<float>;
extern template class FiberBundleBoundingBoxFilter<unsigned short>;

} // namespace qv

#endif
