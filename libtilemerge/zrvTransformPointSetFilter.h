#ifndef LIBTILEMERGE_ZRVTRANSFORMPOINTSETFILTER_H
#define LIBTILEMERGE_ZRVTRANSFORMPOINTSETFILTER_H

#include <libtilemerge/zrvVectorFrame.h>

#include <itkMeshToMeshFilter.h>
#include <itkTransform.h>

namespace itk {

// Maps every point of the input through the transform (point i to output point i); the
// output shares the input's point-data container, not a copy. Nothing else of the input is
// carried over. Output entries beyond the input's point count are left as they were.
template <typename TInputMesh, typename TOutputMesh, typename TTransform>
class TransformPointSetFilter : public MeshToMeshFilter<TInputMesh, TOutputMesh>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(TransformPointSetFilter);

    using Self = TransformPointSetFilter;
    using Superclass = MeshToMeshFilter<TInputMesh, TOutputMesh>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using TransformType = TTransform;

    static_assert(
        std::is_same<typename TInputMesh::PointDataContainer, typename TOutputMesh::PointDataContainer>::value,
        "the output shares the input's point-data container");

    itkNewMacro(Self);
    itkTypeMacro(TransformPointSetFilter, MeshToMeshFilter);

    itkSetObjectMacro(Transform, TransformType);
    itkGetModifiableObjectMacro(Transform, TransformType);

protected:
    TransformPointSetFilter() = default;
    ~TransformPointSetFilter() override = default;

    // The missing input is reported by GenerateData, with the filter's own text.
    void VerifyPreconditions() ITKv5_CONST override {}
    void GenerateData() override;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    typename TransformType::Pointer m_Transform;
};

extern template class TransformPointSetFilter<
    VectorFrame<float, double, Image<float, 2u>>,
    PointSet<float, 2u, DefaultStaticMeshTraits<float, 2u, 2u, double, float, float>>, Transform<double, 2u, 2u>>;

} // namespace itk

#endif
