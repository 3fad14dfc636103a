#ifndef QV_BLOCKMATCHINGPOLYNOMIALTRANSFORM_H
#define QV_BLOCKMATCHINGPOLYNOMIALTRANSFORM_H

#include <libimagecore/bandthreads.h>

#include <libitkextras/itkPolynomialTransform.h>

#include <itkArray.h>
#include <itkImage.h>
#include <itkImageToImageFilter.h>
#include <itkVector.h>

#include <atomic>
#include <exception>
#include <memory>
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
// The blocks are handed out one at a time, in column order (every row of a column, then the next
// column), to at most one worker per ITK work unit, per block and per processor: the first
// worker runs on the calling thread, every other one on its own thread, while the FFT engine and
// ITK are held at one thread. The workers read both images in place; idle workers wait in a
// process-wide pool with their threads, filters and correlator. Results are gathered in block
// order, so every worker count gives the one-thread results bit for bit. A failing block stops
// the handing out; the workers are joined, then the failure of the first failing block ends the
// update. Fewer than 10 matches, or matches that do not determine a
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

// One worker of the polynomial block matching, kept in a pool with its thread, which waits
// between jobs. The workers of an update share one job: they take its blocks one at a time until
// none is left or one of them has failed, and write each block's outcome into the block's own
// slot. Each block is copied from the shared images (only read) into the worker's own block
// images, then tested for darkness and correlated.
template <class TInputImage, class TOutputImage, unsigned int TpolyOrder, class TInternalPixelType>
class MatchingThread<BlockMatchingPolynomialTransform<TInputImage, TOutputImage, TpolyOrder, TInternalPixelType>>
    : public PooledThread
{
public:
    using ImageType = itk::Image<float, 2u>;
    using VectorType = itk::Vector<double, 2u>;

    struct Block
    {
        bool black = false;
        bool matched = false;
        VectorType xy; // block centre (fixed image)
        VectorType uv; // its matched position in the moving image; set when matched
    };

    struct Job
    {
        const ImageType* fix = nullptr;
        const ImageType* mov = nullptr;
        float meanF = 0, stdF = 0, meanM = 0, stdM = 0; // reference statistics
        itk::Size<2u> blockSize;
        long rows = 0; // block k is column k / rows, row k % rows
        float faThresholdFix = 0, faThresholdMov = 0, xcThreshold = 0;
        std::vector<Block> blocks;
        std::atomic<long> next {0};
        std::atomic<bool> failed {false};
    };

    MatchingThread();
    ~MatchingThread() override;

    // Matches blocks of the job on the calling thread; never throws (see failure()).
    void runJob(Job* job);
    std::exception_ptr failure() const { return _failure; }
    long failedBlock() const { return _failedBlock; }

private:
    struct Imp;

    void _matchBlock(Job& job, long k);

    std::unique_ptr<Imp> _imp;
    std::exception_ptr _failure;
    long _failedBlock = -1;
};

extern template class BlockMatchingPolynomialTransform<itk::Image<float, 2u>, itk::Image<float, 2u>, 3u, float>;
extern template class MatchingThread<
    BlockMatchingPolynomialTransform<itk::Image<float, 2u>, itk::Image<float, 2u>, 3u, float>>;

} // namespace qv

#endif
