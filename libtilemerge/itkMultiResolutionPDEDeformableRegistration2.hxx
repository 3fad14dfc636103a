/*
 * Drives a registration level by level, handing the field from one run to the next. The
 * constructor supplies default parts, the setters keep iteration counts and pyramids in step with
 * the level count, and GenerateData does the work: it builds both pyramids, prepares any initial
 * field, then alternates _resample with a run of the level filter until Halt returns true. The
 * region and information overrides make ITK's pipeline accept a missing initial field and deliver
 * whole images. One expander serves each resampling, so its output must be detached or grafted
 * before it is used again.
 */
#ifndef LIBTILEMERGE_ITKMULTIRESOLUTIONPDEDEFORMABLEREGISTRATION2_HXX
#define LIBTILEMERGE_ITKMULTIRESOLUTIONPDEDEFORMABLEREGISTRATION2_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/itkMultiResolutionPDEDeformableRegistration2.h>

#include <itkDemonsRegistrationFilter.h>
#include <itkImageRegionIterator.h>
#include <itkRecursiveGaussianImageFilter.h>

#include <algorithm>

namespace itk {

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField,
                                          TRealType>::MultiResolutionPDEDeformableRegistration2()
    : m_NumberOfLevels(3), m_CurrentLevel(0), m_StopRegistrationFlag(false)
{
    // ITK makes input 0 required by default. Dropping that name and adding index 0 again as
    // optional lets the filter run without an initial field, while SetInput still reaches it.
    this->RemoveRequiredInputName("Primary");
    this->AddOptionalInputName("InitialDeformationField", 0);
    this->AddRequiredInputName("FixedImage", 1);
    this->AddRequiredInputName("MovingImage", 2);
    // The member is a pointer to the base filter type, hence GetPointer(). The temporary smart
    // pointer lives until the assignment has taken its own reference.
    m_RegistrationFilter =
        DemonsRegistrationFilter<FixedImageType, MovingImageType, DeformationFieldType>::New().GetPointer();
    m_MovingImagePyramid = MovingImagePyramidType::New();
    m_FixedImagePyramid = FixedImagePyramidType::New();
    m_FieldExpander = FieldExpanderType::New();
    m_FieldExpander->SetInterpolator(FieldInterpolatorType::New());
    // One entry per level: this vector must keep m_NumberOfLevels elements, because GenerateData
    // indexes it by level and SetNumberOfIterations copies that many values into it.
    m_NumberOfIterations.assign(m_NumberOfLevels, 10u);
    m_MovingImagePyramid->SetNumberOfLevels(m_NumberOfLevels);
    m_FixedImagePyramid->SetNumberOfLevels(m_NumberOfLevels);
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
void MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField, TRealType>::SetFixedImage(
    const FixedImageType* image)
{
    // ProcessObject stores inputs as non-const, so the const is cast away here and put back by the
    // getter.
    this->ProcessObject::SetNthInput(1, const_cast<FixedImageType*>(image));
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
const typename MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField,
                                                         TRealType>::FixedImageType*
MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField, TRealType>::GetFixedImage()
    const
{
    // An unset input gives null here, which GenerateData and the pipeline overrides test for.
    return dynamic_cast<const FixedImageType*>(this->ProcessObject::GetInput(1));
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
void MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField, TRealType>::SetMovingImage(
    const MovingImageType* image)
{
    this->ProcessObject::SetNthInput(2, const_cast<MovingImageType*>(image));
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
const typename MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField,
                                                         TRealType>::MovingImageType*
MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField, TRealType>::GetMovingImage()
    const
{
    return dynamic_cast<const MovingImageType*>(this->ProcessObject::GetInput(2));
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
typename ProcessObject::DataObjectPointerArraySizeType MultiResolutionPDEDeformableRegistration2<
    TFixedImage, TMovingImage, TDeformationField, TRealType>::GetNumberOfValidRequiredInputs() const
{
    // Counts just the two images, since the field at index 0 is optional; a complete setup
    // therefore gives 2 with or without it.
    typename ProcessObject::DataObjectPointerArraySizeType count = 0;
    if (this->GetFixedImage())
        ++count;
    if (this->GetMovingImage())
        ++count;
    return count;
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
void MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField,
                                               TRealType>::SetNumberOfLevels(unsigned int levels)
{
    if (m_NumberOfLevels != levels) {
        this->Modified();
        m_NumberOfLevels = levels;
        // Going from 3 to 5 levels turns {10, 10, 10} into {10, 10, 10, 0, 0}; going to 2 leaves
        // {10, 10}.
        m_NumberOfIterations.resize(levels, 0u);
    }
    // Tested outside the block above, so calling this with an unchanged count still aligns a
    // pyramid that was replaced meanwhile. A pyramid whose count already matches is not touched
    // and keeps its custom schedule, which ITK resets when the count changes.
    if (m_MovingImagePyramid && m_MovingImagePyramid->GetNumberOfLevels() != m_NumberOfLevels)
        m_MovingImagePyramid->SetNumberOfLevels(m_NumberOfLevels);
    if (m_FixedImagePyramid && m_FixedImagePyramid->GetNumberOfLevels() != m_NumberOfLevels)
        m_FixedImagePyramid->SetNumberOfLevels(m_NumberOfLevels);
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
void MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField,
                                               TRealType>::SetNumberOfIterations(const unsigned int* counts)
{
    // Equal counts return early so that the filter is not marked modified and run again for
    // nothing. With 0 levels the counts pointer is never read.
    if (m_NumberOfLevels == 0 || std::equal(m_NumberOfIterations.begin(), m_NumberOfIterations.end(), counts))
        return;
    this->Modified();
    std::copy(counts, counts + m_NumberOfLevels, m_NumberOfIterations.begin());
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
void MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField,
                                               TRealType>::StopRegistration()
{
    if (m_RegistrationFilter)
        m_RegistrationFilter->StopRegistration();
    // Read by Halt before the next level starts; the level in progress still hands over the field
    // it has reached.
    m_StopRegistrationFlag = true;
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
bool MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField, TRealType>::Halt()
{
    // Progress is the share of finished levels, for example 1/3 after the first of three. The
    // guard avoids dividing by zero.
    if (m_NumberOfLevels != 0)
        this->UpdateProgress(static_cast<float>(m_CurrentLevel) / static_cast<float>(m_NumberOfLevels));
    // The flag is read after the progress event, so an observer of that event that calls
    // StopRegistration takes effect in this same call. With 0 levels the first test is true at
    // once.
    return m_CurrentLevel >= m_NumberOfLevels || m_StopRegistrationFlag;
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
typename MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField,
                                                   TRealType>::DeformationFieldPointer
MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField, TRealType>::_resample(
    DeformationFieldType* field, const ImageBase<ImageDimension>* target)
{
    // Takes only the grid from target, never its pixels, so an image whose buffer is empty would
    // do as well. The returned field is still the expander's own output: a caller that keeps it
    // must disconnect it before the next call overwrites it.
    m_FieldExpander->SetInput(field);
    m_FieldExpander->SetSize(target->GetLargestPossibleRegion().GetSize());
    m_FieldExpander->SetOutputStartIndex(target->GetLargestPossibleRegion().GetIndex());
    m_FieldExpander->SetOutputOrigin(target->GetOrigin());
    m_FieldExpander->SetOutputSpacing(target->GetSpacing());
    // Asks for the whole target grid, whatever region was requested from the expander before.
    m_FieldExpander->UpdateLargestPossibleRegion();
    return m_FieldExpander->GetOutput();
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
void MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField, TRealType>::GenerateData()
{
    const MovingImageType* moving = this->GetMovingImage();
    const FixedImageType* fixed = this->GetFixedImage();
    if (!moving || !fixed)
        QV_ITK_EXCEPTION(<< "Fixed and/or moving image not set");
    // The setters accept null for the pyramids and the level filter, so each is tested before its
    // first use.
    if (!m_MovingImagePyramid || !m_FixedImagePyramid)
        QV_ITK_EXCEPTION(<< "Fixed and/or moving pyramid not set");
    if (!m_RegistrationFilter)
        QV_ITK_EXCEPTION(<< "Registration filter not set");
    // A level the pyramid lacks has no output to register.
    if (m_FixedImagePyramid->GetNumberOfLevels() < m_NumberOfLevels ||
        m_MovingImagePyramid->GetNumberOfLevels() < m_NumberOfLevels)
        QV_ITK_EXCEPTION(<< "The fixed pyramid (" << m_FixedImagePyramid->GetNumberOfLevels()
                         << " levels) and the moving pyramid (" << m_MovingImagePyramid->GetNumberOfLevels()
                         << " levels) must have at least the " << m_NumberOfLevels << " levels of the registration");

    // Each pyramid computes its levels here in one pass; the loop below then picks them up one at
    // a time and frees them.
    m_MovingImagePyramid->SetInput(moving);
    m_MovingImagePyramid->UpdateLargestPossibleRegion();
    m_FixedImagePyramid->SetInput(fixed);
    m_FixedImagePyramid->UpdateLargestPossibleRegion();

    m_CurrentLevel = 0;
    // Cleared at the start of each run, so a driver stop left over from an earlier run does not
    // end this one.
    m_StopRegistrationFlag = false;
    // After the last level the index may equal the pyramid's level count. It is then used only as
    // index - 1, to release the level just finished.
    const auto levels = [this](unsigned int& fixedLevel, unsigned int& movingLevel) {
        fixedLevel = std::min(m_CurrentLevel, m_FixedImagePyramid->GetNumberOfLevels());
        movingLevel = std::min(m_CurrentLevel, m_MovingImagePyramid->GetNumberOfLevels());
    };
    unsigned int fixedLevel, movingLevel;
    levels(fixedLevel, movingLevel);

    DeformationFieldPointer field;
    if (DeformationFieldType* initial = const_cast<DeformationFieldType*>(this->GetInput(0))) {
        field = initial;
        typedef RecursiveGaussianImageFilter<DeformationFieldType, DeformationFieldType> SmootherType;
        typename SmootherType::Pointer smoother = SmootherType::New();
        const typename FixedImagePyramidType::ScheduleType schedule = m_FixedImagePyramid->GetSchedule();
        for (unsigned int d = 0; d < ImageDimension; ++d) {
            // Half the coarsest level's shrunken fixed spacing over the field's spacing on this
            // axis. Shrink factor 4, fixed spacing 1 and field spacing 2 give 0.5 * 4 * 1 / 2 = 1.
            const double sigma = 0.5 * schedule[fixedLevel][d] * fixed->GetSpacing()[d] / field->GetSpacing()[d];
            smoother->SetInput(field);
            smoother->SetSigma(sigma);
            smoother->SetDirection(d);
            smoother->Update();
            field = smoother->GetOutput();
            // The result is the smoother's input on the next axis. Detaching it gives the smoother
            // a new output, so it never reads from and writes to the same image.
            field->DisconnectPipeline();
        }
        field = _resample(field, m_FixedImagePyramid->GetOutput(fixedLevel));
        // Drops the expander's reference to the smoothed field so its memory can go before the
        // first level runs.
        m_FieldExpander->SetInput(static_cast<const DeformationFieldType*>(nullptr));
        field->DisconnectPipeline();
    }

    // Describes the last level that ran. It stays false if none did, so an initial field alone is
    // still resampled onto the fixed grid at the end.
    bool lastShrinkFactorsAllOnes = false;
    while (!this->Halt()) {
        // Level 0 is skipped because an initial field already lies on its grid, and without one
        // there is nothing to resample.
        if (m_CurrentLevel != 0) {
            field = _resample(field, m_FixedImagePyramid->GetOutput(fixedLevel));
            m_FieldExpander->SetInput(static_cast<const DeformationFieldType*>(nullptr));
            field->DisconnectPipeline();
        }
        // Null at level 0 when no initial field was given; the ITK filter then starts from a zero
        // field.
        m_RegistrationFilter->SetInitialDisplacementField(field);
        m_RegistrationFilter->SetMovingImage(m_MovingImagePyramid->GetOutput(movingLevel));
        m_RegistrationFilter->SetFixedImage(m_FixedImagePyramid->GetOutput(fixedLevel));
        m_RegistrationFilter->SetNumberOfIterations(m_NumberOfIterations[m_CurrentLevel]);
        lastShrinkFactorsAllOnes = true;
        // One axis above 1 is enough: factors {1, 1, 2} still need the final resampling. Default
        // ITK schedules for three levels shrink by 4, 2 and 1, so a full run ends at full
        // resolution, while a stop after the first level does not.
        for (unsigned int d = 0; d < ImageDimension; ++d)
            if (m_FixedImagePyramid->GetSchedule()[fixedLevel][d] > 1)
                lastShrinkFactorsAllOnes = false;
        m_RegistrationFilter->UpdateLargestPossibleRegion();
        field = m_RegistrationFilter->GetOutput();
        // Without this, the next run of the level filter would have its own output as its initial
        // field.
        field->DisconnectPipeline();

        ++m_CurrentLevel;
        levels(fixedLevel, movingLevel);
        // Sent after the counter moves on, so observers read the number of finished levels from
        // GetCurrentLevel. The finished level's images are released only afterwards, and a stop
        // requested here prevents the next level.
        this->InvokeEvent(IterationEvent());
        if (movingLevel > 0)
            m_MovingImagePyramid->GetOutput(movingLevel - 1)->ReleaseData();
        if (fixedLevel > 0)
            m_FixedImagePyramid->GetOutput(fixedLevel - 1)->ReleaseData();
    }

    if (!field) {
        // No level ran and no initial field: the zero field on the fixed grid.
        field = DeformationFieldType::New();
        // Copies the geometry only; the buffer still needs its regions, an allocation and an
        // explicit fill, as Allocate() leaves pixels uninitialized.
        field->CopyInformation(fixed);
        field->SetRegions(fixed->GetLargestPossibleRegion());
        field->Allocate();
        typename DeformationFieldType::PixelType zero;
        zero.Fill(0);
        field->FillBuffer(zero);
        // This field already lies on the full fixed grid, so it can be grafted directly.
        lastShrinkFactorsAllOnes = true;
    }
    if (lastShrinkFactorsAllOnes)
        this->GraftOutput(field);
    else {
        // The return value is not needed, since the expander's output is grafted on the next line.
        _resample(field, fixed);
        this->GraftOutput(m_FieldExpander->GetOutput());
    }
    // Frees what the helper filters still hold between runs. Releasing the expander's output gives
    // it a new empty buffer, so the buffer shared with the grafted output survives.
    m_FieldExpander->SetInput(static_cast<const DeformationFieldType*>(nullptr));
    m_FieldExpander->GetOutput()->ReleaseData();
    m_RegistrationFilter->SetInitialDisplacementField(nullptr);
    m_RegistrationFilter->GetOutput()->ReleaseData();
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
void MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField,
                                               TRealType>::GenerateOutputInformation()
{
    // The superclass copies the geometry from input 0. Without an initial field there is none, so
    // the fixed image supplies it.
    if (this->GetInput(0))
        Superclass::GenerateOutputInformation();
    else if (const FixedImageType* fixed = this->GetFixedImage()) {
        for (unsigned int i = 0; i < this->GetNumberOfIndexedOutputs(); ++i)
            if (DataObject* output = this->ProcessObject::GetOutput(i))
                output->CopyInformation(fixed);
    }
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
void MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField,
                                               TRealType>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    // The whole moving image is needed, because displacements can point outside the region
    // matching the requested output and its pyramid is built over the full image.
    if (MovingImageType* moving = const_cast<MovingImageType*>(this->GetMovingImage()))
        moving->SetRequestedRegionToLargestPossibleRegion();
    DeformationFieldType* output = this->GetOutput();
    if (DeformationFieldType* initial = const_cast<DeformationFieldType*>(this->GetInput(0)))
        initial->SetRequestedRegion(output->GetRequestedRegion());
    if (FixedImageType* fixed = const_cast<FixedImageType*>(this->GetFixedImage()))
        fixed->SetRequestedRegion(output->GetRequestedRegion());
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
void MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField,
                                               TRealType>::EnlargeOutputRequestedRegion(DataObject* data)
{
    // The field is solved as a whole, so a request for part of it is widened to everything. ITK
    // calls this before GenerateInputRequestedRegion, which passes the widened region on.
    if (DeformationFieldType* field = dynamic_cast<DeformationFieldType*>(data))
        field->SetRequestedRegionToLargestPossibleRegion();
}

template <class TFixedImage, class TMovingImage, class TDeformationField, class TRealType>
void MultiResolutionPDEDeformableRegistration2<TFixedImage, TMovingImage, TDeformationField, TRealType>::PrintSelf(
    std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "NumberOfLevels: " << m_NumberOfLevels << std::endl;
    os << indent << "CurrentLevel: " << m_CurrentLevel << std::endl;
    os << indent << "NumberOfIterations: [";
    // The separator precedes each entry but the first, giving [10, 10, 10] for the defaults and []
    // for 0 levels.
    for (std::size_t i = 0; i < m_NumberOfIterations.size(); ++i)
        os << (i ? ", " : "") << m_NumberOfIterations[i];
    os << "]" << std::endl;
    os << indent << "RegistrationFilter: " << m_RegistrationFilter.GetPointer() << std::endl;
    os << indent << "MovingImagePyramid: " << m_MovingImagePyramid.GetPointer() << std::endl;
    os << indent << "FixedImagePyramid: " << m_FixedImagePyramid.GetPointer() << std::endl;
    os << indent << "StopRegistrationFlag: " << (m_StopRegistrationFlag ? 1 : 0) << std::endl;
}

} // namespace itk

#endif
