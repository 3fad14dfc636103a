#ifndef QV_QVQIMAGEEXTRACTORFACTORY_H
#define QV_QVQIMAGEEXTRACTORFACTORY_H

#include <libmoviestore/dataiocommon.h>

namespace qv {

class QvQImageExtractor;

class QvQImageExtractorFactory
{
public:
    // The Qt extractor on the thread of an existing GUI application object, else the
    // no-application variant. The caller owns the result.
    static QvQImageExtractor* create(unsigned int inputW, unsigned int inputH, QVImagePixelType pixtype);
};

} // namespace qv

#endif
