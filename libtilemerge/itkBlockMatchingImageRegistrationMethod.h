#ifndef QV_ITKBLOCKMATCHINGIMAGEREGISTRATIONMETHOD_H
#define QV_ITKBLOCKMATCHINGIMAGEREGISTRATIONMETHOD_H

#include <itkArray.h>
#include <itkDataObjectDecorator.h>
#include <itkImage.h>
#include <itkImageRegion.h>
#include <itkPoint.h>
#include <itkProcessObject.h>
#include <itkSize.h>
#include <itkTransform.h>

#include <vector>

namespace itk {

// Registers a moving image to a fixed one by block matching: the most textured square blocks
// of the fixed region (by standard deviation, with an Otsu cut on the log deviations) are
// searched by FFT normalised cross-correlation in windows of the moving image around where
// the transform sends their centres, and a translation (TranslationTransform) or a rigid
// motion (Rigid2DTransform about the origin) is fitted to the matches, robustly by default.
// The output is the given transform, holding the estimate. Both images start at index
// (0, 0) and share one spacing. Progress and estimator failures go to standard output.
// Failures are ITK exceptions. One run at a time per object.
template <class TFixedImage, class TMovingImage>
class BlockMatchingImageRegistrationMethod : public ProcessObject
{
public:
    typedef BlockMatchingImageRegistrationMethod Self;
    typedef ProcessObject Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(BlockMatchingImageRegistrationMethod, ProcessObject);

    typedef TFixedImage FixedImageType;
    typedef TMovingImage MovingImageType;
    typedef Transform<double, 2, 2> TransformType;
    typedef typename TransformType::Pointer TransformPointer;
    typedef Array<double> ParametersType;
    typedef DataObjectDecorator<TransformType> TransformOutputType;
    typedef ImageRegion<2> RegionType;
    typedef Size<2> SizeType;

    struct BlockInfoType
    {
        double mean;
        double sigma;
        RegionType referenceregion;
    };

    struct BlockPairType
    {
        double correlation2;
        Point<double, 2> fixedPoint;
        Point<double, 2> movingPoint;
    };

    enum EstimatorType
    {
        WLS = 0,
        LMS = 1,
        RANSAC = 2,
        MSAC = 3,
        MUSE = 4,
        BEATON_TUKEY = 5
    };

    struct block_sigma_greater_than
    {
        explicit block_sigma_greater_than(double v) : val(v) {}
        bool operator()(const BlockInfoType& b) const { return b.sigma > val; }
        double val;
    };

    struct block_sigma_first_more
    {
        bool operator()(const BlockInfoType& a, const BlockInfoType& b) const { return a.sigma > b.sigma; }
    };

    void SetFixedImage(const FixedImageType* image);
    virtual const FixedImageType* GetFixedImage() const { return m_FixedImage; }
    void SetMovingImage(const MovingImageType* image);
    virtual const MovingImageType* GetMovingImage() const { return m_MovingImage; }

    itkSetMacro(BlockSize, SizeType);
    itkGetConstMacro(BlockSize, SizeType);
    itkSetMacro(SearchRadius, SizeType);
    itkGetConstMacro(SearchRadius, SizeType);
    itkSetMacro(UsedBlocksRatio, double);
    itkGetConstMacro(UsedBlocksRatio, double);
    itkSetObjectMacro(Transform, TransformType);
    itkGetModifiableObjectMacro(Transform, TransformType);

    // Copies them and always marks the object modified.
    virtual void SetInitialTransformParameters(const ParametersType& param);
    itkGetConstReferenceMacro(InitialTransformParameters, ParametersType);
    itkGetConstReferenceMacro(LastTransformParameters, ParametersType);

    // Stores the region and marks it defined, without marking the object modified.
    void SetFixedImageRegion(const RegionType& region);
    itkGetConstReferenceMacro(FixedImageRegion, RegionType);
    itkGetConstMacro(FixedImageRegionDefined, bool);
    itkSetMacro(FixedImageRegionDefined, bool);

    // Checks the inputs, hands the initial parameters to the transform and takes the fixed
    // region from the fixed image when none is defined.
    virtual void Initialize();
    virtual void SetLastTransformParameters(ParametersType param);

    const TransformOutputType* GetOutput() const;

    void SetOtsuSigmaThreshold(double minOtsuConfidence);
    void MakeBlockSelection();
    void RegisterBlocksAroundInitialPosition();
    void EstimateTransform();
    void StartRegistration();

    using Superclass::MakeOutput;
    DataObjectPointer MakeOutput(DataObjectPointerArraySizeType output) override;
    ModifiedTimeType GetMTime() const override;

    const std::vector<BlockInfoType>& GetBlockSelectionVector() const { return m_BlockSelectionVector; }
    const std::vector<BlockPairType>& GetAssociationVector() const { return m_AssociationVector; }
    double GetBlockSigmaThreshold() const { return m_BlockSigmaThreshold; }

protected:
    BlockMatchingImageRegistrationMethod();
    ~BlockMatchingImageRegistrationMethod() override;
    void PrintSelf(std::ostream& os, Indent indent) const override;
    void GenerateData() override;

    typename MovingImageType::ConstPointer m_MovingImage;
    typename FixedImageType::ConstPointer m_FixedImage;
    TransformPointer m_Transform;
    ParametersType m_InitialTransformParameters;
    ParametersType m_LastTransformParameters;
    bool m_FixedImageRegionDefined;
    RegionType m_FixedImageRegion;
    SizeType m_BlockSize;
    SizeType m_BlockOverlap;
    SizeType m_SearchRadius;
    double m_UsedBlocksRatio;
    double m_DefiniteMinimunRatioOfUsedBlocks;
    double m_BlockSigmaThreshold;
    double m_MinimumOtsuConfidence;
    std::vector<BlockInfoType> m_BlockSelectionVector;
    std::vector<BlockPairType> m_AssociationVector;
    EstimatorType m_Estimator;
    unsigned int m_MaxNumIterations;

private:
    BlockMatchingImageRegistrationMethod(const Self&) = delete;
    void operator=(const Self&) = delete;
};

extern template class BlockMatchingImageRegistrationMethod<Image<float, 2>, Image<float, 2>>;

} // namespace itk

#endif
