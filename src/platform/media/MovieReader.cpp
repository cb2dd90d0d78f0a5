// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/MovieReader.h"

#include "platform/media/FFmpeg.h"
#include "platform/media/MediaError.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QTransform>

#include <libyuv.h>

#include <cmath>
#include <limits>
#include <vector>

namespace stillwick::media {

namespace {

// Reads a movie's pictures one after another or by time, on the caller's thread. The constructor
// opens the file and, if there is a video stream, its decoder. decodeNext then feeds packets until
// a picture lies in the shared frame, and makeFrame turns that picture into an upright image of
// the wanted size and empties the frame. Seeking resets the decoder and the end marks, so reading
// can go on after the end. Failures to open, read or convert are thrown as MediaError.
MediaError unreadable()
{
    return MediaError(QStringLiteral("The movie couldn't be read."));
}

// Both formats have the same three-plane layout and differ in value range, which convert looks at.
bool isPlanar420(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

} // namespace

// Holds the FFmpeg state between calls. Without a video stream the decoder stays null, so whatever
// touches it asks hasVideo first.
struct MovieReader::Impl {
    std::unique_ptr<AVFormatContext, ffmpeg::FormatInputDeleter> format;
    std::unique_ptr<AVCodecContext, ffmpeg::CodecContextDeleter> decoder;
    std::unique_ptr<AVFrame, ffmpeg::FrameDeleter> frame;
    std::unique_ptr<AVPacket, ffmpeg::PacketDeleter> packet;
    int videoIndex = -1;
    int audioIndex = -1;
    int rotation = 0;
    // Empty means the presentation size.
    QSize outputSize;
    // Set once the file has no more packets, while the decoder may still hold pictures; ended
    // follows when those are out too.
    bool draining = false;
    bool ended = false;
    // The time of the picture decoded last.
    std::optional<double> lastTime;
    SwsContext* scaler = nullptr;
    // Kept between pictures so that its memory is reused.
    std::vector<std::uint8_t> scaled;

    ~Impl() { sws_freeContext(scaler); }

    AVStream* stream() const { return format->streams[videoIndex]; }

    // The size as shown: a quarter turn swaps width and height.
    QSize presentation() const
    {
        const QSize natural(decoder->width, decoder->height);
        return rotation % 180 == 0 ? natural : natural.transposed();
    }

    // Reads the frame as three 4:2:0 planes whatever its format says, so callers check with
    // isPlanar420 first.
    QImage convert(const AVFrame* source) const;
    QImage convertWithScaler(const AVFrame* source, QSize size);
};

MovieReader::MovieReader(const QString& path) : d(std::make_unique<Impl>())
{
    ffmpeg::quietLogging();
    AVFormatContext* input = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&input, name.constData(), nullptr, nullptr) < 0)
        throw unreadable();
    // Owned from here on, so the throws below release it. After a failed open there is nothing to
    // release, because FFmpeg frees the context itself.
    d->format.reset(input);
    if (avformat_find_stream_info(input, nullptr) < 0)
        throw unreadable();
    d->videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    d->audioIndex = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    d->packet.reset(av_packet_alloc());
    d->frame.reset(av_frame_alloc());
    // A file with sound alone is no error: hasVideo answers false and the picture methods return
    // empty results.
    if (d->videoIndex < 0)
        return;

    AVStream* stream = d->stream();
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw MediaError(QStringLiteral("The movie's video format can't be decoded."));
    d->decoder.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(d->decoder.get(), stream->codecpar);
    d->decoder->thread_count = 0; // as many as useful
    if (avcodec_open2(d->decoder.get(), codec, nullptr) < 0)
        throw MediaError(QStringLiteral("The movie's video format can't be decoded."));
    if (const auto* matrix = reinterpret_cast<const std::int32_t*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
        const double counterClockwise = av_display_rotation_get(matrix);
        if (std::isfinite(counterClockwise)) {
            // The matrix gives a counter-clockwise angle. 90 becomes -90 and then 270; -90 becomes
            // 90. Adding 360 keeps the remainder from being negative.
            const int clockwise = int(std::lround(-counterClockwise / 90.0)) * 90;
            d->rotation = ((clockwise % 360) + 360) % 360;
        }
    }
}

MovieReader::~MovieReader() = default;

bool MovieReader::hasVideo() const
{
    return d->videoIndex >= 0;
}

bool MovieReader::hasAudio() const
{
    return d->audioIndex >= 0;
}

QSize MovieReader::naturalSize() const
{
    return hasVideo() ? QSize(d->decoder->width, d->decoder->height) : QSize();
}

QSize MovieReader::presentationSize() const
{
    return hasVideo() ? d->presentation() : QSize();
}

int MovieReader::rotation() const
{
    return d->rotation;
}

double MovieReader::duration() const
{
    // The container's length is preferred and counts in millionths of a second; the video stream's
    // own length is next. NaN means that neither is known.
    if (d->format->duration != AV_NOPTS_VALUE && d->format->duration > 0)
        return d->format->duration / double(AV_TIME_BASE);
    if (hasVideo() && d->stream()->duration != AV_NOPTS_VALUE)
        return d->stream()->duration * av_q2d(d->stream()->time_base);
    return std::numeric_limits<double>::quiet_NaN();
}

std::pair<int, int> MovieReader::timeBase() const
{
    if (!hasVideo())
        return {1, 1};
    return {d->stream()->time_base.num, d->stream()->time_base.den};
}

double MovieReader::framesPerSecond() const
{
    if (!hasVideo())
        return 0;
    const AVRational rate = d->stream()->avg_frame_rate.num ? d->stream()->avg_frame_rate : d->stream()->r_frame_rate;
    return rate.den ? av_q2d(rate) : 0;
}

QString MovieReader::videoCodec() const
{
    if (!hasVideo())
        return {};
    return QString::fromLatin1(avcodec_get_name(d->stream()->codecpar->codec_id));
}

// A file without a known length counts as not seekable, even if its bytes can be read from
// anywhere.
bool MovieReader::canSeek() const
{
    return hasVideo() && d->format->pb && (d->format->pb->seekable & AVIO_SEEKABLE_NORMAL) && std::isfinite(duration());
}

// Goes to the key frame at or before the time, so the next picture may be earlier than asked for;
// frameAt decodes on from there. Negative times count as 0.
void MovieReader::seek(double seconds)
{
    if (!hasVideo())
        return;
    AVStream* stream = d->stream();
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const std::int64_t target = start + std::int64_t(std::floor(std::max(0.0, seconds) / av_q2d(stream->time_base)));
    if (av_seek_frame(d->format.get(), d->videoIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
        throw MediaError(QStringLiteral("The movie can't be read from that point."));
    // Pictures of the old place must not come out after the jump. Flushing also lets a drained
    // decoder take packets again.
    avcodec_flush_buffers(d->decoder.get());
    d->draining = false;
    d->ended = false;
    // The last picture's time no longer says where the file stands.
    d->lastTime.reset();
}

void MovieReader::setOutputSize(QSize size)
{
    d->outputSize = size;
}

// Shrinks to fit the box, keeps the proportions and never enlarges: 1920x1080 in 1280x1280 is
// scaled by 0.667 to 1280x720. Each side stays at least 1, so a very narrow picture doesn't
// vanish. An empty size or box leaves the size as it is.
QSize MovieReader::fitting(QSize size, QSize box)
{
    if (size.isEmpty() || box.isEmpty())
        return size;
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    const double scale = std::min(double(box.width()) / size.width(), double(box.height()) / size.height());
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

QImage MovieReader::Impl::convert(const AVFrame* source) const
{
    // Studio-range BT.601 unless the track says otherwise; BT.709 for the
    // HD pictures most other programs write.
    QImage image(source->width, source->height, QImage::Format_RGB32);
    if (image.isNull())
        throw MediaError(QStringLiteral("Not enough memory to decode the movie."));
    auto convertOne = [&](auto function) {
        function(source->data[0], source->linesize[0], source->data[1], source->linesize[1], source->data[2],
                 source->linesize[2], image.bits(), int(image.bytesPerLine()), source->width, source->height);
    };
    const bool fullRange = source->format == AV_PIX_FMT_YUVJ420P || source->color_range == AVCOL_RANGE_JPEG;
    if (fullRange)
        convertOne(libyuv::J420ToARGB);
    else if (source->colorspace == AVCOL_SPC_BT709)
        convertOne(libyuv::H420ToARGB);
    else
        convertOne(libyuv::I420ToARGB);
    return image;
}

// The way for pictures that are not planar 4:2:0 or have an odd side: converts and resizes in one
// step. The context is reused while sizes and format stay the same.
QImage MovieReader::Impl::convertWithScaler(const AVFrame* source, QSize size)
{
    scaler = sws_getCachedContext(scaler, source->width, source->height, AVPixelFormat(source->format), size.width(),
                                  size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        throw MediaError(QStringLiteral("The movie's pictures can't be converted."));
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        throw MediaError(QStringLiteral("Not enough memory to decode the movie."));
    std::uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, source->data, source->linesize, 0, source->height, planes, strides);
    return image;
}

std::optional<MovieReader::Frame> MovieReader::nextFrame()
{
    if (!decodeNext())
        return std::nullopt;
    return makeFrame();
}

// Returns the first picture at or after the time less the tolerance or, when the track ends before
// that, the last one decoded on the way.
std::optional<MovieReader::Frame> MovieReader::frameAt(double seconds, double tolerance)
{
    if (!hasVideo())
        return std::nullopt;
    const double wanted = std::max(0.0, seconds - tolerance);
    // A jump of more than a few seconds costs more to decode through than
    // to seek.
    constexpr double kDecodeThrough = 3.0;
    // With the last picture at 10, a wish for 12 decodes onward, while 9 or 14 seeks. Without a
    // last picture the place is unknown, so it seeks too.
    if (!d->lastTime || wanted < *d->lastTime || wanted > *d->lastTime + kDecodeThrough)
        seek(wanted);
    std::unique_ptr<AVFrame, ffmpeg::FrameDeleter> held(av_frame_alloc());
    bool holding = false;
    while (decodeNext()) {
        if (*d->lastTime >= wanted)
            return makeFrame();
        // Kept in case the track ends before the time wanted.
        av_frame_unref(held.get());
        // Moves the reference instead of copying the picture and leaves the shared frame empty for
        // the next decode.
        av_frame_move_ref(held.get(), d->frame.get());
        holding = true;
    }
    if (!holding)
        return std::nullopt;
    // makeFrame reads the shared frame, so the kept picture goes back there.
    av_frame_move_ref(d->frame.get(), held.get());
    return makeFrame();
}

// Decodes the next picture into the shared frame and notes its time in lastTime. False means the
// end, and stays so until a seek.
bool MovieReader::decodeNext()
{
    if (!hasVideo() || d->ended)
        return false;
    AVCodecContext* decoder = d->decoder.get();
    for (;;) {
        const int received = avcodec_receive_frame(decoder, d->frame.get());
        if (received == 0)
            break;
        if (received == AVERROR_EOF) {
            d->ended = true;
            return false;
        }
        // EAGAIN asks for more packets; other errors mean the stream is broken.
        if (received != AVERROR(EAGAIN))
            throw unreadable();
        if (d->draining) {
            d->ended = true;
            return false;
        }
        const int read = av_read_frame(d->format.get(), d->packet.get());
        if (read < 0) {
            // Any failed read counts as the end of the file. The null packet makes the decoder
            // give out the pictures it still holds.
            d->draining = true;
            avcodec_send_packet(decoder, nullptr);
            continue;
        }
        if (d->packet->stream_index == d->videoIndex) {
            const int sent = avcodec_send_packet(decoder, d->packet.get());
            av_packet_unref(d->packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                throw unreadable();
        } else {
            // Packets of other streams are released unread, or their data would leak into the next
            // read.
            av_packet_unref(d->packet.get());
        }
    }

    const AVFrame* decoded = d->frame.get();
    const std::int64_t pts =
        decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
    const std::int64_t start = d->stream()->start_time != AV_NOPTS_VALUE ? d->stream()->start_time : 0;
    d->lastTime = double((pts == AV_NOPTS_VALUE ? 0 : pts) - start) * av_q2d(d->stream()->time_base);
    return true;
}

// Expects a decoded picture in the shared frame and uses it up, so each decodeNext allows one
// call.
MovieReader::Frame MovieReader::makeFrame()
{
    const AVFrame* source = d->frame.get();
    AVStream* stream = d->stream();
    const QSize presentation = d->presentation();
    const QSize wanted = d->outputSize.isEmpty() ? presentation : d->outputSize;
    // Scaled before turning, so the stored orientation's size.
    const QSize stored = d->rotation % 180 == 0 ? wanted : wanted.transposed();
    QImage image;
    if (isPlanar420(source->format) && stored == QSize(source->width, source->height)) {
        image = d->convert(source);
    } else if (isPlanar420(source->format) && source->width % 2 == 0 && source->height % 2 == 0) {
        // libyuv's box filter: a good reduction, many times quicker.
        const int w = stored.width();
        const int h = stored.height();
        // The colour planes have half the size, rounded up so that an odd last column or row keeps
        // its colour: 641 wide needs 321.
        const int cw = (w + 1) / 2;
        const int ch = (h + 1) / 2;
        // One block for all three planes, the brightness first and the two colour planes after it.
        d->scaled.resize(size_t(w) * h + 2 * size_t(cw) * ch);
        std::uint8_t* y = d->scaled.data();
        std::uint8_t* u = y + size_t(w) * h;
        std::uint8_t* v = u + size_t(cw) * ch;
        libyuv::I420Scale(source->data[0], source->linesize[0], source->data[1], source->linesize[1], source->data[2],
                          source->linesize[2], source->width, source->height, y, w, u, cw, v, cw, w, h,
                          libyuv::kFilterBox);
        // A plain description of the planes in the scaled buffer. It owns nothing, so it must not
        // be unreferenced, and it is valid only until that buffer is resized.
        AVFrame scaledFrame{};
        scaledFrame.data[0] = y;
        scaledFrame.data[1] = u;
        scaledFrame.data[2] = v;
        scaledFrame.linesize[0] = w;
        scaledFrame.linesize[1] = cw;
        scaledFrame.linesize[2] = cw;
        scaledFrame.width = w;
        scaledFrame.height = h;
        // Format, range and colour matrix are carried over because convert picks its function by
        // them.
        scaledFrame.format = source->format;
        scaledFrame.color_range = source->color_range;
        scaledFrame.colorspace = source->colorspace;
        image = d->convert(&scaledFrame);
    } else {
        image = d->convertWithScaler(source, stored);
    }
    if (d->rotation != 0)
        image = image.transformed(QTransform().rotate(d->rotation));

    Frame result;
    result.image = std::move(image);
    result.pts = source->best_effort_timestamp != AV_NOPTS_VALUE ? source->best_effort_timestamp : source->pts;
    if (result.pts == AV_NOPTS_VALUE)
        result.pts = 0;
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    result.time = (result.pts - start) * av_q2d(stream->time_base);
    result.duration = source->pkt_duration;
    // Without a stored duration it is worked out from the rate: at 30 fps and a time base of
    // 1/600, 1/30 second is 20 ticks. With no known rate it is 1, so it is never zero.
    if (result.duration <= 0) {
        const double fps = framesPerSecond();
        result.duration = fps > 0 ? std::max<std::int64_t>(1, std::llround(1.0 / fps / av_q2d(stream->time_base))) : 1;
    }
    // Last, because source points to this same frame and its times are read above.
    av_frame_unref(d->frame.get());
    return result;
}

} // namespace stillwick::media
