/*
 * Runs RiceDumpStorage against real temporary folders and checks what it leaves on disk. The
 * fixture points QVKQ4_WRITE at such a folder, so the storage works in its "rice" subfolder, where
 * each test plants older sessions or unrelated entries beforehand. Tests that look at pruning keep
 * the storage in an inner block and read the folder after that block, when its destructor has run.
 * The last test does without the fixture and makes a temporary folder the current directory
 * instead.
 */
#include <libfibregain/ricedumpstorage.h>

#include <testenv.h>

#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Sorted because directory_iterator gives entries in no specified order, while the tests compare
// whole lists and index into them.
std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> names;
    // Constructing the iterator on a missing folder would throw; an empty list lets the caller's
    // comparison fail instead.
    if (!fs::exists(dir))
        return names;
    for (fs::directory_iterator it(dir), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void touch(const fs::path& p)
{
    fs::ofstream os(p);
    os << "x";
}

// QVKQ4_WRITE pointed at a fresh temporary folder.
class RiceDumpStorageTest : public ::testing::Test
{
protected:
    RiceDumpStorageTest() : env("QVKQ4_WRITE", dir.path()) {}
    fs::path root() const { return fs::path(dir.path().toStdString()) / "rice"; }

    // Declared before env, whose initialiser reads dir.path(); destruction runs the other way
    // round, so env goes while the folder still exists.
    qv::test::TempDir dir;
    qv::test::ScopedEnv env;
};

TEST_F(RiceDumpStorageTest, SessionAndEstimationFolders)
{
    qv::RiceDumpStorage storage(5);
    const fs::path session = storage.currentSessionDumpPath();
    EXPECT_EQ(session.parent_path(), root());
    EXPECT_TRUE(fs::is_directory(session));
    const std::string name = session.filename().string();
    // The date takes 10 characters, the T one and the time 8, which makes 19.
    EXPECT_EQ(name.size(), 19u);
    EXPECT_EQ(QDateTime::fromString(QString::fromStdString(name), QStringLiteral("yyyy-MM-dd'T'hh.mm.ss")).isValid(),
              true);

    // A folder already on disk takes up its number: SecondShot starts at 1 below, while FirstShot
    // counts from 0 on its own.
    fs::create_directory(session / "SecondShot0");
    EXPECT_EQ(storage.newStateDumpPath("FirstShot"), session / "FirstShot0");
    EXPECT_EQ(storage.newStateDumpPath("FirstShot"), session / "FirstShot1");
    EXPECT_EQ(storage.newStateDumpPath("FirstShot"), session / "FirstShot2");
    EXPECT_EQ(storage.newStateDumpPath("SecondShot"), session / "SecondShot1");
    EXPECT_EQ(entries(session),
              (std::vector<std::string> {"FirstShot0", "FirstShot1", "FirstShot2", "SecondShot0", "SecondShot1"}));
}

TEST_F(RiceDumpStorageTest, PruningKeepsTheNewestSessionsOnly)
{
    // In ascending order, which for these fixed-width names is also order of age, so old.back() is
    // the newest.
    const std::vector<std::string> old = {"2012-03-04T09.05.07", "2012-03-04T09.05.08", "2013-01-01T00.00.00",
                                          "2014-06-30T23.59.59"};
    fs::create_directories(root());
    for (const std::string& s : old) {
        fs::create_directory(root() / s);
        touch(root() / s / "fibers.dat");
    }
    fs::create_directory(root() / "0-unrelated"); // sorts first: a name-blind pruning would take it
    touch(root() / "0-notes.txt");
    std::string own;
    {
        qv::RiceDumpStorage storage(3);
        own = storage.currentSessionDumpPath().filename().string();
        storage.newStateDumpPath("FirstShot");
    }
    // Five sessions with this one: the two oldest go, with their files.
    ASSERT_GT(own, old.back());
    std::vector<std::string> left = entries(root());
    // Two unrelated entries plus the three sessions the limit allows: old[2], old[3] and the
    // storage's own.
    ASSERT_EQ(left.size(), 5u);
    EXPECT_EQ(left[0], "0-notes.txt");
    EXPECT_EQ(left[1], "0-unrelated");
    EXPECT_EQ(left[2], old[2]);
    EXPECT_EQ(left[3], old[3]);
    EXPECT_EQ(left[4], own);
    EXPECT_TRUE(fs::exists(root() / own / "FirstShot0"));
}

TEST_F(RiceDumpStorageTest, LimitBelowZeroCountsAsZero)
{
    fs::create_directories(root() / "2012-03-04T09.05.07");
    fs::create_directories(root() / "unrelated");
    {
        // With a limit of zero even the session folder this storage made for itself is gone after
        // the block.
        qv::RiceDumpStorage storage(-1);
    }
    EXPECT_EQ(entries(root()), std::vector<std::string> {"unrelated"});
}

TEST_F(RiceDumpStorageTest, PrunesTheRootItWasBuiltWith)
{
    fs::create_directories(root() / "2012-03-04T09.05.07");
    qv::test::TempDir other;
    const fs::path otherRoot = fs::path(other.path().toStdString()) / "rice";
    fs::create_directories(otherRoot / "2012-03-04T09.05.07");
    {
        qv::RiceDumpStorage storage(1);
        // The variable changes while the storage is alive; a storage that read it again here would
        // put Continuous0 under otherRoot.
        qv::test::ScopedEnv moved("QVKQ4_WRITE", other.path());
        storage.newStateDumpPath("Continuous"); // still in the first root
    }
    EXPECT_EQ(entries(root()).size(), 1u);
    EXPECT_EQ(entries(otherRoot), std::vector<std::string> {"2012-03-04T09.05.07"});
}

TEST(RiceDumpStorage, WithoutTheVariableNothingIsCreatedOrRemoved)
{
    qv::test::TempDir work;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    // A root built on a missing base would become the relative path "rice", found here in the
    // current directory. The old session in it would then be pruned, as the limit below is 0.
    const fs::path localRoot = fs::path(work.path().toStdString()) / "rice";
    fs::create_directories(localRoot / "2012-03-04T09.05.07");
    for (bool unset : {true, false}) {
        std::unique_ptr<qv::test::ScopedEnv> env(new qv::test::ScopedEnv("QVKQ4_WRITE", QString()));
        if (unset)
            qunsetenv("QVKQ4_WRITE");
        {
            qv::RiceDumpStorage storage(0);
            EXPECT_TRUE(storage.currentSessionDumpPath().empty());
            EXPECT_TRUE(storage.newStateDumpPath("FirstShot").empty());
        }
        EXPECT_EQ(entries(fs::path(work.path().toStdString())), std::vector<std::string> {"rice"});
        EXPECT_EQ(entries(localRoot), std::vector<std::string> {"2012-03-04T09.05.07"});
    }
    // Leaves the temporary folder before work is destroyed at the end of the test.
    QDir::setCurrent(previous);
}

} // namespace
