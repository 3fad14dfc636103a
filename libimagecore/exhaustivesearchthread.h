#ifndef QV_EXHAUSTIVESEARCHTHREAD_H
#define QV_EXHAUSTIVESEARCHTHREAD_H

#include <itkImage.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkNearestNeighborInterpolateImageFunction.h>

#include <QThread>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qv {

// One evaluator of a rigid search: rotates the fixed image about its grid centre by an angle,
// takes the centred window of winSize pixels (one pixel more along an axis whose size differs
// from it by an odd count) and locates it in the moving image by normalised cross-correlation.
// Reads both images in place (no copy; nothing writes them) and keeps its resampler, correlator
// and their buffers from one search to the next. One thread at a time per object; any number
// may read the same images at once, with the FFT and ITK thread counts held at 1 by the caller.
template <class TInterpFunction>
class ExhaustiveSearchWorker
{
public:
    using ImageType = itk::Image<float, 2u>;

    ExhaustiveSearchWorker();
    ~ExhaustiveSearchWorker();
    ExhaustiveSearchWorker(const ExhaustiveSearchWorker&) = delete;
    ExhaustiveSearchWorker& operator=(const ExhaustiveSearchWorker&) = delete;

    // The images must stay unchanged until the next setImages or the worker's end.
    void setImages(const ImageType* fix, const ImageType* mov, unsigned int winSize);
    // The peak's correlation and translation (pixels) at `angle` degrees; false when the window
    // matches nowhere. Other failures throw.
    bool evaluate(float angle, double& corr, float& tx, float& ty);

private:
    struct Imp;
    std::unique_ptr<Imp> _imp;
};

// Outcome of one range of a rigid search: the strictly highest peak of its angles (the lower
// angle on ties), -1 when no angle was evaluated.
struct ExhaustiveSearchResult
{
    float corr = -1;
    float angle = 0;
    float tx = 0;
    float ty = 0;
};

// The rigid search of every range [first, last] (degrees, from first by `step` accumulated in
// float), each exactly as one ExhaustiveSearchThread would give it, an angle that fails other
// than by matching nowhere ending its range (logged on "processing.exhaustivesearchthread",
// "EXSEARCHEX", once per range it ends). An angle shared by several ranges is evaluated once;
// the angles are shared out on up to `threads` threads of the task pool, the calling thread
// included, each with a worker kept for later searches. Holds the FFT and ITK thread counts at 1.
template <class TInterpFunction>
std::vector<ExhaustiveSearchResult> exhaustiveSearch(const itk::Image<float, 2u>* fix,
                                                     const itk::Image<float, 2u>* mov,
                                                     const std::vector<std::pair<float, float>>& ranges, float step,
                                                     unsigned int winSize, unsigned int threads);

// Rigid search by brute force on a thread of its own: for every angle from startAngle to
// endAngle (degrees, inclusive, by stepAngle accumulated in float), the correlation of
// ExhaustiveSearchWorker. The angle of the strictly highest peak wins (ties keep the lower
// angle), with its translation in pixels. An angle with no correlation peak is skipped. Any
// other failure is logged on "processing.exhaustivesearchthread" ("EXSEARCHEX") and ends the
// search with the best result so far. Reads both images without copying them, so they must
// stay unchanged until wait() returns; run any number at once on the same images, with the FFT
// and ITK thread counts held at 1 by the caller. Read bestTransform after wait().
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

    ImageType::ConstPointer _fix;
    ImageType::ConstPointer _mov;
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
extern template class ExhaustiveSearchWorker<itk::LinearInterpolateImageFunction<itk::Image<float, 2u>, float>>;
extern template class ExhaustiveSearchWorker<
    itk::NearestNeighborInterpolateImageFunction<itk::Image<float, 2u>, float>>;
extern template std::vector<ExhaustiveSearchResult>
exhaustiveSearch<itk::LinearInterpolateImageFunction<itk::Image<float, 2u>, float>>(
    const itk::Image<float, 2u>*, const itk::Image<float, 2u>*, const std::vector<std::pair<float, float>>&, float,
    unsigned int, unsigned int);
extern template std::vector<ExhaustiveSearchResult>
exhaustiveSearch<itk::NearestNeighborInterpolateImageFunction<itk::Image<float, 2u>, float>>(
    const itk::Image<float, 2u>*, const itk::Image<float, 2u>*, const std::vector<std::pair<float, float>>&, float,
    unsigned int, unsigned int);
extern template class ExhaustiveSearchThread<itk::LinearInterpolateImageFunction<itk::Image<float, 2u>, float>>;
extern template class ExhaustiveSearchThread<
    itk::NearestNeighborInterpolateImageFunction<itk::Image<float, 2u>, float>>;
} // namespace qv

#endif
