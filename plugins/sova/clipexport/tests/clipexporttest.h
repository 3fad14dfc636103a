#ifndef QV_CLIPEXPORTTEST_H
#define QV_CLIPEXPORTTEST_H

// Fixtures of the movie export tests: a fake host whose viewer shows each frame in its own
// picture, a fixture logo, and answers for the file and folder choosers.

#include <plugclipexport.h>
#include <pluginguiclipexport.h>
#include <wclipexport.h>

#include <libcontrols/runningwork.h>
#include <libmediaout/qvqimageextractor.h>

#include <fibrepicture.h>
#include <plugintestsupport.h>
#include <progressprobe.h>
#include <qstringprint.h>
#include <scripteddialogs.h>
#include <testenv.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QProgressDialog>

#include <functional>
#include <memory>

namespace clipexporttest {

// The viewer's picture of frame i: a smooth ramp that moves with i (up to 64 x 48).
inline QImage framePicture(QSize size, int i)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(2 * x + 13 * i % 100, 3 * y + 7 * i % 100, 40 + 17 * i % 150));
    return image;
}

// framePicture with the logo in, as every export writes it.
inline QImage markedPicture(QSize size, int i)
{
    QImage image = framePicture(size, i);
    qv::QvQImageExtractor::drawBrxLogo(image);
    return image;
}

class FrameHost : public qv::test::FakeHost
{
public:
    QSize viewSize {64, 48};
    // The viewer shows a noisy fibre bundle instead of the ramp: no writer makes it small.
    bool fibreGrabs = false;
    // The player window, where the test gives one.
    QWidget* player = nullptr;
    QWidget* playerWidget() override { return player; }
    QImage grabViewerImage(qv::GrabViewerType) override
    {
        calls.push_back("grabViewerImage");
        if (fibreGrabs)
            return qv::test::fibrePicture(viewSize.width(), viewSize.height(), 4.5, unsigned(currentFrame) + 1);
        return framePicture(viewSize, currentFrame);
    }
};

using MountedExport = qv::test::Mounted<qv::PlugClipExport, qv::PluginGuiClipExport, FrameHost>;

// A known logo (light over dark grey, 12 x 6) under a temporary resource folder.
class FixtureLogo
{
public:
    FixtureLogo() : _env("VOVOVUVU_VIVO", _dir.path())
    {
        QDir().mkpath(_dir.filePath(QStringLiteral("share/icon/software")));
        QImage logo(12, 6, QImage::Format_ARGB32);
        logo.fill(qRgb(60, 60, 60));
        QPainter(&logo).fillRect(0, 0, 12, 3, QColor(200, 200, 200));
        logo.save(_dir.filePath(QStringLiteral("share/icon/software/logo_brx.png")));
        qv::QvQImageExtractor::resetBrxLogo();
    }
    ~FixtureLogo() { qv::QvQImageExtractor::resetBrxLogo(); }

private:
    qv::test::TempDir _dir;
    qv::test::ScopedEnv _env;
};

// Answers a file chooser with path, recording what it proposed.
inline qv::test::ScriptedDialogs::DialogStep chooseFile(const QString& path, QStringList* proposals = nullptr)
{
    return [path, proposals](QDialog& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        if (proposals)
            proposals->push_back(dialog.selectedFiles().value(0));
        dialog.selectFile(path);
        return int(QDialog::Accepted);
    };
}

inline qv::test::ScriptedDialogs::DialogStep chooseDir(const QString& path)
{
    return [path](QDialog& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        dialog.setDirectory(path);
        dialog.selectFile(path);
        return int(QDialog::Accepted);
    };
}

inline int rejectDialog(QDialog&) { return QDialog::Rejected; }

// Scripted answers that also press Cancel in the progress windows, once they have moved: the
// window signals canceled() as its button does, so the work it drives is told too.
class CancellingDialogs : public qv::test::ScriptedDialogs
{
public:
    void showProgress(QProgressDialog& dialog) override
    {
        ++progressWindows;
        QProgressDialog* d = &dialog;
        for (QProgressBar* bar : dialog.findChildren<QProgressBar*>())
            QObject::connect(bar, &QProgressBar::valueChanged, d, [d](int v) {
                if (v > 0 && !d->wasCanceled())
                    emit d->canceled();
            });
    }
    int progressWindows = 0;
};

// Runs the event loop until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

inline QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// A user who, at an export's progress window, notes the work listed as the player's and as
// another window's, then cancels the other window's work (which leaves the export alone) and
// the player's.
struct CancelFromOutside
{
    CancelFromOutside(QWidget* player, QWidget* other)
        : user([this, player, other](QProgressDialog&) {
              listed = qv::RunningWork::runningIn(player);
              listedElsewhere = qv::RunningWork::runningIn(other);
              qv::RunningWork::cancelIn(other);
              qv::RunningWork::cancelIn(player);
          })
    {}
    QStringList listed;
    QStringList listedElsewhere;
    qv::test::ProgressProbe user;
};

} // namespace clipexporttest

#endif
