#ifndef LIBTILEMERGE_ZRVSPARSEPDEDEFORMABLEREGISTRATIONFILTER_H
#define LIBTILEMERGE_ZRVSPARSEPDEDEFORMABLEREGISTRATIONFILTER_H

#include <itkDataObjectDecorator.h>
#include <itkFiniteDifferenceImageFilter.h>
#include <itkImage.h>
#include <itkIndex.h>
#include <itkVectorContainer.h>

#include <cstdint>
#include <vector>

namespace itk {

// Deformable registration that computes and applies updates only at a list of active pixels
// (list position k carries label k + 1). Every other pixel of the field is filled from its
// nearest active pixel through a label image (a Voronoi map of the active pixels, computed with
// ITK's Danielsson distance map when not supplied), and the filled field is smoothed with a
// recursive Gaussian (sigmas in pixels). The update rule is the difference function's; the
// subclass decides when the field and the update are smoothed; PostProcessOutput() spreads
// and smooths the result with the last standard deviation.
//
// Inputs: 0 initial field (optional), 1 fixed image, 2 moving image (its origin may differ from
// the fixed image's), 4 label image (optional). The run always covers the whole output, which
// must be buffered from index (0, 0). Initialize() refuses an empty active list, an active index
// outside the output, and a label image of another geometry or with a label outside
// 1..list size. The active-index container is shared with the caller and must not change
// during a run. Single-threaded.
template <class TFixedImage, class TMovingImage, class TDeformationField>
class ITK_TEMPLATE_EXPORT SparsePDEDeformableRegistrationFilter
    : public FiniteDifferenceImageFilter<TDeformationField, TDeformationField>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(SparsePDEDeformableRegistrationFilter);

    typedef SparsePDEDeformableRegistrationFilter Self;
    typedef FiniteDifferenceImageFilter<TDeformationField, TDeformationField> Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(SparsePDEDeformableRegistrationFilter, FiniteDifferenceImageFilter);

    static constexpr unsigned int ImageDimension = TDeformationField::ImageDimension;
    static_assert(ImageDimension == 2, "2-D fields only");

    typedef TFixedImage FixedImageType;
    typedef typename FixedImageType::ConstPointer FixedImageConstPointer;
    typedef TMovingImage MovingImageType;
    typedef typename MovingImageType::ConstPointer MovingImageConstPointer;
    typedef TDeformationField DeformationFieldType;
    typedef typename DeformationFieldType::Pointer DeformationFieldPointer;
    typedef typename Superclass::TimeStepType TimeStepType;
    typedef typename Superclass::FiniteDifferenceFunctionType FiniteDifferenceFunctionType;
    typedef Image<unsigned int, 2u> LabelImageType;
    typedef VectorContainer<unsigned int, Index<2u>> ActiveIndexesVectorType;
    typedef DataObjectDecorator<ActiveIndexesVectorType> ActiveIndexesDecoratorType;

    void SetFixedImage(const FixedImageType* image)
    {
        this->ProcessObject::SetNthInput(1, const_cast<FixedImageType*>(image));
    }
    const FixedImageType* GetFixedImage() const
    {
        return dynamic_cast<const FixedImageType*>(this->ProcessObject::GetInput(1));
    }
    void SetMovingImage(const MovingImageType* image)
    {
        this->ProcessObject::SetNthInput(2, const_cast<MovingImageType*>(image));
    }
    const MovingImageType* GetMovingImage() const
    {
        return dynamic_cast<const MovingImageType*>(this->ProcessObject::GetInput(2));
    }
    void SetLabelImage(const LabelImageType* image)
    {
        this->ProcessObject::SetNthInput(4, const_cast<LabelImageType*>(image));
    }
    const LabelImageType* GetLabelImage() const
    {
        return dynamic_cast<const LabelImageType*>(this->ProcessObject::GetInput(4));
    }
    void SetInitialDeformationField(DeformationFieldType* field) { this->SetInput(field); }
    DeformationFieldType* GetDeformationField() { return this->GetOutput(); }

    virtual void SetActiveIndexesVector(ActiveIndexesVectorType* indexes);
    virtual ActiveIndexesVectorType* GetActiveIndexesVector();

    itkSetMacro(SmoothDeformationField, bool);
    itkGetConstMacro(SmoothDeformationField, bool);
    itkBooleanMacro(SmoothDeformationField);
    itkSetMacro(StandardDeviation, double);
    itkGetConstMacro(StandardDeviation, double);
    itkSetMacro(SmoothUpdateField, bool);
    itkGetConstMacro(SmoothUpdateField, bool);
    itkBooleanMacro(SmoothUpdateField);
    itkSetMacro(UpdateFieldStandardDeviation, double);
    itkGetConstMacro(UpdateFieldStandardDeviation, double);
    itkSetMacro(LastStandardDeviation, double);
    itkGetConstMacro(LastStandardDeviation, double);

    // Ends the run before the next iteration; the output is still post-processed.
    virtual void StopRegistration() { m_StopRegistrationFlag = true; }

    // Stored and printed only.
    itkSetMacro(MaximumError, double);
    itkGetConstMacro(MaximumError, double);
    itkSetMacro(MaximumKernelWidth, unsigned int);
    itkGetConstMacro(MaximumKernelWidth, unsigned int);

    virtual DeformationFieldType* GetUpdateBuffer() { return m_UpdateBuffer; }

    // Spread the output field (resp. the update image) from the active pixels to every pixel
    // and smooth it with m_StandardDeviation (resp. m_UpdateFieldStandardDeviation).
    virtual void SmoothDeformationField();
    virtual void SmoothUpdateField();

    typename ProcessObject::DataObjectPointerArraySizeType GetNumberOfValidRequiredInputs() const override;

protected:
    SparsePDEDeformableRegistrationFilter();
    ~SparsePDEDeformableRegistrationFilter() override = default;

    void PrintSelf(std::ostream& os, Indent indent) const override;

    void VerifyPreconditions() ITKv5_CONST override;
    void VerifyInputInformation() ITKv5_CONST override;
    void GenerateInputRequestedRegion() override;
    void GenerateOutputInformation() override;
    void EnlargeOutputRequestedRegion(DataObject* output) override;

    void AllocateUpdateBuffer() override;
    void ApplyUpdate(const TimeStepType& dt) override;
    TimeStepType CalculateChange() override;
    void CopyInputToOutput() override;
    bool Halt() override;
    void Initialize() override;
    void InitializeIteration() override;
    void PostProcessOutput() override;

private:
    // Gives every pixel the vector of its label's active pixel (gathered first into two short
    // arrays, which stay in cache) and smooths the field in place.
    void _spreadAndSmooth(DeformationFieldType* field, double sigma);
    void _checkLabels(const LabelImageType* labels) const;

    double m_StandardDeviation;
    double m_UpdateFieldStandardDeviation;
    double m_LastStandardDeviation;
    bool m_SmoothDeformationField;
    bool m_SmoothUpdateField;
    std::vector<double> m_Active0, m_Active1;
    DeformationFieldPointer m_UpdateBuffer;
    typename ActiveIndexesVectorType::Pointer m_ActiveIndexesVector;
    std::vector<std::uint32_t> m_OffsetVector;
    double m_MaximumError;
    unsigned int m_MaximumKernelWidth;
    bool m_StopRegistrationFlag;
};

} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/zrvSparsePDEDeformableRegistrationFilter.hxx>
#endif

namespace itk {
extern template class SparsePDEDeformableRegistrationFilter<Image<float, 2u>, Image<float, 2u>,
                                                            Image<Vector<double, 2u>, 2u>>;
}

#endif
