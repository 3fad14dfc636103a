#include <libmediaout/qvqimageextractornoqapp.h>

#define cimg_display 0
#define cimg_verbosity 0
#include <CImg.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace qv {

namespace {

using Font = cimg_library::CImgList<unsigned char>;

// The built-in variable-width font of the given height: glyphs 0..255, then their masks. At
// height 24 the centre mark of "0" is cleared, in glyph and mask. Built once per height.
const Font& cimgFont(unsigned int height)
{
    static std::mutex mutex;
    static std::vector<std::pair<unsigned int, std::unique_ptr<Font>>> fonts;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& f : fonts)
        if (f.first == height)
            return *f.second;
    // font() hands out a shared constant list: change a copy.
    auto font = std::make_unique<Font>(Font::font(height, true));
    if (height == 24) {
        for (unsigned int index : {unsigned('0'), unsigned('0') + 256u}) {
            if (index >= font->size())
                continue;
            cimg_library::CImg<unsigned char>& glyph = (*font)[index];
            for (int y = 10; y <= 11; ++y)
                for (int x = 4; x <= 5; ++x)
                    if (x < glyph.width() && y < glyph.height())
                        for (int c = 0; c < glyph.spectrum(); ++c)
                            glyph(x, y, 0, c) = 0;
        }
    }
    fonts.emplace_back(height, std::move(font));
    return *fonts.back().second;
}

// Blends `colour` into the RGB32 pixels where the coverage is non-zero, coverage 255 opaque.
void blendCoverage(unsigned int* pixels, int W, int H, const cimg_library::CImg<unsigned char>& coverage, int x0,
                   int y0, unsigned int colour)
{
    for (int y = 0; y < coverage.height(); ++y) {
        const int ty = y0 + y;
        if (ty < 0 || ty >= H)
            continue;
        for (int x = 0; x < coverage.width(); ++x) {
            const int tx = x0 + x;
            const unsigned a = coverage(x, y);
            if (tx < 0 || tx >= W || a == 0)
                continue;
            unsigned int& p = pixels[std::size_t(ty) * unsigned(W) + unsigned(tx)];
            unsigned int out = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                const unsigned d = (p >> shift) & 0xFFu, s = (colour >> shift) & 0xFFu;
                out |= ((s * a + d * (255u - a) + 127u) / 255u) << shift;
            }
            p = out;
        }
    }
}

} // namespace

QvQImageExtractorNoQApp::QvQImageExtractorNoQApp(unsigned int inputW, unsigned int inputH, QVImagePixelType pixtype)
    : QvQImageExtractor(inputW, inputH, pixtype)
{}

QvQImageExtractorNoQApp::~QvQImageExtractorNoQApp() = default;

void QvQImageExtractorNoQApp::useScaleBarOn(float fovW, float fovH, bool)
{
    QvQImageExtractor::useScaleBarOn(fovW, fovH, false);
}

void QvQImageExtractorNoQApp::_setTextAttributes(unsigned int& text_length_pix)
{
    const Font& font = cimgFont(_cimgFontHeight);
    unsigned int width = 0;
    for (const QChar ch : _scaleText) {
        const unsigned int code = ch.unicode() < 256 ? ch.unicode() : 0u;
        if (code < font.size())
            width += unsigned(font[code].width());
    }
    text_length_pix = width;
    _scaleTextPt.setY(_scalePtA.y() + 5); // top of the text
}

void QvQImageExtractorNoQApp::drawScaleBar(QImage& image)
{
    using cimg_library::CImg;
    const int W = image.width(), H = image.height();
    if (W == 0 || H == 0)
        return;
    // RGB32 rows hold exactly W words: the buffer is viewed in place.
    unsigned int* pixels = reinterpret_cast<unsigned int*>(image.bits());
    CImg<unsigned int> view(pixels, unsigned(W), unsigned(H), 1, 1, true);
    const unsigned int black = 0xFF000000u, white = 0xFFFFFFFFu;
    view.draw_rectangle(_scalePtA.x() - 1, _scalePtA.y() - 2, _scalePtB.x() + 1, _scalePtB.y() + 2, &black);
    view.draw_rectangle(_scalePtA.x(), _scalePtA.y() - 1, _scalePtB.x(), _scalePtB.y() + 1, &white);

    // The label is drawn once as a coverage mask, then blended per colour channel: the font's
    // grey edges drawn straight onto 32-bit words would mix the channels' bits.
    const QByteArray text = _scaleText.toLatin1();
    const Font& font = cimgFont(_cimgFontHeight);
    if (font.is_empty())
        return;
    CImg<unsigned char> coverage;
    // draw_text reads one colour value per channel of the font.
    const std::vector<unsigned char> full(std::size_t(std::max(font[0].spectrum(), 1)), 255);
    coverage.draw_text(0, 0, "%s", full.data(), 0, 1.f, &font, text.constData());
    if (coverage.is_empty())
        return;
    if (coverage.spectrum() > 1)
        coverage.channel(0);
    const int x = _scaleTextPt.x(), y = _scaleTextPt.y();
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            blendCoverage(pixels, W, H, coverage, x + dx, y + dy, black);
    blendCoverage(pixels, W, H, coverage, x, y, white);
}

} // namespace qv
