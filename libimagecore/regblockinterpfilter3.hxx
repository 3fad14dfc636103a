/*
 * Aligns three image strips by landmarks and resamples the second and third onto the first. An
 * update passes VerifyPreconditions, then GenerateData calls ComputeTransformationsCenters, which
 * leaves paired landmarks in four member containers. GenerateData fits thin-plate splines to
 * these, samples them on a coarse grid, turns the samples into B-spline coefficients for m_T2 and
 * m_T3, and warps inputs 2 to 5 through them. The landmark containers are thus the link between
 * the two halves, and their direction, from strip 1 outwards, matters to the second.
 */
#ifndef QV_REGBLOCKINTERPFILTER3_HXX
#define QV_REGBLOCKINTERPFILTER3_HXX

#include <libimagecore/regblockinterpfilter3.h>

#include <libimagecore/blockmatchingmstransform.h>
#include <libimagecore/cloneimage.h>

#include <libitkextras/itkFastBSplineInterpolateImageFunction.h>
#include <libitkextras/itkerrormacro.h>
#include <libjournal/logger.h>

#include <itkBSplineDecompositionImageFilter.h>
#include <itkResampleImageFilter.h>

#include <ctime>
#include <map>

namespace qv {

namespace regblockinterp_detail {

// The logger is looked up on the first call only and the pointer is kept for later ones.
inline const Logger* logger()
{
    static const Logger* l = Logger::logger("processing.regblockinterpfilter3");
    return l;
}

// The caller has already built the message when the level is tested, so a disabled level saves the
// logging but not the formatting.
inline void log(const LogLevel& level, const QString& message, const LocationInfo& location)
{
    if (logger()->isEnabledFor(level))
        logger()->forceLog(level, IMPROCESS, QString(), message, location);
}

// Processor time, all threads of the process together.
inline double millisecondsSince(std::clock_t start)
{
    // Where CLOCKS_PER_SEC is 1000000, 250000 ticks give 250 ms. With several busy threads the
    // result can exceed the elapsed time.
    return static_cast<double>(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC;
}

} // namespace regblockinterp_detail

template <class TIn, class TOut>
RegBlockInterpFilter3<TIn, TOut>::RegBlockInterpFilter3()
    : m_T2(BSplineTransformType::New()), m_T3(BSplineTransformType::New()), m_internT2(TpsTransformType::New()),
      m_internT3(TpsTransformType::New()), m_Centers2(PointSetType::New()), m_Centers3(PointSetType::New()),
      m_TransCenters2(PointSetType::New()), m_TransCenters3(PointSetType::New())
{
    // ITK itself is told to insist on input 0 only; VerifyPreconditions demands all six and names
    // the missing one.
    this->SetNumberOfRequiredInputs(1);
    this->SetNumberOfRequiredOutputs(6);
    // The base class constructor has already made output 0, so the loop starts at 1.
    for (unsigned int i = 1; i < 6; ++i)
        this->SetNthOutput(i, this->MakeOutput(i));
}

template <class TIn, class TOut>
void RegBlockInterpFilter3<TIn, TOut>::SetInput(const InputImageType* image)
{
    Superclass::SetInput(image);
    ++m_NumberOfInputs;
}

template <class TIn, class TOut>
void RegBlockInterpFilter3<TIn, TOut>::SetInput(unsigned int index, const InputImageType* image)
{
    Superclass::SetInput(index, image);
    // The count doubles as the next index expected: after inputs 0 and 1 it is 2, so index 2 is
    // accepted, while index 4 throws and leaves the count at 2.
    if (index != m_NumberOfInputs)
        QV_ITK_EXCEPTION(<< "Inputs have to be set up in ascending order");
    m_NumberOfInputs = index + 1;
    if (m_NumberOfInputs > 6)
        itkWarningMacro(<< "There should be only 6 images so only the first 6 inputs will be taken");
}

// The filter keeps ownership. Updates put new coefficients into the same transform object, so a
// caller that needs an earlier mapping must copy it before the next update.
template <class TIn, class TOut>
auto RegBlockInterpFilter3<TIn, TOut>::GetT2() -> BSplineTransformType*
{
    itkDebugMacro("returning T2 address " << m_T2);
    return m_T2.GetPointer();
}

template <class TIn, class TOut>
auto RegBlockInterpFilter3<TIn, TOut>::GetT3() -> BSplineTransformType*
{
    itkDebugMacro("returning T3 address " << m_T3);
    return m_T3.GetPointer();
}

template <class TIn, class TOut>
void RegBlockInterpFilter3<TIn, TOut>::EnlargeOutputRequestedRegion(itk::DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    // GenerateData produces each output whole, so a request for a part is widened to the full
    // image.
    output->SetRequestedRegionToLargestPossibleRegion();
}

template <class TIn, class TOut>
void RegBlockInterpFilter3<TIn, TOut>::GenerateInputRequestedRegion()
{
    // The base class derives the input regions from the output's region; the loop then overrides
    // them, which is why this call comes first.
    Superclass::GenerateInputRequestedRegion();
    // Strips are read whole, whatever their size next to input 0's; inputs beyond 5 are not
    // read, so no region of input 0's size is asked of them either.
    for (unsigned int i = 0; i < this->GetNumberOfIndexedInputs(); ++i)
        if (auto* input = const_cast<InputImageType*>(this->GetInput(i)))
            input->SetRequestedRegionToLargestPossibleRegion();
}

template <class TIn, class TOut>
void RegBlockInterpFilter3<TIn, TOut>::VerifyPreconditions() ITKv5_CONST
{
    Superclass::VerifyPreconditions();
    for (unsigned int i = 0; i < 6; ++i)
        if (!this->GetInput(i))
            QV_ITK_EXCEPTION(<< "Input " << i << " is missing: inputs 0 to 5 are required");
    // The destinations are merged only inside the iteration loop, so without one pass the landmark
    // pairs would be incomplete.
    if (m_NIter < 1)
        QV_ITK_EXCEPTION(<< "NIter must be at least 1, not " << m_NIter);
    // GenerateData divides by this number after a cast to an unsigned type: 0 would divide by zero
    // and a negative value would become huge.
    if (m_CubicSplineGridSize < 1)
        QV_ITK_EXCEPTION(<< "CubicSplineGridSize must be at least 1, not " << m_CubicSplineGridSize);
}

template <class TIn, class TOut>
void RegBlockInterpFilter3<TIn, TOut>::MergeCenters(const PointSetType* a, const PointSetType* b, PointSetType* merged,
                                                    std::vector<int>& map)
{
    // merged is emptied before a and b are read, so it must be a different container from both.
    merged->Initialize();
    map.assign(b->Size(), 0);
    // Looks up a's points by exact coordinates. With a = (0,0), (8,0) and b = (8,0), (16,0),
    // merged becomes (0,0), (8,0), (16,0) and map becomes 1, -1.
    std::map<PointType, int, less_point> index;
    for (unsigned int k = 0; k < a->Size(); ++k) {
        index[a->ElementAt(k)] = static_cast<int>(k);
        merged->push_back(a->ElementAt(k));
    }
    for (unsigned int i = 0; i < b->Size(); ++i) {
        const auto found = index.find(b->ElementAt(i));
        if (found != index.end()) {
            map[i] = found->second;
        } else {
            // Each -1 stands for exactly one appended point. MergeDestinations appends under the
            // same condition, which keeps centres and destinations paired by position.
            merged->push_back(b->ElementAt(i));
            map[i] = -1;
        }
    }
}

template <class TIn, class TOut>
void RegBlockInterpFilter3<TIn, TOut>::MergeDestinations(const PointSetType* da, const PointSetType* db,
                                                         PointSetType* merged, const std::vector<int>& map)
{
    merged->Initialize();
    // da goes in first and in order, because the entries of map are positions in a, and da[k] is
    // the destination of a[k].
    for (unsigned int k = 0; k < da->Size(); ++k)
        merged->push_back(da->ElementAt(k));
    // map must come from MergeCenters for the centres that db belongs to, with one entry per
    // point. With map 1, -1, da = (1,0), (9,0) and db = (11,0), (17,0), the result is (1,0),
    // (10,0), (17,0).
    for (unsigned int i = 0; i < db->Size(); ++i) {
        if (map[i] < 0) {
            merged->push_back(db->ElementAt(i));
        } else {
            PointType& p = merged->ElementAt(static_cast<unsigned int>(map[i]));
            for (unsigned int d = 0; d < 2; ++d)
                p[d] = (p[d] + db->ElementAt(i)[d]) * 0.5;
        }
    }
}

template <class TIn, class TOut>
void RegBlockInterpFilter3<TIn, TOut>::ComputeTransformationsCenters()
{
    using BlockMatching = BlockMatchingMSTransform<InputImageType, InputImageType, float>;
    using regblockinterp_detail::log;

    struct Match
    {
        typename PointSetType::Pointer grid;  // block centres in the moving strip
        typename PointSetType::Pointer found; // where they lie in the fixed strip
        typename TpsTransformType::Pointer transform;
    };
    typename BlockMatching::Pointer matching = BlockMatching::New();
    matching->GetConfig() = blockmatching;
    // The first argument is the fixed input and the second the moving one, and the names below
    // follow that order: m53 has its grid in strip 2 (input 3) and its found points in strip 3
    // (input 5).
    const auto run = [&](unsigned int fixed, unsigned int moving) {
        log(LogLevel::getDebug(), QStringLiteral("Block match MS between strip %1 and %2").arg(fixed).arg(moving),
            QV_LOCATION);
        matching->SetInput(this->GetInput(moving));
        matching->SetInputFix(this->GetInput(fixed));
        matching->UpdateLargestPossibleRegion();
        // Each update makes new lists and a new spline, so these stay as they are.
        return Match {matching->GetRetainedGridPoints(), matching->GetTranslatedPoints(), matching->GetTransform()};
    };
    const Match m13 = run(1, 3); // A: strip 2 positions to strip 1 positions
    const Match m53 = run(5, 3);
    const Match m35 = run(3, 5);
    const Match m15 = run(1, 5); // B: strip 3 positions to strip 1 positions
    // A and B are refitted in place below; m13 and m15 hold the references that keep them alive
    // until the method returns.
    TpsTransformType* A = m13.transform;
    TpsTransformType* B = m15.transform;

    // Only a guess at the capacity, for two matchings with about as many landmarks each; the
    // containers are filled by push_back and can grow past it.
    m_Centers2->reserve(2 * m13.grid->Size());
    m_TransCenters2->reserve(2 * m13.grid->Size());
    m_Centers3->reserve(2 * m15.grid->Size());
    m_TransCenters3->reserve(2 * m15.grid->Size());
    std::vector<int> map2, map3;
    // Block centres do not change during the refinement, so they are merged once; the maps are
    // then reused to merge the new destinations in each iteration.
    MergeCenters(m13.grid, m53.grid, m_Centers2, map2);
    MergeCenters(m15.grid, m35.grid, m_Centers3, map3);

    typename PointSetType::Pointer d2 = PointSetType::New(), d3 = PointSetType::New();
    // Sized in advance because the loops below assign to existing elements.
    d2->resize(m53.grid->Size());
    d3->resize(m35.grid->Size());
    // A and B improve each other in turn. With NIter = 2 the order is: fit A, fit B, fit A again
    // with the better B, then compute strip 3's final destinations from that A.
    for (int i = 0; i < m_NIter; ++i) {
        // m53.found lies in strip 3, so B carries it on to strip 1. This gives strip 2's centres a
        // second estimate of their destination, by way of strip 3.
        for (unsigned int k = 0; k < d2->Size(); ++k)
            d2->ElementAt(k) = B->TransformPoint(m53.found->ElementAt(k));
        // Starts from the measured m13.found each time, not from the previous average, so that
        // earlier estimates enter only through B.
        MergeDestinations(m13.found, d2, m_TransCenters2, map2);
        A->SetSourceLandmarks(m_Centers2);
        A->SetTargetLandmarks(m_TransCenters2);
        A->ComputeTransform();

        // Uses the A fitted just above, so the fit has to come before this loop, in the last
        // iteration too.
        for (unsigned int k = 0; k < d3->Size(); ++k)
            d3->ElementAt(k) = A->TransformPoint(m35.found->ElementAt(k));
        MergeDestinations(m15.found, d3, m_TransCenters3, map3);
        // The last fit of B would not be used.
        if (i < m_NIter - 1) {
            B->SetSourceLandmarks(m_Centers3);
            B->SetTargetLandmarks(m_TransCenters3);
            B->ComputeTransform();
        }
    }
    // Centers: strip 1 positions; TransCenters: the strips' block centres.
    std::swap(m_Centers2, m_TransCenters2);
    std::swap(m_Centers3, m_TransCenters3);
}

template <class TIn, class TOut>
void RegBlockInterpFilter3<TIn, TOut>::GenerateData()
{
    using GridImageType = itk::Image<float, 2u>;
    using CoefficientImageType = itk::Image<double, 2u>;
    using Decomposition = itk::BSplineDecompositionImageFilter<GridImageType, CoefficientImageType>;
    using Interpolator = itk::FastBSplineInterpolateImageFunction<InputImageType, float>;
    using Resampler = itk::ResampleImageFilter<InputImageType, OutputImageType, float>;
    using regblockinterp_detail::log;
    using regblockinterp_detail::millisecondsSince;

    const InputImageType* reference = this->GetInput(0);
    const auto size0 = reference->GetLargestPossibleRegion().GetSize();
    const auto origin0 = reference->GetOrigin();
    const auto spacing0 = reference->GetSpacing();

    typename Resampler::Pointer resampler = Resampler::New();
    typename Interpolator::Pointer interpolator = Interpolator::New();

    std::clock_t start = std::clock();
    ComputeTransformationsCenters();
    log(LogLevel::getDebug(), QStringLiteral("ComputeTransformationsCenters time: %1 ms").arg(millisecondsSince(start)),
        QV_LOCATION);

    start = std::clock();
    // The landmarks now lead from strip 1 to the other strips, the reverse of A and B. Resampling
    // needs this direction: for each output pixel it asks where to read in the input.
    m_internT2->SetSourceLandmarks(m_Centers2);
    m_internT2->SetTargetLandmarks(m_TransCenters2);
    m_internT2->ComputeTransform();
    m_internT3->SetSourceLandmarks(m_Centers3);
    m_internT3->SetTargetLandmarks(m_TransCenters3);
    m_internT3->ComputeTransform();
    log(LogLevel::getDebug(), QStringLiteral("ComputeInverseTransforms time: %1 ms").arg(millisecondsSince(start)),
        QV_LOCATION);

    // One node before the origin and at least two beyond the far edge of input 1, so the cubic
    // support of every pixel lies in the grid.
    const auto size1 = this->GetInput(1)->GetLargestPossibleRegion().GetSize();
    const auto G = static_cast<itk::SizeValueType>(m_CubicSplineGridSize);
    GridImageType::RegionType gridRegion;
    GridImageType::SpacingType gridSpacing;
    GridImageType::PointType gridOrigin;
    for (unsigned int d = 0; d < 2; ++d) {
        // For 100 pixels and a grid size of 32 this gives 100 / 32 + 5 = 8 nodes, at pixels -32,
        // 0, 32 and so on up to 192.
        gridRegion.SetSize(d, size1[d] / G + 5);
        gridSpacing[d] = static_cast<double>(G) * spacing0[d];
        gridOrigin[d] = -gridSpacing[d];
    }
    typename GridImageType::Pointer u = GridImageType::New(), v = GridImageType::New();
    for (GridImageType* im : {u.GetPointer(), v.GetPointer()}) {
        im->SetRegions(gridRegion);
        im->SetSpacing(gridSpacing);
        im->SetOrigin(gridOrigin);
        // Allocate leaves the pixels unset; toCoefficients writes every node before a
        // decomposition reads the images.
        im->Allocate();
    }
    start = std::clock();

    typename Decomposition::Pointer decompositionU = Decomposition::New();
    typename Decomposition::Pointer decompositionV = Decomposition::New();
    decompositionU->SetInput(u);
    decompositionV->SetInput(v);
    // Stores the displacement, not the target position, at each node: if the spline takes (32, 0)
    // to (35.5, -1), u gets 3.5 and v gets -1. The decomposition then finds the coefficients whose
    // cubic B-spline passes through these samples; the samples themselves would give a smoothed
    // field.
    const auto toCoefficients = [&](const TpsTransformType* spline) {
        const auto n = gridRegion.GetSize();
        float* pu = u->GetBufferPointer();
        float* pv = v->GetBufferPointer();
        // Rows outside and columns inside match the order of the pixels in the buffer, on which
        // the running pointers pu and pv rely.
        for (itk::SizeValueType j = 0; j < n[1]; ++j)
            for (itk::SizeValueType k = 0; k < n[0]; ++k) {
                PointType p;
                p[0] = static_cast<double>(k) * gridSpacing[0] + gridOrigin[0];
                p[1] = static_cast<double>(j) * gridSpacing[1] + gridOrigin[1];
                const auto q = spline->TransformPoint(p);
                *pu++ = static_cast<float>(q[0] - p[0]);
                *pv++ = static_cast<float>(q[1] - p[1]);
            }
        // The grid images were written behind the pipeline's back.
        u->Modified();
        v->Modified();
        typename BSplineTransformType::CoefficientImageArray coefficients;
        decompositionU->Update();
        coefficients[0] = decompositionU->GetOutput();
        // Detaches the result from its filter. Otherwise the second call, for strip 3, would write
        // into the images already returned for strip 2.
        coefficients[0]->DisconnectPipeline();
        decompositionV->Update();
        coefficients[1] = decompositionV->GetOutput();
        coefficients[1]->DisconnectPipeline();
        return coefficients;
    };
    const auto coefficients2 = toCoefficients(m_internT2);
    const auto coefficients3 = toCoefficients(m_internT3);
    m_T2->SetCoefficientImage(coefficients2);
    m_T3->SetCoefficientImage(coefficients3);

    // Grafting shares the pixel buffer of the image it is given, so a copy is grafted to keep the
    // output's pixels apart from the input's.
    this->GraftNthOutput(0, CloneImage(this->GetInput(0)));
    this->GraftNthOutput(1, CloneImage(this->GetInput(1)));

    resampler->SetDefaultPixelValue(0);
    resampler->SetOutputOrigin(origin0);
    resampler->SetOutputSpacing(spacing0);
    resampler->SetSize(size0);
    resampler->SetInterpolator(interpolator);
    for (unsigned int i = 2; i < 6; ++i) {
        // Inputs 2 and 3 share strip 2's mapping, inputs 4 and 5 strip 3's, although only the odd
        // input of each pair took part in the matching.
        resampler->SetTransform(i < 4 ? m_T2.GetPointer() : m_T3.GetPointer());
        resampler->SetInput(this->GetInput(i));
        resampler->Update();
        typename OutputImageType::Pointer warped = resampler->GetOutput();
        // The one resampler serves four inputs; detaching its output makes the next Update fill a
        // new image rather than this one.
        warped->DisconnectPipeline();
        this->GraftNthOutput(i, warped);
    }
    // The clock was last restarted after the grid images were allocated, so this time includes
    // sampling the splines and computing the coefficients as well as the warping.
    log(LogLevel::getInfo(), QStringLiteral("Applying found transformations time: %1 ms").arg(millisecondsSince(start)),
        QV_LOCATION);
}

template <class TIn, class TOut>
void RegBlockInterpFilter3<TIn, TOut>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    // Also the index that SetInput(index, image) will accept next.
    os << indent << "NumberOfInputs: " << m_NumberOfInputs << std::endl;
    os << indent << "CubicSplineGridSize: " << m_CubicSplineGridSize << std::endl;
    os << indent << "NIter: " << m_NIter << std::endl;
    // Both counts are 0 until a matching has run.
    os << indent << "Landmarks: " << m_Centers2->Size() << " (strip 2), " << m_Centers3->Size() << " (strip 3)"
       << std::endl;
}

} // namespace qv

#endif
