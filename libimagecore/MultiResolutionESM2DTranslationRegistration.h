#ifndef QV_MULTIRESOLUTIONESM2DTRANSLATIONREGISTRATION_H
#define QV_MULTIRESOLUTIONESM2DTRANSLATIONREGISTRATION_H

#include <libimagecore/ESM2DTranslationRegistration.h>

#include <itkSmartPointer.h>

#include <utility>
#include <vector>

namespace qv {

class ProgressReporter;

// Coarse-to-fine sub-pixel translation registration: every decimated level registers images
// smoothed by a recursive Gaussian (sigma = factor / 2) and point-sampled, and starts the next
// level; the full-resolution level (factors (1, 1)) closes the list and alone gets the
// caller's bounds and fixed-pixel subset.
//
// Translations are continuous indices in pixels of the full-resolution fixed image. Images
// and masks are not owned and must stay alive and unchanged while the object may use them.
// Every setter makes the next registerImages() or evaluateMetric() rebuild the pyramid and the
// level registrators. One thread at a time. Template bodies:
// MultiResolutionESM2DTranslationRegistration.hxx.
template <class TInputPixel, class TMaskPixel, class TWorkPixel = double>
class MultiResolutionESM2DTranslationRegistration
{
public:
    typedef ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel> InputRegistratorType;
    typedef ESM2DTranslationRegistration<TWorkPixel, TMaskPixel, TWorkPixel> WorkRegistratorType;
    typedef typename InputRegistratorType::InputImageType InputImageType;
    typedef typename InputRegistratorType::MaskImageType MaskImageType;
    typedef itk::Image<TWorkPixel, 2u> WorkImageType;
    typedef typename InputRegistratorType::ContinuousIndexType ContinuousIndexType;
    typedef typename InputRegistratorType::SimilarityMetricType SimilarityMetricType;
    typedef typename InputRegistratorType::ExitStatusType ExitStatusType;
    typedef std::pair<unsigned int, unsigned int> FactorsType; // (x factor, y factor)

    MultiResolutionESM2DTranslationRegistration();

    void setFixedImage(const InputImageType* fixedIm);
    void setMovingImage(const InputImageType* movingIm);
    void setFixedMaskImage(const MaskImageType* mask);
    void setMovingMaskImage(const MaskImageType* mask);
    void setSimilarityMetricType(const SimilarityMetricType& s);
    void setVerbosityLevel(const unsigned int& v);
    void setProjectedGradientTolerance(double tol);
    void setStepTolerance(double tol);
    void setSimpleBounds(const std::vector<ESMBoundInfoType>& b);
    void setMaximumNumberOfIterationVector(const std::vector<unsigned int>& v);
    void setFixedImIndexesSubset(const std::vector<unsigned int>& indexes);
    // One level per pair, in the order the levels run; factors of at least 1.
    void setDowsampleFactors(const std::vector<FactorsType>& d);

    // MSE: mean squared difference; NCC2: squared correlation. -2.0 before any registration.
    double getSimilarityMetric() const { return _bestSim; }
    ContinuousIndexType getOriginTranslation() const { return _bestContIndex; }
    itk::Vector<double, 2u> getWorldTranslation() const;

    // Registers level after level from startcind; returns the exit state of the last level
    // run, Unknown when none ran. Set-up failures throw ProcessingException. reporter may be null.
    ExitStatusType registerImages(const ContinuousIndexType& startcind, ProgressReporter* reporter = nullptr);

    // Similarity at full resolution of every start translation, in order, without optimising.
    void evaluateMetric(const std::vector<ContinuousIndexType>& initCond, std::vector<double>& metrics);

protected:
    void _init(const InputImageType* fixedIm, const InputImageType* movingIm);
    void _downsample(const InputImageType* im, const itk::Size<2u>& imsize, const FactorsType& dfactors,
                     WorkImageType* dim) const;
    void _downsampleMask(const MaskImageType* mask, const itk::Size<2u>& imsize, const FactorsType& dfactors,
                         MaskImageType* dmask) const;

    const InputImageType* _fixedIm;
    const MaskImageType* _fixedMaskIm;
    const InputImageType* _movingIm;
    const MaskImageType* _movingMaskIm;
    std::vector<unsigned int> _fixedImIndexesSubset;
    std::vector<FactorsType> _downsampleFactors;
    std::vector<typename WorkImageType::Pointer> _downsampledFixedImages;
    std::vector<typename MaskImageType::Pointer> _downsampledFixedMasks;
    std::vector<typename WorkImageType::Pointer> _downsampledMovingImages;
    std::vector<typename MaskImageType::Pointer> _downsampledMovingMasks;
    InputRegistratorType _inputRegistrator;
    std::vector<WorkRegistratorType> _workRegistrators;
    // Levels and sizes the pyramid and the registrators were last built for.
    std::vector<FactorsType> _builtFactors;
    itk::Size<2u> _builtFixedSize;
    itk::Size<2u> _builtMovingSize;
    // The moving image (and mask) the levels were last made of, and their times then: in a
    // chain of pairs it comes back unchanged as the fixed image, whose levels are then kept.
    typename InputImageType::ConstPointer _lastMoving;
    typename MaskImageType::ConstPointer _lastMovingMask;
    itk::ModifiedTimeType _lastMovingTime = 0;
    itk::ModifiedTimeType _lastMovingMaskTime = 0;
    // Smoothing scratch of _downsample, kept across set-ups.
    mutable typename WorkImageType::Pointer _smoothedIm;
    itk::ImageRegion<2u> _fixedRegion;
    itk::Size<2u> _fixedSize;
    itk::ImageRegion<2u> _movingRegion;
    itk::Size<2u> _movingSize;
    ContinuousIndexType _bestContIndex;
    std::vector<ESMBoundInfoType> _boundsInfo;
    std::vector<unsigned int> _maxIterVect;
    SimilarityMetricType _simType;
    double _bestSim;
    unsigned int _verbosity;
    bool _initDone;
    double _g_tol;
    double _x_tol;
};

extern template class MultiResolutionESM2DTranslationRegistration<float, unsigned char, double>;
extern template class MultiResolutionESM2DTranslationRegistration<short, unsigned char, double>;
extern template class MultiResolutionESM2DTranslationRegistration<short, char, double>;
extern template class MultiResolutionESM2DTranslationRegistration<unsigned short, char, double>;

} // namespace qv

#endif
