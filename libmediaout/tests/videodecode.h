/*
 * Decodes the first video stream of a file into RGB images and measures how closely two images
 * match. decodeVideo() opens the file, records what the stream declares, then passes packets to
 * the decoder and converts the frames that come out, in output order. psnr() can then rate such a
 * frame against a reference picture, or one part of the frame if several pictures share it.
 */
#ifndef QV_MEDIAOUT_VIDEODECODE_H
#define QV_MEDIAOUT_VIDEODECODE_H

// Reads a video file back with libavformat for the encoder tests.

#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace qv {
namespace mediaouttest {

struct DecodedVideo
{
    // Set at the very end, so after a failed return other fields such as the container or the
    // audio count may already be filled.
    bool ok = false;
    QString container; // demuxer name
    QString codec;
    QString pixelFormat;
    int width = 0, height = 0;
    double rate = 0; // frames per second of the stream
    int audioStreams = 0;
    std::vector<QImage> frames; // RGB32
};

inline DecodedVideo decodeVideo(const QString& path)
{
    DecodedVideo v;
    AVFormatContext* fc = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&fc, name.constData(), nullptr, nullptr) < 0)
        return v;
    if (avformat_find_stream_info(fc, nullptr) < 0) {
        avformat_close_input(&fc);
        return v;
    }
    v.container = QString::fromLatin1(fc->iformat->name);
    int video = -1;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVCodecParameters* p = fc->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO)
            ++v.audioStreams;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && video < 0)
            video = int(i);
    }
    if (video < 0) {
        avformat_close_input(&fc);
        return v;
    }
    AVStream* st = fc->streams[video];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, st->codecpar);
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        avformat_close_input(&fc);
        return v;
    }
    v.codec = QString::fromLatin1(codec->name);
    v.pixelFormat = QString::fromLatin1(av_get_pix_fmt_name(AVPixelFormat(st->codecpar->format)));
    v.width = st->codecpar->width;
    v.height = st->codecpar->height;
    // The average rate is the fallback when the first has a zero numerator. 30000/1001 comes out
    // as about 29.97, and a zero denominator gives 0 instead of a division.
    const AVRational r = st->r_frame_rate.num ? st->r_frame_rate : st->avg_frame_rate;
    v.rate = r.den ? av_q2d(r) : 0.0;

    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        // One packet may yield no frame or several, so this reads until the decoder has nothing
        // more to give.
        while (avcodec_receive_frame(c, frame) == 0) {
            // The scaler may write past a tight row: convert into a padded frame, then copy.
            AVFrame* rgb = av_frame_alloc();
            rgb->format = AV_PIX_FMT_RGB32;
            rgb->width = frame->width;
            rgb->height = frame->height;
            av_frame_get_buffer(rgb, 64);
            SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                             frame->height, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize);
            sws_freeContext(sws);
            // The two buffers pad their rows differently, so rows are copied singly: at width 6,
            // 24 bytes are taken from a source row of at least 64.
            QImage img(frame->width, frame->height, QImage::Format_RGB32);
            for (int y = 0; y < frame->height; ++y)
                std::memcpy(img.scanLine(y), rgb->data[0] + std::ptrdiff_t(y) * rgb->linesize[0],
                            std::size_t(frame->width) * 4);
            av_frame_free(&rgb);
            v.frames.push_back(img);
        }
    };
    while (av_read_frame(fc, pkt) >= 0) {
        if (pkt->stream_index == video && avcodec_send_packet(c, pkt) >= 0)
            drain();
        av_packet_unref(pkt);
    }
    // A null packet starts the flush: without it, frames the decoder still holds back for
    // reordering would be missing from the end.
    avcodec_send_packet(c, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    avformat_close_input(&fc);
    v.ok = true;
    return v;
}

// Peak signal-to-noise ratio of b against a over the rectangle of a (same size), in dB.
inline double psnr(const QImage& a, const QImage& b, const QRect& inB)
{
    double se = 0;
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // Only the corner of inB is used, the extent comes from a; b must cover that area.
            const QRgb p = a.pixel(x, y), q = b.pixel(x + inB.x(), y + inB.y());
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                se += double(d) * d;
                ++n;
            }
        }
    const double mse = se / double(n);
    // Identical pictures would divide by zero, so 99 stands for them. A difference of 1 in every
    // channel gives about 48.1 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace mediaouttest
} // namespace qv

#endif
