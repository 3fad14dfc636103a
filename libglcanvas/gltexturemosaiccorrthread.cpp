/*
 * Measures on a worker thread how far the picture moved between two successive movie frames and
 * posts the result to the render. compute() copies a frame under the mutex and wakes run(), which
 * has _pass() shrink it to half size, correlate it with the frame before and end in _post().
 * init() must come first, because it sizes the frame copy and the two half-size images. _ready
 * admits one frame at a time, from the hand-over until the render has dealt with the result.
 * init() and _setMask() do not lock, so their caller holds the mutex.
 */
#include <libglcanvas/gltexturemosaicrender.h>

#include <libbasics/baseexception.h>
#include <libbasics/threadlocale.h>
#include <libimagecore/normxcorr2.h>
#include <libimagecore/threadingguards.h>
#include <libjournal/logger.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

Logger* mosaicCorrThreadLogger() { return Logger::logger("glcanvas.mosaic"); }

void trace(const QString& text)
{
    if (mosaicCorrThreadLogger()->isTraceEnabled())
        mosaicCorrThreadLogger()->forceLog(LogLevel::getTrace(), SOFTWARE, QString(), text, QV_LOCATION);
}

typedef itk::Image<float, 2u> RealImage;
typedef itk::Image<short, 2u> MaskImage;
typedef NormXCorr2<float, float> Correlator;

RealImage::Pointer makeRealImage()
{
    RealImage::Pointer image = RealImage::New();
    RealImage::SpacingType spacing;
    spacing.Fill(1.0);
    RealImage::PointType origin;
    origin.Fill(0.0);
    image->SetSpacing(spacing);
    image->SetOrigin(origin);
    return image;
}

} // namespace

// Members go in reverse order: the thread guard first, then the mask, the images and the
// correlator.
struct GLTextureMosaicRender::CorrThread::Work
{
    std::shared_ptr<Correlator> correlator = std::make_shared<Correlator>();
    // Image 0 takes the newest frame and image 1 keeps the one before; compute() swaps the two
    // pointers, so no pixels are copied between them.
    RealImage::Pointer realnormimage0 = makeRealImage();
    RealImage::Pointer realnormimage1 = makeRealImage();
    RealImage::RegionType realimageregion;
    MaskImage::ConstPointer maskimage;
    FFTThreadingGuard threadingGuard {2};
};

GLTextureMosaicRender::CorrThread::CorrThread(GLTextureMosaicRender* parent)
    : _parent(parent), _work(std::make_unique<Work>())
{
    _work->correlator->setDenominatorThreshold(1e-5f);
    _work->correlator->setFFTWPlannerFlags(1);
    _work->correlator->setCorrelationSize(Correlator::Full);
}

GLTextureMosaicRender::CorrThread::~CorrThread()
{
    if (isRunning()) {
        {
            // Set under the mutex, so the worker cannot test _finish and then fall asleep after
            // the wake-up has gone by.
            QMutexLocker lock(&_mutex);
            _finish = true;
            _wait.wakeAll();
        }
        // The mutex must be free again here: the worker needs it to return from its own wait and
        // leave run().
        wait();
    }
    _work.reset();
}

// The trial correlation runs in the caller's thread, and the mutex held there keeps the worker off
// the correlator. Negative sizes count as 0, and halving rounds down: 513 x 512 gives 256 x 256.
void GLTextureMosaicRender::CorrThread::init(int width, int height)
{
    trace(QStringLiteral("GLTextureMosaicRender::CorrThread::init"));
    _dataWidth = static_cast<unsigned>(std::max(width, 0));
    _dataHeight = static_cast<unsigned>(std::max(height, 0));
    RealImage::SizeType size;
    size[0] = _dataWidth / 2;
    size[1] = _dataHeight / 2;
    RealImage::IndexType index;
    index.Fill(0);
    _work->realimageregion = RealImage::RegionType(index, size);
    _image0framenum = _image1framenum = unsetFrame;
    // Results of an earlier set-up refer to pixels of another size: the render drops them.
    ++_generation;
    for (RealImage* image : {_work->realnormimage0.GetPointer(), _work->realnormimage1.GetPointer()}) {
        image->SetRegions(_work->realimageregion);
        image->Allocate(true);
    }
    _lastFrameData.assign(static_cast<size_t>(_dataWidth) * _dataHeight, 0);
    if (size[0] == 0 || size[1] == 0)
        return;
    // One correlation now builds the plans of this size before the first frame; a ramp, so
    // that the images are not flat (which the correlator refuses).
    float* a = _work->realnormimage0->GetBufferPointer();
    float* b = _work->realnormimage1->GetBufferPointer();
    const size_t n = size[0] * size[1];
    for (size_t i = 0; i < n; ++i)
        a[i] = b[i] = static_cast<float>(i % size[0] + i / size[0]);
    _work->realnormimage0->Modified();
    _work->realnormimage1->Modified();
    try {
        _work->correlator->computeCorrelation(_work->realnormimage1, _work->realimageregion, _work->realnormimage0,
                                              _work->realimageregion);
    } catch (const BaseException&) {
        // Only the plans were wanted.
    }
}

void GLTextureMosaicRender::CorrThread::_setMask(const void* maskImage)
{
    // The void pointer carries no type check, so it must point to a MaskImage; the smart pointer
    // then holds a reference of its own. The frame numbers are forgotten because the earlier
    // half-size image was made with the old mask.
    _work->maskimage = static_cast<const MaskImage*>(maskImage);
    _image0framenum = _image1framenum = unsetFrame;
}

void GLTextureMosaicRender::CorrThread::compute(unsigned frameNumber, const short* data)
{
    trace(QStringLiteral("GLTextureMosaicRender::CorrThread::compute"));
    if (!isRunning()) {
        trace(QStringLiteral("starting thread in GLTextureMosaicRender::CorrThread::compute"));
        // Holding the mutex across start() stops run() at its lock until wait() lets go of it, so
        // the worker's first wakeAll() cannot come too early.
        QMutexLocker lock(&_mutex);
        start(QThread::InheritPriority);
        _wait.wait(&_mutex);
    }
    // Read without the mutex: the GUI thread never waits for a running pass.
    if (!_ready.load()) {
        QV_LOG_INFO(mosaicCorrThreadLogger(), SOFTWARE, QString(), QStringLiteral("Skipping frame %1 (Thread busy)").arg(frameNumber));
        return;
    }
    QMutexLocker lock(&_mutex);
    trace(QStringLiteral("waking thread in GLTextureMosaicRender::CorrThread::compute"));
    // The image of the frame before moves to slot 1 and its old partner becomes the target of the
    // next pass. The direction flips with each swap, so a given image stays on the same side of
    // the correlator call while its role, new or old, changes.
    std::swap(_work->realnormimage0, _work->realnormimage1);
    _image1framenum = _image0framenum;
    _forwardRegistration = !_forwardRegistration;
    _image0framenum = frameNumber;
    // Copies as many samples as the last init() set up; data has to hold that many, but only for
    // the duration of this call.
    std::copy(data, data + _lastFrameData.size(), _lastFrameData.begin());
    _ready.store(false);
    _handedOver = true;
    _wait.wakeAll();
}

void GLTextureMosaicRender::CorrThread::run()
{
    ThreadLocale locale;
    QMutexLocker lock(&_mutex);
    _wait.wakeAll();
    for (;;) {
        if (_finish)
            break;
        // The flag, not the wake-up, tells that a frame is there, so a frame handed over before
        // the wait is not lost. The mutex is free only while waiting, which keeps init() and mask
        // changes out of a running pass.
        while (!_handedOver && !_finish)
            _wait.wait(&_mutex);
        if (_finish)
            break;
        _handedOver = false;
        _ready.store(false);
        try {
            _pass();
        } catch (const std::exception& e) {
            // Exactly one result per hand-over, or the render would never offer frames again.
            QV_LOG_ERROR(mosaicCorrThreadLogger(), IMPROCESS, QStringLiteral("GLTEXTUREMOSAICRENDER_ERROR"),
                         QStringLiteral("Exception caught. %1").arg(QString::fromLocal8Bit(e.what())));
            _post(Offset(0.0f, 0.0f), -2.0f);
        }
    }
}

void GLTextureMosaicRender::CorrThread::_pass()
{
    QElapsedTimer timer;
    timer.start();
    const size_t pixels = _lastFrameData.size();
    const std::int16_t* data = _lastFrameData.data();

    // Mean at the fibre centres, for the four pixels of a block; indexes past the frame are
    // skipped. Rounded to a whole level: the half-size images then hold whole numbers, which
    // the correlator's running sums keep exactly, so windows over masked (zero) areas have
    // no variance at all instead of rounding noise that passes the denominator threshold and
    // scores above 1.
    double sum = 0.0;
    size_t count = 0;
    for (unsigned index : _parent->_fiberoffsets)
        if (index < pixels) {
            sum += data[index];
            ++count;
        }
    // Centres of 10, 11 and 11 give 4 * 32 / 3 = 42.67, rounded to 43; a block of four pixels at
    // 11 then becomes 44 - 43 = 1. Without usable centres nothing is subtracted.
    const double d = count > 0 ? std::floor(4.0 * sum / static_cast<double>(count) + 0.5) : 0.0;

    // 2 x 2 sums less the mean; with a mask, blocks with an excluded pixel are 0. An odd last
    // row or column is not used.
    const unsigned w = _dataWidth;
    const unsigned hw = static_cast<unsigned>(_work->realimageregion.GetSize(0));
    const unsigned hh = static_cast<unsigned>(_work->realimageregion.GetSize(1));
    const MaskImage* maskImage = _work->maskimage.GetPointer();
    const short* mask = nullptr;
    // A mask whose pixel count differs from the frame's is left out, because it is read below with
    // the frame's indexes.
    if (maskImage && maskImage->GetBufferedRegion().GetNumberOfPixels() == pixels)
        mask = maskImage->GetBufferPointer();
    float* out = _work->realnormimage0->GetBufferPointer();
    for (unsigned i = 0; i < hh; ++i) {
        const std::int16_t* r0 = data + static_cast<size_t>(2 * i) * w;
        const std::int16_t* r1 = r0 + w;
        float* o = out + static_cast<size_t>(i) * hw;
        if (mask) {
            const short* m0 = mask + static_cast<size_t>(2 * i) * w;
            const short* m1 = m0 + w;
            for (unsigned j = 0; j < hw; ++j) {
                const unsigned c = 2 * j;
                const bool inside = m0[c] != 0 && m0[c + 1] != 0 && m1[c] != 0 && m1[c + 1] != 0;
                o[j] = inside ? static_cast<float>(r0[c] + r0[c + 1] + r1[c] + r1[c + 1] - d) : 0.0f;
            }
        } else {
            for (unsigned j = 0; j < hw; ++j) {
                const unsigned c = 2 * j;
                o[j] = static_cast<float>(r0[c] + r0[c + 1] + r1[c] + r1[c + 1] - d);
            }
        }
    }
    _work->realnormimage0->Modified();

    // Signed 64-bit, because unsigned numbers would wrap when the movie steps back: 5 after 7
    // gives -2 and is still correlated, 10 after 5 gives 5 and is not.
    const long long gap = static_cast<long long>(_image0framenum) - static_cast<long long>(_image1framenum);
    if (gap < -3 || gap > 3 || hw == 0 || hh == 0) {
        QV_LOG_DEBUG(
            mosaicCorrThreadLogger(), SOFTWARE, QString(),
            QStringLiteral("Indexes %1 and %2 too far apart - Flush").arg(_image0framenum).arg(_image1framenum));
        _post(Offset(0.0f, 0.0f), -2.0f);
        return;
    }

    // Half-size pixels to canvas world units.
    const float width = static_cast<float>(_parent->_texWidth);
    const float height = static_cast<float>(_parent->_texHeight);
    // h turns full pixels into world units, kx and ky do so for half-size pixels: for 512 x 512
    // and a scale of 1, h is 1/512 and kx is 1/256. The test of hw and hh above keeps the divisors
    // from being 0.
    const float h = 1.0f / (std::max(width, height) * _parent->_worldscale);
    const float kx = (width * h) / static_cast<float>(_parent->_texWidth / 2);
    const float ky = static_cast<float>(height * h) / static_cast<float>(_parent->_texHeight / 2);

    double correlation = -2.0;
    Offset shift(0.0f, 0.0f);
    itk::ContinuousIndex<double, 2u> t;
    t.Fill(0.0);
    try {
        // The two branches exchange the arguments, which reverses the translation, so the signs of
        // both components are reversed too and shift means the same motion either way.
        if (_forwardRegistration) {
            correlation = _work->correlator->computeCorrelation(_work->realnormimage1, _work->realimageregion,
                                                                _work->realnormimage0, _work->realimageregion);
            t = _work->correlator->getCenterTranslation();
            shift = Offset(static_cast<float>(-kx * t[0]), static_cast<float>(ky * t[1]));
        } else {
            correlation = _work->correlator->computeCorrelation(_work->realnormimage0, _work->realimageregion,
                                                                _work->realnormimage1, _work->realimageregion);
            t = _work->correlator->getCenterTranslation();
            shift = Offset(static_cast<float>(kx * t[0]), static_cast<float>(-ky * t[1]));
        }
    } catch (const BaseException& e) {
        // Frames without contrast have no peak: the mosaic restarts from the newest.
        QV_LOG_DEBUG(mosaicCorrThreadLogger(), IMPROCESS, QString(),
                     QStringLiteral("No correlation between frames %1 and %2: %3")
                         .arg(_image0framenum)
                         .arg(_image1framenum)
                         .arg(e.getMessage()));
        // Below every threshold the menu sets, as is the -2 used for frames that were not
        // compared, so the render flushes.
        _post(Offset(0.0f, 0.0f), -1.0f);
        return;
    }
    QV_LOG_DEBUG(mosaicCorrThreadLogger(), SOFTWARE, QString(),
                 QStringLiteral("\nT(%1,%2): [%3, %4] - c: %5 - (%6 sec)")
                     .arg(_image0framenum)
                     .arg(_image1framenum)
                     .arg(t[0])
                     .arg(t[1])
                     .arg(correlation)
                     .arg(static_cast<double>(timer.nsecsElapsed()) * 1e-9));
    _post(shift, static_cast<float>(correlation));
}

void GLTextureMosaicRender::CorrThread::_post(Offset shift, float corcoeff)
{
    // postEvent() may be called from any thread and takes over the event; the render gets it in
    // customEvent() on its own thread. Generation and size travel along so that a result from
    // before a new init() can be told apart.
    QObject* receiver = _parent;
    QCoreApplication::postEvent(receiver, new ComputationEvent(_lastFrameData.data(), shift, corcoeff,
                                                               _generation.load(), _dataWidth, _dataHeight));
}

} // namespace qv
