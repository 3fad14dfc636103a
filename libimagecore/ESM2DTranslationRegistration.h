#ifndef QV_ESM2DTRANSLATIONREGISTRATION_H
#define QV_ESM2DTRANSLATIONREGISTRATION_H

#include <itkContinuousIndex.h>
#include <itkImage.h>
#include <itkImageRegion.h>
#include <itkSize.h>
#include <itkVector.h>

#include <boost/numeric/ublas/storage.hpp>
#include <boost/numeric/ublas/symmetric.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <utility>
#include <vector>

namespace qv {

class ProgressReporter;

// One bound on one translation component, in pixels of the fixed image.
struct ESMBoundInfoType
{
    unsigned int parameterIndex; // 0 for x, 1 for y
    bool useLowerBound;
    double lowerBound;
    bool useUpperBound;
    double upperBound;
};

// Sub-pixel translation registration of a moving 2-D image onto a fixed one by efficient
// second-order minimisation, on one resolution level.
//
// A translation t is a continuous index in pixels of the fixed image: fixed pixel p is
// compared with the moving image at p + t. The images and masks are not owned; the caller
// keeps them alive from registerImages() until the last result has been read. One object
// serves one thread at a time; copies share their gradient images.
//
// Template bodies: ESM2DTranslationRegistration.hxx (object and set-up),
// ESM2DTranslationRegistration_loops.hxx (solver loops) and
// ESM2DTranslationRegistration_kernels.hxx (similarity kernels).
template <class TInputPixel, class TMaskPixel, class TWorkPixel = double>
class ESM2DTranslationRegistration
{
public:
    typedef ESM2DTranslationRegistration Self;
    typedef itk::Image<TInputPixel, 2u> InputImageType;
    typedef itk::Image<TMaskPixel, 2u> MaskImageType;
    typedef std::pair<double, double> GradientPixelType; // (d/dx, d/dy), intensity per pixel
    typedef itk::Image<GradientPixelType, 2u> GradientImageType;
    typedef itk::ContinuousIndex<double, 2u> ContinuousIndexType;
    typedef boost::numeric::ublas::symmetric_matrix<double, boost::numeric::ublas::lower,
                                                    boost::numeric::ublas::row_major,
                                                    boost::numeric::ublas::bounded_array<double, 3>>
        JTJType;
    typedef boost::numeric::ublas::c_vector<double, 2ul> JTPhiType;
    typedef double (Self::*ComputeMatricesFunctionType)(const ContinuousIndexType&);

    enum SimilarityMetricType
    {
        MSE = 0,
        NCC2 = 1
    };
    enum SystemSolvingType
    {
        NaiveSolve = 0,
        DogLegSolve = 1
    };
    enum ExitStatusType
    {
        MaxIterReached = 0,
        TooSmallStep = 1,
        NonPositiveJTJ = 2,
        AllBoundsreached = 3,
        Unknown = 4
    };

    ESM2DTranslationRegistration();

    // A mask pixel is inside when it is not 0. Setting a mask (even the same or null)
    // forces the matching gradient to be recomputed at the next registration.
    void setFixedMaskImage(const MaskImageType* mask);
    void setMovingMaskImage(const MaskImageType* mask);
    void setSimilarityMetricType(const SimilarityMetricType& s) { _simType = s; }
    void setSystemSolvingType(const SystemSolvingType& s) { _sysSolveType = s; }
    void setMaximumNumberOfIteration(const unsigned int& m) { _maxIter = m; }
    void setVerbosityLevel(const unsigned int& v) { _verbosity = v; }
    void setProjectedGradientTolerance(double tol) { _g_tol = tol; }
    void setStepTolerance(double tol) { _x_tol = tol; }
    void setInitialContinuousIndex(const ContinuousIndexType& cind) { _initContIndex = cind; }
    void setSimpleBounds(const std::vector<ESMBoundInfoType>& b) { _boundsInfo = b; }
    // (x, y) pairs of fixed pixels, x first; an empty vector means the whole image.
    // An odd length throws ProcessingException "ESMODDINDEXSIZE" and changes nothing.
    void setFixedImIndexesSubset(const std::vector<unsigned int>& indexes);

    unsigned int getMaximumNumberOfIteration() const { return _maxIter; }
    unsigned int getNumberOfIterations() const { return _iterCount; }
    unsigned int getNumberOfEvaluations() const { return _evalCount; }
    // MSE: mean squared difference (lower is better); NCC2: squared correlation (higher is better).
    double getSimilarityMetric() const;
    ContinuousIndexType getOriginTranslation() const { return _bestContIndex; }
    // Physical translation; needs the images of the last registration, still alive.
    itk::Vector<double, 2u> getWorldTranslation() const;

    // Runs set-up and the solver loop chosen by the bounds and the solver type. Set-up
    // failures throw ProcessingException before any progress is reported; numerical
    // outcomes come back as the exit state. reporter may be null.
    ExitStatusType registerImages(const InputImageType* fixedIm, const InputImageType* movingIm,
                                  ProgressReporter* reporter = nullptr);

protected:
    void _init(const InputImageType* fixedIm, const InputImageType* movingIm);
    void _checkMasksAndSubset() const;
    void _computeGradient(const InputImageType* im, const itk::Size<2u>& imsize, GradientImageType* grad) const;
    void _computeGradient(const InputImageType* im, const MaskImageType* mask, const itk::Size<2u>& imsize,
                          GradientImageType* grad) const;

    // Solver loops; reporter may be null.
    ExitStatusType _unboundedRegistration(ProgressReporter* reporter);
    ExitStatusType _unboundedRegistrationDogLeg(ProgressReporter* reporter);
    ExitStatusType _boundedRegistration(ProgressReporter* reporter);
    ExitStatusType _boundedRegistrationDogLeg(ProgressReporter* reporter);
    ExitStatusType _gaussNewtonLoop(ProgressReporter* reporter, const std::vector<ESMBoundInfoType>& bounds);

    double _evaluate(const ContinuousIndexType& cind) { return (this->*_computeMatricesImplPtr)(cind); }
    // Pieces shared by the loops: reporting the rest of the range on return, the Armijo
    // decrease term, the backtracking line search, the too-small-step rule, the dog-leg step.
    ExitStatusType _finish(ProgressReporter* reporter, ExitStatusType status) const;
    ExitStatusType _nonPositiveJTJ(ProgressReporter* reporter) const;
    ExitStatusType _maxIterReached(ProgressReporter* reporter, const ContinuousIndexType& current,
                                   double current_PSim) const;
    float _progressShare() const;
    double _armijoDecrease(const double dir[2]) const;
    bool _backtrack(const ContinuousIndexType& current, const double dir[2], double lambda, double threshold,
                    int limitIndex, double limitValue, ContinuousIndexType& accepted, double& acceptedPSim);
    bool _secondTooSmallStep(bool& too_small_steps, const ContinuousIndexType& current, double current_PSim) const;
    enum DogLegStepKind
    {
        GaussNewtonStep,
        SteepestDescentStep,
        DogLegStep
    };
    static DogLegStepKind _dogLegStep(const double gn[2], double nudgn, const double sd[2], double nudsd, double delta,
                                      double step[2], double& nh, double& beta);
    // Gauss-Newton direction from the normal equations; false when the system is not
    // positive definite or the direction is not finite.
    static bool _solveGaussNewton(const JTJType& JTJ, const JTPhiType& g, double dir[2]);
    static bool _solveGaussNewton(const double A[3], const double g[2], double dir[2]);

    // Similarity kernels: evaluate cind, leave the normal equations in _JTJ and
    // _minusJTPhi and the decrease weight in _ArmijoWeight, return the similarity.
    double _computeMatricesNoMask(const ContinuousIndexType& cind);
    double _computeMatricesTwoMasks(const ContinuousIndexType& cind);
    double _computeMatricesSubsetNoMask(const ContinuousIndexType& cind);
    double _computeMatricesSubsetMovMask(const ContinuousIndexType& cind);
    double _computeNCC2MatricesNoMask(const ContinuousIndexType& cind);
    double _computeNCC2MatricesTwoMasks(const ContinuousIndexType& cind);
    double _computeNCC2MatricesSubsetNoMask(const ContinuousIndexType& cind);
    double _computeNCC2MatricesSubsetMovMask(const ContinuousIndexType& cind);
    double _computeMatricesMovMaskOnly(const ContinuousIndexType& cind);
    double _computeMatricesFixMaskOnly(const ContinuousIndexType& cind);
    double _computeNCC2MatricesMovMaskOnly(const ContinuousIndexType& cind);
    double _computeNCC2MatricesFixMaskOnly(const ContinuousIndexType& cind);

    // Shared per-evaluation geometry of the kernels (overlap window, corners, weights).
    struct KernelGeometry;
    bool _kernelGeometry(const ContinuousIndexType& cind, KernelGeometry& geo) const;
    double _noOverlapResult(double invalidValue);
    double _tooFewPixelsResult(double invalidValue);
    void _setSystem(double a00, double a01, double a11, double g0, double g1);
    template <bool Subset, bool UseMasks>
    double _meanSquareKernel(const ContinuousIndexType& cind);
    template <bool Subset, bool UseMasks>
    double _correlationKernel(const ContinuousIndexType& cind);
    template <bool UseMasks, class Visitor>
    unsigned long _scanWindow(const KernelGeometry& geo, Visitor& visit) const;
    template <bool UseMovingMask, class Visitor>
    unsigned long _scanSubset(const KernelGeometry& geo, Visitor& visit) const;
    double _finishMSE(unsigned long n, double sumSq, const double sums[5]);
    double _finishNCC2(double meanF, double meanM, double sumFFbar, double sumMMbar, double sumFMbar,
                       const TMaskPixel* selection);
    double _finishNCC2TwoPass(unsigned long n, double sumF, double sumM, const TMaskPixel* selection);
    double _refuseNotImplemented(const char* signature, int line) const;

    ComputeMatricesFunctionType _computeMatricesImplPtr;
    const InputImageType* _fixedIm;
    const MaskImageType* _fixedMaskIm;
    const InputImageType* _movingIm;
    const MaskImageType* _movingMaskIm;
    std::vector<unsigned int> _fixedImIndexesSubset;
    std::vector<unsigned int> _fixedImOffsetsSubset;
    typename GradientImageType::Pointer _fixedImGradient;
    typename GradientImageType::Pointer _movingImGradient;
    bool _needComputeDF;
    bool _needComputeDM;
    unsigned long _vectSelectionMTime;
    std::vector<TMaskPixel> _vectSelection;
    std::vector<double> _vectF;
    std::vector<double> _vectM;
    std::vector<GradientPixelType> _vectDF;
    std::vector<GradientPixelType> _vectDM;
    itk::ImageRegion<2u> _fixedRegion;
    itk::Size<2u> _fixedSize;
    itk::ImageRegion<2u> _movingRegion;
    itk::Size<2u> _movingSize;
    ContinuousIndexType _initContIndex;
    ContinuousIndexType _bestContIndex;
    std::vector<ESMBoundInfoType> _boundsInfo;
    unsigned int _maxIter;
    unsigned int _iterCount;
    unsigned int _evalCount;
    SimilarityMetricType _simType;
    SystemSolvingType _sysSolveType;
    JTJType _JTJ;
    JTPhiType _minusJTPhi;
    double _ArmijoWeight;
    double _bestPSim;
    unsigned int _verbosity;
    unsigned long _minNumberPixCounted;
    double _ArmijoAlpha;
    double _minUpdateStepLength;
    double _g_tol;
    double _x_tol;
};

extern template class ESM2DTranslationRegistration<unsigned short, unsigned char, double>;
extern template class ESM2DTranslationRegistration<short, unsigned char, double>;
extern template class ESM2DTranslationRegistration<unsigned short, char, double>;
extern template class ESM2DTranslationRegistration<short, char, double>;
extern template class ESM2DTranslationRegistration<float, unsigned char, double>;
extern template class ESM2DTranslationRegistration<double, unsigned char, double>;
extern template class ESM2DTranslationRegistration<double, char, double>;

} // namespace qv

#endif
