#ifndef QV_TEST_SAFERECORD_H
#define QV_TEST_SAFERECORD_H

// Safe-save records written by hand, as a test that forges or plants one writes them. The
// format is stated here again, not taken from the library: records on disk rely on it, so a
// change of the library's format fails these tests.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace qv {
namespace test {

// A record's first lines: its header and the name it is the record of.
inline QByteArray recordHeadFor(const QByteArray& target) { return "qv safe save record 1\ntarget " + target + "\n"; }

// The line of a record that names the file at `path` as made by its run, as stat shows the
// file now; empty when it cannot be looked at.
inline QByteArray madeLineOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    return QStringLiteral("made %1 %2 %3 %4 %5 %6\n")
        .arg(qulonglong(st.st_dev))
        .arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_mtim.tv_sec))
        .arg(qlonglong(st.st_mtim.tv_nsec))
        .arg(qlonglong(st.st_ctim.tv_sec))
        .arg(qlonglong(st.st_ctim.tv_nsec))
        .toLatin1();
}

} // namespace test
} // namespace qv

#endif
