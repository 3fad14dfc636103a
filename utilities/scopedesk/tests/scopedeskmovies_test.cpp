// The program on movies of every kind, on an X server of its own (xvfb-run) so that no
// other window covers it: xwd grabs of the screen must hold the movie's frames through
// the movie's palette, first a frame no later than its time, then the last one. Damaged
// movies leave the program running with a warning that names them.
#include <libmoviestore/imagereader.h>
#include <libprobefit/reconstructionservice_impl.h>

#include "deskprogram.h"

#include <palettecolour.h>
#include <testenv.h>
#include <testmovie.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace {

using qv::test::TestMovie;

// A screen grab in xwd's format (3 or 4 bytes a pixel, either byte order) as QRgb rows.
struct Grab
{
    int width = 0;
    int height = 0;
    std::vector<QRgb> pixels;
    QRgb at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

bool readXwd(const QString& path, Grab& grab)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 100)
        return false;
    auto field = [&](int i) { return qFromBigEndian<quint32>(bytes.constData() + 4 * i); };
    const quint32 headerSize = field(0), byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const quint32 redMask = field(14), greenMask = field(15), blueMask = field(16), colours = field(19);
    grab.width = int(field(4));
    grab.height = int(field(5));
    const qint64 start = qint64(headerSize) + 12 * qint64(colours);
    const int pixelBytes = int(bitsPerPixel / 8);
    if ((pixelBytes != 3 && pixelBytes != 4) || qint64(bytesPerLine) < pixelBytes * qint64(grab.width) ||
        start + qint64(bytesPerLine) * grab.height > bytes.size())
        return false;
    auto channel = [](quint32 p, quint32 mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return int((p >> shift) & 0xFF);
    };
    grab.pixels.resize(std::size_t(grab.width) * grab.height);
    for (int y = 0; y < grab.height; ++y)
        for (int x = 0; x < grab.width; ++x) {
            const auto* p =
                reinterpret_cast<const uchar*>(bytes.constData() + start + qint64(y) * bytesPerLine) + pixelBytes * x;
            quint32 v = 0;
            for (int b = 0; b < pixelBytes; ++b)
                v |= quint32(p[b]) << (8 * (byteOrder == 0 ? b : pixelBytes - 1 - b));
            grab.pixels[std::size_t(y) * grab.width + x] =
                qRgb(channel(v, redMask), channel(v, greenMask), channel(v, blueMask));
        }
    return true;
}

// Rows at the top of the view that the on-screen lines of the plug-ins may cover (the
// patient information plug-in, on from the start, writes the frame's date and time there).
constexpr int kOsdRows = 32;

// Whether the grab shows the w x h picture somewhere, every pixel within 1 per channel,
// the rows under the on-screen lines excepted.
bool holds(const Grab& grab, int w, int h, const std::function<QRgb(int, int)>& colour)
{
    const int top = std::min(kOsdRows, h - 1);
    const QRgb first = colour(0, top);
    for (int y0 = 0; y0 + h <= grab.height; ++y0)
        for (int x0 = 0; x0 + w <= grab.width; ++x0) {
            if (qv::test::channelDistance(grab.at(x0, y0 + top), first) > 1)
                continue;
            bool all = true;
            for (int y = top; y < h && all; ++y)
                for (int x = 0; x < w && all; ++x)
                    all = qv::test::channelDistance(grab.at(x0 + x, y0 + y), colour(x, y)) <= 1;
            if (all)
                return true;
        }
    return false;
}

class ScopedeskMovies : public qv::test::DeskTest
{
protected:
    ScopedeskMovies() : DeskTest({"xvfb-run", "xwd"}) {}

    // For run()'s `laterSeconds`: the second grab waits until the program has ended by itself,
    // for at most 100 s (a program running then is still running at the end).
    static constexpr double kUntilItEnds = -1.0;

    // Runs the program on the movie on a screen of its own: grabs the screen once the
    // player is open ("first.xwd") and again `laterSeconds` after ("last.xwd"), then ends
    // the program with SIGTERM. With `firstShows`, the screen is grabbed again and again
    // once the player is open, until a grab satisfies it (that one is "first.xwd"), for at
    // most a minute: a loaded machine may paint the player's first frame late. Returns the
    // program's exit code; its standard error lands in `err`.
    int run(const QString& movie, double laterSeconds, QString& err,
            const std::function<bool(const Grab&)>& firstShows = nullptr)
    {
        const QString script = QStringLiteral(
            "\"$QV_PROGRAM\" \"$QV_MOVIE\" 2>\"$QV_OUT/err.txt\" &\n"
            "pid=$!\n"
            "n=0\n"
            "until grep -q -e PLAYER_OPENED -e PLAYER_OPEN_FAILED \"$QVLUMORA_WRITE/log/scopedesk.log\" 2>/dev/null"
            " || [ $n -ge 1200 ]; do sleep 0.05; n=$((n+1)); done\n"
            "[ -f \"$QV_OUT/awaited.txt\" ] && while IFS= read -r text; do\n"
            "  n=0\n"
            "  until grep -q -F -e \"$text\" \"$QVLUMORA_WRITE/log/scopedesk.log\" 2>/dev/null ||"
            " ! kill -0 $pid 2>/dev/null || [ $n -ge 1200 ]; do sleep 0.05; n=$((n+1)); done\n"
            "done <\"$QV_OUT/awaited.txt\"\n"
            "if [ -n \"$QV_WAIT_SEEN\" ]; then\n"
            "  n=0\n"
            "  until [ -e \"$QV_OUT/seen\" ] || [ $n -ge 600 ]; do\n"
            "    xwd -root -silent >\"$QV_OUT/grab.part\" && date +%s.%N >\"$QV_OUT/grab.time\" &&\n"
            "      mv \"$QV_OUT/grab.time\" \"$QV_OUT/grab-$n.time\" && mv \"$QV_OUT/grab.part\" "
            "\"$QV_OUT/grab-$n.xwd\"\n"
            "    sleep 0.1; n=$((n+1))\n"
            "  done\n"
            "else\n"
            "  sleep 0.3\n"
            "  xwd -root -silent >\"$QV_OUT/first.xwd\"\n"
            "fi\n"
            "if [ \"$QV_LATER\" = end ]; then\n"
            "  n=0\n"
            "  while kill -0 $pid 2>/dev/null && [ $n -lt 2000 ]; do sleep 0.05; n=$((n+1)); done\n"
            "else\n"
            "  sleep \"$QV_LATER\"\n"
            "fi\n"
            "xwd -root -silent >\"$QV_OUT/last.xwd\"\n"
            "kill -0 $pid 2>/dev/null && echo running >\"$QV_OUT/alive.txt\"\n"
            "kill -TERM $pid\n"
            "wait $pid\n"
            "echo $? >\"$QV_OUT/rc.txt\"\n");
        QProcessEnvironment env =
            qv::test::programEnvironment(QStringLiteral("xcb"), qv::test::Boxes::Unattended, write(), data());
        env.insert(QStringLiteral("QV_PROGRAM"), program);
        env.insert(QStringLiteral("QV_MOVIE"), movie);
        env.insert(QStringLiteral("QV_OUT"), dir.path());
        env.insert(QStringLiteral("QV_LATER"),
                   laterSeconds == kUntilItEnds ? QStringLiteral("end") : QString::number(laterSeconds));
        env.insert(QStringLiteral("QV_WAIT_SEEN"), firstShows ? QStringLiteral("1") : QString());
        for (const QString& name : {QStringLiteral("first.xwd"), QStringLiteral("last.xwd"), QStringLiteral("seen"),
                                    QStringLiteral("awaited.txt")})
            QFile::remove(dir.filePath(name));
        if (!awaited.isEmpty()) {
            QFile texts(dir.filePath(QStringLiteral("awaited.txt")));
            if (!texts.open(QIODevice::WriteOnly))
                return -1002;
            texts.write((awaited.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit());
        }
        firstGrabAt = 0.0;
        QProcess shell;
        shell.setProcessEnvironment(env);
        qv::test::startOnXvfb(shell, script);
        QElapsedTimer timer;
        timer.start();
        int next = 0;
        while (!shell.waitForFinished(50)) {
            if (timer.elapsed() > 180000) {
                shell.kill();
                shell.waitForFinished(10000);
                return -1000;
            }
            // The grabs so far, in order; each is complete once it has its name.
            for (QString grab;
                 firstShows && QFile::exists(grab = dir.filePath(QStringLiteral("grab-%1.xwd").arg(next))); ++next) {
                Grab g;
                const QString time = dir.filePath(QStringLiteral("grab-%1.time").arg(next));
                if (!QFile::exists(dir.filePath(QStringLiteral("seen"))) && readXwd(grab, g) && firstShows(g)) {
                    QFile t(time);
                    firstGrabAt = t.open(QIODevice::ReadOnly) ? t.readAll().trimmed().toDouble() : 0.0;
                    QFile::rename(grab, dir.filePath(QStringLiteral("first.xwd")));
                    QFile(dir.filePath(QStringLiteral("seen"))).open(QIODevice::WriteOnly);
                } else {
                    QFile::remove(grab);
                }
                QFile::remove(time);
            }
        }
        QFile e(dir.filePath(QStringLiteral("err.txt")));
        if (e.open(QIODevice::ReadOnly))
            err = QString::fromLocal8Bit(e.readAll());
        QFile rc(dir.filePath(QStringLiteral("rc.txt")));
        return rc.open(QIODevice::ReadOnly) ? rc.readAll().trimmed().toInt() : -1001;
    }
    // When the program logged that its player was open (and about to play), seconds since
    // the epoch; 0 when the log does not say.
    double openedAt() const
    {
        QFile log(dir.filePath(QStringLiteral("write/log/scopedesk.log")));
        if (!log.open(QIODevice::ReadOnly))
            return 0.0;
        for (QByteArray line; !(line = log.readLine()).isEmpty();)
            if (line.contains("PLAYER_OPENED")) {
                const QDateTime at = QDateTime::fromString(QString::fromLatin1(line.left(23)),
                                                           QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
                return at.isValid() ? at.toMSecsSinceEpoch() / 1000.0 : 0.0;
            }
        return 0.0;
    }
    bool stillRunningAtTheEnd() const { return QFile::exists(dir.filePath(QStringLiteral("alive.txt"))); }
    // Four 16 x 12 frames, 0.2 s apart, in the data folder.
    QString fourFrameMovie() const
    {
        TestMovie m(16, 12);
        m.pixType(QV_SHORT).frameSeconds({0.0, 0.2, 0.4, 0.6});
        for (int k = 0; k < 4; ++k)
            m.frame(std::vector<std::int16_t>(16 * 12, std::int16_t(100 * k)));
        return m.write(QDir(data()).filePath(QStringLiteral("movie.zrv")));
    }

    // The program laid out as installed, its plug-in folder holding the test modules given
    // as "<group>/<file>"; `program` then runs it.
    void install(const QStringList& modules)
    {
        qv::test::installProgram(QDir(dir.filePath(QStringLiteral("installed"))), modules, program);
    }

    // Runs the installed program on a four-frame movie until each of `texts` is in its log, then
    // checks that it still runs and that each failure was both logged and shown in a box.
    // Returns the program's standard error.
    QString expectSwitchedOffAndRunning(const QStringList& texts)
    {
        awaited = texts;
        QString err;
        EXPECT_EQ(run(fourFrameMovie(), 1.0, err), 0) << err.toStdString();
        EXPECT_TRUE(stillRunningAtTheEnd());
        for (const QString& text : texts)
            EXPECT_EQ(err.count(text), 2) << text.toStdString() << "\n" << err.toStdString(); // log and box
        return err;
    }

    QString program = QStringLiteral(QV_SCOPEDESK);
    // Texts that run() waits for in the program's log (each for at most a minute) once the
    // player is open, before the later grab.
    QStringList awaited;
    // With a first grab waited for: when it was taken, seconds since the epoch.
    double firstGrabAt = 0.0;
};

// Frame k of w x h levels: a ramp from lo to hi that moves with k.
template <class T>
std::vector<T> pattern(int w, int h, int lo, int hi, int k)
{
    std::vector<T> v(std::size_t(w) * h);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<T>(lo + int((i * 11 + std::size_t(k) * 97) % std::size_t(hi - lo + 1)));
    return v;
}

TEST_F(ScopedeskMovies, ImageAndPerFibreMoviesShowTheirFramesThroughThePalette)
{
    const int w = 64, h = 48, frames = 6;
    const std::vector<double> seconds = {0.0, 0.5, 1.0, 1.5, 2.0, 2.5};
    const qv::QvPalette pal16 = qv::test::threeColourPalette(-100, 3000);
    const qv::QvPalette pal8 = qv::test::threeColourPalette(0, 255);

    struct Case
    {
        const char* name;
        TestMovie movie;
        // Colour of pixel (x, y) of frame k.
        std::function<QRgb(int, int, int)> colour;
    };
    std::vector<Case> cases;
    {
        TestMovie m(w, h);
        m.pixType(QV_SHORT).palette(pal16).frameSeconds(seconds);
        for (int k = 0; k < frames; ++k)
            m.frame(pattern<std::int16_t>(w, h, -200, 3200, k));
        cases.push_back({"short", m, [=](int x, int y, int k) {
                             return qv::test::paletteColour(
                                 pal16, pattern<std::int16_t>(w, h, -200, 3200, k)[std::size_t(y) * w + x]);
                         }});
    }
    {
        const qv::QvPalette pal = qv::test::threeColourPalette(30000, 32700);
        TestMovie m(w, h);
        m.pixType(QV_USHORT).palette(pal).frameSeconds(seconds);
        for (int k = 0; k < frames; ++k)
            m.frame(pattern<std::uint16_t>(w, h, 29000, 65535, k));
        cases.push_back({"unsigned short", m, [=](int x, int y, int k) {
                             const int v = pattern<std::uint16_t>(w, h, 29000, 65535, k)[std::size_t(y) * w + x];
                             return qv::test::paletteColour(pal, std::min(v, 32767));
                         }});
    }
    {
        TestMovie m(w, h);
        m.pixType(QV_UCHAR).palette(pal8).frameSeconds(seconds);
        for (int k = 0; k < frames; ++k)
            m.frame(pattern<std::uint8_t>(w, h, 1, 255, k));
        cases.push_back({"unsigned char", m, [=](int x, int y, int k) {
                             return qv::test::paletteColour(
                                 pal8, pattern<std::uint8_t>(w, h, 1, 255, k)[std::size_t(y) * w + x]);
                         }});
    }
    {
        TestMovie m(w, h);
        m.pixType(QV_RGB).frameSeconds(seconds);
        for (int k = 0; k < frames; ++k)
            m.frame(pattern<std::uint8_t>(3 * w, h, 0, 255, k));
        cases.push_back({"rgb", m, [=](int x, int y, int k) {
                             const auto v = pattern<std::uint8_t>(3 * w, h, 0, 255, k);
                             const std::size_t i = 3 * (std::size_t(y) * w + x);
                             return qRgb(v[i], v[i + 1], v[i + 2]);
                         }});
    }
    {
        const std::vector<float> fibres = qv::test::latticeFibres(w, h, 300);
        const std::size_t n = fibres.size() / 2;
        std::vector<std::vector<short>> display(frames, std::vector<short>(std::size_t(w) * h));
        TestMovie m = qv::test::perFibreMovie(w, h, fibres);
        m.palette(pal16).frameSeconds(seconds);
        qv::ReconstructionService reference;
        std::vector<float> xy(fibres);
        reference.init(boost::iterator_range<float*>(xy.data(), xy.data() + xy.size()), w, h, float(w), float(h),
                       -5000.f, 5000.f, -5000.f, 5000.f);
        for (int k = 0; k < frames; ++k) {
            const auto values = pattern<std::int16_t>(int(n), 1, 0, 2900, k);
            m.frame(values);
            reference.reconstruct(
                boost::iterator_range<const short*>(values.data(), values.data() + n),
                boost::iterator_range<short*>(display[k].data(), display[k].data() + display[k].size()));
        }
        cases.push_back({"per-fibre", m, [=](int x, int y, int k) {
                             return qv::test::paletteColour(pal16, display[k][std::size_t(y) * w + x]);
                         }});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.movie.write(QDir(data()).filePath(QStringLiteral("movie.zrv")));
        // The first grab that shows a frame of the movie, which one it is.
        int early = -1;
        auto showsAFrame = [&](const Grab& g) {
            for (int k = 0; k < frames && early < 0; ++k)
                if (holds(g, w, h, [&](int x, int y) { return c.colour(x, y, k); }))
                    early = k;
            return early >= 0;
        };
        QString err;
        ASSERT_EQ(run(path, 3.5, err, showsAFrame), 0) << err.toStdString();
        Grab last;
        ASSERT_TRUE(readXwd(dir.filePath(QStringLiteral("last.xwd")), last));
        EXPECT_GE(early, 0) << "no frame of the movie on the screen";
        // Playback starts at the first frame and never runs ahead of the movie's times (a
        // loaded machine may paint late, and then shows the frame due by then).
        const double opened = openedAt();
        ASSERT_GT(opened, 0.0) << "no PLAYER_OPENED line in the log";
        ASSERT_GT(firstGrabAt, 0.0);
        const int due = std::min(frames - 1, int(std::floor((firstGrabAt - opened) / 0.5)));
        EXPECT_LE(early, due) << "frame " << early << " on the screen " << firstGrabAt - opened
                              << " s after the player opened";
        EXPECT_TRUE(holds(last, w, h, [&](int x, int y) { return c.colour(x, y, frames - 1); }))
            << "the last frame is not on the screen after playback";
        QFile::remove(dir.filePath(QStringLiteral("write/log/scopedesk.log")));
    }
}

TEST_F(ScopedeskMovies, DamagedMoviesGiveAWarningNamingThemAndTheProgramRuns)
{
    std::mt19937 rng(11);
    QByteArray noise(2048, '\0');
    for (char& ch : noise)
        ch = char(rng() & 0xFF);
    const QByteArray good = [&] {
        const QString p = TestMovie(8, 8)
                              .pixType(QV_SHORT)
                              .frame(std::vector<std::int16_t>(64, 5))
                              .write(dir.filePath(QStringLiteral("good.zrv")));
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    auto file = [&](const char* name, const QByteArray& bytes) {
        const QString p = QDir(data()).filePath(QString::fromLatin1(name));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return p;
    };
    const struct
    {
        const char* name;
        QString path;
    } cases[] = {
        {"empty", file("empty.zrv", QByteArray())},
        {"random bytes", file("noise.zrv", noise)},
        {"truncated", file("cut.zrv", good.left(good.size() * 2 / 3))},
        {"unsupported pixel type", TestMovie(4, 4)
                                       .pixType(QV_INT)
                                       .frame(std::vector<std::int32_t>(16, 1))
                                       .write(QDir(data()).filePath(QStringLiteral("int.zrv")))},
        {"two fibres", qv::test::perFibreMovie(8, 8, {2.f, 2.f, 5.f, 5.f})
                           .frame(std::vector<std::int16_t> {1, 2})
                           .write(QDir(data()).filePath(QStringLiteral("two.zrv")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString err;
        EXPECT_EQ(run(c.path, 5.0, err), 0) << err.toStdString();
        EXPECT_TRUE(stillRunningAtTheEnd());
        EXPECT_TRUE(err.contains(QStringLiteral("The movie %1 cannot be opened.").arg(c.path))) << err.toStdString();
        QFile::remove(dir.filePath(QStringLiteral("alive.txt")));
        QFile::remove(dir.filePath(QStringLiteral("write/log/scopedesk.log")));
    }
}

TEST_F(ScopedeskMovies, PlugInsThatThrowAreSwitchedOffAndTheProgramRuns)
{
    // The program laid out as installed, its plug-in folder holding plug-ins whose
    // frameChanged hook throws std::runtime_error and qv::CriticalException.
    install({QStringLiteral("visual/libtestmodule4.so"), QStringLiteral("visual/libtestmodule5.so")});
    expectSwitchedOffAndRunning(
        {QStringLiteral("Plug-in hookruntime failed in frameChanged: hook failed. It is switched off."),
         QStringLiteral("Plug-in hookcritical failed in frameChanged: hook failed [TEST_HOOK]. It is switched off.")});
}

TEST_F(ScopedeskMovies, APanelWidgetThatThrowsIsSwitchedOffAndTheProgramRuns)
{
    // A plug-in whose panel widget throws std::runtime_error when it is first painted.
    install({QStringLiteral("widgets/libtestmodule6.so")});
    expectSwitchedOffAndRunning(
        {QStringLiteral("Plug-in widgetpaint failed in a GUI slot: paint failed. It is switched off.")});
}

TEST_F(ScopedeskMovies, PlugInsThatThrowFromAQueuedCallOrATimerAreSwitchedOffAndTheProgramRuns)
{
    // At the first frame one plug-in queues a call on its own object that throws
    // std::runtime_error, the other starts a single-shot timer on a child of its object
    // that throws qv::CriticalException.
    install({QStringLiteral("deferred/libtestmodule7.so"), QStringLiteral("deferred/libtestmodule8.so")});
    const QString err = expectSwitchedOffAndRunning(
        {QStringLiteral("Plug-in queuedcall failed in a queued call: queued call failed. It is switched off."),
         QStringLiteral("Plug-in timercritical failed in a timer: timer failed [TEST_TIMER]. It is switched off.")});
    EXPECT_FALSE(err.contains(QStringLiteral("terminate called"))) << err.toStdString();
}

TEST_F(ScopedeskMovies, PlugInsThatThrowFromAZeroDelayTimerOrAFloatingWindowAreSwitchedOffAndTheProgramRuns)
{
    // At the first frame one plug-in starts a zero-delay single-shot timer without a context
    // object that throws std::runtime_error, the other opens a floating window whose child
    // widget throws std::runtime_error when it is first painted.
    install({QStringLiteral("deferred/libtestmodule10.so"), QStringLiteral("deferred/libtestmodule11.so")});
    const QString err = expectSwitchedOffAndRunning(
        {QStringLiteral("Plug-in zerotimer failed in a queued call: zero timer failed. It is switched off."),
         QStringLiteral("Plug-in floatwindow failed in its window: paint failed. It is switched off.")});
    EXPECT_FALSE(err.contains(QStringLiteral("Exception in the event loop"))) << err.toStdString();
}

TEST_F(ScopedeskMovies, APlugInThatThrowsFromATimerItStartsAfterHandlingEventsIsSwitchedOffAndTheProgramRuns)
{
    // At the first frame the plug-in handles events twice, then starts a zero-delay
    // single-shot timer without a context object that throws std::runtime_error.
    install({QStringLiteral("deferred/libtestmodule12.so")});
    const QString err = expectSwitchedOffAndRunning(
        {QStringLiteral("Plug-in idlezero failed in a queued call: deferred refresh failed. It is switched off.")});
    EXPECT_FALSE(err.contains(QStringLiteral("Exception in the event loop"))) << err.toStdString();
}

TEST_F(ScopedeskMovies, ATimerThatAPlugInsSlotStartsInAnotherPlugInsCodeSwitchesThatPlugInOffAndTheProgramRuns)
{
    // At the first frame one plug-in clicks its panel button, whose pressed() signal another
    // plug-in's GUI is connected to; that slot starts a 10 ms single-shot timer without a
    // context object that throws std::runtime_error. The timer is the slot's plug-in's.
    install({QStringLiteral("deferred/libtestmodule13.so"), QStringLiteral("deferred/libtestmodule14.so")});
    const QString err = expectSwitchedOffAndRunning(
        {QStringLiteral("Plug-in slottimer failed in a timer: slot timer failed. It is switched off.")});
    EXPECT_FALSE(err.contains(QStringLiteral("Plug-in signalsource failed"))) << err.toStdString();
}

TEST_F(ScopedeskMovies, ATimerThatAPlugInObjectsSlotStartsInAnotherPlugInsPressHandlerSwitchesThatPlugInOff)
{
    // At the first frame one plug-in presses its panel button, whose own press handler renames
    // the button; another plug-in connected a slot to the name change with its plug-in object
    // as the context object, which starts a 10 ms single-shot timer without a context object
    // that throws std::runtime_error. The timer is the slot's plug-in's.
    install({QStringLiteral("deferred/libtestmodule19.so"), QStringLiteral("deferred/libtestmodule20.so")});
    const QString err = expectSwitchedOffAndRunning(
        {QStringLiteral("Plug-in namedslot failed in a timer: named timer failed. It is switched off.")});
    EXPECT_FALSE(err.contains(QStringLiteral("Plug-in renamer failed"))) << err.toStdString();
}

TEST_F(ScopedeskMovies, WhatPlugInsTimersThrowAfterTheirPlayerClosedIsLoggedAsTheirsAndTheProgramRuns)
{
    // At the first frame two plug-ins start chains of 10 ms single-shot timers without a
    // context object, due again while their plug-in objects live, and a third closes the
    // player. Then one throws std::runtime_error from its timer, the other from a zero-delay
    // single-shot timer without a context object that its timer starts.
    install({QStringLiteral("deferred/libtestmodule17.so"), QStringLiteral("deferred/libtestmodule18.so"),
             QStringLiteral("deferred/libtestmodule21.so")});
    const QStringList texts = {
        QStringLiteral("Plug-in latetimer failed in a timer after its player closed: late timer failed. Its timers "
                       "are stopped."),
        QStringLiteral("Plug-in latecall failed in a queued call after its player closed: late call failed. Its "
                       "timers are stopped.")};
    awaited = texts;
    QString err;
    EXPECT_EQ(run(fourFrameMovie(), 1.0, err), 0) << err.toStdString();
    EXPECT_TRUE(stillRunningAtTheEnd());
    for (const QString& text : texts)
        EXPECT_EQ(err.count(text), 1) << text.toStdString() << "\n" << err.toStdString(); // logged; no box
    EXPECT_FALSE(err.contains(QStringLiteral("Exception in the event loop"))) << err.toStdString();
}

TEST_F(ScopedeskMovies, ASwitchedOffPlugInsTimerIsStoppedAndTheProgramRuns)
{
    // At the first frame a plug-in starts a QTimer of its object that throws
    // std::runtime_error every 50 ms; another logs when the fourth frame shows, 0.6 s later.
    install({QStringLiteral("deferred/libtestmodule15.so"), QStringLiteral("deferred/libtestmodule16.so")});
    const QString off =
        QStringLiteral("Plug-in repeating failed in a timer: repeating timer failed. It is switched off.");
    awaited = QStringList {off, QStringLiteral("The fourth frame is shown.")};
    QString err;
    EXPECT_EQ(run(fourFrameMovie(), 0.0, err), 0) << err.toStdString();
    EXPECT_TRUE(stillRunningAtTheEnd());
    QFile log(dir.filePath(QStringLiteral("write/log/scopedesk.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLocal8Bit(log.readAll()).contains(QStringLiteral("The fourth frame is shown.")));
    EXPECT_EQ(err.count(off), 2) << err.toStdString(); // log and box
    EXPECT_FALSE(err.contains(QStringLiteral("Plug-in repeating failed in a timer: repeating timer failed. It is "
                                             "already switched off.")))
        << err.toStdString();
}

TEST_F(ScopedeskMovies, AnExceptionThatNoPlugInOwnsIsLoggedAndEndsTheProgramThroughItsHandler)
{
    // A plug-in queues a call that throws std::runtime_error on the application object.
    install({QStringLiteral("deferred/libtestmodule9.so")});
    const QString path = fourFrameMovie();
    QString err;
    EXPECT_EQ(run(path, kUntilItEnds, err), 255) << err.toStdString(); // -1 from main's handler
    EXPECT_FALSE(stillRunningAtTheEnd());
    EXPECT_FALSE(err.contains(QStringLiteral("terminate called"))) << err.toStdString();
    // What failed, then the program's handler: its entry and its warning.
    EXPECT_TRUE(err.contains(QStringLiteral("Exception in the event loop, which ends: QApplication \"\" handling "
                                            "event MetaCall: unowned call failed")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Exception caught. Unexpected error: unowned call failed "
                                            "[QVAPPLICATION_EXCEPTION]")))
        << err.toStdString();
}

} // namespace
