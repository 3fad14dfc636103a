/*
 * Turns 16-bit frames into RGB32 images, one for each getNextImage call. The setters that change
 * size, palette range or scale bar clear _initialized, so that the next frame runs _setUp, which
 * allocates the image, takes a one-shot palette range and places the bar. A frame is cropped or
 * scaled while still 16-bit; a recurring palette range is then taken from the fibre values of the
 * input frame. A table with one colour per 16-bit pattern maps the pixels, and bar and logo are
 * painted on top. The logo cache is shared by the whole process, behind a mutex.
 */
#include <libmediaout/qvqimageextractor.h>

#include <libbasics/baseexception.h>
#include <libbasics/mathutil.h>
#include <libbasics/paldatagenerator.h>
#include <libjournal/logthrow.h>
#include <libmediaout/integerimageresize.h>
#include <libsettings/env.h>
#include <libutilkit/autocontrasthelper.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <cmath>
#include <cstring>
#include <mutex>

namespace qv {

namespace {

Logger* const qvQImageExtractorLogger = Logger::logger("exporter.qvqimageextractor");

const char* const kErrorCode = "QIMAGEEXTRACTOR_ERROR";

// The location is a parameter so that the journal shows the place of the failed check, not this
// helper.
[[noreturn]] void fail(const char* code, const char* message, const LocationInfo& location)
{
    logAndThrow<RecoverableException>(qvQImageExtractorLogger, SOFTWARE, QString::fromLatin1(code), QString::fromLatin1(message),
                                      QString(), location);
}

// The process-wide logo: loaded on first use, then only read. The last scaled copy is kept, as
// every frame of a video asks for the same width.
struct LogoCache
{
    std::mutex mutex;
    // True once a load was tried, even one that failed: a missing file is not looked for again at
    // every frame.
    bool loaded = false;
    QImage logo;
    float ratio = 0.f;
    QImage scaled;
};

LogoCache& logoCache()
{
    static LogoCache cache;
    return cache;
}

// Copies the centred overlap of a source frame into a target of another size (zeros around).
void cropCentred(const unsigned short* src, unsigned int sw, unsigned int sh, unsigned short* dst, unsigned int dw,
                 unsigned int dh)
{
    // Needed only when one side of the target is larger; otherwise the copy below covers every
    // target pixel. The zeros are pixel values, so the border gets the palette's colour for 0, not
    // a fixed black.
    if (dw > sw || dh > sh)
        std::fill(dst, dst + std::size_t(dw) * dh, static_cast<unsigned short>(0));
    const unsigned int rows = std::min(sh, dh), cols = std::min(sw, dw);
    // Each axis is centred on its own, so a target may be wider and yet lower than the source.
    // From 64 to 32 columns the copy starts at source column 16; from 64 to 70 it starts at target
    // column 3.
    const unsigned int srcRow = dh > sh ? 0 : (sh - dh) / 2, dstRow = dh > sh ? (dh - sh) / 2 : 0;
    const unsigned int srcCol = dw > sw ? 0 : (sw - dw) / 2, dstCol = dw > sw ? (dw - sw) / 2 : 0;
    for (unsigned int r = 0; r < rows; ++r)
        std::memcpy(dst + std::size_t(dstRow + r) * dw + dstCol, src + std::size_t(srcRow + r) * sw + srcCol,
                    cols * sizeof(unsigned short));
}

} // namespace

QvQImageExtractor::QvQImageExtractor(unsigned int inputW, unsigned int inputH, QVImagePixelType pixtype)
    : _inputW(inputW), _inputH(inputH), _pixtype(pixtype), _outputW(inputW), _outputH(inputH)
{
    _palette.initDefault();
    _autoLutHelper = std::make_shared<AutoContrastHelper<short>>(_palette);
}

QvQImageExtractor::~QvQImageExtractor() = default;

void QvQImageExtractor::setOutputSize(unsigned int outputW, unsigned int outputH, bool smoothscale)
{
    _outputW = outputW;
    _outputH = outputH;
    // An equal size leaves the type as it was: after an earlier crop the frame is still copied
    // through cropCentred, which then takes all of it.
    if (outputW != _inputW || outputH != _inputH)
        _rescaleType = smoothscale ? SCALE : CROP;
    _initialized = false;
}

void QvQImageExtractor::useAutoLutOn(const std::vector<unsigned int>& pixOffsetsAutoLut, bool oneshot)
{
    // Offsets come from the movie file: one past the frame would be read outside it.
    const std::size_t frameSize = std::size_t(_inputW) * _inputH;
    // The order of the kept offsets is preserved; _pixValues is filled in the same order.
    std::vector<unsigned int> kept;
    kept.reserve(pixOffsetsAutoLut.size());
    for (unsigned int off : pixOffsetsAutoLut)
        if (off < frameSize)
            kept.push_back(off);
    if (kept.size() != pixOffsetsAutoLut.size())
        qvQImageExtractorLogger->log(LogLevel::getWarning(), SOFTWARE, QString::fromLatin1(kErrorCode),
                    QStringLiteral("%1 fibre offsets outside the %2 x %3 frame dropped")
                        .arg(pixOffsetsAutoLut.size() - kept.size())
                        .arg(_inputW)
                        .arg(_inputH),
                    QV_LOCATION);
    // Thrown before any member is changed, so an earlier setting stays in force.
    if (kept.empty())
        fail("QIMNOOFFSETS", "The AutoLUT need a non-empty set of offsets", QV_LOCATION);
    _pixOffsetsAutoLut = std::move(kept);
    _pixValues.resize(_pixOffsetsAutoLut.size(), 0);
    _autoLutType = oneshot ? ONESHOT : RECURSE;
    _initialized = false; // a one-shot range is taken at the next set-up
}

void QvQImageExtractor::useScaleBarOn(float fovW, float fovH, bool createQApp)
{
    // A NaN passes a "<= 0" test: refuse anything but a finite positive field.
    if (!(std::isfinite(fovW) && std::isfinite(fovH) && fovW > 0.f && fovH > 0.f))
        fail(kErrorCode, "Zero sized scale!", QV_LOCATION);
    _drawScale = true;
    _fovW = fovW;
    _fovH = fovH;
    // Without createQApp a missing application object is left missing, and the label's font
    // metrics and drawing then have nothing to work with. An existing object, even one without a
    // GUI, is never replaced.
    if (createQApp && !QCoreApplication::instance()) {
        // Qt keeps references to argc and argv for the application's whole life.
        static int argc = 1;
        static char name[] = "qvqimageextractor";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        _createdqapp = true;
    }
    _qfont.setPointSize(18);
    _qfont.setWeight(75);
    _initialized = false; // the bar's geometry is computed at the next set-up
}

// No new set-up is needed: the logo's size and place are worked out at each drawing.
void QvQImageExtractor::useBrxLogoOn() { _drawBrx = true; }

// Runs at the first frame after a change of settings. An exception leaves _initialized false, so
// the next frame tries again.
void QvQImageExtractor::_setUp(const void* buffer)
{
    if (_pixtype != QV_USHORT && _pixtype != QV_SHORT)
        fail(kErrorCode, "Unknown Pixel Type", QV_LOCATION);
    if (_rescaleType == NORESCALE)
        _outputSizeIm = QImage(int(_inputW), int(_inputH), QImage::Format_RGB32);
    else
        _outputSizeIm = QImage(int(_outputW), int(_outputH), QImage::Format_RGB32);
    // The offsets are dropped once used, so a later set-up, after a change of size for example,
    // keeps the palette found at the first frame.
    if (_autoLutType == ONESHOT && !_pixOffsetsAutoLut.empty()) {
        _readFibreValues(buffer);
        _askHelper();
        _pixOffsetsAutoLut.clear();
        _pixValues.clear();
    }
    if (_drawScale)
        _computeScaleBar();
    _initialized = true;
}

// Chooses a round bar length L in micrometres and places bar and label in the lower right corner.
// It needs the output image's size, so _setUp allocates that first.
void QvQImageExtractor::_computeScaleBar()
{
    const int W = _outputSizeIm.width(), H = _outputSizeIm.height();
    float x = _fovW;
    // Scaling keeps the whole field in view; a crop shows only part of it. Half the columns of a
    // 300 micrometre field leave x = 150, which gives a bar of 10.
    if (_rescaleType == CROP)
        x = _fovW * float(W) / float(_inputW);

    int L;
    if (x <= 150.f)
        L = 10;
    else if (x <= 350.1f)
        L = 20;
    else
        L = saturatingCast<int>(50.0 * iRound(x / 500.f));
    // Reached only if the rounding above gives 0; a bar of no length would carry a meaningless
    // label.
    if (L == 0)
        fail(kErrorCode, "Zero sized scale!", QV_LOCATION);
    _scaleText = QStringLiteral("%1 %2m").arg(L).arg(QChar(0xB5));

    const int row = H - 35;
    // Bar length in pixels: 20 micrometres in a field of 300 over 512 columns is 34.1, so 34.
    const int b = iRound(double(L) * double(W) / double(x));
    _scalePtA = QPoint(0, row);
    _scalePtB = QPoint(0, row);
    unsigned int t = 0;
    // Virtual, as the label's width depends on how it is drawn. _scaleText and the row of
    // _scalePtA must be set before this call, which reads both.
    _setTextAttributes(t);
    const int m = std::max(b, int(t));
    // Bar and label share a centre and the wider one ends 15 pixels from the right edge. With W =
    // 512, b = 34 and a label of 50, the bar runs from 455 to 489 and the label from 447 to 497,
    // both centred on 472.
    const int left = W - (b + m) / 2 - 15;
    _scalePtA.setX(left);
    _scalePtB.setX(left + b);
    _scaleTextPt.setX(W - (m + int(t)) / 2 - 15);
}

void QvQImageExtractor::_setTextAttributes(unsigned int& text_length_pix)
{
    const QFontMetrics metrics(_qfont);
    // The 2 extra pixels make room for the black outline, drawn one pixel to either side.
    text_length_pix = unsigned(metrics.boundingRect(_scaleText).width() + 2);
    _scaleTextPt.setY(_scalePtA.y() + 25); // baseline
}

void QvQImageExtractor::_readFibreValues(const void* buffer)
{
    // Bit patterns of either pixel type; offsets were checked against the input size.
    const short* in = static_cast<const short*>(buffer);
    for (std::size_t k = 0; k < _pixOffsetsAutoLut.size(); ++k)
        _pixValues[k] = in[_pixOffsetsAutoLut[k]];
}

void QvQImageExtractor::_askHelper()
{
    if (!_autoLutHelper)
        return;
    // A null result means no new palette: the current one stays.
    if (const QvPalette* next = _autoLutHelper->getNextPaletteInPlace(_pixValues))
        _palette = *next;
}

// Gives the frame at output size. Without rescaling this is the caller's own buffer, otherwise
// _resizedIm, which the next frame overwrites.
const unsigned short* QvQImageExtractor::_resize(const void* buffer)
{
    const unsigned short* in = static_cast<const unsigned short*>(buffer);
    if (_rescaleType == NORESCALE)
        return in;
    _resizedIm.resize(std::size_t(_outputW) * _outputH);
    // A crop moves bit patterns and can ignore the sign, but interpolation cannot: midway between
    // -1 and 1 is 0 as short, while the same bits read as unsigned, 65535 and 1, give 32768.
    if (_rescaleType == CROP)
        cropCentred(in, _inputW, _inputH, _resizedIm.data(), _outputW, _outputH);
    else if (_pixtype == QV_SHORT)
        resizeIntegerImageFastBilinear<short, short, int, 8>(static_cast<const short*>(buffer), _inputW, _inputH,
                                                             reinterpret_cast<short*>(_resizedIm.data()), _outputW,
                                                             _outputH);
    else
        resizeIntegerImageFastBilinear<unsigned short, unsigned short, unsigned int, 8>(
            in, _inputW, _inputH, _resizedIm.data(), _outputW, _outputH);
    return _resizedIm.data();
}

void QvQImageExtractor::_updateLut()
{
    const int flags = _useSpecificMaskLevel ? MakeSpecificValueBlack : MakeMinValueBlack;
    // While the specific level is off, 0 stands in, so that changes to _maskLevel do not rebuild
    // the table.
    const int level = _useSpecificMaskLevel ? _maskLevel : 0;
    // _palette is public and may be changed between frames, so it is compared by content. The size
    // test makes the first call build the table.
    if (_lut.size() == 65536 && flags == _lutFlags && level == _lutLevel && _palette == _lutPalette)
        return;
    // A palette without nodes leaves the generator's table alone: such frames render black.
    _lut.assign(65536, 0xFF000000u);
    PalDataGenerator<LerpQRGB<IdxSigned16>>()(_palette, _lut, flags, static_cast<unsigned short>(level));
    _lutPalette = _palette;
    _lutFlags = flags;
    _lutLevel = level;
}

QImage QvQImageExtractor::getNextImage(const void*& buffer)
{
    if (!_initialized)
        _setUp(buffer);

    // Only the pixels to be shown are resized; the fibre values below are read from the input
    // buffer, as their offsets count input pixels.
    const unsigned short* frame = _resize(buffer);
    if (_autoLutType == RECURSE) {
        _readFibreValues(buffer);
        _askHelper();
    }
    // Must follow _askHelper, so that a frame is shown with the range taken from itself and not
    // from the one before.
    _updateLut();

    const unsigned int* lut = _lut.data();
    const int W = _outputSizeIm.width(), H = _outputSizeIm.height();
    for (int y = 0; y < H; ++y) {
        // The non-const scanLine detaches the image when a caller still holds the one returned
        // last, which is why earlier results keep their pixels.
        unsigned int* out = reinterpret_cast<unsigned int*>(_outputSizeIm.scanLine(y));
        const unsigned short* in = frame + std::size_t(y) * unsigned(W);
        // The pixel's bits are the index: a short of -1 looks up entry 65535. The table's 65536
        // entries cover every pattern, so no range check is needed.
        for (int x = 0; x < W; ++x)
            out[x] = lut[in[x]];
    }

    if (_drawScale)
        drawScaleBar(_outputSizeIm);
    if (_drawBrx)
        drawBrxLogo(_outputSizeIm);
    return _outputSizeIm;
}

void QvQImageExtractor::drawScaleBar(QImage& image)
{
    QPainter painter(&image);
    auto pen = [](Qt::GlobalColor colour, int width) {
        return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    };
    // A wider black line under the white one gives an outline that shows on bright and dark
    // pictures alike.
    painter.setPen(pen(Qt::black, 5));
    painter.drawLine(_scalePtA.x() - 1, _scalePtA.y(), _scalePtB.x() + 1, _scalePtB.y());
    painter.setPen(pen(Qt::white, 3));
    painter.drawLine(_scalePtA, _scalePtB);
    painter.setFont(_qfont);
    painter.setPen(pen(Qt::black, 3));
    const int x = _scaleTextPt.x(), y = _scaleTextPt.y();
    // Four diagonal copies in black form the label's outline; the white text must come last, over
    // them.
    for (const QPoint& p : {QPoint(x - 1, y - 1), QPoint(x - 1, y + 1), QPoint(x + 1, y - 1), QPoint(x + 1, y + 1)})
        painter.drawText(p, _scaleText);
    painter.setPen(pen(Qt::white, 3));
    painter.drawText(_scaleTextPt, _scaleText);
}

void QvQImageExtractor::drawBrxLogo(QPaintDevice& paintdevice)
{
    QImage logo;
    {
        LogoCache& cache = logoCache();
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (!cache.loaded) {
            cache.loaded = true;
            if (Env::isSet("VOVOVUVU_VIVO")) {
                const QString path =
                    Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/software/logo_brx.png");
                if (cache.logo.load(path) && cache.logo.height() > 0)
                    cache.ratio = float(cache.logo.width() / cache.logo.height()); // integer quotient
                else
                    cache.logo = QImage();
            }
        }
        if (cache.logo.isNull())
            return;
        const double W = paintdevice.width(), H = paintdevice.height();
        // Aims at 1 % of the area: on 640 x 480 a logo three times as wide as high gets sqrt(9216)
        // = 96 columns and so 32 rows, 3072 of 307200 pixels. Half the device's width is the
        // limit.
        const int width = std::min(iRound(W / 2.0), iRound(std::sqrt(W * H * 0.01 * double(cache.ratio))));
        if (width <= 0)
            return;
        if (cache.scaled.width() != width)
            cache.scaled = cache.logo.scaledToWidth(width, Qt::SmoothTransformation);
        // An implicitly shared copy: the painting below runs without the lock, even if another
        // thread rescales or resets the cache meanwhile.
        logo = cache.scaled;
    }
    if (logo.isNull())
        return;
    QPainter painter(&paintdevice);
    painter.drawImage(9, paintdevice.height() - logo.height() - 9, logo);
}

void QvQImageExtractor::resetBrxLogo()
{
    LogoCache& cache = logoCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.loaded = false;
    cache.logo = QImage();
    cache.ratio = 0.f;
    // Must go too: drawBrxLogo compares widths only and would show the old picture at an unchanged
    // width.
    cache.scaled = QImage();
}

} // namespace qv
