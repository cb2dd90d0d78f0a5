// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/MoviePlayback.h"

#include "foundation/Log.h"
#include "platform/media/FFmpeg.h"
#include "platform/media/MediaError.h"

extern "C" {
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTransform>

#include <libyuv.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace stillwick::media {

namespace {

// Pictures decoded ahead while playing: enough to ride out a slow key
// frame, few enough to keep a 4K movie's memory small.
constexpr size_t kQueuedPictures = 8;
// Sound is resampled to this rate before it is queued, so its length in seconds is its frame count
// divided by 48000.
constexpr int kSampleRate = 48000;
constexpr int kPlaybackChannels = 2;
// How far sound may stray from the pictures before it is dropped or held.
constexpr double kSoundSlack = 0.04;

// The steady clock does not jump when the wall clock is set, so the difference of two readings can
// time playback.
qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// What the two threads of an open movie work on. openFile runs on the main thread before they
// start; after that the FFmpeg contexts belong to runDecoding, which fills the two queues. The
// main thread's tick takes pictures out, runSound takes sounds out. The mutex guards the queues,
// the seek request, stopping and the end marks, while the atomics carry the clock and the play
// state. Both threads hold a bare pointer to this object, so they must be joined before it is
// destroyed.
struct MoviePlayback::Decoder {
    struct Picture {
        QImage image;
        double time = 0;
        // The number of the seek this picture was decoded for. Once a newer seek has raised the
        // current number, the picture is stale and gets dropped.
        std::uint64_t generation = 0;
    };
    struct Sound {
        // Interleaved stereo floats: two entries make one frame.
        std::vector<float> samples;
        double time = 0;
        std::uint64_t generation = 0;
    };

    // Fixed once open.
    QString path;
    double duration = std::numeric_limits<double>::quiet_NaN();
    bool canSeek = false;
    QSize size;
    double fps = 0;
    // Clockwise, in degrees, normalised to 0, 90, 180 or 270.
    int rotation = 0;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Picture> pictures;
    std::deque<Sound> sounds;
    // Holds one request at most. A newer seek overwrites one not yet taken, which is how a burst
    // of seeks ends up at its last target.
    std::optional<std::pair<double, std::uint64_t>> seekRequest;
    bool stopping = false;
    // Means something only together with endedGeneration: an end reached before the latest seek
    // says nothing about what plays after it.
    bool ended = false;
    std::uint64_t endedGeneration = 0;
    // Set by the main thread, read by the two threads.
    std::atomic<bool> playing{false};
    // The main thread's m_generation, copied here so that the sound thread can recognise stale
    // sound.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<double> anchorPosition{0};
    std::atomic<qint64> anchorTime{0};

    // The decoding thread's own.
    std::unique_ptr<AVFormatContext, ffmpeg::FormatInputDeleter> format;
    std::unique_ptr<AVCodecContext, ffmpeg::CodecContextDeleter> video;
    std::unique_ptr<AVCodecContext, ffmpeg::CodecContextDeleter> audio;
    int videoIndex = -1;
    int audioIndex = -1;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;

    std::thread decoding;
    std::thread sounding;

    // The format and codec contexts go through their deleters; these two are plain pointers. Both
    // calls accept a null context, as when no picture needed the scaler or no sound was decoded.
    ~Decoder()
    {
        sws_freeContext(scaler);
        swr_free(&resampler);
    }

    // The same reckoning as MoviePlayback::clock, made from the atomics because the sound thread
    // must not read the main thread's members.
    double clock() const
    {
        if (!playing)
            return anchorPosition;
        return anchorPosition + double(steadyMilliseconds() - anchorTime) / 1000.0;
    }

    // Opens the file and its decoders and fills in the fixed fields. Missing or undecodable video
    // throws MediaError, while sound that can't be decoded just leaves the movie silent.
    void openFile()
    {
        ffmpeg::quietLogging();
        AVFormatContext* input = nullptr;
        const QByteArray name = QFile::encodeName(path);
        if (avformat_open_input(&input, name.constData(), nullptr, nullptr) < 0)
            throw MediaError(QStringLiteral("The movie couldn't be read."));
        // Ownership is taken only after a successful open, since avformat_open_input frees the
        // context itself when it fails.
        format.reset(input);
        if (avformat_find_stream_info(input, nullptr) < 0)
            throw MediaError(QStringLiteral("The movie couldn't be read."));
        videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoIndex < 0)
            throw MediaError(QStringLiteral("The movie has no video."));
        AVStream* stream = input->streams[videoIndex];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            throw MediaError(QStringLiteral("The movie's video format can't be decoded."));
        video.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(video.get(), stream->codecpar);
        // Zero lets FFmpeg choose the number of decoding threads.
        video->thread_count = 0;
        if (avcodec_open2(video.get(), codec, nullptr) < 0)
            throw MediaError(QStringLiteral("The movie's video format can't be decoded."));
        if (const auto* matrix = reinterpret_cast<const std::int32_t*>(
                av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
            // FFmpeg gives the angle counter-clockwise, and it is NaN for a degenerate matrix. The
            // sign is turned and the angle rounded to a quarter turn: 90 becomes -90, then 270,
            // and -90 becomes 90.
            const double counterClockwise = av_display_rotation_get(matrix);
            if (std::isfinite(counterClockwise))
                rotation = ((int(std::lround(-counterClockwise / 90.0)) * 90) % 360 + 360) % 360;
        }
        size = QSize(video->width, video->height);
        // A quarter turn swaps the sides: 1920x1080 stored with rotation 90 is presented as
        // 1080x1920.
        if (rotation % 180 != 0)
            size.transpose();
        // The average rate comes first; the stream's base rate stands in when no average is known.
        // A zero denominator gives 0, which means an unknown rate.
        const AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
        fps = rate.den ? av_q2d(rate) : 0;
        // The container's length counts in units of AV_TIME_BASE, a millionth of a second, so
        // 12500000 is 12.5 seconds. The stream's own length, in its own time base, is the second
        // choice; without either, duration stays NaN.
        if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
            duration = input->duration / double(AV_TIME_BASE);
        else if (stream->duration != AV_NOPTS_VALUE)
            duration = stream->duration * av_q2d(stream->time_base);
        canSeek = input->pb && (input->pb->seekable & AVIO_SEEKABLE_NORMAL) && std::isfinite(duration);

        audioIndex = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audioIndex >= 0) {
            AVStream* sound = input->streams[audioIndex];
            if (const AVCodec* soundCodec = avcodec_find_decoder(sound->codecpar->codec_id)) {
                audio.reset(avcodec_alloc_context3(soundCodec));
                avcodec_parameters_to_context(audio.get(), sound->codecpar);
                if (avcodec_open2(audio.get(), soundCodec, nullptr) < 0)
                    audio.reset();
            }
            // With the index back at -1, no packet matches it and runDecoding passes over the
            // sound track.
            if (!audio)
                audioIndex = -1;
        }
    }

    // Turns a stream's timestamp into seconds from that stream's start. With a start of 900 and a
    // time base of 1/600, timestamp 3900 is (3900 - 900) / 600 = 5 seconds.
    double streamTime(int index, std::int64_t pts) const
    {
        AVStream* stream = format->streams[index];
        const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        return double(pts - start) * av_q2d(stream->time_base);
    }

    // Makes an upright RGB picture from a decoded frame. Planar 4:2:0 goes through libyuv, with
    // the function chosen by range and colour matrix; other formats go through swscale at the same
    // size. A null image comes back when the memory or the scaler can't be had.
    QImage convert(const AVFrame* frame)
    {
        QImage image(frame->width, frame->height, QImage::Format_RGB32);
        if (image.isNull())
            return image;
        const bool planar = frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P;
        if (planar) {
            auto run = [&](auto function) {
                function(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                         frame->linesize[2], image.bits(), int(image.bytesPerLine()), frame->width, frame->height);
            };
            if (frame->format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG)
                run(libyuv::J420ToARGB);
            else if (frame->colorspace == AVCOL_SPC_BT709)
                run(libyuv::H420ToARGB);
            else
                run(libyuv::I420ToARGB);
        } else {
            // The cached context is reused while size and format stay the same and rebuilt when
            // they change.
            scaler =
                sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                     frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!scaler)
                return {};
            // Packed BGRA has one plane, so the other pointers and strides stay empty.
            std::uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
            int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        }
        // Turned last, because the conversions above work in the stored orientation.
        if (rotation != 0)
            image = image.transformed(QTransform().rotate(rotation));
        return image;
    }

    // Converts one decoded sound frame to interleaved stereo floats at kSampleRate. An empty
    // result means failure or that the resampler gave nothing out yet; the caller drops it either
    // way.
    std::vector<float> resample(AVFrame* frame)
    {
        // Set up once, from the first frame's layout, format and rate. If that fails, swr_free
        // also nulls the pointer, so the next frame tries again.
        if (!resampler) {
            AVChannelLayout stereo;
            av_channel_layout_default(&stereo, kPlaybackChannels);
            if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, kSampleRate, &frame->ch_layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr)
                    < 0
                || swr_init(resampler) < 0) {
                swr_free(&resampler);
                return {};
            }
        }
        // Room for what the resampler still holds plus this frame, rounded up: 1024 samples at
        // 44100 Hz with no delay come to 1114.6, so 1115.
        const int capacity = int(av_rescale_rnd(swr_get_delay(resampler, frame->sample_rate) + frame->nb_samples,
                                                kSampleRate, frame->sample_rate, AV_ROUND_UP));
        std::vector<float> samples(size_t(capacity) * kPlaybackChannels);
        auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
        const int converted = swr_convert(resampler, &out, capacity,
                                          const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        // Cut down to what was really written; a negative error code counts as zero.
        samples.resize(size_t(std::max(0, converted)) * kPlaybackChannels);
        return samples;
    }

    // The decoding thread: reads ahead while playing, one picture after a
    // seek while paused.
    void runDecoding()
    {
        std::unique_ptr<AVPacket, ffmpeg::PacketDeleter> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, ffmpeg::FrameDeleter> frame(av_frame_alloc());
        // Generation 0 and target 0 match the main thread's state after open, so the first picture
        // needs no seek request.
        std::uint64_t current = 0;
        double target = 0;
        bool shownSinceSeek = false;
        bool draining = false;
        bool atEnd = false;
        QImage last;
        double lastTime = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                // Stopping and seeking get through in every state. At the end nothing else does;
                // otherwise one picture is always decoded after opening or a seek, and more only
                // while playing and while the queue has room.
                wake.wait(lock, [&] {
                    if (stopping || seekRequest)
                        return true;
                    if (atEnd)
                        return false;
                    if (!shownSinceSeek)
                        return true;
                    return playing && pictures.size() < kQueuedPictures;
                });
                if (stopping)
                    return;
                if (seekRequest) {
                    // From here on, what is decoded carries the new generation. The queues are
                    // emptied under the same lock, so nothing of the old place stays in them.
                    std::tie(target, current) = *seekRequest;
                    seekRequest.reset();
                    pictures.clear();
                    sounds.clear();
                    ended = false;
                    // Seeking can wait on the disk; without the lock held, the main thread's tick
                    // isn't kept waiting.
                    lock.unlock();
                    AVStream* stream = format->streams[videoIndex];
                    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
                    // Lands on a key frame at or before the target, since decoding can't start
                    // between key frames. The pictures up to the target are then decoded and
                    // passed over below.
                    av_seek_frame(format.get(), videoIndex,
                                  start + std::int64_t(std::floor(target / av_q2d(stream->time_base))),
                                  AVSEEK_FLAG_BACKWARD);
                    // Throws away pictures still inside the decoder from the old place and ends
                    // its draining state, so that it takes packets again after the end was
                    // reached.
                    avcodec_flush_buffers(video.get());
                    if (audio)
                        avcodec_flush_buffers(audio.get());
                    shownSinceSeek = false;
                    draining = false;
                    atEnd = false;
                    last = QImage();
                }
            }

            // The decoder is emptied before it is fed: a packet is read only once it answers
            // EAGAIN, so it has room for that packet.
            const int received = avcodec_receive_frame(video.get(), frame.get());
            if (received == 0) {
                const std::int64_t pts =
                    frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
                const double time = streamTime(videoIndex, pts == AV_NOPTS_VALUE ? 0 : pts);
                // Half a picture's length makes the target round to the nearest picture. At 30 fps
                // it is 0.0167: for target 2.01 the limit is 1.993 and the picture at 2.0 is
                // shown; for 2.02 the limit is 2.003 and the one at 2.033 is shown.
                const double half = fps > 0 ? 0.5 / fps : 0.017;
                QImage image = convert(frame.get());
                av_frame_unref(frame.get());
                if (time < target - half) {
                    // Before the time asked for: kept only in case nothing
                    // follows it.
                    last = std::move(image);
                    lastTime = time;
                    continue;
                }
                push(std::move(image), time, current);
                shownSinceSeek = true;
                continue;
            }
            if (received != AVERROR(EAGAIN)) {
                // The end, or a stream that cannot be decoded any further.
                if (!shownSinceSeek && !last.isNull()) {
                    // The target lay behind the last picture, so the last one before it is shown
                    // instead of nothing.
                    push(std::move(last), lastTime, current);
                    shownSinceSeek = true;
                }
                std::lock_guard lock(mutex);
                ended = true;
                endedGeneration = current;
                // Parks the loop in the wait above until a seek or stop arrives.
                atEnd = true;
                shownSinceSeek = true;
                continue;
            }
            if (draining) {
                avcodec_send_packet(video.get(), nullptr);
                continue;
            }
            if (av_read_frame(format.get(), packet.get()) < 0) {
                draining = true;
                // A null packet tells the decoder that no more input follows. It then hands out
                // the pictures it still holds and afterwards reports the end.
                avcodec_send_packet(video.get(), nullptr);
                continue;
            }
            if (packet->stream_index == videoIndex) {
                avcodec_send_packet(video.get(), packet.get());
            } else if (packet->stream_index == audioIndex && audio) {
                if (avcodec_send_packet(audio.get(), packet.get()) >= 0) {
                    // One packet can hold several sound frames. The shared frame is free for this,
                    // as the video decoder has just answered that it has no picture.
                    while (avcodec_receive_frame(audio.get(), frame.get()) == 0) {
                        const std::int64_t pts =
                            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
                        Sound sound{resample(frame.get()), streamTime(audioIndex, pts), current};
                        av_frame_unref(frame.get());
                        // After a seek, reading starts at an earlier key frame. For target 5,
                        // sound starting at 4.85 is dropped and sound at 4.95 kept; the sound
                        // thread trims what is still too early.
                        if (sound.time + 0.1 < target || sound.samples.empty())
                            continue;
                        std::lock_guard lock(mutex);
                        sounds.push_back(std::move(sound));
                        wake.notify_all();
                    }
                }
            }
            av_packet_unref(packet.get());
        }
    }

    // Wakes nobody: the main thread looks into the queue by timer.
    void push(QImage image, double time, std::uint64_t forGeneration)
    {
        std::lock_guard lock(mutex);
        pictures.push_back(Picture{std::move(image), time, forGeneration});
    }

    // The sound thread: hands the sound of the current time to the sound
    // server while playing. The connection is made at the first play.
    void runSound()
    {
        pa_simple* server = nullptr;
        bool tried = false;
        for (;;) {
            Sound sound;
            {
                std::unique_lock lock(mutex);
                // The time limit makes the thread look at the state again every 20 ms even without
                // a notification.
                wake.wait_for(lock, std::chrono::milliseconds(20),
                              [&] { return stopping || (playing && !sounds.empty()); });
                if (stopping)
                    break;
                if (!playing || sounds.empty())
                    continue;
                // Moved out under the lock, so that the waiting and writing below don't hold up
                // the decoder or the main thread.
                sound = std::move(sounds.front());
                sounds.pop_front();
            }
            // A seek may have come after this sound was queued; it belongs to the old place.
            if (sound.generation != generation)
                continue;
            // One attempt per opened movie. Without a server the loop goes on taking sounds out
            // and dropping them, so the queue doesn't pile up while the pictures play.
            if (!tried) {
                tried = true;
                pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSampleRate, kPlaybackChannels};
                pa_buffer_attr buffer{};
                buffer.maxlength = std::uint32_t(-1);
                // Asks for a short buffer of 48000 / 20 = 2400 frames, which is 50 ms or 19200
                // bytes, so the sound heard stays near the clock. The fields set to -1 leave the
                // choice to the server.
                buffer.tlength = std::uint32_t(kSampleRate / 20 * kPlaybackChannels * sizeof(float));
                buffer.prebuf = std::uint32_t(-1);
                buffer.minreq = std::uint32_t(-1);
                buffer.fragsize = std::uint32_t(-1);
                int error = 0;
                server = pa_simple_new(nullptr, "Stillwick", PA_STREAM_PLAYBACK, nullptr, "Recording", &spec, nullptr,
                                       &buffer, &error);
                if (!server)
                    qCInfo(log::VideoWindow).noquote()
                        << "Playing without sound:" << QString::fromUtf8(pa_strerror(error));
            }
            if (!server)
                continue;
            const int frames = int(sound.samples.size() / kPlaybackChannels);
            const double now = clock();
            const double end = sound.time + double(frames) / kSampleRate;
            // Already over by more than the slack: dropped whole.
            if (end < now - kSoundSlack)
                continue;
            int skip = 0;
            if (sound.time < now - kSoundSlack)
                skip = std::clamp(int((now - sound.time) * kSampleRate), 0, frames);
            else if (sound.time > now + kSoundSlack)
                std::this_thread::sleep_for(std::chrono::milliseconds(int((sound.time - now) * 1000)));
            // Nothing left after trimming. With the clock at 2.05, a sound of 1024 frames from
            // 2.00 ends at 2.021, inside the slack, but the 2400 frames to skip exceed its length.
            if (skip >= frames)
                continue;
            int error = 0;
            // Blocks while the server's buffer is full, which paces this thread.
            pa_simple_write(server, sound.samples.data() + size_t(skip) * kPlaybackChannels,
                            size_t(frames - skip) * kPlaybackChannels * sizeof(float), &error);
        }
        if (server)
            pa_simple_free(server);
    }
};

MoviePlayback::MoviePlayback(QObject* parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    // A picture's due time is checked about every 5 ms, well within the 16.7 ms a picture lasts at
    // 60 fps.
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &MoviePlayback::tick);
}

MoviePlayback::~MoviePlayback()
{
    close();
}

bool MoviePlayback::open(const QString& path)
{
    close();
    auto decoder = std::make_shared<Decoder>();
    decoder->path = path;
    try {
        // Runs on the calling thread, so a bad file is reported before any thread exists or any
        // member is changed.
        decoder->openFile();
    } catch (const MediaError& error) {
        qCInfo(log::VideoWindow).noquote() << "Can't play" << path << ":" << error.description();
        return false;
    }
    m_decoder = decoder;
    m_path = path;
    // Must equal the generation the new Decoder starts with, or tick would drop its first
    // pictures.
    m_generation = 0;
    m_anchorPosition = 0;
    m_frameTime = 0;
    Decoder* raw = decoder.get();
    decoder->decoding = std::thread([raw] { raw->runDecoding(); });
    decoder->sounding = std::thread([raw] { raw->runSound(); });
    m_timer.start();
    return true;
}

void MoviePlayback::close()
{
    m_timer.stop();
    if (m_decoder) {
        {
            std::lock_guard lock(m_decoder->mutex);
            // Set under the mutex so that a thread between testing its condition and falling
            // asleep can't miss it.
            m_decoder->stopping = true;
        }
        m_decoder->wake.notify_all();
        // Both threads use the Decoder through a bare pointer, so they have to be finished before
        // the reset. A read or write under way is waited for.
        m_decoder->decoding.join();
        m_decoder->sounding.join();
        m_decoder.reset();
    }
    m_path.clear();
    const bool hadFrame = !m_frame.isNull();
    m_frame = QImage();
    m_frameTime = 0;
    m_anchorPosition = 0;
    setPlaying(false);
    if (hadFrame)
        Q_EMIT frameChanged();
}

bool MoviePlayback::isOpen() const
{
    return bool(m_decoder);
}

double MoviePlayback::duration() const
{
    return m_decoder ? m_decoder->duration : std::numeric_limits<double>::quiet_NaN();
}

bool MoviePlayback::canSeek() const
{
    return m_decoder && m_decoder->canSeek;
}

QSize MoviePlayback::presentationSize() const
{
    return m_decoder ? m_decoder->size : QSize();
}

double MoviePlayback::framesPerSecond() const
{
    return m_decoder ? m_decoder->fps : 0;
}

// While playing, the anchor plus the time since it was set: an anchor of 3.0 set 1500 ms ago gives
// 4.5.
double MoviePlayback::clock() const
{
    if (!m_playing)
        return m_anchorPosition;
    return m_anchorPosition + double(steadyMilliseconds() - m_anchorTime) / 1000.0;
}

double MoviePlayback::position() const
{
    const double length = duration();
    const double now = clock();
    // The clock can run past the last picture before tick notices the end, so the known length
    // caps it.
    return std::isfinite(length) ? std::clamp(now, 0.0, length) : std::max(0.0, now);
}

void MoviePlayback::setPlaying(bool playing)
{
    if (m_decoder) {
        // The anchor goes over before the playing flag, so the sound thread doesn't start counting
        // from an old one.
        m_decoder->anchorPosition = m_anchorPosition;
        m_decoder->anchorTime = m_anchorTime;
        m_decoder->playing = playing;
        m_decoder->wake.notify_all();
    }
    if (m_playing == playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged(playing);
}

void MoviePlayback::play()
{
    if (!m_decoder || m_playing)
        return;
    const double length = duration();
    bool ended = false;
    {
        std::lock_guard lock(m_decoder->mutex);
        // The decoder runs ahead, so its end counts only when the queue is empty too. An end from
        // before the latest seek is ignored.
        ended = m_decoder->ended && m_decoder->endedGeneration == m_generation && m_decoder->pictures.empty();
    }
    // From the picture shown (the one a seek asked for, once it is there),
    // or from the start after the end.
    if (ended || (std::isfinite(length) && m_anchorPosition >= length - 0.01))
        seek(0);
    // The clock starts counting now; time spent paused must not be added to the position.
    m_anchorTime = steadyMilliseconds();
    setPlaying(true);
}

void MoviePlayback::pause()
{
    if (!m_playing)
        return;
    // Has to come before setPlaying(false): once paused, the clock returns the anchor itself and
    // the time played since would be lost.
    m_anchorPosition = position();
    m_anchorTime = steadyMilliseconds();
    setPlaying(false);
    Q_EMIT positionChanged(m_anchorPosition);
}

void MoviePlayback::seek(double seconds)
{
    if (!m_decoder)
        return;
    const double length = duration();
    // Negative and non-finite times become 0; times past a known length become the length.
    double target = std::max(0.0, std::isfinite(seconds) ? seconds : 0.0);
    if (std::isfinite(length))
        target = std::min(target, length);
    // Marks everything decoded so far as stale, including a picture that the decoding thread is
    // just finishing.
    ++m_generation;
    m_anchorPosition = target;
    m_anchorTime = steadyMilliseconds();
    {
        std::lock_guard lock(m_decoder->mutex);
        m_decoder->seekRequest = std::make_pair(target, m_generation);
        m_decoder->generation = m_generation;
        m_decoder->anchorPosition = target;
        m_decoder->anchorTime = m_anchorTime;
    }
    m_decoder->wake.notify_all();
    Q_EMIT positionChanged(target);
}

void MoviePlayback::tick()
{
    if (!m_decoder)
        return;
    std::optional<Decoder::Picture> shown;
    bool ended = false;
    {
        std::lock_guard lock(m_decoder->mutex);
        auto& pictures = m_decoder->pictures;
        // The decoding thread may still have pushed a picture of the old place after the seek was
        // asked for.
        while (!pictures.empty() && pictures.front().generation != m_generation)
            pictures.pop_front();
        if (!m_playing) {
            // Paused: the first picture after a seek (or after opening).
            if (!pictures.empty()) {
                shown = std::move(pictures.front());
                pictures.pop_front();
            }
        } else {
            const double now = clock();
            // Takes out everything due and keeps the newest. At 1.05, with 1.00, 1.03 and 1.07
            // queued, 1.03 is shown, 1.00 is skipped and 1.07 stays.
            while (!pictures.empty() && pictures.front().time <= now) {
                shown = std::move(pictures.front());
                pictures.pop_front();
            }
            ended = pictures.empty() && m_decoder->ended && m_decoder->endedGeneration == m_generation;
        }
        // The queue has room again, so the decoding thread may go on.
        if (shown)
            m_decoder->wake.notify_all();
    }
    // The signals are sent after the lock is released: a slot may call seek, which takes the same
    // mutex and would otherwise deadlock.
    if (shown) {
        m_frame = std::move(shown->image);
        m_frameTime = shown->time;
        if (!m_playing)
            m_anchorPosition = m_frameTime;
        Q_EMIT frameChanged();
    }
    if (m_playing) {
        if (ended) {
            const double length = duration();
            // The position ends at the movie's full length when it is known, since the last
            // picture's time lies before it.
            m_anchorPosition = std::isfinite(length) ? length : m_frameTime;
            m_anchorTime = steadyMilliseconds();
            setPlaying(false);
            Q_EMIT positionChanged(m_anchorPosition);
            Q_EMIT finished();
            return;
        }
        Q_EMIT positionChanged(position());
    }
}

} // namespace stillwick::media
