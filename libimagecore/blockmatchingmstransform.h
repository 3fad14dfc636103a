#ifndef QV_BLOCKMATCHINGMSTRANSFORM_H
#define QV_BLOCKMATCHINGMSTRANSFORM_H

#include <libimagecore/badblockdetector.h>
#include <libimagecore/bandthreads.h>

#include <libitkextras/itkTpsTransform.h>
#include <libsettings/configblockmatching.h>

#include <itkImage.h>
#include <itkImageToImageFilter.h>
#include <itkPoint.h>
#include <itkVectorContainer.h>

#include <atomic>
#include <exception>
#include <memory>
#include <vector>

namespace qv {

template <class TInputPixel, class TWorkPixel>
class NormXCorr2;

// Registers the moving image (input 0) onto the fixed image (input 1, same spacing) by block
// matching over two or three scales, large blocks first: each block of the moving image is
// found by normalised cross-correlation in a window of the fixed image centred on it, the
// trustworthy matches are kept and a thin-plate spline (stiffness 0) is fitted from the kept
// block centres to their matched positions, both in physical coordinates. The output image is
// never filled: the results are the spline, its two landmark lists and six figures.
//
// Each scale hands its blocks out one at a time, in column order (every row of a column, then
// the next column), to at most one worker per ITK work unit, per block and per processor: the
// first worker runs on the calling thread, every other one on its own thread, while the FFT
// engine and ITK are held at one thread. The workers read both images in place (nothing writes
// them during an update); idle workers wait in a process-wide pool with their threads and
// correlators, so plans and buffers serve every block, scale and update of every filter.
// Results are gathered in block order, so every worker count gives the one-thread results bit
// for bit. A failing block stops the handing out; the workers are joined, then the failure of
// the first failing block ends the update. Every update starts a new spline and new lists, so
// results of an earlier update stay valid. Failures: "BMSPACING", "BMTOOFEWMATCHES" (3 or fewer
// kept blocks, or all on one line), as qv::ProcessingException.
template <class TInputImage, class TOutputImage, class TInternalPixelType>
class BlockMatchingMSTransform : public itk::ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(BlockMatchingMSTransform);

    using Self = BlockMatchingMSTransform;
    using Superclass = itk::ImageToImageFilter<TInputImage, TOutputImage>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;
    using TransformType = itk::TpsTransform<double, itk::TpsKernel, 2u, 2u>;
    using PointType = itk::Point<double, 2u>;
    using PointSetType = itk::VectorContainer<unsigned int, PointType>;

    itkNewMacro(Self);
    itkTypeMacro(BlockMatchingMSTransform, ImageToImageFilter);

    using Superclass::SetInput;
    void SetInput(const InputImageType* image) override;
    // Index 0: moving image; 1: fixed image; any other throws.
    void SetInput(unsigned int index, const InputImageType* image) override;

    virtual void SetInputFix(const InputImageType* image);
    virtual const InputImageType* GetInputFix();
    virtual TransformType* GetTransform();
    // Index i of one list matches index i of the other.
    virtual PointSetType* GetRetainedGridPoints();
    virtual PointSetType* GetTranslatedPoints();
    // Fractions of the last scale's blocks: retained, black, refused by correlation, shift or
    // window, refused by the interscale test (they add up to 1).
    itkGetConstMacro(BlockCorrelationRate, double);
    itkGetConstMacro(BlackBlockRate, double);
    itkGetConstMacro(BadCorrelationRate, double);
    itkGetConstMacro(BadInterscaleCorrelationRate, double);
    itkGetConstMacro(MeanCorrelation, double);
    // Pixels.
    itkGetConstMacro(MeanDisplacement, double);

    ConfigBlockmatching& GetConfig() { return blockmatching; }
    // True when the last scale moved the blocks by less than displacement_eps.
    bool isIdentity() const { return blockmatching._value_displacement_eps > m_MeanDisplacement; }

    // One scale: blocks of block_size * blockFactor in windows of block_search_size *
    // windowFactor, kept when their peak is above xcThreshold; iteration 0 has no previous spline.
    void GenerateBlockMatch(float blockFactor, float windowFactor, float xcThreshold, int iteration);

protected:
    BlockMatchingMSTransform();
    ~BlockMatchingMSTransform() override = default;

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;
    void EnlargeOutputRequestedRegion(itk::DataObject* output) override;
    void GenerateInputRequestedRegion() override;
    // The two images may cover different grids; only their spacings must agree.
    void VerifyInputInformation() ITKv5_CONST override {}
    void GenerateData() override;

private:
    typename TransformType::Pointer m_Transform;
    ConfigBlockmatching blockmatching;
    typename PointSetType::Pointer m_RetainedGridPoints;
    typename PointSetType::Pointer m_TranslatedPoints;
    double m_BlockCorrelationRate = 0;
    double m_BlackBlockRate = 0;
    double m_BadCorrelationRate = 0;
    double m_BadInterscaleCorrelationRate = 0;
    double m_MeanDisplacement = 0;
    double m_MeanCorrelation = 0;
};

// One worker of the block matching, kept in a pool across scales, updates and filters with its
// thread, which waits between jobs. A scale's workers share one job: they take its blocks one
// at a time until none is left or one of them has failed, and write each block's outcome into
// the block's own slot. The job's images, previous spline and background tests are only read.
// One correlator per scale is kept, so its plans and buffers serve every block of that scale in
// every update.
template <class TInputImage, class TOutputImage, class TInternalPixelType>
class MatchingThread<BlockMatchingMSTransform<TInputImage, TOutputImage, TInternalPixelType>> : public PooledThread
{
public:
    using ImageType = itk::Image<float, 2u>;
    using TransformType = itk::TpsTransform<double, itk::TpsKernel, 2u, 2u>;
    using PointType = itk::Point<double, 2u>;
    using RegionType = itk::ImageRegion<2u>;

    struct Block
    {
        enum Outcome : unsigned char
        {
            Black,
            BadCorrelation,
            BadInterscale, // passed the correlation test, refused by the previous spline
            Kept
        };
        Outcome outcome = Black;
        double correlation = 0;
        double displacement = 0; // pixels; set from BadInterscale on
        PointType xy;            // block centre, physical; set for Kept
        PointType uv;            // where its content lies in the fixed image; set for Kept
    };

    struct Job
    {
        int scale = 0; // picks the worker's correlator
        const TransformType* previous = nullptr;
        const ImageType* fix = nullptr;
        const ImageType* mov = nullptr;
        RegionType blockRegion;  // block (0, 0) of the moving image
        RegionType searchRegion; // its window in the fixed image
        long rows = 0;           // block k is column k / rows, row k % rows
        float xcThreshold = 0;
        float translationThreshold = 0;
        float interscaleThreshold = 0;
        const BadBlockDetector<float>* fixTest = nullptr;
        const BadBlockDetector<float>* movTest = nullptr;
        std::vector<Block> blocks;
        std::atomic<long> next {0};
        std::atomic<bool> failed {false};
        // Block and window sides of the later scales: the first worker left without blocks
        // makes their FFT plans while the others finish (plans are shared by layout).
        std::vector<std::pair<long, long>> laterSides;
        std::atomic<bool> laterClaimed {false};
    };

    MatchingThread();
    ~MatchingThread() override;

    // Matches blocks of the job on the calling thread; never throws (see failure()).
    void runJob(Job* job);
    // What the last job threw, null when it completed, and the block it failed on.
    std::exception_ptr failure() const { return _failure; }
    long failedBlock() const { return _failedBlock; }

private:
    using Correlator = NormXCorr2<float, double>;

    static void _configure(Correlator& correlator);
    void _match(Job& job);
    void _matchBlock(Job& job, Correlator& correlator, long k);

    std::vector<std::unique_ptr<Correlator>> _correlators;
    std::exception_ptr _failure;
    long _failedBlock = -1;
};

extern template class BlockMatchingMSTransform<itk::Image<float, 2u>, itk::Image<float, 2u>, float>;
extern template class MatchingThread<BlockMatchingMSTransform<itk::Image<float, 2u>, itk::Image<float, 2u>, float>>;

} // namespace qv

#endif
