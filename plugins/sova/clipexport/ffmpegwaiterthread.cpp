#include "ffmpegwaiterthread.h"

#include <libbasics/threadlocale.h>
#include <libcontrols/dialogservice.h>
#include <libjournal/logger.h>
#include <libmediaout/encoderffmpeg.h>

#include <QCoreApplication>

namespace qv {

namespace {

const Logger* const s_waiterLogger = Logger::logger("clipexport.ffmpegwaiterthread");

} // namespace

FFmpegWaiterThread::FFmpegWaiterThread(const QString& outputName, const QString& format, int width, int height)
    : _outputName(outputName), _format(format), _width(width), _height(height)
{}

FFmpegWaiterThread::~FFmpegWaiterThread() = default;

bool FFmpegWaiterThread::createOutput()
{
    _encoderFFmpeg.reset(EncoderFFMpeg::createInstance(_format.toLocal8Bit()));
    if (!_encoderFFmpeg) {
        s_waiterLogger->log(LogLevel::getError(), SOFTWARE, QStringLiteral("ENCODERFFMPEG_ERROR"),
                            QStringLiteral("No video encoder for the format '%1'").arg(_format), QV_LOCATION);
        return false;
    }
    _created = _encoderFFmpeg->createOutput(_outputName, _width, _height, 12, &_stop);
    return _created;
}

void FFmpegWaiterThread::deleteOutput()
{
    _created = false;
    if (_encoderFFmpeg)
        _encoderFFmpeg->abortOutput();
}

void FFmpegWaiterThread::run()
{
    ThreadLocale locale;
    const bool created = createOutput();
    bool abandoned = false;
    bool report = true;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        abandoned = _state == Abandoned;
        report = _report;
        if (!abandoned)
            _state = Reported;
    }
    if (abandoned) {
        // The wait ended for nothing, or an output came that nobody will write.
        deleteOutput();
        if (report)
            _reportAbandoned();
        return;
    }
    emit lockAcquired(created);
    exec();
}

bool FFmpegWaiterThread::claim()
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    if (_state != Reported)
        return false;
    _state = Claimed;
    return true;
}

void FFmpegWaiterThread::abandon(bool report)
{
    bool reported = false;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        reported = _state == Reported;
        if (_state == Waiting || _state == Reported) {
            _state = Abandoned;
            _report = report;
            _stop = true;
        }
    }
    // Reported but never claimed: the output is open and nobody will write it.
    if (reported && _created) {
        deleteOutput();
        if (report)
            _reportAbandoned();
    }
    quit();
}

void FFmpegWaiterThread::_reportAbandoned()
{
    s_waiterLogger->log(LogLevel::getWarning(), SOFTWARE, QStringLiteral("EXPORT_ABANDONED"),
                        QStringLiteral("Video export abandoned: its player or movie closed while it waited"),
                        QV_LOCATION);
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [] {
                DialogService::instance()->warning(
                    nullptr, QCoreApplication::translate("qv::PlugClipExport", "Export failed"),
                    QCoreApplication::translate("qv::PlugClipExport", "Frames selection not exported."),
                    QMessageBox::Ok);
            },
            Qt::QueuedConnection);
}

} // namespace qv
