#ifndef QV_BLOCKMATCHINGPOLYNOMIALTRANSFORM_H
#define QV_BLOCKMATCHINGPOLYNOMIALTRANSFORM_H

#include <libimagecore/bandthreads.h>

#include <libitkextras/itkPolynomialTransform.h>

#include <itkArray.h>
#include <itkImage.h>
#include <itkImageToImageFilter.h>
#include <itkVector.h>

#include <exception>
#include <vector>

namespace qv {

// Registers the moving image (input 0) onto the fixed image (input 1) with a global degree-3
// polynomial: the fixed image is cut into a grid of about NbBlocks blocks, blocks too dark in
// either image (mean at least FAThreshold reference deviations below the central reference
// mean) are skipped, the others are matched against the block at the same place in the moving
// image by normalised cross-correlation (kept when the peak is above XCThreshold), and the
// polynomial from fixed to moving positions is fitted by least squares; its inverse is fitted
// on the grid. Output 0: the moving image resampled through the forward map (cubic B-spline).
// Positions are pixel index times spacing, without the origin.
//
// Block rows are split into bands, one per ITK work unit (at most one per row); every band but
// the last runs on its own thread with private image copies while the FFT engine and ITK are
// held at one thread. A failing band is joined with the others, then its exception (the first
// in band order) ends the update. Fewer than 10 matches, or matches that do not determine a
// cubic (all in one row, for example), fail with "BMTOOFEWMATCHES" (qv::ProcessingException).
// Limits left to the caller: at least two pixels per requested block along each axis, a moving
// image covering the fixed image's grid, ExpectedBlackBlockRate set.
template <class TInputImage, class TOutputImage, unsigned int TpolyOrder, class TInternalPixelType>
class BlockMatchingPolynomialTransform : public itk::ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(BlockMatchingPolynomialTransform);

    using Self = BlockMatchingPolynomialTransform;
    using Superclass = itk::ImageToImageFilter<TInputImage, TOutputImage>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;
    using TransformType = itk::PolynomialTransform<double, TpolyOrder>;
    using VectorType = itk::Vector<double, 2u>;
    using PointListType = std::vector<VectorType>;

    itkNewMacro(Self);
    itkTypeMacro(BlockMatchingPolynomialTransform, ImageToImageFilter);

    using Superclass::SetInput;
    void SetInput(const InputImageType* image) override;
    // Index 0: moving image; 1: fixed image; any other throws.
    void SetInput(unsigned int index, const InputImageType* image) override;

    virtual void SetInputFix(const InputImageType* image);
    virtual const InputImageType* GetInputFix();
    // Fixed to moving; null before the first run.
    virtual TransformType* GetTransform();
    // Moving to fixed; null before the first run.
    virtual TransformType* GetInverse();
    itkSetMacro(NbBlocks, itk::Size<2u>);
    itkGetConstMacro(NbBlocks, itk::Size<2u>);
    itkGetConstMacro(BlockSize, itk::Size<2u>);
    // Mean distance, in physical units, between the mapped fixed and the matched moving points.
    itkGetConstMacro(ResidualSumSqr, float);
    itkGetConstMacro(BlockCorrelationRate, float);
    itkGetConstMacro(BlackBlockRate, float);
    itkGetConstMacro(FAThresholdMov, float);
    itkSetMacro(FAThresholdMov, float);
    itkGetConstMacro(FAThresholdFix, float);
    itkSetMacro(FAThresholdFix, float);
    itkGetConstMacro(XCThreshold, float);
    itkSetMacro(XCThreshold, float);
    // Share of blocks expected to be black, 0 to 1.
    itkGetConstMacro(ExpectedBlackBlockRate, float);
    itkSetMacro(ExpectedBlackBlockRate, float);
    // The smaller reciprocal condition number of the two fits.
    itkGetConstMacro(Rcond, double);

    // Least-squares parameters (20 values, resized if needed) of the polynomial from source to
    // target; returns the smallest over the largest singular value of the scaled design.
    double transfoFromPseudoInverse(const PointListType& source, const PointListType& target,
                                    itk::Array<double>& parameters);
    // x, blank, y per line, 15 significant digits; silently nothing when the file cannot be opened.
    void DumpPoints(const PointListType& points, const char* fileName);

    template <class TVector>
    static itk::Vector<double, 10> buildPolynom(const TVector& p)
    {
        return TransformType::template buildPolynom<TVector, itk::Vector<double, 10>>(p);
    }

protected:
    BlockMatchingPolynomialTransform();
    ~BlockMatchingPolynomialTransform() override;

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;
    void EnlargeOutputRequestedRegion(itk::DataObject* output) override;
    void GenerateInputRequestedRegion() override;
    void VerifyInputInformation() ITKv5_CONST override {}
    void GenerateData() override;

private:
    typename TransformType::Pointer m_Transform;
    typename TransformType::Pointer m_Inverse;
    itk::Size<2u> m_NbBlocks;
    itk::Size<2u> m_BlockSize;
    float m_FAThresholdFix = 1.0f;
    float m_FAThresholdMov = 1.0f;
    float m_XCThreshold = 0.5f;
    float m_ResidualSumSqr = 0;
    float m_BlockCorrelationRate = 0;
    float m_BlackBlockRate = 0;
    float m_ExpectedBlackBlockRate = 0;
    double m_Rcond = 0;
};

// One band of block rows: darkness test, then correlation of each fixed block with the moving
// block at the same place. Works on private copies and its own filters; the filter reads the
// public results after the thread has finished.
template <class TInputImage, class TOutputImage, unsigned int TpolyOrder, class TInternalPixelType>
class MatchingThread<BlockMatchingPolynomialTransform<TInputImage, TOutputImage, TpolyOrder, TInternalPixelType>>
    : public QThread
{
public:
    using ImageType = itk::Image<float, 2u>;
    using VectorType = itk::Vector<double, 2u>;
    using PointListType = std::vector<VectorType>;

    MatchingThread(const ImageType* fix, const ImageType* mov, float meanF, float stdF, float meanM, float stdM,
                   const itk::Size<2u>& blockSize, const itk::Index<2u>& start, const itk::Index<2u>& end,
                   float faThresholdFix, float faThresholdMov, float xcThreshold);
    ~MatchingThread() override;

    // Matches the band; never throws (see failure()).
    void run() override;
    std::exception_ptr failure() const { return _failure; }

    PointListType _lstxy;  // centres of the matched blocks (fixed image)
    PointListType _lstuv;  // their matched positions in the moving image
    PointListType _gridxy; // centres of every block of the band
    unsigned int _countBlack = 0;

private:
    void _match();

    ImageType::Pointer _fix;
    ImageType::Pointer _mov;
    float _FAThresholdFix;
    float _FAThresholdMov;
    float _XCThreshold;
    itk::Size<2u> _BlockSize;
    itk::Index<2u> _start;
    itk::Index<2u> _end;
    float _meanF, _stdF, _meanM, _stdM;
    std::exception_ptr _failure;
};

extern template class BlockMatchingPolynomialTransform<itk::Image<float, 2u>, itk::Image<float, 2u>, 3u, float>;
extern template class MatchingThread<
    BlockMatchingPolynomialTransform<itk::Image<float, 2u>, itk::Image<float, 2u>, 3u, float>>;

} // namespace qv

#endif
