#ifndef LIBTILEMERGE_ITKSYMMETRICFORCESDEMONS2DREGISTRATIONFUNCTION_H
#define LIBTILEMERGE_ITKSYMMETRICFORCESDEMONS2DREGISTRATIONFUNCTION_H

#include <itkSymmetricForcesDemonsRegistrationFunction.h>

#include <cstdint>
#include <mutex>

namespace itk {

// Symmetric-forces demons update for 2-D images, evaluated on the raw buffers with a
// hand-written bilinear sampling of the moving image. The routine (physical field, pixel field,
// pixel field on near-square pixels) is chosen once per InitializeIteration() and called
// through a member pointer.
//
// Preconditions (not checked): the fixed image and the field share size and buffer layout,
// buffered from index (0, 0); fixed and moving share the spacing (origins may differ); the fixed
// x spacing is not 0. Buffer pointers are cached by InitializeIteration() and stay valid until
// the next one. Setters only store their value. ReleaseGlobalDataPointer() is guarded by a lock;
// everything else must not run concurrently with evaluations.
template <class TFixedImage, class TMovingImage, class TDeformationField>
class ITK_TEMPLATE_EXPORT SymmetricForcesDemons2DRegistrationFunction
    : public SymmetricForcesDemonsRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(SymmetricForcesDemons2DRegistrationFunction);

    typedef SymmetricForcesDemons2DRegistrationFunction Self;
    typedef SymmetricForcesDemonsRegistrationFunction<TFixedImage, TMovingImage, TDeformationField> Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(SymmetricForcesDemons2DRegistrationFunction, SymmetricForcesDemonsRegistrationFunction);

    static_assert(TFixedImage::ImageDimension == 2 && TMovingImage::ImageDimension == 2, "2-D images only");

    typedef TFixedImage FixedImageType;
    typedef TMovingImage MovingImageType;
    typedef TDeformationField DeformationFieldType;
    typedef typename Superclass::PixelType PixelType;
    typedef typename Superclass::NeighborhoodType NeighborhoodType;
    typedef typename Superclass::FloatOffsetType FloatOffsetType;
    typedef typename Superclass::TimeStepType TimeStepType;
    typedef typename FixedImageType::PixelType FixedPixelType;
    typedef typename MovingImageType::PixelType MovingPixelType;
    typedef typename DeformationFieldType::SizeType SizeType;

    void InitializeIteration() override;

    PixelType ComputeUpdate(const NeighborhoodType& neighborhood, void* globalData,
                            const FloatOffsetType& offset = FloatOffsetType(0.0)) override;

    TimeStepType ComputeGlobalTimeStep(void*) const override { return m_TimeStep; }

    void* GetGlobalDataPointer() const override;
    void ReleaseGlobalDataPointer(void* globalData) const override;

    double GetMetric() const override { return m_Metric; }
    const double& GetRMSChange() const override { return m_RMSChange; }

    void SetIntensityDifferenceThreshold(double threshold) override { m_IntensityDifferenceThreshold = threshold; }
    double GetIntensityDifferenceThreshold() const override { return m_IntensityDifferenceThreshold; }

    // Bound on one update's length, in pixels; <= 0 drops the intensity term of the denominator.
    virtual void SetMaximumUpdateStepLength(double length) { m_MaximumUpdateStepLength = length; }
    virtual double GetMaximumUpdateStepLength() const { return m_MaximumUpdateStepLength; }
    // True when the field holds displacements in pixels rather than physical units.
    virtual void SetDeformationFieldInPixel(bool inPixel) { m_DeformationFieldInPixel = inPixel; }
    virtual bool GetDeformationFieldInPixel() const { return m_DeformationFieldInPixel; }

    PixelType ComputeUpdateWithSpacing(const NeighborhoodType& neighborhood, void* globalData);
    PixelType ComputeUpdateWithoutSpacing(const NeighborhoodType& neighborhood, void* globalData);
    PixelType ComputeUpdateIsotropicWithoutSpacing(const NeighborhoodType& neighborhood, void* globalData);

protected:
    SymmetricForcesDemons2DRegistrationFunction();
    ~SymmetricForcesDemons2DRegistrationFunction() override = default;

    void PrintSelf(std::ostream& os, Indent indent) const override;

    struct GlobalDataStruct
    {
        double m_SumOfSquaredDifference;
        std::uint32_t m_NumberOfPixelsProcessed;
        double m_SumOfSquaredChange;
    };

private:
    typedef PixelType (Self::*RoutineType)(const NeighborhoodType&, void*);

    enum
    {
        WithSpacing,
        WithoutSpacing,
        Isotropic
    };
    template <int TRoutine>
    PixelType _update(const NeighborhoodType& neighborhood, void* globalData);
    // Raw central differences of the fixed image plus those of the warped moving image, and the
    // warped moving value (0 outside); TPhysical divides stored field vectors by the spacing.
    // Both are forced inline: out of line, their calls take a fifth of a run.
    template <bool TPhysical>
    [[gnu::always_inline]] inline void _differences(long x, long y, double& dx, double& dy, double& m0) const;
    [[gnu::always_inline]] inline bool _sample(double qx, double qy, double& value) const;
    void _accumulate(void* globalData, double d, const PixelType& update) const;

    double m_InvNormalizer;
    TimeStepType m_TimeStep;
    double m_DenominatorThreshold;
    double m_IntensityDifferenceThreshold;
    mutable double m_Metric;
    mutable double m_SumOfSquaredDifference;
    mutable std::uint32_t m_NumberOfPixelsProcessed;
    mutable double m_RMSChange;
    mutable double m_SumOfSquaredChange;
    mutable std::mutex m_MetricCalculationLock;
    double m_Trans[2];
    double m_MaximumUpdateStepLength;
    bool m_DeformationFieldInPixel;
    const FixedPixelType* m_FixedPtr;
    const MovingPixelType* m_MovingPtr;
    const PixelType* m_DefFieldPtr;
    SizeType m_FixedImgSize;
    SizeType m_MovingImgSize;
    double m_FixedImageHalfInvSpacing[2];
    double m_FixedImageTwiceInvSpacing[2];
    double m_FixedImageInvSpacing[2];
    RoutineType m_Func;
};

} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/itkSymmetricForcesDemons2DRegistrationFunction.hxx>
#endif

namespace itk {
extern template class SymmetricForcesDemons2DRegistrationFunction<Image<float, 2u>, Image<float, 2u>,
                                                                  Image<Vector<double, 2u>, 2u>>;
}

#endif
