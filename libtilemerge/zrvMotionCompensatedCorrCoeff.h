#ifndef LIBTILEMERGE_ZRVMOTIONCOMPENSATEDCORRCOEFF_H
#define LIBTILEMERGE_ZRVMOTIONCOMPENSATEDCORRCOEFF_H

#include <libtilemerge/zrvVectorFrame.h>

#include <itkImage.h>
#include <itkSingleValuedCostFunction.h>

#include <functional>
#include <memory>
#include <vector>

namespace itk {

// Minus the squared correlation between the fixed frame's fibre values and the moving
// frame's image sampled (bilinearly) where the fibres land under the motion-compensated
// rigid motion p = (θ, tx, ty): a fixed point x goes to Minv·(R(θ)·K·(x − C) + t) + C,
// K = [[1, k1], [0, k2]] the fixed frame's scan distortion and Minv = [[1, d], [0, h]] the
// inverse of the moving frame's. θ in radians, t and C in physical units of the moving image
// (origin 0, its own spacing). Only fibres whose truncated pixel position (x0, y0) has
// x0 < W − 1 and y0 < H − 1 (and a non-zero mask pixel at (x0, y0)) count; fewer than
// floor(N · MinFractionOfPoints) counted fibres scale the value and derivative down.
// The derivative is exact for the bilinear sampling, with the image gradient taken from the
// moving image smoothed by a Gaussian of one pixel at the nearest pixel.
//
// Initialize() binds the moving image, the mask and the fixed centres and sizes the per-fibre
// storage; the gradient images are filtered at the first derivative after it (a start too poor
// to optimise needs none), or taken then from a gradient provider set after Initialize() (one
// moving image's gradients can so serve several pairs). Storage is kept when the sizes repeat,
// so a metric reused for pairs of one movie allocates only once. The centre, speeds and minimum
// fraction are read at every evaluation; so are the fixed values (never beyond the bound centres).
// Evaluations write into the metric: one thread at a time.
template <typename TVectorFrame>
class MotionCompensatedCorrCoeff : public SingleValuedCostFunction
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(MotionCompensatedCorrCoeff);

    using Self = MotionCompensatedCorrCoeff;
    using Superclass = SingleValuedCostFunction;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using VectorFrameType = TVectorFrame;
    using ImageType = typename TVectorFrame::ImageType;
    using ImagePixelType = typename ImageType::PixelType;
    using MaskImageType = Image<unsigned char, 2u>;
    using GradientImageType = Image<double, 2u>;
    using MeasureType = Superclass::MeasureType;
    using DerivativeType = Superclass::DerivativeType;
    using ParametersType = Superclass::ParametersType;

    itkNewMacro(Self);
    itkTypeMacro(MotionCompensatedCorrCoeff, SingleValuedCostFunction);

    itkSetConstObjectMacro(FixedVectorFrame, VectorFrameType);
    itkGetConstObjectMacro(FixedVectorFrame, VectorFrameType);
    itkSetConstObjectMacro(MovingVectorFrame, VectorFrameType);
    itkGetConstObjectMacro(MovingVectorFrame, VectorFrameType);
    itkSetConstObjectMacro(MovingMaskImage, MaskImageType);
    itkGetConstObjectMacro(MovingMaskImage, MaskImageType);
    itkGetConstMacro(NumberOfPixelsCounted, unsigned long);

    void SetCenter(double cx, double cy)
    {
        m_Center[0] = cx;
        m_Center[1] = cy;
    }
    // (vx, vy): horizontal shift and vertical stretch per unit of height of the scan.
    void SetFixedFrameSpeed(double vx, double vy)
    {
        m_VFParam[0] = vx;
        m_VFParam[1] = vy + 1.0;
    }
    void SetMovingFrameSpeed(double vx, double vy)
    {
        m_VMInvParam[0] = -vx / (vy + 1.0);
        m_VMInvParam[1] = 1.0 / (vy + 1.0);
    }
    void SetMinFractionOfPoints(double fraction) { m_MinFractionOfPoints = fraction; }

    // The gradient images of a moving image as the derivative uses them.
    struct Gradients
    {
        GradientImageType::Pointer x, y;
    };
    // Makes them: Gaussian derivatives of sigma one pixel, over the image's whole region.
    static std::shared_ptr<const Gradients> MakeGradients(const ImageType* moving);
    // Gives, at the first derivative, the gradients MakeGradients makes of the bound moving
    // image (of its size, else the derivative throws); kept until the provider is set again or
    // Initialize() drops it.
    using GradientProvider = std::function<std::shared_ptr<const Gradients>()>;
    void SetGradientProvider(GradientProvider provider)
    {
        m_GradientProvider = std::move(provider);
        m_ProvidedGradients = nullptr;
        m_GradientsValid = false;
    }

    virtual void Initialize();

    unsigned int GetNumberOfParameters() const override { return 3; }
    MeasureType GetValue(const ParametersType& parameters) const override;
    void GetDerivative(const ParametersType& parameters, DerivativeType& derivative) const override;
    void GetValueAndDerivative(const ParametersType& parameters, MeasureType& value,
                               DerivativeType& derivative) const override;

protected:
    MotionCompensatedCorrCoeff();
    ~MotionCompensatedCorrCoeff() override = default;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    void BuildMapping(const ParametersType& p) const;
    void UpdateGradients() const;
    template <bool WithDerivative>
    double Evaluate(const ParametersType& p, DerivativeType* derivative) const;

    typename VectorFrameType::ConstPointer m_MovingVectorFrame;
    typename VectorFrameType::ConstPointer m_FixedVectorFrame;
    const ImageType* m_MovingImage = nullptr;
    const ImagePixelType* m_MovingPixelBuffer = nullptr;
    MaskImageType::ConstPointer m_MovingMaskImage;
    const unsigned char* m_MovingMaskPixelBuffer = nullptr;
    mutable unsigned long m_NumberOfPixelsCounted = 0;
    GradientImageType::Pointer m_GradientXImage;
    mutable const double* m_GradientXPixelBuffer = nullptr;
    GradientImageType::Pointer m_GradientYImage;
    mutable const double* m_GradientYPixelBuffer = nullptr;
    mutable bool m_GradientsValid = false;
    GradientProvider m_GradientProvider;
    mutable std::shared_ptr<const Gradients> m_ProvidedGradients;
    unsigned long m_NumPoints = 0;
    unsigned long m_MovSizeX = 0;
    unsigned long m_MovSizeY = 0;
    double m_Center[2] = {0.0, 0.0};
    double m_MovingSpacing[2] = {1.0, 1.0};
    std::vector<double> m_InputPoints;                   // 2 × N, column per fibre
    mutable double m_TransformMatrix[2][3] = {};         // fixed point to moving continuous index
    mutable double m_JacobianWorker[2][2] = {};          // d(linear part)/dθ, physical units
    double m_VFParam[2] = {0.0, 1.0};
    double m_VMInvParam[2] = {0.0, 1.0};
    double m_MinFractionOfPoints = 0.2;
};

extern template class MotionCompensatedCorrCoeff<VectorFrame<float, double, Image<float, 2u>>>;

} // namespace itk

#endif
