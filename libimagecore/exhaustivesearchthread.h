#ifndef QV_EXHAUSTIVESEARCHTHREAD_H
#define QV_EXHAUSTIVESEARCHTHREAD_H

#include <itkImage.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkNearestNeighborInterpolateImageFunction.h>

#include <QThread>

#include <cstdint>

namespace qv {

// Rigid search by brute force: for every angle from startAngle to endAngle (degrees,
// inclusive, by stepAngle accumulated in float), rotates the fixed image about its grid centre,
// cuts a centred window of winSize (one pixel more along an axis whose size differs from it by
// an odd count) and locates it in the moving image by normalised cross-correlation. The angle
// of the strictly highest peak wins (ties keep the lower angle), with its translation in pixels.
// An angle with no correlation peak is skipped. Any other failure is logged on
// "processing.exhaustivesearchthread" ("EXSEARCHEX") and ends the search with the best result
// so far. Works on private copies of both images: run any number at once on the same images,
// with the FFT and ITK thread counts held at 1 by the caller. Read bestTransform after wait().
template <class TInterpFunction>
class ExhaustiveSearchThread : public QThread
{
public:
    using ImageType = itk::Image<float, 2u>;

    ExhaustiveSearchThread(const ImageType* fix, const ImageType* mov, float startAngle, float endAngle,
                           float stepAngle, unsigned int winSize);
    ~ExhaustiveSearchThread() override;

    // Writes the best angle (degrees) and translation (pixels); returns its correlation, -1
    // when no angle was evaluated.
    float bestTransform(float& angle, float& tx, float& ty) const;

protected:
    void run() override;

private:
    void _search();

    ImageType::Pointer _fix;
    ImageType::Pointer _mov;
    std::uint32_t _winSize;
    float _startAngle;
    float _endAngle;
    float _stepAngle;
    float _angle = 0;
    float _tx = 0;
    float _ty = 0;
    float _corr = -1;
};

} // namespace qv

namespace qv {
extern template class ExhaustiveSearchThread<itk::LinearInterpolateImageFunction<itk::Image<float, 2u>, float>>;
extern template class ExhaustiveSearchThread<
    itk::NearestNeighborInterpolateImageFunction<itk::Image<float, 2u>, float>>;
} // namespace qv

#endif
