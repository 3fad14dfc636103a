/*
 * Registers two images by computing forces only at a list of active pixels and filling the rest of
 * the displacement field from them. Initialize turns the list into buffer offsets and makes sure
 * that each pixel carries the label, counted from 1, of one active pixel. In each iteration
 * CalculateChange writes updates at those offsets and ApplyUpdate adds them to the field there.
 * _spreadAndSmooth then copies active values to the pixels that bear their label and blurs the
 * result. The offsets, labels and scratch vectors are shared by these steps, so Initialize must
 * have succeeded before them.
 */
#ifndef LIBTILEMERGE_ZRVSPARSEPDEDEFORMABLEREGISTRATIONFILTER_HXX
#define LIBTILEMERGE_ZRVSPARSEPDEDEFORMABLEREGISTRATIONFILTER_HXX

#include <libitkextras/itkerrormacro.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libtilemerge/zrvSparsePDEDeformableRegistrationFilter.h>

#include <itkDanielssonDistanceMapImageFilter.h>
#include <itkImageAlgorithm.h>
#include <itkImageRegionIterator.h>
#include <itkPDEDeformableRegistrationFunction.h>

#include <cmath>

namespace itk {

template <class TFixedImage, class TMovingImage, class TDeformationField>
SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage,
                                      TDeformationField>::SparsePDEDeformableRegistrationFilter()
    : m_StandardDeviation(1.0), m_UpdateFieldStandardDeviation(1.0), m_LastStandardDeviation(1.0),
      m_SmoothDeformationField(true), m_SmoothUpdateField(false), m_UpdateBuffer(DeformationFieldType::New()),
      m_MaximumError(0.1), m_MaximumKernelWidth(30), m_StopRegistrationFlag(false)
{
    // The initial field is optional; the active-index container is checked by VerifyPreconditions.
    this->RemoveRequiredInputName("Primary");
    // Input 0 can be optional only because the default required name "Primary" was removed first.
    this->AddOptionalInputName("InitialDeformationField", 0);
    this->AddRequiredInputName("FixedImage", 1);
    this->AddRequiredInputName("MovingImage", 2);
    this->AddOptionalInputName("ActiveIndexes", 3);
    this->AddOptionalInputName("LabelImage", 4);
    // Slot 3 receives a freshly made decorator, while the list that the methods below read is held
    // in m_ActiveIndexesVector.
    typename ActiveIndexesDecoratorType::Pointer decorator = ActiveIndexesDecoratorType::New();
    this->ProcessObject::SetNthInput(3, decorator);

    this->SetNumberOfIterations(10);
    // Work in pixel units, as the distance map in Initialize does.
    this->UseImageSpacingOff();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::SetActiveIndexesVector(
    ActiveIndexesVectorType* indexes)
{
    // Only the pointers are compared. Editing the contents of the same container goes unnoticed
    // here, so whoever does that must mark the filter modified.
    if (m_ActiveIndexesVector != indexes) {
        m_ActiveIndexesVector = indexes;
        this->Modified();
    }
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
typename SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::ActiveIndexesVectorType*
SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GetActiveIndexesVector()
{
    return m_ActiveIndexesVector;
}

// Counts the two images and the active list, the three things a run can't do without. The list is
// tested through its member and not through slot 3, and the initial field and the labels stay out
// of the count because they are optional.
template <class TFixedImage, class TMovingImage, class TDeformationField>
typename ProcessObject::DataObjectPointerArraySizeType SparsePDEDeformableRegistrationFilter<
    TFixedImage, TMovingImage, TDeformationField>::GetNumberOfValidRequiredInputs() const
{
    typename ProcessObject::DataObjectPointerArraySizeType count = 0;
    if (this->GetFixedImage())
        ++count;
    if (this->GetMovingImage())
        ++count;
    if (m_ActiveIndexesVector)
        ++count;
    return count;
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::VerifyPreconditions()
    ITKv5_CONST
{
    // The superclass reports missing named inputs first; the list is tested separately because it
    // is held in a member. An empty list passes here and is rejected in Initialize.
    Superclass::VerifyPreconditions();
    if (!m_ActiveIndexesVector)
        QV_ITK_EXCEPTION(<< "The active indexes are not set");
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::VerifyInputInformation()
    ITKv5_CONST
{
    // The moving image may lie anywhere; the field, the fixed image and the labels share one grid.
    const FixedImageType* fixed = this->GetFixedImage();
    // Without a fixed image there is no grid to compare with, so the check ends quietly and the
    // missing input is left to VerifyPreconditions.
    if (!fixed)
        return;
    // The tolerance is a fraction of the pixel size along the first axis: a coordinate tolerance
    // of 1e-6 with a spacing of 0.5 allows a difference of 5e-7. It serves for both origin and
    // spacing, while directions have their own tolerance.
    const double tolerance = std::abs(this->GetCoordinateTolerance() * fixed->GetSpacing()[0]);
    const auto check = [&](const ImageBase<2>* other, const char* name) {
        // Absent optional inputs pass. Sizes aren't compared here; Initialize checks the regions
        // once the buffers exist.
        if (!other)
            return;
        if (!fixed->GetOrigin().GetVnlVector().is_equal(other->GetOrigin().GetVnlVector(), tolerance) ||
            !fixed->GetSpacing().GetVnlVector().is_equal(other->GetSpacing().GetVnlVector(), tolerance) ||
            !fixed->GetDirection().GetVnlMatrix().as_ref().is_equal(other->GetDirection().GetVnlMatrix().as_ref(),
                                                                    this->GetDirectionTolerance()))
            QV_ITK_EXCEPTION(<< "The " << name << " does not lie on the fixed image's grid");
    };
    check(this->GetInput(0), "initial deformation field");
    check(this->GetLabelImage(), "label image");
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    // Displacements can point anywhere in the moving image, so a part of it wouldn't be enough.
    if (MovingImageType* moving = const_cast<MovingImageType*>(this->GetMovingImage()))
        moving->SetRequestedRegionToLargestPossibleRegion();
    DeformationFieldType* output = this->GetOutput();
    // The field and the fixed image are read at the output's own pixels, so they need just the
    // output's region. The const_cast is needed because requesting a region changes the input
    // object.
    if (DeformationFieldType* input = const_cast<DeformationFieldType*>(this->GetInput(0)))
        input->SetRequestedRegion(output->GetRequestedRegion());
    if (FixedImageType* fixed = const_cast<FixedImageType*>(this->GetFixedImage()))
        fixed->SetRequestedRegion(output->GetRequestedRegion());
    // Whole, so that Initialize() can report a label image of another geometry.
    if (LabelImageType* labels = const_cast<LabelImageType*>(this->GetLabelImage()))
        labels->SetRequestedRegionToLargestPossibleRegion();
}

// Takes the output geometry from the initial field if there is one, otherwise from the fixed
// image. The second branch is needed because input 0, the usual source of that geometry, may be
// absent.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GenerateOutputInformation()
{
    if (this->GetInput(0))
        Superclass::GenerateOutputInformation();
    else if (const FixedImageType* fixed = this->GetFixedImage()) {
        for (unsigned int i = 0; i < this->GetNumberOfIndexedOutputs(); ++i)
            if (DataObject* output = this->ProcessObject::GetOutput(i))
                output->CopyInformation(fixed);
    }
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::EnlargeOutputRequestedRegion(
    DataObject* output)
{
    // A partial result isn't possible: the spreading and smoothing run over the whole buffer, and
    // Initialize throws if the output is buffered over less than its largest region.
    output->SetRequestedRegionToLargestPossibleRegion();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::CopyInputToOutput()
{
    const DeformationFieldType* input = this->GetInput(0);
    DeformationFieldType* output = this->GetOutput();
    if (input) {
        // When run in place, the output may already own the input's buffer, and then there is
        // nothing to copy. The buffer pointers are compared as well because being allowed to run
        // in place doesn't prove that the buffer was actually handed over.
        if (this->GetInPlace() && this->CanRunInPlace() && output->GetBufferPointer() == input->GetBufferPointer())
            return;
        ImageAlgorithm::Copy(input, output, output->GetRequestedRegion(), output->GetRequestedRegion());
        return;
    }
    if (!output)
        QV_ITK_EXCEPTION(<< "Output is NULL.");
    // With no initial field, the registration starts from zero displacement.
    typename DeformationFieldType::PixelType zero;
    zero.Fill(0.0);
    for (ImageRegionIterator<DeformationFieldType> it(output, output->GetRequestedRegion()); !it.IsAtEnd(); ++it)
        it.Set(zero);
}

// Checks everything the later loops rely on without testing, then prepares the offsets, labels and
// scratch space. The iteration code uses raw pointers with no bounds checks, so a new assumption
// there needs a matching test here.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::Initialize()
{
    Superclass::Initialize();
    // Clears a stop request left from an earlier run, which would otherwise make Halt end this
    // one.
    m_StopRegistrationFlag = false;

    DeformationFieldType* output = this->GetOutput();
    const typename DeformationFieldType::RegionType region = output->GetLargestPossibleRegion();
    // One offset must mean the same pixel in the field, the update buffer and the label image, so
    // all of them have to cover the same full region.
    if (output->GetBufferedRegion() != region || region.GetIndex() != typename DeformationFieldType::IndexType {{0, 0}})
        QV_ITK_EXCEPTION(<< "The output field must be buffered over its whole region, from index (0, 0)");
    const FixedImageType* fixed = this->GetFixedImage();
    // Active indexes are tested only against the output region below; equal regions make them
    // valid in the fixed image too.
    if (fixed->GetBufferedRegion() != region)
        QV_ITK_EXCEPTION(<< "The fixed image's buffered region " << fixed->GetBufferedRegion()
                         << " differs from the output field's " << region);

    const ActiveIndexesVectorType* indexes = m_ActiveIndexesVector;
    if (!indexes || indexes->Size() == 0)
        QV_ITK_EXCEPTION(<< "The list of active indexes is empty");
    const std::size_t count = indexes->Size();
    m_OffsetVector.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const Index<2u>& index = indexes->ElementAt(k);
        // This test must come before ComputeOffset, which does plain arithmetic and would give a
        // meaningless offset for an outside index.
        if (!region.IsInside(index))
            QV_ITK_EXCEPTION(<< "Active index " << k << " " << index << " lies outside the output field "
                             << region.GetSize());
        // Offsets count pixels row by row: in a field 5 pixels wide, index (3, 2) becomes 2 * 5 +
        // 3 = 13.
        m_OffsetVector[k] = static_cast<std::uint32_t>(output->ComputeOffset(index));
    }

    // A label image that is already set is used as it stands, so its labels must follow the order
    // of the active list: label k + 1 belongs to entry k.
    if (!this->GetLabelImage()) {
        itkDebugMacro(<< "Computing a smoothed grid ");
        LabelImageType::Pointer seeds = LabelImageType::New();
        seeds->SetRegions(region);
        seeds->SetSpacing(output->GetSpacing());
        seeds->SetOrigin(output->GetOrigin());
        seeds->SetDirection(output->GetDirection());
        // The seeds must start at zero, because the distance map treats zero as background and
        // nonzero pixels as objects.
        seeds->Allocate(true);
        // Labels start at 1 so that the first active pixel isn't taken for background. If an index
        // is listed twice, the later entry's label replaces the earlier one.
        for (std::size_t k = 0; k < count; ++k)
            seeds->SetPixel(indexes->ElementAt(k), static_cast<unsigned int>(k + 1));
        typedef DanielssonDistanceMapImageFilter<LabelImageType, Image<float, 2u>, LabelImageType> DistanceMapType;
        typename DistanceMapType::Pointer distanceMap = DistanceMapType::New();
        distanceMap->SetInput(seeds);
        // Distances in pixels, as the run's smoothing works in pixels.
        distanceMap->UseImageSpacingOff();
        distanceMap->Update();
        // The Voronoi map gives each pixel the label of its nearest seed, which is the lookup that
        // _spreadAndSmooth needs. The distances themselves aren't used.
        LabelImageType::Pointer voronoi = distanceMap->GetVoronoiMap();
        // Detached from the local distance filter, the map becomes a standalone image, and
        // updating this filter's inputs won't run the distance map again.
        voronoi->DisconnectPipeline();
        this->SetLabelImage(voronoi);
    }
    const LabelImageType* labels = this->GetLabelImage();
    // Both regions are tested because the labels are read through a raw pointer by the field's
    // offsets.
    if (labels->GetLargestPossibleRegion() != region || labels->GetBufferedRegion() != region)
        QV_ITK_EXCEPTION(<< "The label image's region " << labels->GetBufferedRegion()
                         << " differs from the output field's " << region);

    const unsigned int* label = labels->GetBufferPointer();
    const std::size_t pixels = region.GetNumberOfPixels();
    // Scans the whole image once so that _spreadAndSmooth can use label - 1 as an index unchecked.
    // With 3 active pixels, labels 1 to 3 pass, while 0, which would wrap round to a huge unsigned
    // index, and 4 both throw.
    for (std::size_t p = 0; p < pixels; ++p) {
        const unsigned int l = label[p];
        if (l == 0 || l > count)
            QV_ITK_EXCEPTION(<< "Label " << l << " at pixel " << labels->ComputeIndex(p)
                             << " is not between 1 and the number of active indexes, " << count);
    }
    // Sized once per run, so the smoothing passes in each iteration needn't allocate.
    m_Active0.resize(count);
    m_Active1.resize(count);
}

// Gives the update buffer the output's full region, so that m_OffsetVector addresses both alike.
// The pixels aren't cleared: CalculateChange fills the active ones, and the others hold no
// meaningful value until SmoothUpdateField spreads over them.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::AllocateUpdateBuffer()
{
    const DeformationFieldType* output = this->GetOutput();
    m_UpdateBuffer->SetLargestPossibleRegion(output->GetLargestPossibleRegion());
    m_UpdateBuffer->SetRequestedRegion(output->GetLargestPossibleRegion());
    m_UpdateBuffer->SetBufferedRegion(output->GetLargestPossibleRegion());
    m_UpdateBuffer->SetSpacing(output->GetSpacing());
    m_UpdateBuffer->SetOrigin(output->GetOrigin());
    m_UpdateBuffer->Allocate();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::InitializeIteration()
{
    const MovingImageType* moving = this->GetMovingImage();
    const FixedImageType* fixed = this->GetFixedImage();
    if (!moving || !fixed)
        QV_ITK_EXCEPTION(<< "Fixed and/or moving image not set");
    typedef PDEDeformableRegistrationFunction<FixedImageType, MovingImageType, DeformationFieldType> PDEFunctionType;
    PDEFunctionType* function = dynamic_cast<PDEFunctionType*>(this->GetDifferenceFunction().GetPointer());
    // A null function also ends here, since casting a null pointer gives null.
    if (!function)
        QV_ITK_EXCEPTION(<< "FiniteDifferenceFunction not of type PDEDeformableRegistrationFunction");
    // The images must be set before the superclass call, because ITK's finite-difference scheme
    // prepares the function for the iteration there.
    function->SetFixedImage(fixed);
    function->SetMovingImage(moving);
    Superclass::InitializeIteration();
}

// Evaluates the function at the active pixels only and stores each result at that pixel's offset
// in the update buffer. The field itself isn't changed, so no update depends on another from the
// same iteration. Returns the time step that is passed on to ApplyUpdate.
template <class TFixedImage, class TMovingImage, class TDeformationField>
typename SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::TimeStepType
SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::CalculateChange()
{
    typedef typename FiniteDifferenceFunctionType::NeighborhoodType NeighborhoodType;
    DeformationFieldType* output = this->GetOutput();
    FiniteDifferenceFunctionType* function = this->GetDifferenceFunction().GetPointer();
    const typename FiniteDifferenceFunctionType::RadiusType radius = function->GetRadius();
    const typename DeformationFieldType::RegionType buffered = output->GetBufferedRegion();
    typename DeformationFieldType::PixelType* update = m_UpdateBuffer->GetBufferPointer();
    const ActiveIndexesVectorType* indexes = m_ActiveIndexesVector;
    const std::size_t count = indexes->Size();

    // The function gathers its per-pass data in this block. It has to be released on both the
    // normal and the throwing path, hence the catch below.
    void* globalData = function->GetGlobalDataPointer();
    try {
        // A zero radius reads just the centre pixel, so a single iterator over the whole buffer
        // can hop between active pixels without reaching past an edge. This saves building one for
        // each pixel.
        if (radius[0] == 0 && radius[1] == 0) {
            NeighborhoodType it(radius, output, buffered);
            // A new iterator stands at the region's first index, so the first hop is measured from
            // there. With active pixels (3, 2) and (1, 4) and a start at (0, 0), the hops are (3,
            // 2) and then (-2, 2).
            Index<2u> previous = buffered.GetIndex();
            for (std::size_t k = 0; k < count; ++k) {
                const Index<2u>& index = indexes->ElementAt(k);
                it += index - previous;
                previous = index;
                update[m_OffsetVector[k]] = function->ComputeUpdate(it, globalData);
            }
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                const Index<2u>& index = indexes->ElementAt(k);
                typename DeformationFieldType::RegionType around(index,
                                                                 typename DeformationFieldType::SizeType {{1, 1}});
                // Limits the iterator to the pixels around this one that exist. At (0, 0) with
                // radius 1, padding gives a 3 by 3 region from (-1, -1), and cropping leaves 2 by
                // 2 from (0, 0).
                around.PadByRadius(radius);
                around.Crop(buffered);
                NeighborhoodType it(radius, output, around);
                // The iterator starts at the corner of the cropped region, so it must be moved to
                // the active pixel before the function reads it.
                it.SetLocation(index);
                update[m_OffsetVector[k]] = function->ComputeUpdate(it, globalData);
            }
        }
    } catch (...) {
        function->ReleaseGlobalDataPointer(globalData);
        throw;
    }
    // The time step is worked out from the global data, so this has to precede the release.
    const TimeStepType dt = function->ComputeGlobalTimeStep(globalData);
    function->ReleaseGlobalDataPointer(globalData);
    return dt;
}

// Adds dt times the update at the active pixels and leaves the other pixels as they are until the
// next spreading pass. With dt = 1, a vector (2, 1) and an update (0.5, -0.25) give (2.5, 0.75).
// An index listed twice has its update added twice.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::ApplyUpdate(
    const TimeStepType& dt)
{
    typename DeformationFieldType::PixelType* field = this->GetOutput()->GetBufferPointer();
    const typename DeformationFieldType::PixelType* update = m_UpdateBuffer->GetBufferPointer();
    for (const std::uint32_t o : m_OffsetVector) {
        field[o][0] += dt * update[o][0];
        field[o][1] += dt * update[o][1];
    }
}

// Rebuilds a full field from its values at the active pixels, then blurs it in place. Whatever the
// other pixels held before is discarded. The field must have the region checked in Initialize,
// since offsets and labels are applied to its raw buffer.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::_spreadAndSmooth(
    DeformationFieldType* field, double sigma)
{
    typename DeformationFieldType::PixelType* f = field->GetBufferPointer();
    const std::size_t count = m_OffsetVector.size();
    double* a0 = m_Active0.data();
    double* a1 = m_Active1.data();
    // Values are gathered before anything is written. A supplied label image may give an active
    // pixel another entry's label, and reading straight from the field would then pick up values
    // already overwritten.
    for (std::size_t k = 0; k < count; ++k) {
        a0[k] = f[m_OffsetVector[k]][0];
        a1[k] = f[m_OffsetVector[k]][1];
    }
    const unsigned int* label = this->GetLabelImage()->GetBufferPointer();
    const std::size_t pixels = field->GetBufferedRegion().GetNumberOfPixels();
    for (std::size_t p = 0; p < pixels; ++p) {
        // Back from labels to list positions: label 3 reads a0[2] and a1[2].
        const unsigned int k = label[p] - 1;
        f[p][0] = a0[k];
        f[p][1] = a1[k];
    }
    // Both components in one pass, in place; per component the arithmetic of the scalar filter.
    qv::YvVRecursiveFilter<Vector<double, 2u>, Vector<double, 2u>> smoother;
    smoother._su = sigma;
    smoother._sv = sigma;
    smoother._initDone = false;
    smoother.filter(field, field);
    // Writing through the raw pointer leaves the image's time stamp alone, so the change is
    // announced here.
    field->Modified();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::SmoothDeformationField()
{
    _spreadAndSmooth(this->GetOutput(), m_StandardDeviation);
}

// Blurs the updates before they are added. ApplyUpdate still reads only the active offsets, so the
// effect is to mix each active update with those of its neighbours.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::SmoothUpdateField()
{
    _spreadAndSmooth(m_UpdateBuffer, m_UpdateFieldStandardDeviation);
}

// The last ApplyUpdate touched only active pixels, so this pass is what carries the final values
// to the rest of the output. It runs whatever the two smoothing switches say, with a deviation of
// its own.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::PostProcessOutput()
{
    _spreadAndSmooth(this->GetOutput(), m_LastStandardDeviation);
}

// A stop request takes effect between iterations, so the one under way is completed and
// PostProcessOutput still runs. Otherwise the superclass's criteria decide.
template <class TFixedImage, class TMovingImage, class TDeformationField>
bool SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::Halt()
{
    if (m_StopRegistrationFlag)
        return true;
    return Superclass::Halt();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparsePDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::PrintSelf(std::ostream& os,
                                                                                                    Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Smooth deformation field: " << (m_SmoothDeformationField ? "on" : "off") << std::endl;
    os << indent << "Standard deviation: " << m_StandardDeviation << std::endl;
    os << indent << "Smooth update field: " << (m_SmoothUpdateField ? "on" : "off") << std::endl;
    os << indent << "Update field standard deviation: " << m_UpdateFieldStandardDeviation << std::endl;
    os << indent << "StopRegistrationFlag: " << (m_StopRegistrationFlag ? 1 : 0) << std::endl;
    os << indent << "MaximumError: " << m_MaximumError << std::endl;
    os << indent << "MaximumKernelWidth: " << m_MaximumKernelWidth << std::endl;
}

} // namespace itk

#endif
