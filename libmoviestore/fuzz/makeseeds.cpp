// Writes a few small, valid movies into the folder given on the command line: seeds for
// the movie fuzz target, one per compression, image and per-fibre.

#include <libmoviestore/imagewriter.h>

#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(dir.path());
    const qv::CompressionType::e kinds[] = {qv::CompressionType::None, qv::CompressionType::ZLib,
                                            qv::CompressionType::GZip, qv::CompressionType::BZip2};
    for (auto kind : kinds) {
        // Four compressions times two kinds give eight files; perFibre goes into the name as 0 or
        // 1.
        for (bool perFibre : {false, true}) {
            qv::ImageWriter w;
            w.create(dir.filePath(QStringLiteral("seed-%1-%2.zrv").arg(int(kind)).arg(perFibre)), !perFibre);
            w.setCompression(kind);
            w.width(6);
            w.height(4);
            w.pixType(QV_SHORT);
            w.attribute(QStringLiteral("fovx"), 300.0f);
            w.attribute(QStringLiteral("fovy"), 200.0f);
            // Three fibres as x, y pairs, which is why a per-fibre frame below holds 3 values and
            // an image frame 6 x 4 = 24.
            w.addRasterFiberContinuousIndexes({1.0f, 1.0f, 4.5f, 2.0f, 3.0f, 3.0f});
            w.addBundleBoundingBoxCoords(0.5f, 0.5f, 5.0f, 3.5f);
            w.setComment(QStringLiteral("seed\nmovie"));
            std::vector<short> frame(perFibre ? 3 : 24);
            for (int k = 0; k < 3; ++k) {
                // Each frame has its own values, from k * 50 upward: image frame 1 holds 50 to 73,
                // per-fibre frame 1 holds 50 to 52.
                for (std::size_t i = 0; i < frame.size(); ++i)
                    frame[i] = short(k * 50 + int(i));
                if (perFibre) {
                    timeval t = {1000 + k, k};
                    // The length is given in bytes, two per value, so 6 here.
                    w.addFrame(frame.data(), int(frame.size() * 2), t, k / 3.0f);
                } else {
                    w.addFrame(frame.data(), k == 1 ? -1.0f : 0.5f);
                }
            }
            // The reader takes frames as one value per fibre only when data_type is "vec".
            if (perFibre)
                w.attribute(QStringLiteral("data_type"), QStringLiteral("vec"));
            w.close();
        }
    }
    return 0;
}
