/*
 * Checks how a frame's laser power is stored in a movie and read back. Powers written by
 * ImageWriter are compared both as raw file bytes and as ImageReader results. Further tests give
 * the reader a hand-built chunk and the writer's loader raw bytes.
 */
#include "moviefixture.h"
#include "testenv.h"
#include "writeraccess.h"

#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qv::test;

class LaserPowerTest : public ::testing::Test
{
protected:
    QString path() const { return _dir.filePath(QStringLiteral("p.zrv")); }
    QByteArray writePowers(const std::vector<float>& powers)
    {
        qv::ImageWriter w;
        w.create(path(), false);
        const QByteArray frame(2, 'x');
        for (float p : powers)
            w.addFrame(frame.constData(), 2, p);
        w.close();
        return readBytes(path());
    }
    TempDir _dir;
};

TEST_F(LaserPowerTest, StoredOneBytePerFrame)
{
    // Powers are clamped to 1, scaled by 254 and rounded, and 255 means no power: 0.25 gives 63.5,
    // stored as 64 and read back as 64 / 254, about 0.252.
    struct Case
    {
        float power;
        unsigned char byte;
        boost::optional<float> readBack;
    } cases[] = {
        {0.0f, 0, 0.0f},           {0.5f, 127, 127 / 254.0f}, {1.0f, 254, 1.0f},
        {-1.0f, 255, boost::none}, {0.25f, 64, 64 / 254.0f},  {NAN, 255, boost::none},
        {1.5f, 254, 1.0f},         {1e30f, 254, 1.0f},        {INFINITY, 254, 1.0f},
    };
    std::vector<float> powers;
    for (const auto& c : cases)
        powers.push_back(c.power);
    const QByteArray file = writePowers(powers);
    qv::ImageReader reader(path());
    for (std::size_t i = 0; i < powers.size(); ++i) {
        SCOPED_TRACE(i);
        // Nine chunks of 34 bytes end at 306 and the payload starts 16 bytes into the next chunk,
        // so frame 0's power is byte 322.
        const int offset = int(powers.size()) * 34 + 16; // after the 34-byte frame chunks
        EXPECT_EQ(static_cast<unsigned char>(file[offset + int(i)]), cases[i].byte);
        EXPECT_EQ(reader.getLaserPower(unsigned(i)), cases[i].readBack);
        float p = 42;
        EXPECT_EQ(reader.getLaserPower(unsigned(i), p), bool(cases[i].readBack));
        if (!cases[i].readBack) {
            EXPECT_EQ(p, 42);
        }
    }
    EXPECT_FALSE(reader.getLaserPower(unsigned(powers.size())));
}

TEST_F(LaserPowerTest, NoChunkWithoutFrames)
{
    const QByteArray file = writePowers({});
    EXPECT_EQ(file.indexOf(QByteArray("\n<CSTA") + bigEndian32(QV_CT_LASERPOWER)), -1);
}

TEST_F(LaserPowerTest, ChunkOfTheWrongSizeIsIgnored)
{
    MovieBytes movie;
    for (int i = 0; i < 10; ++i)
        movie.add(QV_CT_FRAME, "ab");
    // Nine powers for ten frames: the whole list is dropped, so even frame 0 has none.
    movie.add(QV_CT_LASERPOWER, QByteArray(9, '\x10'));
    writeBytes(path(), movie.build());
    qv::ImageReader reader(path());
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_FALSE(reader.getLaserPower(i));
}

TEST_F(LaserPowerTest, WriterLoaderDecodesEveryByte)
{
    qv::ImageWriter w;
    // The writer marks a missing power with -1, where the reader returns boost::none.
    EXPECT_EQ(qv::ImageWriterTestAccess::loadPowers(w, QByteArray::fromHex("007FFEFF")),
              (std::vector<float> {0.0f, 127 / 254.0f, 1.0f, -1.0f}));
}

} // namespace
