#include <libfibregain/exrice.h>
#include <libfibregain/ricecalibrationsaver.h>
#include <libjournal/logcapture.h>
#include <libmapbin/bcparser.h>
#include <libmapbin/bcserialize.h>
#include <libobjbind/universalmapper.h>

#include <expectthrown.h>
#include <qstringprint.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <limits>
#include <vector>

namespace {

const float fnan = std::numeric_limits<float>::quiet_NaN();
const float finf = std::numeric_limits<float>::infinity();

// The stored gain array of a temporary folder.
class RiceCalibrationSaverTest : public ::testing::Test
{
protected:
    QString path() const { return dir.filePath(QStringLiteral("gaincoefs.bc")); }
    boost::filesystem::path fsPath() const { return boost::filesystem::path(path().toStdString()); }

    void store(std::vector<float> values) { qv::bc::serializeMapper(path(), qv::createUniversalMapper(values)); }

    std::vector<float> stored() const
    {
        std::vector<float> values;
        qv::bc::parseMapperFile(path(), qv::createUniversalMapper(values), nullptr, true);
        return values;
    }

    QByteArray bytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    qv::test::TempDir dir;
};

TEST_F(RiceCalibrationSaverTest, MergesNewGainsIntoTheStoredArray)
{
    struct Case
    {
        const char* what;
        std::vector<float> stored;
        std::vector<int> mapping;
        std::vector<float> gains;
        std::vector<float> expected;
    };
    const Case cases[] = {
        // Medians: 1 stored, 2 new (the upper middle of 0.5 and 2).
        {"two mapped fibres", {1, 1, 1, 1}, {-1, 0, 1, -1}, {2, 0.5f}, {1, 1, 4, 1}},
        {"mapping shorter than the array", {2, 2, 2, 2, 2}, {1, 0}, {1, 4}, {2, 8, 2, 2, 2}},
        {"no mapped fibre", {1, 2, 3}, {-1, -1, -1}, {5}, {1, 2, 3}},
        {"gains at their median", {3, 3, 3}, {2, 0, 1}, {1.5f, 1.5f, 1.5f}, {3, 3, 3}},
        {"zero, NaN, infinite and negative gains keep the stored value",
         {1, 2, 3, 4, 5, 6},
         {0, 1, 2, 3, 4, -1},
         {0, fnan, finf, -2, 2},
         {1, 2, 3, 4, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.stored);
        qv::RiceCalibrationSaver(fsPath(), c.mapping).saveCalibration(c.gains);
        EXPECT_EQ(stored(), c.expected);
    }
}

TEST_F(RiceCalibrationSaverTest, LogsThePath)
{
    qv::Logger* const logger = qv::Logger::logger("rice.calibrationsaver");
    const qv::LogLevel old = logger->effectiveLevel();
    logger->setLevel(qv::LogLevel::getInfo());
    store({1, 1});
    qv::LogCapture capture;
    qv::RiceCalibrationSaver(fsPath(), {0, 1}).saveCalibration({1, 2});
    logger->setLevel(old);
    ASSERT_FALSE(capture.records().empty());
    EXPECT_EQ(capture.records()[0].logger, QStringLiteral("rice.calibrationsaver"));
    EXPECT_EQ(capture.records()[0].message, QStringLiteral("Saving rice calibration to %1.").arg(path()));
}

// Refused calls leave the file byte for byte as it was.
TEST_F(RiceCalibrationSaverTest, Refusals)
{
    struct Case
    {
        const char* what;
        std::vector<int> mapping;
        std::vector<float> gains;
        QString message;
    };
    const Case cases[] = {
        {"mapping longer than the array",
         {0, 1, 2, 3, 4},
         {1, 1, 1, 1, 1},
         "Cannot save rice calibration: %1 holds 4 gain coefs for a mapping of 5 fibers."},
        {"index outside the gains",
         {-1, 2, 0, -1},
         {1, 1},
         "Cannot save rice calibration: fiber 1 maps to fiber 2 of 2 gains."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store({1, 2, 3, 4});
        const QByteArray before = bytes();
        const QString message = c.message.contains(QStringLiteral("%1")) ? c.message.arg(path()) : c.message;
        qv::test::expectThrown<qv::ExRice>(
            [&] { qv::RiceCalibrationSaver(fsPath(), c.mapping).saveCalibration(c.gains); },
            {QString(), message, qv::IMPROCESS, "rice.calibrationsaver"});
        EXPECT_EQ(bytes(), before);
    }
}

// A file that holds no array (truncated, or of another kind) is not replaced by an empty one.
TEST_F(RiceCalibrationSaverTest, UnreadableArrayIsNotReplaced)
{
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    try {
        qv::RiceCalibrationSaver(fsPath(), {}).saveCalibration({});
        ADD_FAILURE() << "no exception";
    } catch (const qv::ExRice& e) {
        EXPECT_EQ(e.getMessage(),
                  QStringLiteral("Cannot save rice calibration: %1 holds 0 gain coefs for a mapping of 0 fibers.")
                      .arg(path()));
    }
    EXPECT_EQ(bytes(), QByteArray("abc"));
}

TEST_F(RiceCalibrationSaverTest, MissingFileRaisesTheReadersErrorAndCreatesNone)
{
    try {
        qv::RiceCalibrationSaver(fsPath(), {0}).saveCalibration({1});
        ADD_FAILURE() << "no exception";
    } catch (const qv::BaseException& e) {
        EXPECT_EQ(e.getCode(), QStringLiteral("PMF_OPENFILE"));
    }
    EXPECT_FALSE(QFile::exists(path()));
}

} // namespace
