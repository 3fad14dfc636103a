#ifndef QV_MESHTOIMAGEMOSAICFILTER_H
#define QV_MESHTOIMAGEMOSAICFILTER_H

#include <itkDefaultStaticMeshTraits.h>
#include <itkImage.h>
#include <itkImageRegion.h>
#include <itkMesh.h>
#include <itkPointSetToImageFilter.h>

#include <libitkextras/itkDistanceMapImageFilter.h>

namespace qv {

// Renders a fibre mesh (points in output pixel indices, one 32-bit datum per point, paired
// by position) as a nearest-neighbour mosaic: every output pixel takes the datum of the
// nearest fibre centre rounded half up to a pixel (Euclidean, ties as the distance map
// resolves them; a later point rounding to the same pixel replaces an earlier one).
// Centres outside m_OutputRegion are warned about ("MESH2MOSAIC") and skipped. With no
// centre inside, every pixel is 0. Spacing and origin of the output are left to the caller.
//
// m_OutputRegion: a size of 0 on either axis is replaced, at the next run, by the mesh's
// bounds (index floor(min), size ceil(max)) and kept. Instances: 32-bit labels; 16-bit (the
// datum's low 16 bits).
//
// The seed image and the distance map are kept between runs so that a reused filter
// renders frames of one size without new allocations.
template <class TInputMesh, class TOutputImage>
class MeshToImageMosaicFilter : public itk::PointSetToImageFilter<TInputMesh, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(MeshToImageMosaicFilter);

    using Self = MeshToImageMosaicFilter;
    using Superclass = itk::PointSetToImageFilter<TInputMesh, TOutputImage>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputMeshType = TInputMesh;
    using OutputImageType = TOutputImage;
    using RegionType = itk::ImageRegion<2u>;

    static_assert(TOutputImage::ImageDimension == 2, "MeshToImageMosaicFilter renders 2-D images");

    itkNewMacro(Self);
    itkTypeMacro(MeshToImageMosaicFilter, PointSetToImageFilter);

    itkSetMacro(OutputRegion, RegionType);
    itkGetMacro(OutputRegion, RegionType);

    void ComputeOutputSizeFromMesh();

protected:
    MeshToImageMosaicFilter() = default;
    ~MeshToImageMosaicFilter() override = default;

    // A mesh has no requested region to propagate.
    void GenerateInputRequestedRegion() override {}
    void GenerateData() override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    using SeedImageType = itk::Image<unsigned int, 2u>;
    using DistanceMapType = itk::DistanceMapImageFilter<SeedImageType, SeedImageType, SeedImageType>;

    RegionType m_OutputRegion;
    typename SeedImageType::Pointer m_Seeds;
    typename DistanceMapType::Pointer m_DistanceMap;
};

// The fibre mesh of the instances: points in pixel indices, one 32-bit datum per point.
using MeshToImageMosaicMeshType =
    itk::Mesh<unsigned int, 2u, itk::DefaultStaticMeshTraits<unsigned int, 2u, 2u, double, double, unsigned int>>;

extern template class MeshToImageMosaicFilter<MeshToImageMosaicMeshType, itk::Image<unsigned int, 2u>>;
extern template class MeshToImageMosaicFilter<MeshToImageMosaicMeshType, itk::Image<unsigned short, 2u>>;

} // namespace qv

#endif
