#ifndef LIBITKEXTRAS_ITKBUNDLEMASKFROMBBOX_H
#define LIBITKEXTRAS_ITKBUNDLEMASKFROMBBOX_H

#include <itkBoundingBox.h>
#include <itkImageSource.h>
#include <itkPoint.h>
#include <itkSize.h>
#include <itkTransform.h>
#include <itkVector.h>
#include <itkVectorContainer.h>

namespace itk {

// A 2-D mask of the closed axis-parallel ellipse inscribed in a box: pixel positions
// (index · spacing + origin, optionally mapped through the transform) inside it get the In
// value, all others (box corners, NaN positions, every pixel of a box of zero extent) Out.
// The box is a private copy made by SetBoundingBox; SetSize leaves it alone. Single-threaded,
// no progress. Header only: each library that uses it instantiates it.
template <typename TOutputImage>
class BundleMaskFromBBox : public ImageSource<TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(BundleMaskFromBBox);

    using Self = BundleMaskFromBBox;
    using Superclass = ImageSource<TOutputImage>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;

    using OutputImageType = TOutputImage;
    using PixelType = typename TOutputImage::PixelType;
    static_assert(TOutputImage::ImageDimension == 2, "BundleMaskFromBBox paints 2-D masks");

    using SizeType = Size<2>;
    using SpacingType = Vector<double, 2>;
    using OriginType = Point<double, 2>;
    using BoundingBoxType = BoundingBox<long, 2, float, VectorContainer<long, Point<float, 2>>>;
    using TransformType = Transform<double, 2, 2>;

    itkNewMacro(Self);
    itkTypeMacro(BundleMaskFromBBox, ImageSource);

    // Copies the box's minimum and maximum corners; later changes to box do not reach the mask.
    void SetBoundingBox(const BoundingBoxType* box);
    const BoundingBoxType* GetBoundingBox() const { return m_Bbox; }

    virtual void SetSize(const SizeValueType* size);
    virtual const SizeValueType* GetSize() const { return m_Size.GetSize(); }
    virtual void SetSpacing(SpacingType spacing);
    virtual void SetSpacing(const float* spacing);
    virtual void SetSpacing(const double* spacing);
    virtual SpacingType GetSpacing();
    virtual void SetOrigin(OriginType origin);
    virtual void SetOrigin(const float* origin);
    virtual void SetOrigin(const double* origin);
    virtual OriginType GetOrigin();
    itkGetMacro(In, PixelType);
    itkSetMacro(In, PixelType);
    itkGetMacro(Out, PixelType);
    itkSetMacro(Out, PixelType);
    // Maps pixel positions into the box's coordinates before the inside test; null for none.
    itkSetObjectMacro(Transform, TransformType);
    itkGetModifiableObjectMacro(Transform, TransformType);

protected:
    BundleMaskFromBBox();
    ~BundleMaskFromBBox() override = default;

    void PrintSelf(std::ostream& os, Indent indent) const override;
    void GenerateOutputInformation() override;
    void GenerateData() override;

private:
    SizeType m_Size;
    SpacingType m_Spacing;
    OriginType m_Origin;
    typename BoundingBoxType::Pointer m_Bbox;
    PixelType m_In;
    PixelType m_Out;
    typename TransformType::Pointer m_Transform;
};

} // namespace itk

#include <libitkextras/itkBundleMaskFromBBox.hxx>

#endif
