#ifndef QV_EXHAUSTIVESEARCHTHREAD_HXX
#define QV_EXHAUSTIVESEARCHTHREAD_HXX

#include <libimagecore/cloneimage.h>
#include <libimagecore/exhaustivesearchthread.h>
#include <libimagecore/normxcorr2.h>
#include <libimagecore/processingexception.h>

#include <libbasics/threadlocale.h>
#include <libjournal/logger.h>

#include <itkCropImageFilter.h>
#include <itkResampleImageFilter.h>
#include <itkRigid2DTransform.h>

namespace qv {

namespace exsearch_detail {

inline const Logger* logger()
{
    static const Logger* l = Logger::logger("processing.exhaustivesearchthread");
    return l;
}

// Regions moved to index (0, 0), origin (0, 0): the correlator reads buffers by index.
inline void rebase(itk::Image<float, 2u>* image)
{
    itk::ImageRegion<2u> r = image->GetLargestPossibleRegion();
    r.SetIndex({{0, 0}});
    image->SetRegions(r);
    image->SetOrigin(itk::Point<double, 2u>());
}

} // namespace exsearch_detail

template <class TInterp>
ExhaustiveSearchThread<TInterp>::ExhaustiveSearchThread(const ImageType* fix, const ImageType* mov, float startAngle,
                                                        float endAngle, float stepAngle, unsigned int winSize)
    : QThread(nullptr), _winSize(winSize), _startAngle(startAngle), _endAngle(endAngle), _stepAngle(stepAngle)
{
    _mov = CloneImage(mov);
    _fix = CloneImage(fix);
}

template <class TInterp>
ExhaustiveSearchThread<TInterp>::~ExhaustiveSearchThread()
{
    _mov = nullptr;
    _fix = nullptr;
}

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
    const Logger* logger = exsearch_detail::logger();
    try {
        _search();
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
        // Nothing may escape a thread: it would end the process.
        logger->log(LogLevel::getError(), IMPROCESS, QStringLiteral("EXSEARCHEX"),
                    QStringLiteral("Caught unknown exception in exhaustive search thread"), QV_LOCATION);
    }
}

template <class TInterp>
void ExhaustiveSearchThread<TInterp>::_search()
{
    using ResampleType = itk::ResampleImageFilter<ImageType, ImageType, float>;
    using CropType = itk::CropImageFilter<ImageType, ImageType>;
    using TransformType = itk::Rigid2DTransform<float>;
    const Logger* logger = exsearch_detail::logger();

    auto interpolator = TInterp::New();
    auto transform = TransformType::New();
    auto resampler = ResampleType::New();
    auto crop = CropType::New();

    const auto fixRegion = _fix->GetLargestPossibleRegion();
    resampler->SetInterpolator(interpolator);
    resampler->SetTransform(transform);
    resampler->SetDefaultPixelValue(0);
    resampler->SetOutputOrigin(_fix->GetOrigin());
    resampler->SetOutputSpacing(_mov->GetSpacing());
    resampler->SetOutputStartIndex(fixRegion.GetIndex());
    resampler->SetSize(fixRegion.GetSize());
    resampler->SetInput(_fix);
    typename TransformType::InputPointType centre;
    for (unsigned int d = 0; d < 2; ++d) {
        const std::uint32_t size = static_cast<std::uint32_t>(fixRegion.GetSize(d));
        centre[d] = static_cast<float>(static_cast<long double>(size - 1) * _mov->GetSpacing()[d] * 0.5L +
                                       _fix->GetOrigin()[d]);
    }
    transform->SetCenter(centre);

    NormXCorr2<float, float> correlator;
    correlator.setFFTWPlannerFlags(1);
    correlator.setCorrelationSize(NormXCorr2<float, float>::Valid);
    _corr = -1;
    exsearch_detail::rebase(_mov);

    itk::Size<2u> k;
    for (unsigned int d = 0; d < 2; ++d)
        k[d] = (static_cast<std::uint32_t>(fixRegion.GetSize(d)) - _winSize) >> 1;

    for (float angle = _startAngle; _endAngle >= angle; angle = angle + _stepAngle) {
        transform->SetAngle(static_cast<float>(static_cast<double>(angle) / 180.0 * 3.141592653589793));
        crop->SetInput(resampler->GetOutput());
        crop->SetUpperBoundaryCropSize(k);
        crop->SetLowerBoundaryCropSize(k);
        crop->UpdateLargestPossibleRegion();
        ImageType::Pointer window = crop->GetOutput();
        window->DisconnectPipeline();
        exsearch_detail::rebase(window);

        double corr;
        try {
            corr = correlator.computeCorrelation(_mov, _mov->GetBufferedRegion(), window, window->GetBufferedRegion());
        } catch (const ProcessingException& e) {
            // An angle whose window matches nowhere is no candidate; the search goes on.
            if (e.getCode() != QLatin1String("NXCORR2NOPEAK"))
                throw;
            continue;
        }
        const auto ct = correlator.getCenterTranslation();
        if (logger->isTraceEnabled())
            logger->forceLog(LogLevel::getTrace(), IMPROCESS, QString(),
                             QStringLiteral("Angle=%1, t=[%2,%3], corr=%4")
                                 .arg(static_cast<double>(angle))
                                 .arg(-ct[0])
                                 .arg(-ct[1])
                                 .arg(corr),
                             QV_LOCATION);
        if (corr > _corr) {
            _corr = static_cast<float>(corr);
            _angle = angle;
            _tx = static_cast<float>(-ct[0]);
            _ty = static_cast<float>(-ct[1]);
        }
    }
}

} // namespace qv

#endif
