/*
 * Finds the rotation and shift that best lay one image over another by trying angles and keeping
 * the one with the highest correlation. A worker is set up once per image pair, then takes one
 * angle at a time: it resamples the rotated fixed window and correlates it with the moving image.
 * exhaustiveSearch shares the distinct angles of many ranges among threads and picks each range's
 * winner afterwards, while ExhaustiveSearchThread walks one range in order on its own thread. Both
 * take their angles from anglesOf, so the same range gives identical floats.
 */
#ifndef QV_EXHAUSTIVESEARCHTHREAD_HXX
#define QV_EXHAUSTIVESEARCHTHREAD_HXX

#include <libimagecore/bandthreads.h>
#include <libimagecore/exhaustivesearchthread.h>
#include <libimagecore/normxcorr2.h>
#include <libimagecore/processingexception.h>
#include <libimagecore/threadingguards.h>

#include <libbasics/threadlocale.h>
#include <libjournal/logger.h>
#include <libutilkit/simpletaskmanager.h>

#include <itkPlatformMultiThreader.h>
#include <itkResampleImageFilter.h>
#include <itkRigid2DTransform.h>

#include <atomic>
#include <cstring>
#include <exception>

namespace qv {

namespace exsearch_detail {

inline const Logger* logger()
{
    static const Logger* l = Logger::logger("processing.exhaustivesearchthread");
    return l;
}

// A new image object over the source's pixels (not owned, not copied), with its information
// and regions: ITK pipelines set the requested region of their inputs, so threads reading one
// image each go through a view of their own. With `rebase`, regions start at index (0, 0) and
// the origin is (0, 0): the correlator reads buffers by index.
inline itk::Image<float, 2u>::Pointer viewOf(const itk::Image<float, 2u>* source, bool rebase)
{
    using ImageType = itk::Image<float, 2u>;
    ImageType::Pointer view = ImageType::New();
    view->CopyInformation(source);
    view->SetLargestPossibleRegion(source->GetLargestPossibleRegion());
    view->SetBufferedRegion(source->GetBufferedRegion());
    view->SetRequestedRegion(source->GetRequestedRegion());
    // The pixel container takes a non-const pointer, hence the cast; false leaves the memory with
    // the source, which must therefore outlive the view.
    view->GetPixelContainer()->SetImportPointer(const_cast<float*>(source->GetBufferPointer()),
                                                source->GetBufferedRegion().GetNumberOfPixels(), false);
    // The largest region is laid over the buffered pixels, so the source must be buffered whole. A
    // 100 x 80 region at index (5, 5) becomes the same size at (0, 0).
    if (rebase) {
        itk::ImageRegion<2u> r = view->GetLargestPossibleRegion();
        r.SetIndex({{0, 0}});
        view->SetRegions(r);
        view->SetOrigin(itk::Point<double, 2u>());
    }
    return view;
}

// The angles of one range, as a search thread steps through them.
inline std::vector<float> anglesOf(float first, float last, float step)
{
    std::vector<float> angles;
    // From 0 to 1 by 0.25 this gives five angles, 1 included; with an inexact step such as 0.1,
    // accumulated rounding decides whether last is reached. The step must be positive and big
    // enough to change the angle, or the loop would not end.
    for (float angle = first; last >= angle; angle = angle + step)
        angles.push_back(angle);
    return angles;
}

inline void logFailure(std::exception_ptr failure)
{
    const Logger* logger = exsearch_detail::logger();
    // An exception_ptr does not show its type, so it is thrown again just to let the catch clauses
    // sort it.
    try {
        std::rethrow_exception(failure);
    } catch (const BaseException& e) {
        logger->log(LogLevel::getError(), IMPROCESS, QStringLiteral("EXSEARCHEX"),
                    QStringLiteral("Caught BaseException in exhaustive search thread: %1").arg(e.getMessage()),
                    QV_LOCATION);
    } catch (const std::exception& e) {
        logger->log(LogLevel::getError(), IMPROCESS, QStringLiteral("EXSEARCHEX"),
                    QStringLiteral("Caught std::exception in exhaustive search thread: %1")
                        .arg(QString::fromLocal8Bit(e.what())),
                    QV_LOCATION);
    } catch (...) {
        logger->log(LogLevel::getError(), IMPROCESS, QStringLiteral("EXSEARCHEX"),
                    QStringLiteral("Caught unknown exception in exhaustive search thread"), QV_LOCATION);
    }
}

} // namespace exsearch_detail

template <class TInterp>
struct ExhaustiveSearchWorker<TInterp>::Imp
{
    using ResampleType = itk::ResampleImageFilter<ImageType, ImageType, float>;
    using TransformType = itk::Rigid2DTransform<float>;

    typename TInterp::Pointer interpolator = TInterp::New();
    typename TransformType::Pointer transform = TransformType::New();
    typename ResampleType::Pointer resampler = ResampleType::New();
    NormXCorr2<float, float> correlator;
    ImageType::Pointer fix;
    ImageType::Pointer mov;
    itk::ImageRegion<2u> window; // of the rotated fixed image
};

template <class TInterp>
ExhaustiveSearchWorker<TInterp>::ExhaustiveSearchWorker() : _imp(new Imp)
{
    // Workers are pooled for the life of the process: a threader of ITK's pool would keep that
    // pool alive past the exit of ITK's globals, and its threads can then crash at exit. One work
    // unit runs on the calling thread with either threader.
    _imp->resampler->SetMultiThreader(itk::PlatformMultiThreader::New());
    _imp->resampler->SetInterpolator(_imp->interpolator);
    _imp->resampler->SetTransform(_imp->transform);
    // Where the rotated grid reaches outside the fixed image, as its corners can, the sample is 0.
    _imp->resampler->SetDefaultPixelValue(0);
    _imp->resampler->SetNumberOfWorkUnits(1);
    _imp->correlator.setFFTWPlannerFlags(1);
    _imp->correlator.setCorrelationSize(NormXCorr2<float, float>::Valid);
}

template <class TInterp>
ExhaustiveSearchWorker<TInterp>::~ExhaustiveSearchWorker() = default;

template <class TInterp>
void ExhaustiveSearchWorker<TInterp>::setImages(const ImageType* fix, const ImageType* mov, unsigned int winSize)
{
    Imp& m = *_imp;
    m.fix = exsearch_detail::viewOf(fix, false);
    m.mov = exsearch_detail::viewOf(mov, true);
    // The correlator carries work on its images from call to call; that of the former pair must go
    // first.
    m.correlator.forgetImages();

    const auto fixRegion = m.fix->GetLargestPossibleRegion();
    m.resampler->SetOutputOrigin(m.fix->GetOrigin());
    m.resampler->SetOutputSpacing(mov->GetSpacing());
    m.resampler->SetOutputStartIndex(fixRegion.GetIndex());
    m.resampler->SetSize(fixRegion.GetSize());
    m.resampler->SetInput(m.fix);
    typename Imp::TransformType::InputPointType centre;
    for (unsigned int d = 0; d < 2; ++d) {
        const std::uint32_t size = static_cast<std::uint32_t>(fixRegion.GetSize(d));
        // 101 pixels at spacing 0.5 and origin 0 give 100 * 0.5 * 0.5 = 25. The spacing must be
        // the one given to the output grid, the moving image's, or the rotation would be about
        // another point.
        centre[d] = static_cast<float>(static_cast<long double>(size - 1) * mov->GetSpacing()[d] * 0.5L +
                                       m.fix->GetOrigin()[d]);
    }
    m.transform->SetCenter(centre);

    // The window as a crop of k pixels on each side keeps it.
    for (unsigned int d = 0; d < 2; ++d) {
        // Size 101 with winSize 64 gives k = 37 >> 1 = 18, so the window starts 18 pixels in and
        // is 101 - 36 = 65 wide; size 100 gives exactly 64. The subtraction is unsigned, so
        // winSize must not exceed the image's size on either axis.
        const std::uint32_t k = (static_cast<std::uint32_t>(fixRegion.GetSize(d)) - winSize) >> 1;
        m.window.SetIndex(d, fixRegion.GetIndex(d) + static_cast<itk::IndexValueType>(k));
        m.window.SetSize(d, fixRegion.GetSize(d) - 2 * itk::SizeValueType(k));
    }
}

// On false, corr, tx and ty are left unwritten, so the caller must not read them.
template <class TInterp>
bool ExhaustiveSearchWorker<TInterp>::evaluate(float angle, double& corr, float& tx, float& ty)
{
    Imp& m = *_imp;
    m.transform->SetAngle(static_cast<float>(static_cast<double>(angle) / 180.0 * 3.141592653589793));
    ImageType* rotated = m.resampler->GetOutput();
    // Only the window, as a crop downstream would ask for it.
    rotated->SetRequestedRegion(m.window);
    m.resampler->Update();
    // New pixels in the same image object: the correlator must transform them again.
    rotated->Modified();
    try {
        corr = m.correlator.computeCorrelation(m.mov, m.mov->GetBufferedRegion(), rotated, m.window);
    } catch (const ProcessingException& e) {
        // This one code is an ordinary result, no peak; any other is rethrown with its type kept,
        // so that the caller can record a failure.
        if (e.getCode() != QLatin1String("NXCORR2NOPEAK"))
            throw;
        return false;
    }
    const auto ct = m.correlator.getCenterTranslation();
    const Logger* logger = exsearch_detail::logger();
    if (logger->isTraceEnabled())
        logger->forceLog(LogLevel::getTrace(), IMPROCESS, QString(),
                         QStringLiteral("Angle=%1, t=[%2,%3], corr=%4")
                             .arg(static_cast<double>(angle))
                             .arg(-ct[0])
                             .arg(-ct[1])
                             .arg(corr),
                         QV_LOCATION);
    // The correlator's translation has the opposite sign to the one reported: (3, -2) gives tx =
    // -3, ty = 2.
    tx = static_cast<float>(-ct[0]);
    ty = static_cast<float>(-ct[1]);
    return true;
}

template <class TInterp>
std::vector<ExhaustiveSearchResult> exhaustiveSearch(const itk::Image<float, 2u>* fix,
                                                     const itk::Image<float, 2u>* mov,
                                                     const std::vector<std::pair<float, float>>& ranges, float step,
                                                     unsigned int winSize, unsigned int threads)
{
    using Worker = ExhaustiveSearchWorker<TInterp>;
    // Either failure is set, or peak is true and the numbers are valid, or neither, when the
    // window matched nowhere. Only the thread that drew an index writes its element, so no lock is
    // needed.
    struct Outcome
    {
        bool peak = false;
        double corr = 0;
        float tx = 0, ty = 0;
        std::exception_ptr failure;
    };

    // Every distinct angle once (ranges share their ends), by its bits.
    std::vector<std::vector<std::size_t>> rangeAngles(ranges.size());
    std::vector<float> angles;
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        for (float a : exsearch_detail::anglesOf(ranges[r].first, ranges[r].second, step)) {
            // Ranges [-2, 0] and [0, 2] by 1 give angles -2, -1, 0, 1, 2 and index lists {0, 1, 2}
            // and {2, 3, 4}. Sums that differ by rounding stay apart, so each range keeps exactly
            // the angles of its own stepping.
            std::size_t k = 0;
            while (k < angles.size() && std::memcmp(&angles[k], &a, sizeof a) != 0)
                ++k;
            if (k == angles.size())
                angles.push_back(a);
            rangeAngles[r].push_back(k);
        }
    }

    std::vector<Outcome> outcomes(angles.size());
    std::atomic<std::size_t> next {0};
    // Run by every participating thread: fetch_add hands out each index once, so faster threads
    // simply take more angles, and an index past the end stops the loop.
    const auto share = [&] {
        try {
            WorkerLease<Worker> lease(1);
            Worker& w = *lease.workers.front();
            w.setImages(fix, mov, winSize);
            for (std::size_t k; (k = next.fetch_add(1)) < angles.size();) {
                Outcome& o = outcomes[k];
                try {
                    o.peak = w.evaluate(angles[k], o.corr, o.tx, o.ty);
                } catch (...) {
                    o.failure = std::current_exception();
                }
            }
        } catch (...) {
            // No worker: its angles go to the others, or stay failed with this.
            const std::exception_ptr failure = std::current_exception();
            for (std::size_t k; (k = next.fetch_add(1)) < angles.size();)
                outcomes[k].failure = failure;
        }
    };
    {
        // The guards outlive the task manager in the inner block, so the counts stay at 1 until
        // the helpers are done.
        FFTThreadingGuard fftThreads(1);
        ITKThreadingGuard itkThreads(1);
        // With 4 threads and 3 angles, used is 3 and 2 helpers join the caller; 0 or 1 threads
        // leave all the work to the caller.
        const std::size_t used = std::min<std::size_t>(threads, angles.size());
        const std::size_t helpers = used > 1 ? used - 1 : 0;
        if (helpers > 0) {
            SimpleTaskManager tasks;
            tasks.setThreadLimit(static_cast<int>(helpers));
            for (std::size_t t = 0; t < helpers; ++t)
                tasks.queueTask([&share] { share(); });
            share();
            // The helpers use share, outcomes and next by reference, so they must finish before
            // the outcomes are read or these go out of scope.
            tasks.waitCompletion();
        } else {
            share();
        }
    }

    // Each range as its own thread would have stepped through it.
    std::vector<ExhaustiveSearchResult> results(ranges.size());
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        ExhaustiveSearchResult& best = results[r];
        for (std::size_t k : rangeAngles[r]) {
            const Outcome& o = outcomes[k];
            // If the third of five angles failed, the winner comes from the first two even when a
            // later one scored higher, as in a sequential search that stops there.
            if (o.failure) {
                exsearch_detail::logFailure(o.failure);
                break;
            }
            if (o.peak && o.corr > best.corr) {
                best.corr = static_cast<float>(o.corr);
                best.angle = angles[k];
                best.tx = o.tx;
                best.ty = o.ty;
            }
        }
    }
    return results;
}

template <class TInterp>
ExhaustiveSearchThread<TInterp>::ExhaustiveSearchThread(const ImageType* fix, const ImageType* mov, float startAngle,
                                                        float endAngle, float stepAngle, unsigned int winSize)
    : QThread(nullptr), _fix(fix), _mov(mov), _winSize(winSize), _startAngle(startAngle), _endAngle(endAngle),
      _stepAngle(stepAngle)
{
}

template <class TInterp>
ExhaustiveSearchThread<TInterp>::~ExhaustiveSearchThread()
{
    _mov = nullptr;
    _fix = nullptr;
}

// Reads plain members without a lock; waiting for the thread is what makes the values it wrote
// visible here.
template <class TInterp>
float ExhaustiveSearchThread<TInterp>::bestTransform(float& angle, float& tx, float& ty) const
{
    angle = _angle;
    tx = _tx;
    ty = _ty;
    return _corr;
}

template <class TInterp>
void ExhaustiveSearchThread<TInterp>::run()
{
    ThreadLocale locale;
    try {
        _search();
    } catch (...) {
        // Nothing may escape a thread: it would end the process.
        exsearch_detail::logFailure(std::current_exception());
    }
}

// Results go into the members as soon as an angle beats them, so the best found before an
// exception is still there when run() catches it.
template <class TInterp>
void ExhaustiveSearchThread<TInterp>::_search()
{
    ExhaustiveSearchWorker<TInterp> worker;
    _corr = -1;
    worker.setImages(_fix, _mov, _winSize);
    for (float angle : exsearch_detail::anglesOf(_startAngle, _endAngle, _stepAngle)) {
        double corr;
        float tx, ty;
        if (!worker.evaluate(angle, corr, tx, ty))
            continue;
        if (corr > _corr) {
            _corr = static_cast<float>(corr);
            _angle = angle;
            _tx = tx;
            _ty = ty;
        }
    }
}

} // namespace qv

#endif
