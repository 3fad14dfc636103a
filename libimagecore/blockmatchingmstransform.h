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

#include <exception>

namespace qv {

// Registers the moving image (input 0) onto the fixed image (input 1, same spacing) by block
// matching over two or three scales, large blocks first: each block of the moving image is
// found by normalised cross-correlation in a window of the fixed image centred on it, the
// trustworthy matches are kept and a thin-plate spline (stiffness 0) is fitted from the kept
// block centres to their matched positions, both in physical coordinates. The output image is
// never filled: the results are the spline, its two landmark lists and six figures.
//
// Each scale splits its block rows into bands, one per ITK work unit of the filter (at most one
// per row): every band but the last runs on its own thread, with private copies of the images,
// while the FFT engine and ITK are held at one thread. A band that fails is joined with the
// others, then its exception (the first in band order) ends the update. Every update starts a
// new spline and new lists, so results of an earlier update stay valid. Failures: "BMSPACING",
// "BMTOOFEWMATCHES" (3 or fewer kept blocks, or all on one line), as qv::ProcessingException.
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

// One band of block rows of one scale. Works on private copies of both images; reads the
// previous spline and the two background tests, which nobody changes while it runs. The
// filter reads the public results after the thread has finished.
template <class TInputImage, class TOutputImage, class TInternalPixelType>
class MatchingThread<BlockMatchingMSTransform<TInputImage, TOutputImage, TInternalPixelType>> : public QThread
{
public:
    using ImageType = itk::Image<float, 2u>;
    using TransformType = itk::TpsTransform<double, itk::TpsKernel, 2u, 2u>;
    using PointSetType = itk::VectorContainer<unsigned int, itk::Point<double, 2u>>;
    using RegionType = itk::ImageRegion<2u>;
    using IndexType = itk::Index<2u>;

    // blockRegion: block (0, 0) of the moving image; searchRegion: its window in the fixed
    // image. start: first (column, row) of the band; end: (column count, row after the band).
    MatchingThread(TransformType* previous, const ImageType* fix, const ImageType* mov, const RegionType& blockRegion,
                   const RegionType& searchRegion, const IndexType& start, const IndexType& end, float xcThreshold,
                   float translationThreshold, float interscaleThreshold, const BadBlockDetector<float>& fixTest,
                   const BadBlockDetector<float>& movTest);
    ~MatchingThread() override;

    // Matches the band; never throws (see failure()).
    void run() override;
    // What the band threw, null when it completed.
    std::exception_ptr failure() const { return _failure; }

    typename PointSetType::Pointer _lstxy; // centres of the kept blocks, physical
    typename PointSetType::Pointer _lstuv; // where each one's content lies in the fixed image
    unsigned int _countBlack = 0;
    unsigned int _countBadCorr = 0;
    unsigned int _countBadInterscaleCorr = 0;
    double _meanCorrelation = 0;
    // Over the blocks that passed the correlation test, divided by the kept count.
    double _meanDisplacement = 0;

private:
    void _match();

    typename TransformType::Pointer _InternalTransform;
    ImageType::Pointer _fix;
    ImageType::Pointer _mov;
    float _TranslationThreshold;
    float _InterscaleThreshold;
    float _XCThreshold;
    RegionType _BlockRegion;
    RegionType _BlockSearchRegion;
    IndexType _start;
    IndexType _end;
    const BadBlockDetector<float>* _bbDetectorF;
    const BadBlockDetector<float>* _bbDetectorM;
    std::exception_ptr _failure;
};

extern template class BlockMatchingMSTransform<itk::Image<float, 2u>, itk::Image<float, 2u>, float>;
extern template class MatchingThread<BlockMatchingMSTransform<itk::Image<float, 2u>, itk::Image<float, 2u>, float>>;

} // namespace qv

#endif
