#ifndef QV_QVQIMAGEEXTRACTOR_H
#define QV_QVQIMAGEEXTRACTOR_H

#include <libbasics/qvpalette.h>
#include <libmoviestore/dataiocommon.h>

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <memory>
#include <vector>

class QPaintDevice;

namespace qv {

template <class T>
class AutoContrastHelper;

// Renders 16-bit movie frames into RGB32 images: palette look-up (optionally re-ranged from the
// values at fibre centres), crop or bilinear scaling to an output size, scale bar and logo.
// Overlays are drawn with Qt's painter, which needs the application object and its thread;
// QvQImageExtractorNoQApp draws the text without it (see QvQImageExtractorFactory).
// One thread at a time; failures are qv::RecoverableException logged on
// "exporter.qvqimageextractor".
class QvQImageExtractor
{
public:
    enum RescaleType
    {
        NORESCALE = 0,
        CROP = 1,
        SCALE = 2
    };
    enum AutoLutType
    {
        NOAUTOLUT = 0,
        ONESHOT = 1,
        RECURSE = 2
    };

    QvQImageExtractor(unsigned int inputW, unsigned int inputH, QVImagePixelType pixtype);
    virtual ~QvQImageExtractor();
    QvQImageExtractor(const QvQImageExtractor&) = delete;
    QvQImageExtractor& operator=(const QvQImageExtractor&) = delete;

    // A size other than the input size crops (centred) or, with smoothscale, scales.
    void setOutputSize(unsigned int outputW, unsigned int outputH, bool smoothscale);
    // Offsets (row * inputW + column) of the fibre centres whose values set the palette range,
    // at the first frame only (oneshot) or at every frame. Offsets outside the frame are dropped.
    void useAutoLutOn(const std::vector<unsigned int>& pixOffsetsAutoLut, bool oneshot);
    // Field of view of the input frame in micrometres; both must be finite and positive.
    // createQApp: make a GUI application object when the process has none (it lives on).
    virtual void useScaleBarOn(float fovW, float fovH, bool createQApp);
    void useBrxLogoOn();

    // buffer: inputW x inputH pixels of the pixel type, rows first. The result is an implicitly
    // shared copy that stays valid while further frames are rendered.
    QImage getNextImage(const void*& buffer);

    virtual void drawScaleBar(QImage& image);

    // Draws the product logo ($VOVOVUVU_VIVO/share/icon/software/logo_brx.png, loaded once per
    // process) in the lower left corner, about 1 % of the device's area; nothing without the file.
    static void drawBrxLogo(QPaintDevice& paintdevice);
    // Forgets the loaded logo so that the next drawing loads it again. For tests.
    static void resetBrxLogo();

    const QString& scaleText() const { return _scaleText; }
    QPoint scalePtA() const { return _scalePtA; }
    QPoint scalePtB() const { return _scalePtB; }
    QPoint scaleTextPt() const { return _scaleTextPt; }
    RescaleType rescaleType() const { return _rescaleType; }
    AutoLutType autoLutType() const { return _autoLutType; }
    bool createdQApp() const { return _createdqapp; }
    const QFont& font() const { return _qfont; }

protected:
    // Label width in pixels (in: 0); also sets the label anchor's row from the bar's row.
    virtual void _setTextAttributes(unsigned int& text_length_pix);

    QPoint _scalePtA;
    QPoint _scalePtB;
    QString _scaleText;
    QPoint _scaleTextPt;
    unsigned int _inputW;
    unsigned int _inputH;
    QVImagePixelType _pixtype;
    bool _initialized = false;
    bool _createdqapp = false;
    RescaleType _rescaleType = NORESCALE;

public:
    // Size of the produced images; callers read it.
    unsigned int _outputW;
    unsigned int _outputH;

protected:
    std::vector<unsigned short> _resizedIm;
    QImage _outputSizeIm;

public:
    // Set directly by the mosaic builder and the wizards between frames.
    QvPalette _palette;
    bool _useSpecificMaskLevel = false;
    int _maskLevel = 0;

protected:
    AutoLutType _autoLutType = NOAUTOLUT;
    std::vector<unsigned int> _pixOffsetsAutoLut;
    std::vector<short> _pixValues;

public:
    std::shared_ptr<AutoContrastHelper<short>> _autoLutHelper;

protected:
    bool _drawScale = false;
    float _fovW = 0.f;
    float _fovH = 0.f;
    QFont _qfont;
    bool _drawBrx = false;

private:
    void _setUp(const void* buffer);
    void _computeScaleBar();
    void _readFibreValues(const void* buffer);
    void _askHelper();
    const unsigned short* _resize(const void* buffer);
    void _updateLut();

    // The look-up table and what it was built from: rebuilt only when these change.
    std::vector<unsigned int> _lut;
    QvPalette _lutPalette;
    int _lutFlags = -1;
    int _lutLevel = 0;
};

} // namespace qv

#endif
