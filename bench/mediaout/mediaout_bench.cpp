// Frame rendering of the image extractor against a plain table look-up of the same frame, and
// movie-to-video exports against a plain libav loop on the same rendered frames.
// Run with QT_QPA_PLATFORM=offscreen (set here when unset). With QV_BENCH_KEEP=<folder> the
// exports and the rendered frames (raw BGRA, 512 x 512, "frames.bgra") are kept there.
#include <libbasics/paldatagenerator.h>
#include <libmediaout/encoderffmpeg.h>
#include <libmediaout/qvqimageextractor.h>
#include <libmediaout/qvqimageextractornoqapp.h>
#include <libmoviestore/imagewriter.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Makes an n x n frame with values from 0 to 11999, which fit a short. 7919 shares no factor with
// 12000, so neighbouring pixels differ widely and the values spread evenly: pixel 1 is 7919, pixel
// 2 is 15838 - 12000 = 3838.
std::vector<short> frame(int n)
{
    std::vector<short> f(std::size_t(n) * n);
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = short((i * 7919u) % 12000u);
    return f;
}

qv::QvPalette palette()
{
    qv::QvPalette p;
    p.initDefault();
    // The crop range matches the values that frame() produces, so the pixels use the whole colour
    // ramp.
    p._cropMinInt = 0;
    p._cropMaxInt = 12000;
    // Inserting at position 1 puts the middle node behind the first one, which needs initDefault()
    // to have left at least one node.
    p._nodes.insert(p._nodes.begin() + 1, qv::PalNode(0.5f, qv::PalColor(1.f, 0.3f, 0.f)));
    return p;
}

void BM_TableFill(benchmark::State& state)
{
    const qv::QvPalette p = palette();
    std::vector<unsigned int> table;
    for (auto _ : state) {
        qv::PalDataGenerator<qv::LerpQRGB<qv::IdxSigned16>>()(p, table, qv::MakeMinValueBlack, 0);
        benchmark::DoNotOptimize(table.data());
    }
}

void BM_PlainLookup(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<short> f = frame(n);
    std::vector<unsigned int> table;
    // The table is built before the loop, so only the look-up itself is timed; BM_TableFill
    // measures the filling.
    qv::PalDataGenerator<qv::LerpQRGB<qv::IdxSigned16>>()(palette(), table, qv::MakeMinValueBlack, 0);
    QImage image(n, n, QImage::Format_RGB32);
    for (auto _ : state) {
        unsigned int* out = reinterpret_cast<unsigned int*>(image.bits());
        // One running index is enough for the whole image: RGB32 takes four bytes per pixel, so
        // its rows have no padding.
        for (std::size_t i = 0; i < f.size(); ++i)
            out[i] = table[static_cast<unsigned short>(f[i])];
        benchmark::DoNotOptimize(out);
    }
}

// The values travel as the second benchmark argument, so they also appear as numbers in the
// benchmark names.
enum Mode
{
    PaletteOnly = 0,
    AutoLut = 1, // the same frame again: the range settles and the table is kept
    ScaleAndLogo = 2,
    AutoLutMoving = 3 // frames of alternating range: a new table every frame
};

template <class Extractor>
void BM_Render(benchmark::State& state)
{
    const int n = int(state.range(0));
    const Mode mode = Mode(state.range(1));
    const std::vector<short> f = frame(n);
    // The second frame has half the range, 0 to 5999, so alternating it with the first changes the
    // range at each step of AutoLutMoving.
    std::vector<short> g = f;
    for (short& v : g)
        v = short(v / 2);
    Extractor ex {unsigned(n), unsigned(n), QV_SHORT};
    ex._palette = palette();
    if (mode == AutoLut || mode == AutoLutMoving) {
        std::vector<unsigned int> offsets(20000);
        // The frame sizes used here are powers of two and 104729 is odd, so the 20000 offsets are
        // all different and lie inside the frame. With 262144 pixels, k = 1 gives 104729 and k = 3
        // gives 314187 - 262144 = 52043.
        for (std::size_t k = 0; k < offsets.size(); ++k)
            offsets[k] = unsigned((k * 104729u) % f.size());
        ex.useAutoLutOn(offsets, false);
    }
    if (mode == ScaleAndLogo) {
        ex.useScaleBarOn(300.f, 300.f, false);
        ex.useBrxLogoOn();
    }
    bool odd = false;
    for (auto _ : state) {
        // The toggle sits behind the && and so runs only in AutoLutMoving, where the halved frame
        // comes first. The other modes pass the same buffer each time.
        const void* buffer = mode == AutoLutMoving && (odd = !odd) ? g.data() : f.data();
        QImage image = ex.getNextImage(buffer);
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_TableFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLookup)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Render, qv::QvQImageExtractor)
    ->ArgsProduct({{512, 1024}, {PaletteOnly, AutoLut, ScaleAndLogo, AutoLutMoving}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Render, qv::QvQImageExtractorNoQApp)
    ->ArgsProduct({{512, 1024}, {PaletteOnly, AutoLut, ScaleAndLogo, AutoLutMoving}})
    ->Unit(benchmark::kMillisecond);

// Export benchmarks: a 300-frame 512 x 512 signed movie with fibre centres and field of view.
constexpr int kSide = 512;
constexpr int kFrames = 300;

struct ExportFixture
{
    QTemporaryDir tmp;
    QString folder;
    QString movie;
    std::vector<QImage> rendered; // the export's own rendering of every frame

    ExportFixture()
    {
        const QByteArray keep = qgetenv("QV_BENCH_KEEP");
        // The temporary folder vanishes with the fixture, while a folder named in the environment
        // stays.
        folder = keep.isEmpty() ? tmp.path() : QString::fromLocal8Bit(keep);
        QDir().mkpath(folder);
        movie = folder + QStringLiteral("/bench.zrv");
        // Flat list of x, y pairs on a grid of step 6 from 8 to 500: 83 x 83 = 6889 centres, or
        // 13778 floats.
        std::vector<float> fibres;
        for (int y = 8; y < kSide - 8; y += 6)
            for (int x = 8; x < kSide - 8; x += 6)
                fibres.insert(fibres.end(), {float(x), float(y)});
        {
            qv::ImageWriter writer;
            writer.create(movie, false);
            writer.width(kSide);
            writer.height(kSide);
            writer.pixType(QV_SHORT);
            writer.attribute(QStringLiteral("fovx"), 300.f);
            writer.attribute(QStringLiteral("fovy"), 300.f);
            writer.addRasterFiberContinuousIndexes(fibres);
            std::vector<short> f(std::size_t(kSide) * kSide);
            // The pattern moves by two pixels in x and one in y per frame, so successive frames
            // differ. Values stay between 1000 and 1000 + 2520 + 1410 + 200 = 5130; the first
            // pixel is 1000 in frame 0 and 1110 in frame 1.
            for (int k = 0; k < kFrames; ++k) {
                for (int y = 0; y < kSide; ++y)
                    for (int x = 0; x < kSide; ++x)
                        f[std::size_t(y) * kSide + std::size_t(x)] =
                            short(1000 + ((x + 2 * k) % 64) * 40 + ((y + k) % 48) * 30 + ((x * 7 + y * 13) % 11) * 20);
                writer.addFrame(f.data(), -1.f);
            }
            // The movie has to be closed before the recorder below opens it for reading.
            writer.close();
        }
        // The frames as the export renders them, for the plain loop.
        rendered.reserve(kFrames);
        // The export hands its images to the overridden addImage(), which stores them in the
        // vector. BM_PlainLibav later encodes exactly these images.
        RecordingEncoder recorder(&rendered);
        recorder.exportZrvFile(movie, folder + QStringLiteral("/render"), QString(), -1, -1);
        if (!keep.isEmpty()) {
            QFile raw(folder + QStringLiteral("/frames.bgra"));
            if (raw.open(QIODevice::WriteOnly))
                for (const QImage& im : rendered)
                    raw.write(reinterpret_cast<const char*>(im.constBits()), im.sizeInBytes());
        }
    }

    // Keeps every image the export adds (with a null vector: drops it), and encodes nothing.
    class RecordingEncoder : public qv::EncoderFFMpeg
    {
    public:
        // The vector is borrowed, not owned, and must outlive the encoder. The base class gets a
        // format although nothing is encoded.
        explicit RecordingEncoder(std::vector<QImage>* out) : qv::EncoderFFMpeg(MPEG4), _out(out) {}
        bool addImage(const QImage& image) override
        {
            if (_out)
                _out->push_back(image);
            return true;
        }

    private:
        std::vector<QImage>* _out;
    };
};

ExportFixture& exportFixture()
{
    // Built on the first call and then shared by the export benchmarks; the first call pays for
    // writing the movie and rendering it once.
    static ExportFixture fixture;
    return fixture;
}

void BM_Export(benchmark::State& state)
{
    const auto ef = qv::EncoderFFMpeg::ExportFormat(state.range(0));
    // The fixture is fetched before the loop so that its set-up is not timed.
    ExportFixture& f = exportFixture();
    std::unique_ptr<qv::EncoderFFMpeg> enc(qv::EncoderFFMpeg::createInstance(ef));
    for (auto _ : state)
        if (!enc->exportZrvFile(f.movie, f.folder + QStringLiteral("/export"), QString(), -1, -1))
            state.SkipWithError("export failed");
    // MPEG-1 at 12 frames per second encodes each frame twice.
    const double encoded = double(kFrames) * (ef == qv::EncoderFFMpeg::MPEG1 ? 2 : 1);
    // Encoded frames are counted, not movie frames: 600 per iteration for MPEG-1 and 300 for the
    // other formats.
    state.counters["frames/s"] = benchmark::Counter(encoded * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The export's own work without encoding: movie reading and rendering.
void BM_ExportRenderOnly(benchmark::State& state)
{
    ExportFixture& f = exportFixture();
    // The null vector makes addImage() drop each image, so neither encoding nor storing adds to
    // the time.
    ExportFixture::RecordingEncoder enc(nullptr);
    for (auto _ : state)
        enc.exportZrvFile(f.movie, f.folder + QStringLiteral("/renderonly"), QString(), -1, -1);
    state.counters["frames/s"] =
        benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The reference: the same codec settings, no lock, reader, extractor, size fitting or checks.
bool plainEncode(const QString& path, const std::vector<QImage>& frames, AVCodecID id, int repeat, int rate)
{
    AVFormatContext* oc = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // With no format given, libav picks the container from the file name's extension.
    if (avformat_alloc_output_context2(&oc, nullptr, nullptr, name.constData()) < 0)
        return false;
    AVStream* st = avformat_new_stream(oc, nullptr);
    const AVCodec* codec = avcodec_find_encoder(id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    const int w = frames[0].width(), h = frames[0].height();
    // The LL suffix makes the product 64 bits wide. For 512 x 512 it is 25,165,824 bits per
    // second.
    c->bit_rate = 8LL * w * h * 12;
    c->bit_rate_tolerance = 16 * w * h * 12;
    c->width = w;
    c->height = h;
    // One tick is one frame, which lets pts below be a plain frame counter.
    c->time_base = AVRational {1, rate};
    c->framerate = AVRational {rate, 1};
    c->gop_size = id == AV_CODEC_ID_MPEG4 ? 300 : 12;
    c->pix_fmt = id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    c->max_b_frames = 0;
    c->strict_std_compliance = FF_COMPLIANCE_VERY_STRICT;
    c->mb_decision = FF_MB_DECISION_RD;
    // Equal limits leave rate control no choice of quantiser, so quality stays fixed.
    c->qmin = c->qmax = 6;
    if (id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG4) {
        c->trellis = 1;
        c->me_cmp = c->me_sub_cmp = 2;
    }
    // Flags must be set before the codec is opened. The global header flag puts the codec headers
    // in the extradata instead of in the key frames.
    if (id == AV_CODEC_ID_MPEG4)
        c->flags |= AV_CODEC_FLAG_AC_PRED | AV_CODEC_FLAG_4MV | AV_CODEC_FLAG_GLOBAL_HEADER;
    avcodec_open2(c, codec, nullptr);
    st->time_base = c->time_base;
    // Copied after opening, because the encoder fills in its extradata there and the muxer needs
    // it for the file header.
    avcodec_parameters_from_context(st->codecpar, c);
    avio_open(&oc->pb, name.constData(), AVIO_FLAG_WRITE);
    // Writing the header may change the stream's time base, which is why drain() rescales each
    // packet.
    if (avformat_write_header(oc, nullptr) < 0)
        return false;
    AVFrame* pic = av_frame_alloc();
    pic->format = c->pix_fmt;
    pic->width = w;
    pic->height = h;
    // The buffer is sized from the format, width and height, so these must be set first.
    av_frame_get_buffer(pic, 0);
    // Source and target sizes are equal, so this only converts colours. AV_PIX_FMT_RGB32 has the
    // same native-endian 32-bit layout as the QImage pixels.
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGB32, w, h, c->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    AVPacket* pkt = av_packet_alloc();
    std::int64_t pts = 0;
    // Writes whatever packets are ready. One frame can yield none or several, so it loops until
    // the encoder wants more input or has ended.
    auto drain = [&] {
        while (avcodec_receive_packet(c, pkt) == 0) {
            // Goes from frame ticks to the stream's ticks: at 12 frames per second and a stream
            // base of 1/600, pts 3 becomes 150.
            av_packet_rescale_ts(pkt, c->time_base, st->time_base);
            pkt->stream_index = st->index;
            // This call takes over the packet's data and leaves the packet blank, ready for the
            // next receive.
            av_interleaved_write_frame(oc, pkt);
        }
    };
    for (const QImage& im : frames)
        for (int r = 0; r < repeat; ++r) {
            // The encoder may still hold a reference to the last picture; in that case this gives
            // the frame a fresh buffer instead of overwriting that one.
            av_frame_make_writable(pic);
            const uint8_t* src[4] = {im.constBits(), nullptr, nullptr, nullptr};
            const int lines[4] = {int(im.bytesPerLine()), 0, 0, 0};
            sws_scale(sws, src, lines, 0, h, pic->data, pic->linesize);
            // Each repeat gets its own time stamp. With repeat 2, image 10 is sent as pts 20 and
            // 21, and at 24 frames per second it still lasts 1/12 second.
            pic->pts = pts++;
            avcodec_send_frame(c, pic);
            drain();
        }
    // A null frame tells the encoder that the input has ended, and the drain after it collects the
    // packets still held back.
    avcodec_send_frame(c, nullptr);
    drain();
    // The trailer needs the output still open, so it comes after the last packet and before
    // avio_closep().
    av_write_trailer(oc);
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&pic);
    avcodec_free_context(&c);
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    return true;
}

void BM_PlainLibav(benchmark::State& state)
{
    const auto ef = qv::EncoderFFMpeg::ExportFormat(state.range(0));
    ExportFixture& f = exportFixture();
    const AVCodecID id = AVCodecID(qv::EncoderFFMpeg::codecForFormat().at(ef));
    const int repeat = ef == qv::EncoderFFMpeg::MPEG1 ? 2 : 1;
    const QString path =
        f.folder + QStringLiteral("/plain.") + QString::fromLatin1(qv::EncoderFFMpeg::extensionForFormat(ef));
    // The count is tested first, and || then skips the encoding when it is wrong; plainEncode()
    // reads frames[0] and needs a non-empty list.
    for (auto _ : state)
        if (f.rendered.size() != std::size_t(kFrames) ||
            !plainEncode(path, f.rendered, id, repeat, ef == qv::EncoderFFMpeg::MPEG1 ? 24 : 12))
            state.SkipWithError("plain loop failed");
    // Repeats are counted as in BM_Export, so both rates mean encoded frames per second.
    state.counters["frames/s"] =
        benchmark::Counter(double(kFrames * repeat) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The range 0 to 3 is cast to ExportFormat, giving one run per format, and each run does a single
// full export.
BENCHMARK(BM_Export)->DenseRange(0, 3)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportRenderOnly)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibav)->DenseRange(0, 3)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The final 0 keeps a value the user has already set. This has to come before QApplication,
    // which chooses its platform plugin while it is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VOVOVUVU_VIVO", QV_SOURCE_RESOURCES_DIR, 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
