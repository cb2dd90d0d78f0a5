// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/MovieTrimmer.h"

#include "platform/media/FFmpeg.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include <QFile>

#include <algorithm>
#include <cmath>
#include <optional>
#include <limits>
#include <vector>

namespace stillwick::media {

namespace {

// The sound track of a movie, decoded from a point on as 48 kHz stereo
// floats with the time of each sample.
class SoundReader {
public:
    // A file that can't be opened or holds no sound track leaves m_decoder null, which hasSound()
    // reports as no sound. Only a sound track that is there but has no working decoder throws.
    explicit SoundReader(const QString& path)
    {
        AVFormatContext* input = nullptr;
        const QByteArray name = QFile::encodeName(path);
        if (avformat_open_input(&input, name.constData(), nullptr, nullptr) < 0)
            return;
        m_format.reset(input);
        if (avformat_find_stream_info(input, nullptr) < 0)
            return;
        m_index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_index < 0)
            return;
        AVStream* stream = input->streams[m_index];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            throw MediaError(QStringLiteral("The movie's sound format can't be decoded."));
        m_decoder.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(m_decoder.get(), stream->codecpar);
        if (avcodec_open2(m_decoder.get(), codec, nullptr) < 0)
            throw MediaError(QStringLiteral("The movie's sound format can't be decoded."));
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
    }
    // The resampler is a raw pointer made at the first converted frame, so it is still null here
    // when no sound was read; swr_free accepts that.
    ~SoundReader() { swr_free(&m_resampler); }

    bool hasSound() const { return bool(m_decoder); }

    void seek(double seconds)
    {
        if (!hasSound())
            return;
        AVStream* stream = m_format->streams[m_index];
        // Aims a tenth of a second early, but not before 0, and AVSEEK_FLAG_BACKWARD lands at or
        // before that. The surplus sound is cut off later by trim().
        const std::int64_t target = std::int64_t(std::floor(std::max(0.0, seconds - 0.1) / av_q2d(stream->time_base)));
        av_seek_frame(m_format.get(), m_index, target, AVSEEK_FLAG_BACKWARD);
        // Drops what the decoder still holds from the old position, so it can't be mixed with
        // sound from the new one.
        avcodec_flush_buffers(m_decoder.get());
    }

    // The next decoded stretch: interleaved samples and the time of the
    // first; false at the end of the track.
    bool next(std::vector<float>& samples, double& time)
    {
        // The decoder is asked first and gets another packet only when it answers EAGAIN, since
        // one packet may yield several frames or none.
        for (;;) {
            const int received = avcodec_receive_frame(m_decoder.get(), m_frame.get());
            if (received == 0)
                return convert(samples, time);
            if (received == AVERROR_EOF || m_drained)
                return false;
            if (received != AVERROR(EAGAIN))
                throw MediaError(QStringLiteral("The movie's sound couldn't be read."));
            const int read = av_read_frame(m_format.get(), m_packet.get());
            if (read < 0) {
                // The null packet makes the decoder hand out the frames it held back. Later calls
                // collect the rest through the receive at the top of the loop, and m_drained keeps
                // them from reading the file again.
                m_drained = true;
                avcodec_send_packet(m_decoder.get(), nullptr);
                if (avcodec_receive_frame(m_decoder.get(), m_frame.get()) == 0)
                    return convert(samples, time);
                return false;
            }
            if (m_packet->stream_index == m_index)
                avcodec_send_packet(m_decoder.get(), m_packet.get());
            av_packet_unref(m_packet.get());
        }
    }

private:
    bool convert(std::vector<float>& samples, double& time)
    {
        AVFrame* frame = m_frame.get();
        AVStream* stream = m_format->streams[m_index];
        const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
        // Counted from the track's own start: with a time base of 1/48000, a start of 1024 and a
        // pts of 49024, the time is 48000/48000 = 1.0 seconds.
        time = double(pts - start) * av_q2d(stream->time_base);
        // Set up from the first decoded frame, whose layout, format and rate are known for
        // certain, then kept because it carries samples over between calls.
        if (!m_resampler) {
            AVChannelLayout stereo;
            av_channel_layout_default(&stereo, MovieWriter::audioChannels);
            if (swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_FLT, MovieWriter::audioSampleRate,
                                    &frame->ch_layout, AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr)
                    < 0
                || swr_init(m_resampler) < 0)
                throw MediaError(QStringLiteral("The movie's sound can't be converted."));
        }
        // Room for the samples the resampler still holds plus this frame's, rounded up: 1024
        // samples at 44100 Hz with no delay need 1114.6, so 1115.
        const int capacity = int(av_rescale_rnd(swr_get_delay(m_resampler, frame->sample_rate) + frame->nb_samples,
                                                MovieWriter::audioSampleRate, frame->sample_rate, AV_ROUND_UP));
        samples.resize(size_t(capacity) * MovieWriter::audioChannels);
        auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
        const int converted = swr_convert(m_resampler, &out, capacity,
                                          const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
        if (converted < 0)
            throw MediaError(QStringLiteral("The movie's sound can't be converted."));
        // Shrinks to what really came out. That can be nothing, in which case pumpSound() goes on
        // to the next frame.
        samples.resize(size_t(converted) * MovieWriter::audioChannels);
        return true;
    }

    std::unique_ptr<AVFormatContext, ffmpeg::FormatInputDeleter> m_format;
    std::unique_ptr<AVCodecContext, ffmpeg::CodecContextDeleter> m_decoder;
    std::unique_ptr<AVFrame, ffmpeg::FrameDeleter> m_frame;
    std::unique_ptr<AVPacket, ffmpeg::PacketDeleter> m_packet;
    SwrContext* m_resampler = nullptr;
    int m_index = -1;
    bool m_drained = false;
};

} // namespace

bool MovieTrimmer::isHEVC(const QString& path)
{
    const MovieReader reader(path);
    // A movie without video has an empty codec name and so gives false.
    return reader.videoCodec() == QLatin1String("hevc");
}

void MovieTrimmer::trim(const QString& source, const QString& output, double start, double end,
                        const Progress& progress, const CancellationToken& cancel)
{
    MovieReader reader(source);
    if (!reader.hasVideo())
        throw MediaError(QStringLiteral("The movie has no video."));
    // Written as a negation so that a NaN at either end is refused too.
    if (!(end > start))
        throw MediaError(QStringLiteral("Nothing is left between the two ends."));
    const QSize shown = reader.presentationSize();
    // 4:2:0 pictures need even sides.
    const QSize size(std::max(2, shown.width() & ~1), std::max(2, shown.height() & ~1));
    if (size != shown)
        reader.setOutputSize(size);
    const double fps = reader.framesPerSecond() > 0 ? reader.framesPerSecond() : 30;
    // A picture belongs to the stretch when it starts inside it; half a
    // frame of slack absorbs timestamps rounded by the container.
    const double slack = 0.5 / fps;

    SoundReader sound(source);
    MovieWriter::Settings settings;
    settings.size = size;
    // The writer takes over the source's time base, so pts and durations pass through without
    // rescaling.
    const auto [numerator, denominator] = reader.timeBase();
    settings.timeBaseNumerator = numerator;
    settings.timeBaseDenominator = denominator;
    settings.framesPerSecond = fps;
    // Every codec other than HEVC is written as H.264.
    settings.encoding = reader.videoCodec() == QLatin1String("hevc") ? VideoEncoding::hevc : VideoEncoding::h264;
    settings.audio = sound.hasSound();
    MovieWriter writer(output, settings);

    reader.seek(start);
    sound.seek(start);
    // The pts of the first picture kept, subtracted from all of them so that the new movie starts
    // at 0.
    std::optional<std::int64_t> firstPts;
    std::vector<float> samples;
    double soundTime = 0;
    bool soundLeft = sound.hasSound();
    // Sound up to `until` seconds of the source, cut to the stretch.
    auto pumpSound = [&](double until) {
        while (soundLeft) {
            if (samples.empty() && !sound.next(samples, soundTime)) {
                soundLeft = false;
                return;
            }
            const int frames = int(samples.size() / MovieWriter::audioChannels);
            if (soundTime >= end) {
                soundLeft = false;
                return;
            }
            if (soundTime > until)
                return;
            const double rate = MovieWriter::audioSampleRate;
            // Cuts the block at both ends. With a start of 2.0, a block of 1024 frames at 1.99
            // skips 480 and writes 544; one wholly before the start has skip equal to last and
            // writes nothing.
            const int skip = std::clamp(int(std::lround((start - soundTime) * rate)), 0, frames);
            const int last = std::clamp(int(std::lround((end - soundTime) * rate)), 0, frames);
            if (last > skip)
                writer.writeAudio(samples.data() + size_t(skip) * MovieWriter::audioChannels, last - skip);
            samples.clear();
        }
    };

    while (std::optional<MovieReader::Frame> frame = reader.nextFrame()) {
        // Checked before the skipping below, so cancelling also works while the pictures between
        // the key frame and the start are decoded.
        cancel.check();
        if (frame->time < start - slack)
            continue;
        if (frame->time >= end - slack)
            break;
        if (!firstPts)
            firstPts = frame->pts;
        // Sound goes in ahead of its picture, up to kAudioLead seconds past it, so both tracks
        // advance together in the output.
        pumpSound(frame->time + kAudioLead);
        writer.writeVideo(frame->image, frame->pts - *firstPts, frame->duration);
        // The first picture may lie up to half a frame before the start, which would give a
        // negative fraction without the clamp.
        if (progress)
            progress(std::clamp((frame->time - start) / (end - start), 0.0, 1.0));
    }
    if (writer.videoFramesWritten() == 0)
        throw MediaError(QStringLiteral("No picture lies between the two ends."));
    // The last picture starts before the end, so the sound from there up to the end is still to be
    // written, and it must be in before finish().
    pumpSound(end);
    writer.finish();
    if (progress)
        progress(1.0);
}

} // namespace stillwick::media
