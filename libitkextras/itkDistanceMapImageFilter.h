#ifndef LIBITKEXTRAS_ITKDISTANCEMAPIMAGEFILTER_H
#define LIBITKEXTRAS_ITKDISTANCEMAPIMAGEFILTER_H

#include <itkImage.h>
#include <itkImageToImageFilter.h>
#include <itkOffset.h>

namespace itk {

// Exact Euclidean distance (in index steps) from every pixel to the nearest seed (any
// non-zero input pixel), and a Voronoi map holding that seed's input value. Linear in the
// pixel count: each row is swept from the top and from the bottom against the lower
// envelope of the column candidates' distance parabolas.
//
// Ties: a pixel keeps the seed of the top-down sweep unless the bottom-up sweep finds a
// strictly nearer one; within a sweep the leftmost of equally near seeds wins.
// Output 0 holds squared distances (SquaredDistanceOn) or their truncated square root;
// squared distances that do not fit 32 bits stay 4294967295. Without seeds every distance
// is 4294967295 (65535 when not squared) and the Voronoi map is left as allocated.
template <typename TInputImage, typename TDistanceMap, typename TVoronoiMap>
class DistanceMapImageFilter : public ImageToImageFilter<TInputImage, TDistanceMap>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(DistanceMapImageFilter);

    using Self = DistanceMapImageFilter;
    using Superclass = ImageToImageFilter<TInputImage, TDistanceMap>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;

    using InputImageType = TInputImage;
    using DistanceMapType = TDistanceMap;
    using VoronoiMapType = TVoronoiMap;
    using InputPixelType = typename TInputImage::PixelType;
    using DistancePixelType = typename TDistanceMap::PixelType;
    using VoronoiPixelType = typename TVoronoiMap::PixelType;
    using CellType = Offset<2>; // (row, column)

    static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
    static_assert(ImageDimension == 2, "DistanceMapImageFilter works on 2-D images");
    static_assert(TDistanceMap::ImageDimension == ImageDimension && TVoronoiMap::ImageDimension == ImageDimension,
                  "input, distance map and Voronoi map must have the same dimension");

    itkNewMacro(Self);
    itkTypeMacro(DistanceMapImageFilter, ImageToImageFilter);

    itkSetMacro(SquaredDistance, bool);
    itkGetConstMacro(SquaredDistance, bool);
    itkBooleanMacro(SquaredDistance);

    // Output 0, or null when it is missing or of another type.
    DistanceMapType* GetDistanceMap();
    // Output 1, or null when it is missing or of another type.
    VoronoiMapType* GetVoronoiMap();

    // Row operations; buffers are dense row-major images of width M, c the current row.
    void UpdateCandidates(CellType* candidates, long* numCandidates, long* colValues, long c, const InputPixelType* bw,
                          long M) const;
    // True when the middle candidate v is nowhere nearest on row c between u and w.
    static bool Remove(const CellType& u, const CellType& v, const CellType& w, long c);
    void ComputeCells(CellType* ell, long* numCells, const CellType* candidates, long numCandidates, long c) const;
    void ComputeDistances(DistancePixelType* out, long M, long c, const CellType* ell, long numCells,
                          VoronoiPixelType* nn, const InputPixelType* bw) const;

protected:
    DistanceMapImageFilter();
    ~DistanceMapImageFilter() override = default;

    using DataObjectPointerArraySizeType = ProcessObject::DataObjectPointerArraySizeType;
    using Superclass::MakeOutput;
    DataObject::Pointer MakeOutput(DataObjectPointerArraySizeType idx) override;

    void GenerateInputRequestedRegion() override;
    void EnlargeOutputRequestedRegion(DataObject* output) override;
    void GenerateData() override;
    void PrintSelf(std::ostream& os, Indent indent) const override;

    void PrepareData();

private:
    bool m_SquaredDistance = false;
};

extern template class DistanceMapImageFilter<Image<unsigned int, 2>, Image<unsigned int, 2>, Image<unsigned int, 2>>;

} // namespace itk

#endif
