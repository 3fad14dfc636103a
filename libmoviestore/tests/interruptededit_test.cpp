// Header edits in place that are killed, read while they run, run by two programs at once, or
// left records that prove nothing.
#include "changingcalls.h"
#include "chunkbytes.h"
#include "exfatfolder.h"
#include "fulldisk.h"
#include "heldrun.h"
#include "readonlyfolder.h"

#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {
namespace interruptededit {

using qv::test::AtCall;
using qv::test::readBytes;
using qv::test::S;

const QChar bell(7);

// A movie of four 3 x 2 frames with their times, laser powers and fibres, and two flags, in a
// temporary folder of its own or alone in `folder`.
struct Movie
{
    QTemporaryDir dir;
    QString folder;
    QString path;
    explicit Movie(const QString& in = QString()) : folder(in.isEmpty() ? dir.path() : in)
    {
        for (const QString& name : entries())
            QFile::remove(folder + QLatin1Char('/') + name);
        path = folder + QStringLiteral("/movie.zrv");
        qv::ImageWriter w;
        w.create(path, false);
        w.width(3);
        w.height(2);
        w.pixType(QV_SHORT);
        w.attribute(S("data_type"), S("imp"));
        w.setPlugAttribute(S("event_1"), QStringLiteral("2") + bell + S("old"));
        w.setPlugAttribute(S("event_2"), QStringLiteral("3") + bell + S("older"));
        for (int k = 0; k < 4; ++k) {
            const std::vector<std::int16_t> frame(6, std::int16_t(10 * k + 1));
            timeval t {100 + k, 0};
            w.addFrame(frame.data(), t, k / 10.0f);
        }
        w.addRasterFiberContinuousIndexes({1.0f, 1.0f, 2.0f, 0.0f});
        w.close();
    }
    QStringList entries() const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    bool hasRecord() const { return entries().size() > 1; }
};

// The flag values of a header, by key.
std::map<QString, QString> flagsOf(const qv::AttributeChunk& header)
{
    std::map<QString, QString> flags;
    for (const auto& kv : header.attributes())
        if (kv.first.contains(QLatin1String("plug_event"))) {
            QString value;
            header.get(kv.first, value);
            flags[kv.first] = value;
        }
    return flags;
}

// The movie's header with its flags replaced by `flags` (frame and text).
qv::AttributeChunk withFlags(const QString& path, const std::vector<std::pair<int, QString>>& flags)
{
    qv::AttributeChunk header = qv::ImageReader(path).attributeChunk();
    for (const auto& kv : flagsOf(header))
        header.erase(kv.first);
    int n = 1;
    for (const auto& f : flags)
        header.set(QStringLiteral("plug_event_%1").arg(n++), QString::number(f.first) + bell + f.second);
    return header;
}

// An edit that adds one flag to the header as the file holds it under the lock.
std::function<bool(qv::AttributeChunk&)> addingFlag(int frame, const char* text)
{
    return [=](qv::AttributeChunk& header) {
        int n = 1;
        QString value;
        while (header.get(QStringLiteral("plug_event_%1").arg(n), value))
            ++n;
        header.set(QStringLiteral("plug_event_%1").arg(n), QString::number(frame) + bell + S(text));
        return true;
    };
}

// What a reader finds: the flags and every frame's bytes, or why it cannot open the movie.
struct Read
{
    QString error;
    std::map<QString, QString> flags;
    std::vector<QByteArray> frames;
};

Read readMovie(const QString& path)
{
    Read r;
    try {
        qv::ImageReader reader(path);
        r.flags = flagsOf(reader.attributeChunk());
        for (unsigned k = 0; k < reader.nbFrames(); ++k) {
            const void* data = nullptr;
            const auto bytes = reader.getRawFrame(data, k);
            r.frames.push_back(bytes ? QByteArray(static_cast<const char*>(data), int(*bytes)) : QByteArray());
        }
    } catch (const qv::BaseException& e) {
        r.error = e.getCode() + QStringLiteral(": ") + e.getMessage();
    }
    return r;
}

// Whether a reader that asks for the movie's shared lock now is refused it.
bool lockedAgainstReaders(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool refused = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
        ::close(fd);
    return refused;
}

// A thread of this process and whether it is seen pausing in its wait for a lock (the lock
// loops sleep between their tries).
class Waiter
{
public:
    explicit Waiter(std::function<void()> work)
        : _thread([this, work] {
              _tid.store(long(::syscall(SYS_gettid)));
              work();
              _done.store(true);
          })
    {}
    ~Waiter()
    {
        if (_thread.joinable())
            _thread.join();
    }
    // Waits at most 30 s until the thread is seen in a sleep, or has ended; true for a sleep.
    bool seenWaiting()
    {
        for (int i = 0; i < 30000; ++i) {
            if (_done.load())
                return false;
            const long tid = _tid.load();
            if (tid > 0) {
                QFile f(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
                if (f.open(QIODevice::ReadOnly)) {
                    const long nr = f.readAll().split(' ').value(0).toLong();
                    if (nr == SYS_clock_nanosleep || nr == SYS_nanosleep)
                        return true;
                }
            }
            ::usleep(1000);
        }
        return false;
    }
    void join() { _thread.join(); }

private:
    std::atomic<long> _tid {0};
    std::atomic<bool> _done {false};
    std::thread _thread;
};

// A header save killed as it enters each of its calls that may change a file, one run per call:
// while it holds the movie, readers are kept out; afterwards the movie opens with every frame and
// either the old flags or the new ones, never a mix, and the next save leaves nothing beside it.
TEST(InterruptedEdit, KilledAtAnyChangingCallTheMovieOpensWithItsOldOrItsNewHeader)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, QString>> flags;
        bool exfat; // on an exFAT folder (FUSE: no hard links, no modes)
    } cases[] = {
        {"a longer header", {{1, QString(3000, QLatin1Char('x'))}, {4, S("new")}}, false},
        {"a shorter header", {}, false},
        {"a longer header on exFAT", {{1, QString(3000, QLatin1Char('x'))}, {4, S("new")}}, true},
    };
    QTemporaryDir top;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<qv::test::ExfatFolder> exfat;
        QString folder;
        if (c.exfat) {
            folder = top.filePath(QStringLiteral("exfat"));
            exfat = std::make_unique<qv::test::ExfatFolder>(folder);
            if (!exfat->mounted()) {
                std::cout << "[  SKIPPED ] " << c.name << ": " << exfat->why().toStdString() << "\n";
                continue;
            }
        }
        std::map<QString, int> left;
        int calls = -1;
        for (int at = 0; at < 100; ++at) {
            SCOPED_TRACE(at);
            Movie m(folder);
            const QByteArray oldBytes = readBytes(m.path);
            const Read old = readMovie(m.path);
            const qv::AttributeChunk header = withFlags(m.path, c.flags);
            QByteArray newBytes;
            {
                Movie copy;
                qv::ImageWriter().modifyAttribute(copy.path, withFlags(copy.path, c.flags));
                newBytes = readBytes(copy.path);
            }
            const std::map<QString, QString> newFlags = flagsOf(header);
            bool held = true;
            const qv::test::TracedRun run = qv::test::traceChangingCalls(
                [&] {
                    qv::ImageWriter().modifyAttribute(m.path, header);
                    return true;
                },
                [&](pid_t, long call, int rank) {
                    if (rank != at)
                        return AtCall::Go;
                    // From its lock on (after it opened the movie) until it has closed it.
                    if (rank > 0 && call != SYS_exit_group)
                        held = lockedAgainstReaders(m.path);
                    return AtCall::Kill;
                });
            if (!run.failure.isEmpty())
                GTEST_SKIP() << "the save cannot be traced here: " << run.failure.toStdString();
            if (!run.killed) {
                EXPECT_EQ(run.code, 0);
                EXPECT_EQ(readBytes(m.path), newBytes);
                calls = at;
                break;
            }
            EXPECT_TRUE(held) << "a reader could read the movie while the save was under way";
            const QByteArray bytes = readBytes(m.path);
            const bool record = m.hasRecord();
            const QString what = (bytes == oldBytes   ? S("the old movie")
                                  : bytes == newBytes ? S("the new movie")
                                                      : S("a cut movie")) +
                                 (record ? S(" and its record") : QString());
            ++left[what];
            qv::LogCapture capture;
            const Read after = readMovie(m.path);
            ASSERT_TRUE(after.error.isEmpty()) << what.toStdString() << ": " << after.error.toStdString();
            EXPECT_EQ(after.frames, old.frames);
            EXPECT_TRUE(after.flags == old.flags || after.flags == newFlags) << what.toStdString();
            if (bytes != oldBytes && bytes != newBytes) {
                EXPECT_EQ(after.flags, old.flags) << "a cut movie is put back as it was";
                EXPECT_EQ(readBytes(m.path), oldBytes);
                EXPECT_FALSE(m.hasRecord());
            }
            // The next save leaves the movie alone beside it.
            qv::ImageWriter().modifyAttribute(m.path, withFlags(m.path, {{2, S("next")}}));
            EXPECT_EQ(m.entries(), QStringList {S("movie.zrv")});
            EXPECT_EQ(readMovie(m.path).flags, flagsOf(withFlags(m.path, {{2, S("next")}})));
        }
        EXPECT_GT(calls, 0) << "the save never ended";
        std::cout << "[ results  ] " << c.name << ": " << calls << " calls that may change a file;";
        for (const auto& kv : left)
            std::cout << " " << kv.first.toStdString() << " " << kv.second << ",";
        std::cout << std::endl;
    }
}

// A reader that opens the movie while a save has cut its old header waits for the save, then
// reads the new header, never a movie without one.
TEST(InterruptedEdit, AReaderDuringASaveWaitsAndReadsTheNewHeader)
{
    Movie m;
    const qv::AttributeChunk header = withFlags(m.path, {{4, S("during")}});
    bool cut = false;
    bool waited = false;
    Read seen;
    std::unique_ptr<Waiter> reader;
    const qv::test::TracedRun run = qv::test::traceChangingCalls(
        [&] {
            qv::ImageWriter().modifyAttribute(m.path, header);
            return true;
        },
        [&](pid_t, long call, int) {
            if (call == SYS_ftruncate) {
                cut = true;
            } else if (cut && !reader) {
                reader = std::make_unique<Waiter>([&] { seen = readMovie(m.path); });
                waited = reader->seenWaiting();
            }
            return AtCall::Go;
        });
    if (!run.failure.isEmpty())
        GTEST_SKIP() << "the save cannot be traced here: " << run.failure.toStdString();
    ASSERT_TRUE(reader) << "the save cut nothing";
    reader->join();
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(waited) << "the reader did not wait for the save";
    EXPECT_TRUE(seen.error.isEmpty()) << seen.error.toStdString();
    EXPECT_EQ(seen.flags, flagsOf(header));
    EXPECT_EQ(seen.frames.size(), 4u);
}

// Two programs add a flag each to the header at the same time: the second waits until the first
// has written, then adds its flag to what the first wrote.
TEST(InterruptedEdit, TwoSavesAtOnceAreMadeOneAfterTheOther)
{
    Movie m;
    bool waited = false;
    std::unique_ptr<Waiter> other;
    const qv::test::TracedRun run =
        qv::test::traceChangingCalls([&] { return qv::ImageWriter().modifyAttribute(m.path, addingFlag(7, "from A")); },
                                     [&](pid_t, long, int rank) {
                                         // Its first call after it read the header under the lock.
                                         if (rank == 1 && !other) {
                                             other = std::make_unique<Waiter>([&] {
                                                 qv::ImageWriter().modifyAttribute(m.path, addingFlag(8, "from B"));
                                             });
                                             waited = other->seenWaiting();
                                         }
                                         return AtCall::Go;
                                     });
    if (!run.failure.isEmpty())
        GTEST_SKIP() << "the save cannot be traced here: " << run.failure.toStdString();
    ASSERT_TRUE(other);
    other->join();
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(waited) << "the second save did not wait for the first";
    const std::map<QString, QString> flags = readMovie(m.path).flags;
    EXPECT_EQ(flags.size(), 4u);
    EXPECT_EQ(flags.at(S("plug_event_3")), S("7") + bell + S("from A"));
    EXPECT_EQ(flags.at(S("plug_event_4")), S("8") + bell + S("from B"));
}

// A save killed once it has cut the old header. The path of the record it left; empty, with
// *untraced saying why, where the save cannot be traced.
QString killedAfterTheCut(const Movie& m, QString& untraced)
{
    bool cut = false;
    const qv::test::TracedRun run = qv::test::traceChangingCalls(
        [&] {
            qv::ImageWriter().modifyAttribute(m.path, withFlags(m.path, {{4, S("lost")}}));
            return true;
        },
        [&](pid_t, long call, int) {
            if (call == SYS_ftruncate) {
                cut = true;
                return AtCall::Go;
            }
            return cut ? AtCall::Kill : AtCall::Go;
        });
    untraced = run.failure;
    EXPECT_TRUE(!run.failure.isEmpty() || run.killed) << "the save cut nothing";
    for (const QString& name : m.entries())
        if (name != QLatin1String("movie.zrv"))
            return m.folder + QLatin1Char('/') + name;
    return QString();
}

// Files named like records that prove nothing are left as they are, with the movie they stand
// beside; the reader says why the movie cannot be put back. Once one proves its edit ended (its
// run died, its owner is this user), the movie is put back from it.
TEST(InterruptedEdit, ARecordThatProvesNothingIsLeftAlone)
{
    struct Case
    {
        const char* name;
        const char* why;
    } cases[] = {
        {"held by a run still going", "is held by an edit still running"},
        {"another user's", "belongs to another user"},
        {"damaged", "is damaged"},
        {"not a record", "is not a record of an edit of this movie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie m;
        const Read old = readMovie(m.path);
        const QByteArray oldBytes = readBytes(m.path);
        QString untraced;
        const QString record = killedAfterTheCut(m, untraced);
        if (!untraced.isEmpty())
            GTEST_SKIP() << "the save cannot be traced here: " << untraced.toStdString();
        ASSERT_FALSE(record.isEmpty()) << "the killed save left no record";
        const QByteArray cutBytes = readBytes(m.path);
        const QByteArray recordBytes = readBytes(record);
        std::unique_ptr<qv::test::HeldRun> holder;
        const QByteArray recordPath = QFile::encodeName(record);
        const std::string name = c.name;
        if (name == "held by a run still going") {
            holder = std::make_unique<qv::test::HeldRun>([&] {
                const int fd = ::open(recordPath.constData(), O_RDONLY | O_CLOEXEC);
                return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
            });
            ASSERT_TRUE(holder->holding());
        } else if (name == "another user's") {
            if (::geteuid() != 0) {
                std::cout << "[  SKIPPED ] " << c.name << ": only root can give a file to another user\n";
                continue;
            }
            ASSERT_EQ(::chown(recordPath.constData(), 65534, 65534), 0);
        } else if (name == "damaged") {
            QByteArray damaged = recordBytes;
            damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x20);
            qv::test::writeBytes(record, damaged);
        } else {
            qv::test::writeBytes(record, QByteArray("notes of my own\n"));
        }
        const QByteArray leftBytes = readBytes(record);
        {
            qv::LogCapture capture;
            const Read refused = readMovie(m.path);
            EXPECT_TRUE(refused.error.startsWith(S("IR_EDIT_REPAIR"))) << refused.error.toStdString();
            EXPECT_TRUE(refused.error.contains(S(c.why))) << refused.error.toStdString();
            try {
                qv::ImageWriter().modifyAttribute(m.path, qv::AttributeChunk());
                ADD_FAILURE() << "a save went on over the cut movie";
            } catch (const qv::BaseException& e) {
                EXPECT_EQ(e.getCode(), S("IW_MA_REPAIR"));
                EXPECT_TRUE(e.getMessage().contains(S(c.why))) << e.getMessage().toStdString();
            }
        }
        EXPECT_EQ(readBytes(m.path), cutBytes);
        EXPECT_EQ(readBytes(record), leftBytes);

        // Made a proof again: the movie comes back as it was.
        holder.reset();
        ASSERT_EQ(::chown(recordPath.constData(), ::geteuid(), ::getegid()), 0);
        qv::test::writeBytes(record, recordBytes);
        qv::LogCapture capture;
        const Read back = readMovie(m.path);
        EXPECT_TRUE(back.error.isEmpty()) << back.error.toStdString();
        EXPECT_EQ(back.flags, old.flags);
        EXPECT_EQ(readBytes(m.path), oldBytes);
        EXPECT_EQ(m.entries(), QStringList {S("movie.zrv")});
        EXPECT_TRUE(capture.contains(S("ER_REPAIR")));
        EXPECT_FALSE(capture.contains(S("IR_MISSINFO"))) << "a movie put back is not logged as a bad one first";
    }
}

// Beside a movie whose end reads, a record that proves nothing keeps no save from being made,
// and stays as it is.
TEST(InterruptedEdit, ARecordThatProvesNothingBesideAWholeMovieKeepsNoSaveFromBeingMade)
{
    const char* const cases[] = {"another user's", "damaged", "not a record"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        Movie m;
        // Killed as it was to cut: the record is whole, the movie untouched.
        const qv::test::TracedRun run = qv::test::traceChangingCalls(
            [&] {
                qv::ImageWriter().modifyAttribute(m.path, withFlags(m.path, {{4, S("never")}}));
                return true;
            },
            [&](pid_t, long call, int) { return call == SYS_ftruncate ? AtCall::Kill : AtCall::Go; });
        if (!run.failure.isEmpty())
            GTEST_SKIP() << "the save cannot be traced here: " << run.failure.toStdString();
        ASSERT_TRUE(run.killed);
        const QStringList names = m.entries();
        ASSERT_EQ(names.size(), 2);
        const QString record =
            m.folder + QLatin1Char('/') + (names[0] == QLatin1String("movie.zrv") ? names[1] : names[0]);
        const std::string kind = name;
        if (kind == "another user's") {
            if (::geteuid() != 0) {
                std::cout << "[  SKIPPED ] " << name << ": only root can give a file to another user\n";
                continue;
            }
            ASSERT_EQ(::chown(QFile::encodeName(record).constData(), 65534, 65534), 0);
        } else if (kind == "damaged") {
            QByteArray damaged = readBytes(record);
            damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x20);
            qv::test::writeBytes(record, damaged);
        } else {
            qv::test::writeBytes(record, QByteArray("notes of my own\n"));
        }
        const QByteArray left = readBytes(record);
        qv::ImageWriter().modifyAttribute(m.path, withFlags(m.path, {{5, S("saved")}}));
        EXPECT_EQ(readMovie(m.path).flags, flagsOf(withFlags(m.path, {{5, S("saved")}})));
        EXPECT_EQ(readBytes(record), left);
    }
}

// A record that no longer describes the file at its name (the movie was replaced since) goes,
// and the movie there is left as it is.
TEST(InterruptedEdit, ARecordOfAMovieReplacedSinceGoesAndTheNewMovieStays)
{
    Movie m;
    QString untraced;
    const QString record = killedAfterTheCut(m, untraced);
    if (!untraced.isEmpty())
        GTEST_SKIP() << "the save cannot be traced here: " << untraced.toStdString();
    ASSERT_FALSE(record.isEmpty()) << "the killed save left no record";
    Movie other;
    // Another recording, longer, put under the name.
    {
        qv::ImageWriter w;
        w.create(other.path, false);
        w.width(3);
        w.height(2);
        w.pixType(QV_SHORT);
        for (int k = 0; k < 9; ++k) {
            const std::vector<std::int16_t> frame(6, std::int16_t(500 + k));
            w.addFrame(frame.data(), timeval {200 + k, 0}, 0.5f);
        }
        w.close();
    }
    ASSERT_TRUE(QFile::remove(m.path));
    ASSERT_TRUE(QFile::copy(other.path, m.path));
    const QByteArray replaced = readBytes(m.path);
    qv::LogCapture capture;
    EXPECT_EQ(readMovie(m.path).frames.size(), 9u);
    qv::ImageWriter().modifyAttribute(m.path, addingFlag(3, "on the new movie"));
    EXPECT_EQ(m.entries(), QStringList {S("movie.zrv")});
    const QByteArray now = readBytes(m.path);
    const int infoStart = replaced.lastIndexOf(QByteArray("\n<CSTA") + qv::test::bigEndian32(QV_CT_INFO));
    ASSERT_GT(infoStart, 0);
    EXPECT_EQ(now.left(infoStart), replaced.left(infoStart));
    EXPECT_EQ(readMovie(m.path).frames.size(), 9u);
}

// A save that cannot first put what it overwrites beside the movie cuts nothing.
TEST(InterruptedEdit, ASaveThatCannotKeepWhatItOverwritesChangesNothing)
{
    Movie m;
    const QByteArray before = readBytes(m.path);
    ASSERT_EQ(::chmod(QFile::encodeName(m.path).constData(), 0666), 0);
    {
        qv::test::ReadOnlyFolder folder(m.dir.path());
        if (!folder.isEffective())
            GTEST_SKIP() << "a read-only folder cannot be made here";
        qv::LogCapture capture;
        try {
            qv::ImageWriter().modifyAttribute(m.path, withFlags(m.path, {}));
            ADD_FAILURE() << "the save went on without its record";
        } catch (const qv::BaseException& e) {
            EXPECT_EQ(e.getCode(), S("IW_MA_RECORD"));
            EXPECT_TRUE(e.getMessage().endsWith(S("Permission denied"))) << e.getMessage().toStdString();
        }
    }
    EXPECT_EQ(readBytes(m.path), before);
    EXPECT_EQ(m.entries(), QStringList {S("movie.zrv")});
}

} // namespace interruptededit
} // namespace
