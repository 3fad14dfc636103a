#ifndef QV_IPSWORKERGAUSSIANSHEPARD_H
#define QV_IPSWORKERGAUSSIANSHEPARD_H

#include <libprobefit/ipsworker.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv {

// Shepard interpolation with Gaussian weights: each display pixel is the normalised
// weighted mean of the fibres within 3 sigma (sigma = fibre pitch * gaussshep
// output_sigma_filter) of it, entries below 1 % of the pixel's total weight dropped.
// Pixels no fibre reaches, and masked ones, show 0. A negative sigma is refused at set-up
// ("IPSGSBADSIGMA").
class IPSWorkerGaussianShepard : public IPSWorker
{
public:
    typedef std::pair<std::uint16_t, float> Coeff; // fibre slot, weight
    typedef std::vector<Coeff> CoeffList;

    explicit IPSWorkerGaussianShepard(ImageProcStream* parent);
    ~IPSWorkerGaussianShepard() override;

    void initialization() override;
    void fakeinitfromrecons(MeshType* meshFiberCorrected, itk::Size<2u> outputSize, SpacingType outputSpacing,
                            BoundingBoxType* bboxOutPix) override;
    // Rounding form.
    void processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData) override;
    // false: sums rounded half up; true: each product truncated toward zero and added in 16 bits.
    void processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData, std::false_type);
    void processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData, std::true_type);

    const std::vector<CoeffList>& coefficients() const { return _coeffVector; }
    std::uint32_t maxFibersPerPixel() const { return _maxFibPerPix; }

protected:
    void _initCoeff();

private:
    void _checkFrame(const std::vector<float>& vecData, const DispImage2DType* dispData) const;

    std::vector<CoeffList> _coeffVector;
    std::uint32_t _maxFibPerPix;
    std::size_t _nFibers;
};

} // namespace qv

#endif
