/*
 * Moves the points of a point set through a transform when the pipeline calls GenerateData. It
 * checks input, output and transform first, then sizes the output's points, maps them in order and
 * hands over the point data. The transform must be set before the update.
 */
#ifndef LIBTILEMERGE_ZRVTRANSFORMPOINTSETFILTER_HXX
#define LIBTILEMERGE_ZRVTRANSFORMPOINTSETFILTER_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/zrvTransformPointSetFilter.h>

namespace itk {

template <typename TInputMesh, typename TOutputMesh, typename TTransform>
void TransformPointSetFilter<TInputMesh, TOutputMesh, TTransform>::GenerateData()
{
    const TInputMesh* input = this->GetNumberOfIndexedInputs() > 0 ? this->GetInput(0) : nullptr;
    TOutputMesh* output = this->GetNumberOfIndexedOutputs() > 0 ? this->GetOutput(0) : nullptr;
    if (!input)
        QV_ITK_EXCEPTION(<< "Missing Input Mesh");
    if (!output)
        QV_ITK_EXCEPTION(<< "Missing Output Mesh");
    if (!m_Transform)
        QV_ITK_EXCEPTION(<< "Missing Transform");

    output->SetBufferedRegion(output->GetRequestedRegion());

    // In ITK the const GetPoints can return null for a mesh without points, while the non-const
    // one makes the container on demand. That is why only inPoints is tested.
    const typename TInputMesh::PointsContainer* inPoints = input->GetPoints();
    typename TOutputMesh::PointsContainer* outPoints = output->GetPoints();
    const std::size_t n = inPoints ? inPoints->Size() : 0;
    // CreateIndex(n - 1) grows the container to n entries: with 3 entries and n = 5, index 4 makes
    // it 5 long. The output iterator below relies on this, as the loop tests only the input's end.
    if (n == 0)
        outPoints->Initialize();
    else if (outPoints->Size() < n)
        outPoints->CreateIndex(n - 1);

    if (n > 0) {
        auto in = inPoints->Begin();
        auto out = outPoints->Begin();
        for (; in != inPoints->End(); ++in, ++out)
            out.Value() = m_Transform->TransformPoint(in.Value());
    }

    // SetPointData takes a non-const pointer, hence the cast. Writing to the output's point data
    // therefore changes the input's as well.
    output->SetPointData(const_cast<typename TInputMesh::PointDataContainer*>(input->GetPointData()));
}

template <typename TInputMesh, typename TOutputMesh, typename TTransform>
void TransformPointSetFilter<TInputMesh, TOutputMesh, TTransform>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    if (m_Transform) {
        os << indent << "Transform: ";
        m_Transform->Print(os, indent.GetNextIndent());
    }
}

} // namespace itk

#endif
