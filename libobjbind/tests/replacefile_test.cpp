/*
 * Checks that replaceFile either puts the new bytes in place completely or leaves the old file as
 * it was. The tests provoke the different paths through the file system itself: a read-only folder
 * rules out a temporary beside the target, and a file size limit makes writing fail midway.
 * Afterwards they compare the content and list the folder, so a leftover temporary is noticed.
 */
#include <libobjbind/replacefile.h>

#include "filesizelimit.h"
#include "mapperfixtures.h"
#include "readonlyfolder.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

using qv::ReplaceFileResult;
using qv::test::readFile;
using qv::test::writeFile;

const QByteArray kOld("old content, 28 bytes long.\n");

TEST(ReplaceFile, ReplacesThroughATemporaryOrInPlace)
{
    struct Case
    {
        const char* what;
        bool readOnlyFolder;
        QByteArray bytes;
    };
    // The in-place sizes lie on both sides of the old 28 bytes. With the 4-byte "new\n", a rewrite
    // that did not cut the file would leave 24 old bytes behind.
    const Case cases[] = {
        {"temporary, longer", false, QByteArray(5000, 'x')},         {"temporary, empty", false, QByteArray()},
        {"in place, longer", true, QByteArray(5000, 'x')},           {"in place, shorter", true, QByteArray("new\n")},
        {"in place, same size", true, QByteArray(kOld.size(), 'y')}, {"in place, empty", true, QByteArray()},
    };
    for (const Case& c : cases) {
        qv::test::TempDir dir;
        const QString path = dir.filePath("rec.json");
        writeFile(path, kOld);
        QString error;
        {
            std::unique_ptr<qv::test::ReadOnlyFolder> locked;
            if (c.readOnlyFolder) {
                locked.reset(new qv::test::ReadOnlyFolder(dir.path()));
                // Permission bits do not bind a privileged user, in which case this path cannot be
                // tested. The skip returns from the whole test, but the rows with a temporary
                // stand first and have run by then.
                if (!locked->isEffective())
                    GTEST_SKIP() << "cannot take write permission away";
            }
            EXPECT_EQ(qv::replaceFile(path, c.bytes, error), ReplaceFileResult::Replaced) << c.what;
        }
        EXPECT_EQ(readFile(path), c.bytes) << c.what;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList("rec.json")) << c.what;
    }
}

// Small files are the case a buffered temporary is committed cut and reported as written.
TEST(ReplaceFile, FailedWriteOfTheTemporaryKeepsTheOldContent)
{
    // Every size exceeds the limit of 1000, so the write has to fail each time, whether during
    // writing or only when buffered data is flushed.
    for (int size : {3000, 16000, 20000}) {
        SCOPED_TRACE(size);
        qv::test::TempDir dir;
        const QString path = dir.filePath("gains.bc");
        writeFile(path, kOld);
        QString error;
        {
            qv::test::FileSizeLimit limit(1000);
            EXPECT_EQ(qv::replaceFile(path, QByteArray(size, 'x'), error), ReplaceFileResult::WriteFailed);
        }
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readFile(path), kOld);
        // Hidden files are listed too, so a temporary with a leading dot would be found.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList("gains.bc"));
    }
}

TEST(ReplaceFile, FailedRewriteInPlaceKeepsTheOldContent)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath("rec.bc");
    writeFile(path, kOld);
    QString error;
    {
        qv::test::ReadOnlyFolder locked(dir.path());
        if (!locked.isEffective())
            GTEST_SKIP() << "cannot take write permission away";
        // The limit lies between the old 28 bytes and the new 5000, so the rewrite fails after it
        // could have overwritten part of the file.
        qv::test::FileSizeLimit limit(4096);
        EXPECT_EQ(qv::replaceFile(path, QByteArray(5000, 'x'), error), ReplaceFileResult::WriteFailed);
    }
    // The error must carry the system's own text for the failed write, not that of a later
    // clean-up step.
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(readFile(path), kOld);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList("rec.bc"));
}

TEST(ReplaceFile, WhatCannotBeOpenedIsLeftAlone)
{
    qv::test::TempDir dir;
    const QString locked = dir.filePath("locked.json");
    writeFile(locked, kOld);
    // The file and the directory must be prepared before the folder is locked, since mkdir needs
    // write permission there. The owner keeps read permission so that the content can be compared
    // at the end.
    QFile(locked).setPermissions(QFile::ReadOwner);
    QDir(dir.path()).mkdir("folder");
    QString error;
    {
        qv::test::ReadOnlyFolder readOnly(dir.path());
        if (!readOnly.isEffective())
            GTEST_SKIP() << "cannot take write permission away";
        EXPECT_EQ(qv::replaceFile(dir.filePath("missing.json"), "{}\n", error), ReplaceFileResult::OpenFailed);
        EXPECT_EQ(qv::replaceFile(locked, "{}\n", error), ReplaceFileResult::OpenFailed);
        EXPECT_EQ(qv::replaceFile(dir.filePath("folder"), "{}\n", error), ReplaceFileResult::OpenFailed);
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.json")));
    EXPECT_EQ(readFile(locked), kOld);
}

} // namespace
