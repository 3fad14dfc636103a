#ifndef QV_REGBLOCKINTERPFILTER3_H
#define QV_REGBLOCKINTERPFILTER3_H

#include <libitkextras/itkBSplineDeformableTransform2D.h>
#include <libitkextras/itkTpsTransform.h>
#include <libsettings/configblockmatching.h>

#include <itkImage.h>
#include <itkImageToImageFilter.h>
#include <itkPoint.h>
#include <itkVectorContainer.h>

#include <cstdint>
#include <vector>

namespace qv {

// Strict order of points by x, then y, on the exact coordinates.
struct less_point
{
    bool operator()(const itk::Point<double, 2u>& a, const itk::Point<double, 2u>& b) const
    {
        return a[0] < b[0] || (a[0] == b[0] && a[1] < b[1]);
    }
};

// Registers three strips of one scene onto the first and warps the second and third onto
// it. Strip k is inputs 2k and 2k + 1 (same geometry); the odd input is the one compared,
// the even one follows the same deformation. Four multi-scale block matchings (1 on 3, 5 on
// 3, 3 on 5, 1 on 5) give landmarks that are merged per strip (exactly equal block centres
// are one landmark, their destinations averaged) and refined over NIter alternating
// iterations, so that the matches between strips 2 and 3 also constrain each strip's
// mapping onto strip 1. Thin-plate splines from strip 1 positions to strip 2 and 3
// positions are sampled every CubicSplineGridSize pixels of input 0 (from one node before
// the origin) and become cubic B-spline deformations (GetT2, GetT3), through which inputs 2
// to 5 are resampled onto input 0's grid with the fast B-spline interpolator: 0 where the
// warped position lies before the first or beyond the last pixel centre. Outputs 0 and 1
// are copies of inputs 0 and 1.
//
// Inputs are set in ascending order from 0 (SetInput(image) counts as input 0); an index
// out of order throws (the input is stored all the same, the count does not move); inputs
// beyond 5 draw a warning and are never read. The update refuses, with an
// itk::ExceptionObject before any work, a missing input among 0 to 5, NIter below 1 and a
// grid size below 1. Block-matching and spline-fit failures pass through; the landmark
// containers may then hold a partial result. Timings (processor time) are logged on
// "processing.regblockinterpfilter3". One update at a time.
// Instance: float images in and out.
template <class TInputImage, class TOutputImage>
class RegBlockInterpFilter3 : public itk::ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(RegBlockInterpFilter3);

    using Self = RegBlockInterpFilter3;
    using Superclass = itk::ImageToImageFilter<TInputImage, TOutputImage>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;
    using BSplineTransformType = itk::BSplineDeformableTransform2D<float>;
    using TpsTransformType = itk::TpsTransform<double, itk::TpsKernel, 2u, 2u>;
    using PointType = itk::Point<double, 2u>;
    using PointSetType = itk::VectorContainer<unsigned int, PointType>;

    itkNewMacro(Self);
    itkTypeMacro(RegBlockInterpFilter, ImageToImageFilter);

    using Superclass::SetInput;
    void SetInput(const InputImageType* image) override;
    void SetInput(unsigned int index, const InputImageType* image) override;

    ConfigBlockmatching& GetConfig() { return blockmatching; }

    // Pixels of input 0 between B-spline grid nodes.
    itkSetMacro(CubicSplineGridSize, int);
    itkGetConstMacro(CubicSplineGridSize, int);
    itkSetMacro(NIter, int);
    itkGetConstMacro(NIter, int);
    // Strip 1 positions to strip 2 (T2) and strip 3 (T3) positions, as of the last update.
    virtual BSplineTransformType* GetT2();
    virtual BSplineTransformType* GetT3();

    // Runs the four matchings and refines the landmarks (fills the four containers).
    void ComputeTransformationsCenters();
    // merged: a, then the points of b missing from a, in b's order. map[i]: the index in a
    // of b[i] (the last one when a repeats it), or -1 when b[i] was appended.
    void MergeCenters(const PointSetType* a, const PointSetType* b, PointSetType* merged, std::vector<int>& map);
    // merged: da, then db[i] appended where map[i] < 0, or averaged into merged[map[i]].
    void MergeDestinations(const PointSetType* da, const PointSetType* db, PointSetType* merged,
                           const std::vector<int>& map);

protected:
    RegBlockInterpFilter3();
    ~RegBlockInterpFilter3() override = default;

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;
    void EnlargeOutputRequestedRegion(itk::DataObject* output) override;
    void GenerateInputRequestedRegion() override;
    void VerifyPreconditions() ITKv5_CONST override;
    // Strips may sit on different grids; the block matching checks their spacings.
    void VerifyInputInformation() ITKv5_CONST override {}
    void GenerateData() override;

private:
    std::uint32_t m_NumberOfInputs = 0;
    ConfigBlockmatching blockmatching;
    typename BSplineTransformType::Pointer m_T2;
    typename BSplineTransformType::Pointer m_T3;
    typename TpsTransformType::Pointer m_internT2;
    typename TpsTransformType::Pointer m_internT3;
    int m_CubicSplineGridSize = 32;
    int m_NIter = 2;
    typename PointSetType::Pointer m_Centers2;
    typename PointSetType::Pointer m_Centers3;
    typename PointSetType::Pointer m_TransCenters2;
    typename PointSetType::Pointer m_TransCenters3;
};

extern template class RegBlockInterpFilter3<itk::Image<float, 2u>, itk::Image<float, 2u>>;

} // namespace qv

#endif
