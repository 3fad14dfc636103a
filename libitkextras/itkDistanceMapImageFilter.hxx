/*
 * Computes, for a two-dimensional image, the distance from each pixel to the nearest non-zero
 * pixel, with a second output that holds the value of that nearest pixel. GenerateData allocates
 * both outputs through PrepareData, then sweeps the rows downwards and upwards. For each row
 * UpdateCandidates, ComputeCells and ComputeDistances run in that order, passing results on
 * through buffers that GenerateData owns. The two sweeps meet in the distance buffer, which keeps
 * the smaller squared distance, so roots are taken only after both have finished.
 */
#ifndef LIBITKEXTRAS_ITKDISTANCEMAPIMAGEFILTER_HXX
#define LIBITKEXTRAS_ITKDISTANCEMAPIMAGEFILTER_HXX

#include <libitkextras/itkDistanceMapImageFilter.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace itk {

// Coordinates and squared distances are carried in 64 bits: the removal test multiplies
// differences of squared coordinates by column differences, which overflows 32 bits on
// images wider than about 1024 pixels.

template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::DistanceMapImageFilter()
{
    this->SetNumberOfRequiredInputs(1);
    this->SetNumberOfRequiredOutputs(2);
    this->SetNthOutput(0, this->MakeOutput(0));
    this->SetNthOutput(1, this->MakeOutput(1));
}

// Index 1 gives the Voronoi image and any other index the distance image, which must match the
// casts in GetDistanceMap and GetVoronoiMap. The returned smart pointer takes its own reference
// before the temporary from New() releases its one.
template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
DataObject::Pointer DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::MakeOutput(
    DataObjectPointerArraySizeType idx)
{
    if (idx == 1)
        return VoronoiMapType::New().GetPointer();
    return DistanceMapType::New().GetPointer();
}

template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
typename DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::DistanceMapType* DistanceMapImageFilter<
    TInputImage, TDistanceMap, TVoronoiMap>::GetDistanceMap()
{
    return dynamic_cast<DistanceMapType*>(this->ProcessObject::GetOutput(0));
}

template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
typename DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::VoronoiMapType* DistanceMapImageFilter<
    TInputImage, TDistanceMap, TVoronoiMap>::GetVoronoiMap()
{
    return dynamic_cast<VoronoiMapType*>(this->ProcessObject::GetOutput(1));
}

template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
void DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    // The sweeps read the whole image.
    if (InputImageType* input = const_cast<InputImageType*>(this->GetInput()))
        input->SetRequestedRegionToLargestPossibleRegion();
}

// Any output pixel may depend on a foreground pixel anywhere in the image, so a request for a part
// is widened to the whole.
template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
void DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::EnlargeOutputRequestedRegion(DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    output->SetRequestedRegionToLargestPossibleRegion();
}

template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
void DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::PrepareData()
{
    const InputImageType* input = this->GetInput();
    const auto largest = input->GetLargestPossibleRegion();

    VoronoiMapType* voronoi = this->GetVoronoiMap();
    voronoi->SetLargestPossibleRegion(largest);
    voronoi->SetBufferedRegion(largest);
    voronoi->SetRequestedRegion(largest);
    voronoi->Allocate();

    DistanceMapType* distance = this->GetDistanceMap();
    distance->SetLargestPossibleRegion(largest);
    distance->SetBufferedRegion(largest);
    distance->SetRequestedRegion(largest);
    distance->Allocate();
    // The largest value stands for "nothing found yet": ComputeDistances writes only where it has
    // something smaller, and a pixel that no sweep reaches keeps it.
    distance->FillBuffer(NumericTraits<DistancePixelType>::max());
}

// Keeps colValues[i] at the row of the foreground pixel last met in column i, or -1 if there was
// none, and lists the filled columns as (row, column) pairs. With colValues {2, -1, 5, -1} the
// candidates are (2, 0) and (5, 2). colValues must survive from one row to the next within a
// sweep. The pairs come out in ascending column order, which Remove and ComputeCells rely on.
template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
void DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::UpdateCandidates(
    CellType* candidates, long* numCandidates, long* colValues, long c, const InputPixelType* bw, long M) const
{
    const InputPixelType* row = bw + c * M;
    for (long i = 0; i < M; ++i)
        if (row[i] != InputPixelType {})
            colValues[i] = c;
    long n = 0;
    for (long i = 0; i < M; ++i) {
        if (colValues[i] != -1) {
            candidates[n][0] = colValues[i];
            candidates[n][1] = i;
            ++n;
        }
    }
    *numCandidates = n;
}

// Tells whether v owns no stretch of row c between u and w, whose columns must satisfy u < v < w.
// Along the row, u and v are equally far at column a / (2 * (cv - cu)), and v and w at b / (2 *
// (cw - cv)). v is redundant when the first crossing is not left of the second. Both divisors are
// positive, so cross-multiplying keeps the comparison in exact integers.
template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
bool DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::Remove(const CellType& u, const CellType& v,
                                                                            const CellType& w, long c)
{
    const std::int64_t ru = u[0], cu = u[1], rv = v[0], cv = v[1], rw = w[0], cw = w[1];
    const std::int64_t r = c;
    // With c = 4, u = (4, 0), v = (0, 1) and w = (4, 2), a is 17 and b is -13; 17 * 1 >= 1 * -13,
    // so v goes.
    const std::int64_t a = cv * cv - cu * cu + rv * rv - ru * ru - 2 * r * (rv - ru);
    const std::int64_t b = cw * cw - cv * cv + rw * rw - rv * rv - 2 * r * (rw - rv);
    return a * (cw - cv) >= (cv - cu) * b;
}

// Reduces the candidates to those that are nearest somewhere along row c, using ell as a stack
// that stays in column order. Each candidate is pushed once and popped at most once, so the work
// is linear in the row width.
template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
void DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::ComputeCells(CellType* ell, long* numCells,
                                                                                  const CellType* candidates,
                                                                                  long numCandidates, long c) const
{
    if (numCandidates <= 0) {
        *numCells = 0;
        return;
    }
    long n = 0;
    ell[n++] = candidates[0];
    if (numCandidates > 1)
        ell[n++] = candidates[1];
    for (long i = 2; i < numCandidates; ++i) {
        const CellType& w = candidates[i];
        // One new candidate can make several earlier ones redundant, so the test repeats on the
        // new top. It needs two kept cells, hence the first candidate is never popped.
        while (n >= 2 && Remove(ell[n - 2], ell[n - 1], w, c))
            --n;
        ell[n++] = w;
    }
    *numCells = n;
}

template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
void DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::ComputeDistances(DistancePixelType* out, long M,
                                                                                      long c, const CellType* ell,
                                                                                      long numCells,
                                                                                      VoronoiPixelType* nn,
                                                                                      const InputPixelType* bw) const
{
    // Without cells there is no ell[0] to read, and the row keeps what it held.
    if (numCells <= 0)
        return;
    const auto squaredDistance = [c](const CellType& cell, long x) {
        const std::int64_t dr = c - cell[0];
        const std::int64_t dc = x - cell[1];
        return dr * dr + dc * dc;
    };
    DistancePixelType* outRow = out + c * M;
    VoronoiPixelType* nnRow = nn ? nn + c * M : nullptr;
    // k is not reset per pixel: the cells are in column order, so the nearest one can only move
    // right as x grows.
    long k = 0;
    for (long x = 0; x < M; ++x) {
        std::int64_t d = squaredDistance(ell[k], x);
        // A tie stays with the left cell. For cells at columns 0 and 4 of the current row, x = 2
        // compares 4 with 4 and stays, while x = 3 compares 9 with 1 and moves on.
        while (k + 1 < numCells) {
            const std::int64_t next = squaredDistance(ell[k + 1], x);
            if (next >= d)
                break;
            ++k;
            d = next;
        }
        // The strict comparison lets the second sweep overwrite a pixel only with a closer one,
        // and distance and Voronoi value change together so that they describe the same pixel.
        if (d < static_cast<std::int64_t>(outRow[x])) {
            outRow[x] = static_cast<DistancePixelType>(d);
            if (nnRow)
                nnRow[x] = static_cast<VoronoiPixelType>(bw[ell[k][0] * M + ell[k][1]]);
        }
    }
}

template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
void DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::GenerateData()
{
    this->PrepareData();

    const InputImageType* input = this->GetInput();
    const auto largest = input->GetLargestPossibleRegion();
    // The sweeps index the raw buffer as row * width + column, which holds only if the buffer
    // covers exactly this region.
    if (input->GetBufferedRegion() != largest)
        itkExceptionMacro(<< "The input must be buffered over its largest possible region.");

    const long width = static_cast<long>(largest.GetSize(0));
    const long height = static_cast<long>(largest.GetSize(1));
    if (width == 0 || height == 0)
        return;

    const InputPixelType* bw = input->GetBufferPointer();
    DistancePixelType* out = this->GetDistanceMap()->GetBufferPointer();
    VoronoiPixelType* nn = this->GetVoronoiMap()->GetBufferPointer();

    // A row yields at most one candidate per column, so width entries are enough for every buffer.
    std::vector<long> colValues(width, -1);
    std::vector<CellType> candidates(width);
    std::vector<CellType> cells(width);
    long numCandidates = 0, numCells = 0;

    // Going down, each column offers its nearest foreground pixel at or above the current row.
    for (long row = 0; row < height; ++row) {
        UpdateCandidates(candidates.data(), &numCandidates, colValues.data(), row, bw, width);
        ComputeCells(cells.data(), &numCells, candidates.data(), numCandidates, row);
        ComputeDistances(out, width, row, cells.data(), numCells, nn, bw);
    }
    // Going up, the columns start empty again and offer the nearest foreground pixel at or below
    // the current row. Together the sweeps cover the whole image.
    std::fill(colValues.begin(), colValues.end(), -1);
    for (long row = height - 1; row >= 0; --row) {
        UpdateCandidates(candidates.data(), &numCandidates, colValues.data(), row, bw, width);
        ComputeCells(cells.data(), &numCells, candidates.data(), numCandidates, row);
        ComputeDistances(out, width, row, cells.data(), numCells, nn, bw);
    }

    if (!m_SquaredDistance) {
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        for (std::size_t i = 0; i < count; ++i) {
            // The result is the root rounded down: 8 gives 2 and 9 gives 3. The double root may be
            // off by rounding for large values, so the two loops correct it with integer
            // arithmetic.
            const std::uint64_t d = out[i];
            std::uint64_t s = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(d)));
            while (s * s > d)
                --s;
            while ((s + 1) * (s + 1) <= d)
                ++s;
            out[i] = static_cast<DistancePixelType>(s);
        }
    }
}

template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
void DistanceMapImageFilter<TInputImage, TDistanceMap, TVoronoiMap>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Distance: " << std::endl;
    os << indent << "Squared Distance  : " << m_SquaredDistance << std::endl;
}

} // namespace itk

#endif
