#ifndef LIBTILEMERGE_ZRVSPARSESYMMETRICFORCESDEMONSREGISTRATIONFILTER_H
#define LIBTILEMERGE_ZRVSPARSESYMMETRICFORCESDEMONSREGISTRATIONFILTER_H

#include <libtilemerge/zrvSparsePDEDeformableRegistrationFilter.h>

#include <itkSymmetricForcesDemonsRegistrationFunction.h>

namespace itk {

// Sparse symmetric-forces demons: each iteration hands the current field to the function,
// spreads and smooths the field (when SmoothDeformationField is on, the default), evaluates the
// forces at the active pixels and adds them (smoothed first when SmoothUpdateField is on, off by
// default). The difference function must be an ITK symmetric-forces demons function or derived
// from one (the 2-D function of this library is the one meant); the constructor installs ITK's.
template <class TFixedImage, class TMovingImage, class TDeformationField>
class ITK_TEMPLATE_EXPORT SparseSymmetricForcesDemonsRegistrationFilter
    : public SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(SparseSymmetricForcesDemonsRegistrationFilter);

    typedef SparseSymmetricForcesDemonsRegistrationFilter Self;
    typedef SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField> Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(SparseSymmetricForcesDemonsRegistrationFilter, SparsePDEDeformableRegistrationFilter);

    typedef typename Superclass::TimeStepType TimeStepType;
    typedef SymmetricForcesDemonsRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>
        DemonsRegistrationFunctionType;

    // The function's values; the threshold setter does not mark the filter modified.
    virtual double GetMetric() const;
    const double& GetRMSChange() const override;
    virtual void SetIntensityDifferenceThreshold(double threshold);
    virtual double GetIntensityDifferenceThreshold() const;

protected:
    SparseSymmetricForcesDemonsRegistrationFilter();
    ~SparseSymmetricForcesDemonsRegistrationFilter() override = default;

    void PrintSelf(std::ostream& os, Indent indent) const override;
    void InitializeIteration() override;
    void ApplyUpdate(const TimeStepType& dt) override;

private:
    DemonsRegistrationFunctionType* _demonsFunction(const char* message) const;
};

} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/zrvSparseSymmetricForcesDemonsRegistrationFilter.hxx>
#endif

namespace itk {
extern template class SparseSymmetricForcesDemonsRegistrationFilter<Image<float, 2u>, Image<float, 2u>,
                                                                    Image<Vector<double, 2u>, 2u>>;
}

#endif
