#ifndef QV_FFMPEGWAITERTHREAD_H
#define QV_FFMPEGWAITERTHREAD_H

#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

namespace qv {

class EncoderFFMpeg;

// Opens a video output off the GUI thread: the encoder's createOutput blocks while another
// video export of the process holds the video lock. run() reports the outcome once with
// lockAcquired, then runs an event loop until quit(). After lockAcquired only the GUI thread
// uses the encoder. The receiver claim()s the output before using it; a receiver that goes
// away calls abandon(): the wait ends, an output already open is dropped.
// Delete the object only after finished().
class FFmpegWaiterThread : public QThread
{
    Q_OBJECT
public:
    FFmpegWaiterThread(const QString& outputName, const QString& format, int width, int height);
    ~FFmpegWaiterThread() override;

    // Creates the encoder of _format and opens the output at 12 frames per second; false for
    // a format without encoder or an output that cannot be opened.
    bool createOutput();
    std::shared_ptr<EncoderFFMpeg> getEncoder() const { return _encoderFFmpeg; }
    QString outputName() const { return _outputName; }
    // Drops the output this thread opened: the video being written is removed and never takes
    // the output's name, so a file of that name stays as it was.
    void deleteOutput();

    // GUI thread. True when the reported output is now the caller's; false when abandoned.
    bool claim();
    // GUI thread. The receiver of lockAcquired is going away: the wait for the lock ends, an
    // output opened and not yet claimed is dropped (now, or when the lock arrives), and with
    // report the failure is shown.
    void abandon(bool report = true);

signals:
    void lockAcquired(bool outputCreated);

protected:
    void run() override;

private:
    enum State
    {
        Waiting,
        Reported,
        Claimed,
        Abandoned
    };
    // Shows the failure of an abandoned export on the GUI thread, from any thread.
    static void _reportAbandoned();

    std::shared_ptr<EncoderFFMpeg> _encoderFFmpeg;
    QString _outputName;
    QString _format;
    int _width;
    int _height;
    std::mutex _stateMutex;
    State _state = Waiting;
    bool _report = true; // under _stateMutex
    std::atomic<bool> _created {false};
    std::atomic<bool> _stop {false}; // ends the wait for the lock
};

} // namespace qv

#endif
