/*
 * Spreads each point's datum over the pixels nearest to it by sending point numbers, not data,
 * through a distance map. Points inside the region write their 1-based number into a seed image,
 * the Voronoi map gives each pixel the number of its nearest seed, and a table turns that number
 * back into a datum. Since 0 means background in the seed image, numbering lets a point whose
 * datum is 0 still claim its pixels. The region must be settled first, as it sizes the output, the
 * seeds and the final loop.
 */
#ifndef QV_MESHTOIMAGEMOSAICFILTER_HXX
#define QV_MESHTOIMAGEMOSAICFILTER_HXX

#include <libimagecore/meshtoimagemosaicfilter.h>

#include <libjournal/logger.h>

#include <itkBoundingBox.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qv {

template <class TInputMesh, class TOutputImage>
void MeshToImageMosaicFilter<TInputMesh, TOutputImage>::ComputeOutputSizeFromMesh()
{
    using PointsContainer = typename InputMeshType::PointsContainer;
    using BoxType = itk::BoundingBox<typename InputMeshType::PointIdentifier, 2, double, PointsContainer>;
    const InputMeshType* mesh = this->GetInput();
    typename BoxType::Pointer box = BoxType::New();
    if (mesh && mesh->GetPoints())
        box->SetPoints(mesh->GetPoints());
    box->ComputeBoundingBox();
    RegionType region;
    // The size is the rounded-up maximum itself, not the extent: x from 3.2 to 9.4 gives index 3
    // and size 10. Without points the bounds are 0 and the region is empty.
    for (unsigned int k = 0; k < 2; ++k) {
        region.SetIndex(k, static_cast<itk::IndexValueType>(std::floor(box->GetMinimum()[k])));
        // A mesh lying wholly at negative coordinates gives an empty region, not a huge one.
        const double size = std::ceil(box->GetMaximum()[k]);
        region.SetSize(k, size > 0 ? static_cast<itk::SizeValueType>(size) : 0);
    }
    m_OutputRegion = region;
}

template <class TInputMesh, class TOutputImage>
void MeshToImageMosaicFilter<TInputMesh, TOutputImage>::GenerateData()
{
    using OutputPixelType = typename OutputImageType::PixelType;

    const InputMeshType* mesh = this->GetInput();
    OutputImageType* output = this->GetOutput();
    if (m_OutputRegion.GetSize(0) == 0 || m_OutputRegion.GetSize(1) == 0)
        ComputeOutputSizeFromMesh();

    output->SetLargestPossibleRegion(m_OutputRegion);
    output->SetBufferedRegion(m_OutputRegion);
    output->SetRequestedRegion(m_OutputRegion);
    output->Allocate();

    if (!m_Seeds)
        m_Seeds = SeedImageType::New();
    m_Seeds->SetRegions(m_OutputRegion);
    m_Seeds->Allocate(); // keeps the buffer of an earlier run of the same size
    // A kept buffer still holds the seeds of the previous run.
    m_Seeds->FillBuffer(0);
    unsigned int* seed = m_Seeds->GetBufferPointer();

    const auto* points = mesh->GetPoints();
    const auto* data = mesh->GetPointData();
    const std::size_t pointCount = points ? points->Size() : 0;
    // Entry n holds the datum of point n (1-based); entry 0, of no point, stays 0.
    std::vector<std::uint32_t> table(pointCount + 1, 0);

    // Signed copies, because comparing a negative coordinate with an unsigned size would turn it
    // into a huge positive number.
    const itk::IndexValueType index[2] = {m_OutputRegion.GetIndex(0), m_OutputRegion.GetIndex(1)};
    const itk::IndexValueType size[2] = {static_cast<itk::IndexValueType>(m_OutputRegion.GetSize(0)),
                                         static_cast<itk::IndexValueType>(m_OutputRegion.GetSize(1))};
    const Logger* logger = Logger::logger("processing.MeshToImageMosaicFilter");
    bool seeded = false;
    if (points && data) {
        auto p = points->Begin();
        auto d = data->Begin();
        // Points and data advance together and stop at the shorter of the two. The number n grows
        // for skipped points too, so it keeps matching the position in the table.
        for (std::uint32_t n = 1; p != points->End() && d != data->End(); ++p, ++d, ++n) {
            table[n] = d.Value();
            std::int32_t c[2];
            bool inside = true;
            for (unsigned int k = 0; k < 2; ++k) {
                // Rounds half up for negative values too: 2.5 gives 3, -0.5 gives 0 and -0.6 gives
                // -1.
                c[k] = static_cast<std::int32_t>(std::floor(p.Value()[k] + 0.5));
                // The last clause keeps a region with a negative index inside its buffer.
                inside = inside && c[k] >= 0 && c[k] >= index[k] && c[k] < size[k] && c[k] - index[k] < size[k];
            }
            if (inside) {
                // The buffer starts at the region's index: with index (3,2) and width 10, pixel
                // (5,4) lands at 2 * 10 + 2 = 22.
                seed[(c[1] - index[1]) * size[0] + (c[0] - index[0])] = n;
                seeded = true;
            } else {
                QV_LOG_WARNING(logger, IMPROCESS, QStringLiteral("MESH2MOSAIC"),
                               QStringLiteral("Point (%1,%2) is outside seed image").arg(c[0]).arg(c[1]));
            }
        }
    }
    m_Seeds->SetRequestedRegion(m_OutputRegion);

    OutputPixelType* out = output->GetBufferPointer();
    const std::size_t pixelCount = m_OutputRegion.GetNumberOfPixels();
    // Without a seed the Voronoi map carries nothing: every pixel takes entry 0.
    if (!seeded) {
        for (std::size_t i = 0; i < pixelCount; ++i)
            out[i] = static_cast<OutputPixelType>(table[0]);
        return;
    }

    if (!m_DistanceMap) {
        m_DistanceMap = DistanceMapType::New();
        m_DistanceMap->SetSquaredDistance(true);
    }
    m_DistanceMap->SetInput(m_Seeds);
    // Writing through the buffer pointer does not change the image's modification time. Without
    // this call, a second run of the same size could find the map up to date and return the
    // previous mosaic.
    m_Seeds->Modified();
    m_DistanceMap->Update();
    const unsigned int* voronoi = m_DistanceMap->GetVoronoiMap()->GetBufferPointer();
    for (std::size_t i = 0; i < pixelCount; ++i) {
        const unsigned int v = voronoi[i];
        // A number beyond the table falls back to entry 0. The cast to 16 bits keeps the low bits:
        // datum 70000 becomes 4464.
        out[i] = static_cast<OutputPixelType>(v < table.size() ? table[v] : table[0]);
    }
}

template <class TInputMesh, class TOutputImage>
void MeshToImageMosaicFilter<TInputMesh, TOutputImage>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Output region: " << m_OutputRegion << std::endl;
}

} // namespace qv

#endif
