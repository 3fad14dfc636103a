/*
 * Writes a movie that stores one value per fibre, reads it back through ImageReader with a
 * reconstruction service installed, and checks that the frames equal those of a separate service
 * fed the same values directly. The service factory is static state of ImageReader, so the test
 * sets it before opening the file and clears it at the end.
 */
#include "ipsfixtures.h"

#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>
#include <libprobefit/reconstructionservice_impl.h>

#include <testsupport/testenv.h>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

namespace {

// Restores the readers' prototype service.
struct PrototypeGuard
{
    // A destructor also runs when an ASSERT leaves the test early, so the null factory is put back
    // on that path too.
    ~PrototypeGuard()
    {
        qv::ImageReader::setReconstructionServiceFactory(boost::shared_ptr<qv::IReconstructionService>());
    }
};

TEST(ReconstructionReader, PerFibreMovieReadsBackAsTheWorkersDisplayFrames)
{
    qv::test::ScopedIpsConfig cfg;
    PrototypeGuard guard;
    qv::test::TempDir dir;
    const QString file = dir.filePath(QStringLiteral("vec.zrv"));
    const std::vector<float> fibers = qv::test::jitteredHexDisc(5.0, 28.0, 32.0, 24.0, 1.0, 4u);
    // The coordinates are a flat list of x, y pairs, hence two floats per fibre.
    const std::size_t n = fibers.size() / 2;
    std::vector<std::vector<short>> frames(2, std::vector<short>(n));
    for (std::size_t k = 0; k < n; ++k) {
        frames[0][k] = short(10 * k);
        frames[1][k] = short(3000 - 7 * k);
    }
    {
        qv::ImageWriter w;
        w.create(file, false);
        w.width(64);
        w.height(48);
        w.pixType(QV_SHORT);
        w.attribute(QStringLiteral("data_type"), QStringLiteral("vec"));
        w.attribute(QStringLiteral("fovx"), 320.0f);
        w.attribute(QStringLiteral("fovy"), 240.0f);
        w.addBundleBoundingBoxCoords(2.f, -4.f, 62.f, 52.f);
        w.addRasterFiberContinuousIndexes(fibers);
        // The frame size is passed in bytes: n shorts of 2 bytes each.
        for (const std::vector<short>& f : frames)
            w.addFrame(f.data(), int(2 * n), -1.0f);
        w.close();
    }

    qv::ImageReader::setReconstructionServiceFactory(boost::make_shared<qv::ReconstructionService>());
    qv::ImageReader reader(file);
    std::vector<float> stored;
    reader.getRasterFiberContinuousIndexes(stored, qv::ImageReader::NoFiberFiltering);
    ASSERT_EQ(stored.size(), 2 * n);

    qv::ReconstructionService reference;
    // Built from the coordinates read back, not the ones written, so both sides use the same
    // positions. The box goes in as an x pair then a y pair, unlike the x, y corners given to the
    // writer.
    reference.init(boost::iterator_range<float*>(stored.data(), stored.data() + stored.size()), 64, 48, 320.f, 240.f,
                   2.f, 62.f, -4.f, 52.f);
    for (unsigned i = 0; i < 2; ++i) {
        const void* data = nullptr;
        ASSERT_TRUE(reader.getFrame(data, i));
        std::vector<short> expected(64 * 48);
        reference.reconstruct(boost::iterator_range<const short*>(frames[i].data(), frames[i].data() + n),
                              boost::iterator_range<short*>(expected.data(), expected.data() + expected.size()));
        const short* pixels = static_cast<const short*>(data);
        EXPECT_EQ(std::vector<short>(pixels, pixels + 64 * 48), expected) << i;
        EXPECT_EQ(pixels[24 * 64 + 32], expected[24 * 64 + 32]);
    }
}

} // namespace
