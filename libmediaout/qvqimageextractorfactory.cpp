#include <libmediaout/qvqimageextractorfactory.h>

#include <libmediaout/qvqimageextractornoqapp.h>

#include <QGuiApplication>
#include <QThread>

namespace qv {

QvQImageExtractor* QvQImageExtractorFactory::create(unsigned int inputW, unsigned int inputH, QVImagePixelType pixtype)
{
    // Qt text needs a GUI application object (a core one has no fonts) and its thread.
    const QCoreApplication* app = QCoreApplication::instance();
    if (qobject_cast<const QGuiApplication*>(app) && QThread::currentThread() == app->thread())
        return new QvQImageExtractor(inputW, inputH, pixtype);
    return new QvQImageExtractorNoQApp(inputW, inputH, pixtype);
}

} // namespace qv
