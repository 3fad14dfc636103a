#ifndef QV_TESTENV_H
#define QV_TESTENV_H

#include <libjournal/logcapture.h>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace qv {
namespace test {

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QString& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray _name;
    QByteArray _old;
    bool _hadOld;
};

// Points VOVOVUVU_VIVO at the source tree's resources/ folder (the shipped
// configuration files) while the object lives.
class SourceResources
{
public:
    SourceResources();
    static QString path();

private:
    ScopedEnv _env;
};

// A temporary folder removed with the object.
class TempDir
{
public:
    TempDir();
    QString path() const { return _dir.path(); }
    QString filePath(const QString& name) const { return _dir.filePath(name); }
    bool isValid() const { return _dir.isValid(); }

private:
    QTemporaryDir _dir;
};

// A temporary folder with the suite's writable folders (QVLUMORA_WRITE, QVKQ4_WRITE,
// QVLUMORA_WRITE_USERS, QVLUMORA_DATAPATH) pointed into it while the object lives.
class WritableFolders
{
public:
    WritableFolders();
    ~WritableFolders();
    QString root() const { return _dir.path(); }
    QString write() const;
    QString data() const;

private:
    TempDir _dir;
    std::unique_ptr<ScopedEnv> _vars[4];
};

// The bytes of a file, or "<missing>" when it cannot be read, so that a missing file never
// equals an empty one.
QByteArray fileBytes(const QString& path);
// Writes the bytes as the whole file; fails the test when it cannot.
void writeBytes(const QString& path, const QByteArray& bytes);

// Processor time of the calling thread, in ms: a loaded machine keeps the thread waiting for a
// processor, which is no work of the thread.
qint64 threadCpuMs();

// What a run of the current test in a program of its own gave.
struct TestRun
{
    bool finished = false; // within the time; killed otherwise
    bool passed = false;   // ended normally with 0, the test reported passed
    QString output;        // standard output and error, merged
};

// Runs the current test again in a program of its own, with `env` as its environment. A
// `prefix` is a command that ends by running the program and the arguments after it (for
// example sh -c '... exec "$0" "$@"'). Killed after `timeoutMs`.
TestRun runThisTestAgain(const QProcessEnvironment& env, const QStringList& prefix = {}, int timeoutMs = 300000);

} // namespace test
} // namespace qv

#endif
