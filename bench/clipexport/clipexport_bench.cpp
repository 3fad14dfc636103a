// Run under xvfb-run -s "-screen 0 1280x1024x24" (Mesa's software renderer).
#include <libaddonapi/wpluginpanel.h>
#include <libcontrols/dialogservice.h>
#include <libmediaout/encoderffmpeg.h>
#include <libmoviestore/imagereader.h>
#include <libplayback/movieplayer.h>
#include <libplayback/playerhost.h>
#include <libplayback/pluginmanager.h>
#include <libprobefit/reconstructionservice_impl.h>
#include <libqxtbuild/qxtspanslider.h>

#include <testenv.h>
#include <testmovie.h>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Times two ways of turning the same 300-frame synthetic movie into an mp4 video: the encoder
// working straight from the file, and the export plug-in driven through its own window. movie()
// writes the source on its first call, into the temporary folder that also receives both outputs.
// For the plug-in, BenchDialogs takes the place of the dialog service, so no user is needed, and
// its count of message boxes tells the waiting loop that an export has ended. main() checks for a
// display and registers the reconstruction service before the benchmarks run.
constexpr int kFrames = 300;
constexpr int kSide = 512;

qv::test::TempDir& folder()
{
    static qv::test::TempDir dir;
    return dir;
}

// A 16-bit movie whose content changes with every frame, as a probe's would.
const QString& movie()
{
    static const QString path = [] {
        qv::test::TestMovie m(kSide, kSide);
        m.pixType(QV_SHORT).withoutFrameTimes();
        for (int k = 0; k < kFrames; ++k) {
            std::vector<std::int16_t> f(std::size_t(kSide) * kSide);
            // The sum peaks at 1999 + 96 = 2095, well within 16 bits. For x = 10, y = 20, k = 1 it
            // is 147 + 201 % 97 = 154; k enters both terms, so successive frames differ.
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    f[std::size_t(y) * kSide + x] =
                        static_cast<std::int16_t>((3 * x + 5 * y + 17 * k) % 2000 + ((x * y + k) % 97));
            m.frame(f);
        }
        return m.write(folder().filePath(QStringLiteral("bench.zrv")));
    }();
    return path;
}

// Accepts the export's file chooser with `output` and answers every box with OK.
class BenchDialogs : public qv::DialogService
{
public:
    QString output;
    // Counts both kinds of message box; BM_ViewerGrabExport watches it for a change.
    int boxes = 0;
    QMessageBox::StandardButton messageBox(QMessageBox::Icon, QWidget*, const QString&, const QString&,
                                           QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        ++boxes;
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton informativeBox(QMessageBox::Icon, QWidget*, const QString&, const QString&,
                                               const QString&, QMessageBox::StandardButtons,
                                               QMessageBox::StandardButton, const ButtonTexts&) override
    {
        ++boxes;
        return QMessageBox::Ok;
    }
    int execDialog(QDialog& dialog) override
    {
        // The cast is unchecked, so the dialog must be a QFileDialog. It is never shown: the path
        // is selected in it and acceptance reported, as if the user had confirmed.
        static_cast<QFileDialog&>(dialog).selectFile(output);
        return QDialog::Accepted;
    }
    void showProgress(QProgressDialog&) override {}
};

// Reference: the encoder's own movie-to-video export (frames rendered from the file).
void BM_MovieToVideo(benchmark::State& state)
{
    const QString base = folder().filePath(QStringLiteral("reference"));
    for (auto _ : state) {
        std::unique_ptr<qv::EncoderFFMpeg> encoder(qv::EncoderFFMpeg::createInstance(QByteArray("mp4")));
        // Frame numbers are inclusive at both ends: 0 to 299 for 300 frames.
        if (!encoder->exportZrvFile(movie(), base, QStringLiteral("mp4"), 0, kFrames - 1))
            state.SkipWithError("export failed");
    }
    // One item is one frame, so the item rate reads as frames per second.
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel("movie to video");
}
// One fixed iteration, a whole export, instead of letting the library repeat it until a minimum
// time is reached.
BENCHMARK(BM_MovieToVideo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The export plug-in: every frame shown, grabbed from the viewer, marked and encoded.
void BM_ViewerGrabExport(benchmark::State& state)
{
    qv::PluginManager::setInstance(std::make_unique<qv::PluginManager>(qv::PluginManager::defaultFolder()));
    BenchDialogs dialogs;
    dialogs.output = folder().filePath(QStringLiteral("viewer.mp4"));
    // The previous service is kept and put back below, because dialogs is a local object that must
    // not stay installed after this function returns.
    qv::DialogService* previous = qv::DialogService::setInstance(&dialogs);
    {
        // The inner block destroys the player before the dialog service is restored and the
        // plug-in manager removed.
        std::unique_ptr<qv::MoviePlayer> player(qv::MoviePlayer::open(movie(), nullptr));
        player->show();
        player->pause();
        QApplication::processEvents();
        qv::PluginManager::instance().focus(&player->host().plugins(), player.get());
        auto* button = qv::PluginManager::instance().panel()->findChild<QToolButton*>(QStringLiteral("clipexport"));
        if (button)
            button->click();
        QWidget* window = nullptr;
        // The export window is found by object name among the top-level widgets. If the button was
        // missing, no window turns up here and the benchmark is skipped with an error.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("WClipExportBase"))
                window = w;
        if (!window) {
            state.SkipWithError("export plug-in not loaded");
        } else {
            window->findChild<QxtSpanSlider*>(QStringLiteral("_spanSlider"))->setSpan(0, kFrames - 1);
            // Grabbed once before timing, only to report the size of the frames.
            const QSize grab = player->host().grabViewerImage(qv::GRAB_ROOT).size();
            state.counters["grab_width"] = grab.width();
            state.counters["grab_height"] = grab.height();
            for (auto _ : state) {
                // Read before the click: a box raised during click() itself would otherwise
                // already be counted, and the loop would wait for another until the time limit.
                const int before = dialogs.boxes;
                window->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
                QElapsedTimer t;
                t.start();
                // Keeps the event loop turning, at most 5 ms a pass, so that the export can
                // advance on this thread. It gives up after 600,000 ms, ten minutes.
                while (dialogs.boxes == before && t.elapsed() < 600000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
        state.counters["video_bytes"] = double(QFile(dialogs.output).size());
    }
    qv::DialogService::setInstance(previous);
    qv::PluginManager::setInstance(nullptr);
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel("viewer grabs to video");
}
BENCHMARK(BM_ViewerGrabExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Tested before QApplication is constructed, because Qt ends the process itself when it cannot
    // reach a display.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "bench_clipexport needs an X display: run it under xvfb-run\n");
        return 1;
    }
    // The last argument 0 keeps a value already present in the environment. It is set before
    // QApplication, ahead of any OpenGL start-up.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    QApplication app(argc, argv);
    qv::ImageReader::setReconstructionServiceFactory(boost::make_shared<qv::ReconstructionService>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    qv::ImageReader::setReconstructionServiceFactory(boost::shared_ptr<qv::IReconstructionService>());
    return 0;
}
