#ifndef QV_PLUGCLIPEXPORT_H
#define QV_PLUGCLIPEXPORT_H

#include <libaddonapi/plugintmpl.h>

#include <QImage>
#include <QPointer>
#include <QString>

#include <memory>

class QProgressDialog;

namespace qv {

class FFmpegWaiterThread;
class PluginGuiClipExport;
class RunningWork;
class WClipExport;

// Exports a frame range of the open movie as the viewer shows it, with the logo: image files,
// or a video whose output is opened on a waiter thread (one video export at a time in the
// process) and then encoded here, on the GUI thread. Its window is WClipExport.
class PlugClipExport : public PluginTmpl<PluginGuiClipExport>
{
    Q_OBJECT
public:
    explicit PlugClipExport(PluginInterface* host);
    ~PlugClipExport() override;

    const char* plugName() const override { return "clipexport"; }
    void init() override;
    void setDefault() override;
    void loadMovie() override;
    void closeMovie() override;

    // What an image export left: the files it saved (each one whole), and whether the user's
    // Cancel ended it.
    struct FramesWritten
    {
        int saved = 0;
        bool canceled = false;
    };

    // Frames first..last (from 0) as images: one file named fileName for a single frame, else
    // fileName + "_f<index + 1>.<format in lower case>". True when every file was written; false
    // at once on Cancel, the files saved before it kept. Throws IOFileException
    // ("TOOLONGFILENAME") for a file name part longer than 255 characters. written, when given,
    // receives what the export left, also when it throws.
    bool exportToFrames(const QString& fileName, const QString& format, int first, int last,
                        FramesWritten* written = nullptr);
    // Starts a video export; the frame range is read from the window when the lock arrives.
    void exportToMovieBegin(const QString& fileName, const QString& format);
    void displayFrame(int index);
    void getTotalNumFrames(unsigned& count);
    void getCurrNumFrame(unsigned& index);
    QString filename();
    void getApplicationType(QString& type);
    void notifyFileSystemModification(const QString& path);
    bool isWaitingDlgVisible() const;

    WClipExport* exportWidget() const;
    // The player window the exports of this plug-in run in (their work is listed under it).
    QWidget* playerWindow() const;
    // "Export of <movie file name> to <output>", the line that lists an export under way.
    QString describeExport(const QString& output);

    // The end of an export the user cancelled, in the information box over parent and in one
    // log line: "Export cancelled: <saved> of <total> frames written to <folder>" for an image
    // series that kept frames, else "Export cancelled: nothing was written." (an empty series
    // folder goes too); keptFile, the file the export was to replace, is named in the log line
    // as left as it was.
    static void reportCancel(QWidget* parent, const QString& movie, int saved, int total, const QString& folder,
                             const QString& keptFile = QString());

public slots:
    void exportToMovieEnd(bool outputCreated);

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;

private:
    void _toggleWaitingMode(bool on);
    // What the video export's Cancel does, also while it waits for the lock (whose window has
    // no Cancel): nothing reaches the output's name.
    void _cancelVideo();
    // The viewer's picture with the logo painted in.
    QImage _grabMarked();

    QPointer<QProgressDialog> _waitingDlg;
    QPointer<WClipExport> _wExport;
    QPointer<FFmpegWaiterThread> _acquireFFmpegMutexThread; // deletes itself when finished
    // Counts the movies opened and closed in the player: a video export whose lock arrives
    // for another movie than the one it started on is dropped.
    unsigned _movieGeneration = 0;
    unsigned _exportGeneration = 0;
    // The video export under way, from its start to its end.
    std::unique_ptr<RunningWork> _videoWork;
    QPointer<QProgressDialog> _videoProgress; // while it encodes
    bool _outputExisted = false;              // its output replaces a file
};

} // namespace qv

#endif
