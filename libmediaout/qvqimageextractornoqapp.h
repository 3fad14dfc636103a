#ifndef QV_QVQIMAGEEXTRACTORNOQAPP_H
#define QV_QVQIMAGEEXTRACTORNOQAPP_H

#include <libmediaout/qvqimageextractor.h>

namespace qv {

// The extractor for threads without Qt text drawing: the scale bar and its label are drawn on
// the image's pixels with a built-in bitmap font; it never creates an application object.
class QvQImageExtractorNoQApp : public QvQImageExtractor
{
public:
    QvQImageExtractorNoQApp(unsigned int inputW, unsigned int inputH, QVImagePixelType pixtype);
    ~QvQImageExtractorNoQApp() override;

    // createQApp is ignored.
    void useScaleBarOn(float fovW, float fovH, bool createQApp) override;
    void drawScaleBar(QImage& image) override;

protected:
    void _setTextAttributes(unsigned int& text_length_pix) override;

    unsigned int _cimgFontHeight = 24;
};

} // namespace qv

#endif
