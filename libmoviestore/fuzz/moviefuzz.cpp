// libFuzzer entry: opens arbitrary bytes as a movie and reads everything in it, thumbnail
// included. Only the library's own exceptions are expected; anything else (a crash, a
// sanitizer report, another exception, a broken service contract) is a finding.

#include <libmoviestore/imagereader.h>
#include <libmoviestore/reconstructionservice.h>

#include <libbasics/baseexception.h>
#include <libbasics/qvpalette.h>
#include <libjournal/logger.h>

#include <QImage>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Checks the reader keeps its side of the contract: as many values as fibres given to
// init, and a full display buffer.
class CheckingService : public qv::IReconstructionService
{
public:
    // Keeps the two counts that reconstruct() checks each frame against; fibers holds x and y for
    // each fibre, so its length is halved.
    void init(const boost::iterator_range<float*>& fibers, unsigned long width, unsigned long height, float, float,
              float, float, float, float) override
    {
        _fibers = std::size_t(fibers.size()) / 2;
        _pixels = std::size_t(width) * height;
    }
    void reconstruct(const boost::iterator_range<const short*>& vecData,
                     const boost::iterator_range<short*>& reconsData) override
    {
        // abort() and not an exception: the fuzz target catches the library's exceptions, while an
        // abort stops the run as a finding.
        if (std::size_t(vecData.size()) != _fibers || std::size_t(reconsData.size()) != _pixels)
            std::abort();
        // Reading every input value and writing every output value lets a sanitizer catch a range
        // that reaches outside its buffer.
        long sum = 0;
        for (short v : vecData)
            sum += v;
        for (short& out : reconsData)
            out = short(sum);
    }
    qv::IReconstructionService* clone() const override { return new CheckingService; }

private:
    std::size_t _fibers = 0, _pixels = 0;
};

// Reads every byte, so that a sanitizer notices a pointer or length from the reader that does not
// match real memory; the sum gives the reads a use.
unsigned touch(const void* data, std::size_t bytes)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        sum += p[i];
    return sum;
}

QString g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Bad inputs are the normal case here, and logging each refusal would slow the runs.
    qv::Logger::rootLogger()->setLevel(qv::LogLevel::getOff());
    char name[] = "/tmp/moviefuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        std::abort();
    ::close(fd);
    // One temporary file serves all runs of the process and is removed at exit; mkstemp() gives
    // each process its own name, so parallel runs do not share it.
    g_path = QString::fromLocal8Bit(name);
    std::atexit([] { ::unlink(g_path.toLocal8Bit().constData()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    // O_TRUNC drops the previous input, whose tail would otherwise follow a shorter new one.
    const int fd = ::open(g_path.toLocal8Bit().constData(), O_WRONLY | O_TRUNC);
    if (fd < 0 || ::write(fd, bytes, size) != ssize_t(size))
        std::abort();
    ::close(fd);

    // volatile keeps the compiler from dropping the reads whose results end up here.
    volatile unsigned sink = 0;
    try {
        qv::ImageReader reader(g_path, boost::make_shared<CheckingService>());
        const unsigned frames = std::min(reader.nbFrames(), 64u);
        int w = 0, h = 0;
        const bool sized = reader.width(w) && reader.height(h);
        for (unsigned k = 0; k < frames; ++k) {
            const void* data = nullptr;
            // Each frame has its own handler, so a corrupt one does not keep the later ones from
            // being read.
            try {
                if (const boost::optional<unsigned> raw = reader.getRawFrame(data, k))
                    sink += touch(data, *raw);
                // For "vec" movies getFrame() gives the display image, so width * height values of
                // 2 bytes must be readable.
                if (reader.getFrame(data, k) && reader.dataType() == QLatin1String("vec") && sized)
                    sink += touch(data, std::size_t(w) * std::size_t(h) * 2);
            } catch (const qv::BaseException&) {}
            sink += reader.getLaserPower(k) ? 1 : 0;
            sink += reader.getFrameTiming(k) ? 1 : 0;
        }
        // The reader knows six modes, so at least one of these seven values reaches its branch for
        // unknown modes when the movie has fibres.
        for (int mode = 0; mode <= 6; ++mode) {
            try {
                std::vector<float> raster, world;
                std::vector<unsigned int> indexes, offsets;
                const auto m = static_cast<qv::ImageReader::FiberFilteringMode>(mode);
                reader.getRasterFiberContinuousIndexes(raster, m);
                reader.getWorldFiberCenters(world, m);
                reader.getRasterFiberIndexes(indexes, m);
                reader.getFiberOffsets(offsets, m);
                sink += unsigned(raster.size() + world.size() + indexes.size() + offsets.size());
            } catch (const qv::BaseException&) {}
        }
        qv::QvPalette pal;
        sink += reader.palette(pal) + unsigned(pal._nodes.size());
        try {
            QImage img;
            if (frames > 0 && reader.thumbnail(img, 37, 23, 0))
                sink += unsigned(img.width() + img.height());
        } catch (const qv::BaseException&) {}
        QVImagePixelType type;
        bool known, trustable;
        sink += reader.pixType(type) + reader.pixBytes() + reader.endian() + reader.getMaskLevel() +
                unsigned(reader.utcOffsetSeconds(known, trustable)) + unsigned(reader.getComment().size());
        reader.reloadHeader();
        reader.close();
        const void* data = nullptr;
        if (reader.getRawFrame(data, 0))
            std::abort(); // nothing may be read after close
    } catch (const qv::BaseException&) {}
    (void)sink;
    return 0;
}
