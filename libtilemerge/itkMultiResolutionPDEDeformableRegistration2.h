#ifndef LIBTILEMERGE_ITKMULTIRESOLUTIONPDEDEFORMABLEREGISTRATION2_H
#define LIBTILEMERGE_ITKMULTIRESOLUTIONPDEDEFORMABLEREGISTRATION2_H

#include <libtilemerge/itkVectorLinearInterpolateNearestNeighborExtrapolateImageFunction.h>

#include <itkImageToImageFilter.h>
#include <itkInterpolateImageFunction.h>
#include <itkMultiResolutionPyramidImageFilter.h>
#include <itkPDEDeformableRegistrationFilter.h>
#include <itkResampleImageFilter.h>

#include <vector>

namespace qvitk {

// The resampler's interpolator for fields: answers as the vector interpolator with
// nearest-edge extrapolation (linear inside, the nearest edge value outside, per axis) and
// reports every position inside, so the resampler never falls back to its default pixel.
template <class TField>
class ITK_TEMPLATE_EXPORT FieldResampleInterpolator : public itk::InterpolateImageFunction<TField, double>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(FieldResampleInterpolator);

    typedef FieldResampleInterpolator Self;
    typedef itk::InterpolateImageFunction<TField, double> Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    typedef itk::SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(FieldResampleInterpolator, InterpolateImageFunction);

    typedef typename Superclass::OutputType OutputType;
    typedef typename Superclass::ContinuousIndexType ContinuousIndexType;
    typedef typename Superclass::PointType PointType;
    typedef typename Superclass::SizeType SizeType;

    void SetInputImage(const TField* image) override
    {
        Superclass::SetInputImage(image);
        m_Vector->SetInputImage(image);
    }
    OutputType EvaluateAtContinuousIndex(const ContinuousIndexType& index) const override
    {
        const auto value = m_Vector->EvaluateAtContinuousIndex(index);
        OutputType out;
        for (unsigned int i = 0; i < OutputType::Dimension; ++i)
            out[i] = value[i];
        return out;
    }
    using Superclass::IsInsideBuffer;
    bool IsInsideBuffer(const ContinuousIndexType&) const override { return true; }
    bool IsInsideBuffer(const PointType&) const override { return true; }
    SizeType GetRadius() const override
    {
        SizeType radius;
        radius.Fill(1);
        return radius;
    }

protected:
    FieldResampleInterpolator()
        : m_Vector(VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<TField, double>::New())
    {}
    ~FieldResampleInterpolator() override = default;

private:
    typename VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<TField, double>::Pointer m_Vector;
};

} // namespace qvitk

namespace itk {

// Coarse-to-fine deformable registration: one PDE registration filter (ITK's plain demons by
// default) runs on the levels of independent fixed and moving pyramids, the field carried from
// level to level by resampling (linear inside, nearest edge value outside, vectors unscaled).
// An initial field of any grid is smoothed axis by axis and resampled onto the coarsest fixed
// level. The output lies on the full-resolution fixed grid; it is the last level's own field
// when that level ran at full resolution. A pyramid with fewer levels than the driver is
// refused before any level runs. Pyramid levels are released as soon as they are used.
template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType = float>
class ITK_TEMPLATE_EXPORT MultiResolutionPDEDeformableRegistration2
    : public ImageToImageFilter<TDeformationField, TDeformationField>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(MultiResolutionPDEDeformableRegistration2);

    typedef MultiResolutionPDEDeformableRegistration2 Self;
    typedef ImageToImageFilter<TDeformationField, TDeformationField> Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(MultiResolutionPDEDeformableRegistration2, ImageToImageFilter);

    static constexpr unsigned int ImageDimension = TFixedImage::ImageDimension;
    typedef TFixedImage FixedImageType;
    typedef TMovingImage MovingImageType;
    typedef TDeformationField DeformationFieldType;
    typedef typename DeformationFieldType::Pointer DeformationFieldPointer;
    typedef Image<TRealType, ImageDimension> FloatImageType;
    typedef PDEDeformableRegistrationFilter<FixedImageType, MovingImageType, DeformationFieldType> RegistrationType;
    typedef MultiResolutionPyramidImageFilter<FixedImageType, FloatImageType> FixedImagePyramidType;
    typedef MultiResolutionPyramidImageFilter<FixedImageType, FloatImageType> MovingImagePyramidType;
    typedef ResampleImageFilter<DeformationFieldType, DeformationFieldType, double> FieldExpanderType;
    typedef qvitk::FieldResampleInterpolator<DeformationFieldType> FieldInterpolatorType;

    virtual void SetFixedImage(const FixedImageType* image);
    const FixedImageType* GetFixedImage() const;
    virtual void SetMovingImage(const MovingImageType* image);
    const MovingImageType* GetMovingImage() const;
    virtual void SetInitialDeformationField(DeformationFieldType* field) { this->SetInput(field); }
    DeformationFieldType* GetDeformationField() { return this->GetOutput(); }

    itkSetObjectMacro(RegistrationFilter, RegistrationType);
    itkGetModifiableObjectMacro(RegistrationFilter, RegistrationType);
    itkSetObjectMacro(FixedImagePyramid, FixedImagePyramidType);
    itkGetModifiableObjectMacro(FixedImagePyramid, FixedImagePyramidType);
    itkSetObjectMacro(MovingImagePyramid, MovingImagePyramidType);
    itkGetModifiableObjectMacro(MovingImagePyramid, MovingImagePyramidType);

    // A new count truncates the iteration counts or pads them with 0; either way each pyramid
    // whose level count differs is given the driver's.
    virtual void SetNumberOfLevels(unsigned int levels);
    itkGetConstReferenceMacro(NumberOfLevels, unsigned int);
    itkGetConstReferenceMacro(CurrentLevel, unsigned int);
    // counts: one per level (NumberOfLevels values).
    virtual void SetNumberOfIterations(const unsigned int* counts);
    virtual const unsigned int* GetNumberOfIterations() const { return m_NumberOfIterations.data(); }

    // Stops the level filter's iterations and the driver at the next level boundary.
    virtual void StopRegistration();
    virtual bool Halt();

    typename ProcessObject::DataObjectPointerArraySizeType GetNumberOfValidRequiredInputs() const override;

protected:
    MultiResolutionPDEDeformableRegistration2();
    ~MultiResolutionPDEDeformableRegistration2() override = default;

    void PrintSelf(std::ostream& os, Indent indent) const override;
    void GenerateData() override;
    void GenerateOutputInformation() override;
    void GenerateInputRequestedRegion() override;
    void EnlargeOutputRequestedRegion(DataObject* data) override;
    // The initial field and the moving image may lie on other grids than the fixed image.
    void VerifyInputInformation() ITKv5_CONST override {}

private:
    DeformationFieldPointer _resample(DeformationFieldType* field, const ImageBase<ImageDimension>* target);

    typename RegistrationType::Pointer m_RegistrationFilter;
    typename FixedImagePyramidType::Pointer m_FixedImagePyramid;
    typename MovingImagePyramidType::Pointer m_MovingImagePyramid;
    typename FieldExpanderType::Pointer m_FieldExpander;
    unsigned int m_NumberOfLevels;
    unsigned int m_CurrentLevel;
    std::vector<unsigned int> m_NumberOfIterations;
    bool m_StopRegistrationFlag;
};

} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/itkMultiResolutionPDEDeformableRegistration2.hxx>
#endif

namespace itk {
extern template class MultiResolutionPDEDeformableRegistration2<Image<float, 2u>, Image<float, 2u>,
                                                                Image<Vector<float, 2u>, 2u>, float>;
extern template class MultiResolutionPDEDeformableRegistration2<Image<float, 3u>, Image<float, 3u>,
                                                                Image<Vector<float, 3u>, 3u>, float>;
extern template class MultiResolutionPDEDeformableRegistration2<Image<float, 2u>, Image<float, 2u>,
                                                                Image<Vector<double, 2u>, 2u>, float>;
} // namespace itk

#endif
