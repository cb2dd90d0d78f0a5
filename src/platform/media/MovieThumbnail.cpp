// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/MovieThumbnail.h"

#include "foundation/Log.h"
#include "platform/imageio/ImageThumbnail.h"
#include "platform/media/FFmpeg.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QTransform>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace stillwick::media {
namespace {

struct ScalerDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Clockwise degrees the track asks to be turned by: 0, 90, 180 or 270.
int rotationOf(const AVStream* stream)
{
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise))
        return 0;
    const int degrees = int(std::lround(-counterClockwise / 90.0)) * 90;
    return ((degrees % 360) + 360) % 360;
}

// The first picture of the track. Its first key frame alone is sent and the
// decoder drained at once: a decoder that holds pictures back to reorder
// them would otherwise decode several frames before handing out the first.
// A track whose key frame gives nothing by itself (a picture split over
// packets) is decoded from its start the ordinary way.
std::unique_ptr<AVFrame, ffmpeg::FrameDeleter> decodeFirst(AVFormatContext* input, AVCodecContext* decoder, int stream)
{
    std::unique_ptr<AVFrame, ffmpeg::FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, ffmpeg::PacketDeleter> packet(av_packet_alloc());
    if (!frame || !packet)
        return nullptr;
    while (av_read_frame(input, packet.get()) >= 0) {
        const bool key = packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_KEY);
        if (key) {
            const int sent = avcodec_send_packet(decoder, packet.get());
            av_packet_unref(packet.get());
            if (sent >= 0 && avcodec_send_packet(decoder, nullptr) >= 0
                && avcodec_receive_frame(decoder, frame.get()) == 0)
                return frame;
            break;
        }
        av_packet_unref(packet.get());
    }

    avcodec_flush_buffers(decoder);
    const AVStream* track = input->streams[stream];
    const int64_t start = track->start_time != AV_NOPTS_VALUE ? track->start_time : 0;
    if (avformat_seek_file(input, stream, std::numeric_limits<int64_t>::min(), start, start, 0) < 0)
        return nullptr;
    bool draining = false;
    while (true) {
        const int received = avcodec_receive_frame(decoder, frame.get());
        if (received == 0)
            return frame;
        if (received != AVERROR(EAGAIN) || draining)
            return nullptr;
        const int read = av_read_frame(input, packet.get());
        if (read < 0) {
            // The end of the file: whatever the decoder still holds.
            avcodec_send_packet(decoder, nullptr);
            draining = true;
            continue;
        }
        if (packet->stream_index == stream)
            avcodec_send_packet(decoder, packet.get());
        av_packet_unref(packet.get());
    }
}

} // namespace

QImage MovieThumbnail::firstFrame(const QString& path, QSize box)
{
    ffmpeg::quietLogging();
    // FFmpeg would take a link ("http://…") as readily as a file.
    if (!QFile::exists(path))
        return {};
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* rawInput = nullptr;
    if (avformat_open_input(&rawInput, name.constData(), nullptr, nullptr) < 0)
        return {};
    std::unique_ptr<AVFormatContext, ffmpeg::FormatInputDeleter> input(rawInput);
    // A movie file names its tracks and their sizes in its header; probing
    // the streams decodes pictures first, which would cost more than the
    // thumbnail itself. Only files that leave the size open are probed.
    const AVCodec* codec = nullptr;
    int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec || input->streams[stream]->codecpar->width <= 0
        || input->streams[stream]->codecpar->height <= 0) {
        if (avformat_find_stream_info(input.get(), nullptr) < 0)
            return {};
        stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    }
    if (stream < 0 || !codec)
        return {};
    // Only the one track is read.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream* track = input->streams[stream];

    std::unique_ptr<AVCodecContext, ffmpeg::CodecContextDeleter> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), track->codecpar) < 0)
        return {};
    // One thread: the pictures of our recordings are single slices, and
    // starting a pool of threads costs more than one picture takes. The
    // loop filter only smooths block edges that the scaling down to a card
    // averages away.
    decoder->thread_count = 1;
    decoder->skip_loop_filter = AVDISCARD_ALL;
    decoder->flags2 |= AV_CODEC_FLAG2_FAST;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};

    const auto frame = decodeFirst(input.get(), decoder.get(), stream);
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return {};

    // The display shape: pixels that are not square are stretched.
    QSize shown(frame->width, frame->height);
    const AVRational aspect = av_guess_sample_aspect_ratio(input.get(), const_cast<AVStream*>(track), frame.get());
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
        shown.setWidth(std::max(1, int(std::lround(double(frame->width) * aspect.num / aspect.den))));
    const int rotation = rotationOf(track);
    const bool onItsSide = rotation == 90 || rotation == 270;
    const QSize target = ImageThumbnail::fitting(shown, onItsSide ? box.transposed() : box);
    if (target.isEmpty())
        return {};

    std::unique_ptr<SwsContext, ScalerDeleter> scaler(
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), target.width(), target.height(),
                       AV_PIX_FMT_RGB32, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    QImage image(target, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
        return {};
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation));
    return image;
}

} // namespace stillwick::media
