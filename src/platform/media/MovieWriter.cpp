// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/MovieWriter.h"

#include "platform/media/FFmpeg.h"
#include "platform/media/MediaError.h"

#include <QFile>

#include <libyuv.h>

#include <cmath>
#include <map>
#include <vector>

namespace stillwick::media {

namespace {

} // namespace

// Turns pictures and sound into an MP4 file through FFmpeg. The constructor opens the encoders and
// adds every stream before it writes the header, since the muxer's tracks are fixed from then on.
// Each picture is checked, copied into a reusable frame and sent to the encoder, which is drained
// at once into the interleaving muxer. Sound takes the same path from a sample buffer, or skips
// the encoders as packets copied from another movie, pulled along by the video's timestamps. One
// packet object serves all these paths, so it must be blank after each use. Only finish() flushes
// what the encoders still hold and writes the trailer.
MovieWriter::EncoderOptions MovieWriter::encoderOptions(VideoEncoding encoding)
{
    // Screen content is mostly still, so fast presets lose little; they keep
    // a 60 fps 1080p recording within one core.
    switch (encoding) {
    case VideoEncoding::h264:
        return {"libx264", "superfast", 23};
    case VideoEncoding::hevc:
        return {"libx265", "ultrafast", 26};
    }
    // Reached only by a value outside the cases above, which gets the H.264 settings.
    return {"libx264", "superfast", 23};
}

// Owns the FFmpeg objects. The stream pointers are borrowed: their streams belong to the format
// context and die with it.
struct MovieWriter::Impl {
    QString path;
    Settings settings;
    AVFormatContext* format = nullptr;
    std::unique_ptr<AVCodecContext, ffmpeg::CodecContextDeleter> video;
    AVStream* videoStream = nullptr;
    std::unique_ptr<AVCodecContext, ffmpeg::CodecContextDeleter> audio;
    AVStream* audioStream = nullptr;
    std::unique_ptr<AVFrame, ffmpeg::FrameDeleter> videoFrame;
    std::unique_ptr<AVFrame, ffmpeg::FrameDeleter> audioFrame;
    std::unique_ptr<AVPacket, ffmpeg::PacketDeleter> packet;
    // Interleaved samples that don't yet fill an encoder frame; whole left/right pairs only.
    std::vector<float> pendingAudio;
    // The next sound frame's timestamp, counted in samples per channel. It advances only by what
    // was encoded, so the track has no gaps.
    std::int64_t audioPts = 0;
    // Duration by timestamp, both in the video time base, for pictures still inside the encoder.
    // Packets can come out later than their pictures went in and in another order, so drain()
    // looks them up and erases them.
    std::map<std::int64_t, std::int64_t> durations;
    std::int64_t videoFrames = 0;
    // The last real picture's timestamp. Rehearsal pictures leave it unset, so the first real one
    // isn't compared with them.
    std::int64_t lastPts = AV_NOPTS_VALUE;
    // Rehearsal pictures have negative timestamps; their packets are thrown
    // away and the first real picture is a key frame.
    bool warmedUp = false;
    // Set by warmUp() and used up by the next picture sent.
    bool keyFrameNext = false;
    bool headerWritten = false;
    bool finished = false;

    // The copied sound track.
    std::unique_ptr<AVFormatContext, ffmpeg::FormatInputDeleter> source;
    int sourceAudio = -1;
    AVStream* copyStream = nullptr;
    bool sourceAtEnd = false;

    // Also runs when the MovieWriter constructor throws, so it must cope with a half-built state.
    // The file is closed first because freeing the context doesn't close it. No trailer is written
    // here: an unfinished movie stays unfinished.
    ~Impl()
    {
        if (format) {
            if (!(format->oformat->flags & AVFMT_NOFILE))
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void openVideo()
    {
        const EncoderOptions options = encoderOptions(settings.encoding);
        const AVCodec* codec = avcodec_find_encoder_by_name(options.encoder);
        if (!codec)
            throw MediaError(QStringLiteral("The %1 encoder is not available.").arg(QLatin1String(options.encoder)));
        video.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = video.get();
        c->width = settings.size.width();
        c->height = settings.size.height();
        c->time_base = AVRational{settings.timeBaseNumerator, settings.timeBaseDenominator};
        c->framerate = av_d2q(settings.framesPerSecond, 100000);
        // One key frame per second: 29.97 rounds to 30. The lower bound matters for rates under
        // 0.5, which would round to 0.
        c->gop_size = std::max(1, int(std::lround(settings.framesPerSecond)));
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // As many threads as help; the library's default is one.
        c->thread_count = 0;
        // What the conversion below produces: BT.601 studio range from sRGB.
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_SMPTE170M;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_IEC61966_2_1;
        // MP4 keeps the codec's parameters in the file header, not in the packets. The flag has to
        // be set before the encoder opens, as that is when the parameters are produced.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* dictionary = nullptr;
        av_dict_set(&dictionary, "preset", options.preset, 0);
        av_dict_set_int(&dictionary, "crf", options.crf, 0);
        // A picture asked to be a key frame after a rehearsal must be one a
        // player can start from.
        av_dict_set(&dictionary, "forced-idr", "1", 0);
        if (settings.encoding == VideoEncoding::hevc)
            av_dict_set(&dictionary, "x265-params", "log-level=error", 0);
        const int result = avcodec_open2(c, codec, &dictionary);
        // Opening leaves the entries it didn't recognise in the dictionary, so it is freed here,
        // before the throw, on success and failure alike.
        av_dict_free(&dictionary);
        if (result < 0)
            throw ffmpeg::failure(QStringLiteral("The video encoder couldn't start"), result);

        videoStream = avformat_new_stream(format, nullptr);
        if (!videoStream)
            throw MediaError(QStringLiteral("The movie couldn't be set up."));
        videoStream->time_base = c->time_base;
        videoStream->avg_frame_rate = c->framerate;
        avcodec_parameters_from_context(videoStream->codecpar, c);
        // Some players accept HEVC in MP4 only under this tag. It promises that the parameter sets
        // are in the header, where the global header flag puts them.
        if (settings.encoding == VideoEncoding::hevc)
            videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

        videoFrame.reset(av_frame_alloc());
        videoFrame->format = c->pix_fmt;
        videoFrame->width = c->width;
        videoFrame->height = c->height;
        videoFrame->color_range = c->color_range;
        videoFrame->colorspace = c->colorspace;
        videoFrame->color_primaries = c->color_primaries;
        videoFrame->color_trc = c->color_trc;
        if (av_frame_get_buffer(videoFrame.get(), 0) < 0)
            throw MediaError(QStringLiteral("Not enough memory to encode the video."));
    }

    void openAudio()
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            throw MediaError(QStringLiteral("The AAC encoder is not available."));
        audio.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = audio.get();
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = audioSampleRate;
        av_channel_layout_default(&c->ch_layout, audioChannels);
        c->bit_rate = 160000;
        c->time_base = AVRational{1, audioSampleRate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int result = avcodec_open2(c, codec, nullptr);
        if (result < 0)
            throw ffmpeg::failure(QStringLiteral("The sound encoder couldn't start"), result);
        audioStream = avformat_new_stream(format, nullptr);
        if (!audioStream)
            throw MediaError(QStringLiteral("The movie couldn't be set up."));
        audioStream->time_base = c->time_base;
        avcodec_parameters_from_context(audioStream->codecpar, c);

        audioFrame.reset(av_frame_alloc());
        audioFrame->format = c->sample_fmt;
        audioFrame->sample_rate = c->sample_rate;
        // The encoder sets its frame size while opening, so the buffer can only be sized after
        // that.
        audioFrame->nb_samples = c->frame_size;
        av_channel_layout_copy(&audioFrame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(audioFrame.get(), 0) < 0)
            throw MediaError(QStringLiteral("Not enough memory to encode the sound."));
    }

    // A source that can't be opened or has no sound isn't an error: copyStream stays null, and
    // pumpAudioCopy() then does nothing.
    void openAudioCopy()
    {
        AVFormatContext* input = nullptr;
        const QByteArray name = QFile::encodeName(settings.audioSource);
        if (avformat_open_input(&input, name.constData(), nullptr, nullptr) < 0)
            return; // no sound to carry over
        source.reset(input);
        if (avformat_find_stream_info(input, nullptr) < 0)
            return;
        sourceAudio = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (sourceAudio < 0)
            return;
        copyStream = avformat_new_stream(format, nullptr);
        if (!copyStream)
            throw MediaError(QStringLiteral("The movie couldn't be set up."));
        avcodec_parameters_copy(copyStream->codecpar, input->streams[sourceAudio]->codecpar);
        // The source's tag may belong to another container; zero lets the MP4 muxer choose its
        // own.
        copyStream->codecpar->codec_tag = 0;
        copyStream->time_base = input->streams[sourceAudio]->time_base;
    }

    void write(AVPacket* p, AVStream* stream, AVRational from)
    {
        // The muxer may replace a stream's time base when the header is written, so the stream's
        // current one is read for each packet. The timestamps are changed in place.
        av_packet_rescale_ts(p, from, stream->time_base);
        p->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next use.
        const int result = av_interleaved_write_frame(format, p);
        if (result < 0)
            throw ffmpeg::failure(QStringLiteral("The movie couldn't be written"), result);
    }

    void drain(AVCodecContext* c, AVStream* stream, bool isVideo)
    {
        for (;;) {
            const int result = avcodec_receive_packet(c, packet.get());
            // The first code means that the encoder wants more input, the second that a flush is
            // complete.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return;
            if (result < 0)
                throw ffmpeg::failure(isVideo ? QStringLiteral("Encoding the video failed")
                                              : QStringLiteral("Encoding the sound failed"),
                                      result);
            // Rehearsal packets can still come out while real pictures go in, so each packet is
            // judged by its own timestamp. Without a rehearsal, negative timestamps are kept.
            if (isVideo && warmedUp && packet->pts < 0) {
                av_packet_unref(packet.get());
                continue;
            }
            if (isVideo) {
                // FFmpeg leaves packet durations unset; the last frame would
                // otherwise have none.
                const auto found = durations.find(packet->pts);
                // The lookup has to come before write(), which rescales the timestamp that serves
                // as the key.
                if (found != durations.end()) {
                    packet->duration = found->second;
                    durations.erase(found);
                }
            } else {
                packet->duration = c->frame_size;
            }
            write(packet.get(), stream, c->time_base);
            if (isVideo && settings.fragmented)
                cutFragment();
        }
    }

    // Puts what the muxer holds on disk with its index: the file plays up to
    // here whatever happens to the process next.
    void cutFragment()
    {
        // A null packet asks the muxer to flush. With the frag_custom flag this is what closes a
        // fragment.
        const int result = av_write_frame(format, nullptr);
        if (result < 0)
            throw ffmpeg::failure(QStringLiteral("The movie couldn't be written"), result);
    }

    // A null frame starts the flush, after which the encoder takes no more input. Draining after
    // every send also keeps the encoder ready to accept the next frame; a full one would refuse
    // it, and that would count as a failure here.
    void send(AVCodecContext* c, AVFrame* frame, AVStream* stream, bool isVideo)
    {
        const int result = avcodec_send_frame(c, frame);
        if (result < 0)
            throw ffmpeg::failure(isVideo ? QStringLiteral("Encoding the video failed")
                                          : QStringLiteral("Encoding the sound failed"),
                                  result);
        drain(c, stream, isVideo);
    }

    void sendPicture(YuvPicture& picture, std::int64_t pts)
    {
        AVFrame* frame = videoFrame.get();
        // The encoder may still hold a reference to the previous picture's buffer. This gives the
        // frame a fresh one in that case, so that a picture waiting to be encoded isn't
        // overwritten.
        if (av_frame_make_writable(frame) < 0)
            throw MediaError(QStringLiteral("Not enough memory to encode the video."));
        const int w = picture.size.width();
        const int h = picture.size.height();
        // The picture's rows are packed tightly, while the frame's may be padded, hence the
        // separate strides. The callers have checked that the sizes match.
        libyuv::I420Copy(picture.y(), w, picture.u(), w / 2, picture.v(), w / 2, frame->data[0], frame->linesize[0],
                         frame->data[1], frame->linesize[1], frame->data[2], frame->linesize[2], w, h);
        frame->pts = pts;
        frame->pict_type = keyFrameNext ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        keyFrameNext = false;
        send(video.get(), frame, videoStream, true);
    }

    // Copies the source's sound up to `until` seconds (all of it without a
    // limit).
    void pumpAudioCopy(std::optional<double> until)
    {
        if (!copyStream || sourceAtEnd)
            return;
        AVStream* from = source->streams[sourceAudio];
        for (;;) {
            const int result = av_read_frame(source.get(), packet.get());
            if (result < 0) {
                sourceAtEnd = true;
                return;
            }
            if (packet->stream_index != sourceAudio) {
                av_packet_unref(packet.get());
                continue;
            }
            // A packet without a timestamp counts as time 0, so it never ends a limited copy.
            const double time = packet->pts == AV_NOPTS_VALUE ? 0.0 : packet->pts * av_q2d(from->time_base);
            // The byte position refers to the source file and means nothing in the new one.
            packet->pos = -1;
            write(packet.get(), copyStream, from->time_base);
            // Checked after writing, because a packet that has been read can't be put back: the
            // one that crosses the limit is still copied.
            if (until && time > *until)
                return;
        }
    }

    void encodePendingAudio(bool final)
    {
        const int frameSize = audio->frame_size;
        // Normally only full frames are encoded and the rest waits. With `final` the remainder
        // goes out as a short frame: at a frame size of 1024, 2500 pending samples per channel
        // become 1024, 1024 and 452.
        while (!pendingAudio.empty() && (pendingAudio.size() >= size_t(frameSize) * audioChannels || final)) {
            const int count = std::min<int>(frameSize, int(pendingAudio.size() / audioChannels));
            if (av_frame_make_writable(audioFrame.get()) < 0)
                throw MediaError(QStringLiteral("Not enough memory to encode the sound."));
            audioFrame->nb_samples = count;
            // The encoder takes planar floats, one plane per channel, so the interleaved pairs are
            // split.
            auto* left = reinterpret_cast<float*>(audioFrame->data[0]);
            auto* right = reinterpret_cast<float*>(audioFrame->data[1]);
            for (int i = 0; i < count; ++i) {
                left[i] = pendingAudio[size_t(i) * 2];
                right[i] = pendingAudio[size_t(i) * 2 + 1];
            }
            pendingAudio.erase(pendingAudio.begin(), pendingAudio.begin() + size_t(count) * audioChannels);
            audioFrame->pts = audioPts;
            audioPts += count;
            send(audio.get(), audioFrame.get(), audioStream, false);
        }
    }
};

MovieWriter::MovieWriter(const QString& path, const Settings& settings) : d(std::make_unique<Impl>())
{
    ffmpeg::quietLogging();
    d->path = path;
    d->settings = settings;
    if (settings.size.width() < 2 || settings.size.height() < 2 || settings.size.width() % 2
        || settings.size.height() % 2)
        throw MediaError(QStringLiteral("A movie needs an even size of at least 2 × 2 pixels."));
    const QByteArray name = QFile::encodeName(path);
    int result = avformat_alloc_output_context2(&d->format, nullptr, "mp4", name.constData());
    if (result < 0 || !d->format)
        throw ffmpeg::failure(QStringLiteral("The movie couldn't be created"), result);
    d->packet.reset(av_packet_alloc());
    d->openVideo();
    if (settings.audio)
        d->openAudio();
    else if (!settings.audioSource.isEmpty())
        d->openAudioCopy();

    // Creates or empties the file. The encoders are already open by now, so an encoder that fails
    // to start leaves an existing file untouched.
    result = avio_open(&d->format->pb, name.constData(), AVIO_FLAG_WRITE);
    if (result < 0)
        throw ffmpeg::failure(QStringLiteral("The movie couldn't be created"), result);
    AVDictionary* options = nullptr;
    if (settings.fragmented) {
        // An empty index up front, then each picture's own index with it;
        // every write goes straight to the file.
        av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof", 0);
        d->format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    }
    result = avformat_write_header(d->format, &options);
    av_dict_free(&options);
    if (result < 0)
        throw ffmpeg::failure(QStringLiteral("The movie couldn't be written"), result);
    d->headerWritten = true;
}

MovieWriter::~MovieWriter() = default;

// Counts real pictures the encoder accepted, without the rehearsal. Some of them may not have
// reached the file before finish().
std::int64_t MovieWriter::videoFramesWritten() const
{
    return d->videoFrames;
}

void MovieWriter::convert(const QImage& image, YuvPicture& picture)
{
    const int w = image.width() & ~1;
    const int h = image.height() & ~1;
    // The plane accessors compute their offsets from the size, so it must be set before they are
    // called. Odd edges are cut off: 101 × 51 becomes 100 × 50, which takes 7500 bytes, 5000 of
    // luma and 1250 for each colour plane.
    picture.size = QSize(w, h);
    picture.data.resize(size_t(w) * h * 3 / 2);
    libyuv::ARGBToI420(image.constBits(), int(image.bytesPerLine()), picture.y(), w, picture.u(), w / 2, picture.v(),
                       w / 2, w, h);
}

void MovieWriter::writeVideo(const QImage& picture, std::int64_t pts, std::int64_t duration)
{
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32
        && picture.format() != QImage::Format_ARGB32_Premultiplied)
        throw MediaError(QStringLiteral("A picture of the wrong kind reached the video encoder."));
    // Kept per thread so that successive pictures reuse its memory. The encoder's frame gets its
    // own copy before this returns.
    thread_local YuvPicture converted;
    convert(picture, converted);
    // Also catches odd-sized pictures, which the conversion has rounded down.
    if (picture.size() != converted.size)
        throw MediaError(QStringLiteral("A picture of the wrong size reached the video encoder."));
    writeVideo(converted, pts, duration);
}

void MovieWriter::warmUp(YuvPicture& picture, int frames)
{
    if (d->finished || d->lastPts != AV_NOPTS_VALUE || frames <= 0)
        return;
    if (picture.size != d->settings.size)
        throw MediaError(QStringLiteral("A picture of the wrong size reached the video encoder."));
    // Set before the first picture is sent, because sending drains at once and the packets must
    // already be recognised as rehearsal.
    d->warmedUp = true;
    // Sixteen frames get the timestamps -16 to -1, so real pictures can start at 0.
    for (int i = -frames; i < 0; ++i)
        d->sendPicture(picture, i);
    d->keyFrameNext = true;
}

void MovieWriter::writeVideo(YuvPicture& picture, std::int64_t pts, std::int64_t duration)
{
    if (d->finished)
        throw MediaError(QStringLiteral("The movie is already complete."));
    if (picture.size != d->settings.size)
        throw MediaError(QStringLiteral("A picture of the wrong size reached the video encoder."));
    // Equal timestamps are refused too: each one is a key in `durations`.
    if (d->lastPts != AV_NOPTS_VALUE && pts <= d->lastPts)
        throw MediaError(QStringLiteral("The video's timestamps went backwards."));
    // After a rehearsal, drain() would silently discard a picture with a negative timestamp.
    if (d->warmedUp && pts < 0)
        throw MediaError(QStringLiteral("The video's timestamps went backwards."));
    // With a limit of 3, three pictures go in and the fourth call throws.
    if (d->settings.failAfterVideoFrames && d->videoFrames >= *d->settings.failAfterVideoFrames)
        throw ffmpeg::failure(QStringLiteral("Encoding the video failed"), AVERROR(EIO));

    // The timestamp is turned into seconds: at 1/30, picture 60 is at 2.0 s, so sound is copied up
    // to about 2.5 s before the picture goes in.
    d->pumpAudioCopy(pts * double(d->settings.timeBaseNumerator) / d->settings.timeBaseDenominator + kAudioLead);

    // Stored before sending, since the packet may come out within the same call.
    d->durations[pts] = std::max<std::int64_t>(1, duration);
    d->lastPts = pts;
    d->sendPicture(picture, pts);
    ++d->videoFrames;
}

// Without a sound encoder, or after finish(), samples are silently ignored, whereas writeVideo()
// throws once the movie is complete. `frames` counts samples per channel: 480 frames are 960
// floats.
void MovieWriter::writeAudio(const float* samples, int frames)
{
    if (!d->audio || frames <= 0 || d->finished)
        return;
    d->pendingAudio.insert(d->pendingAudio.end(), samples, samples + size_t(frames) * audioChannels);
    d->encodePendingAudio(false);
}

void MovieWriter::finish()
{
    if (d->finished)
        return;
    d->send(d->video.get(), nullptr, d->videoStream, true);
    if (d->audio) {
        // The leftover samples must go in before the null frame, which closes the encoder's input.
        d->encodePendingAudio(true);
        d->send(d->audio.get(), nullptr, d->audioStream, false);
    }
    d->pumpAudioCopy(std::nullopt);
    const int result = av_write_trailer(d->format);
    if (result < 0)
        throw ffmpeg::failure(QStringLiteral("The movie couldn't be completed"), result);
    if (!(d->format->oformat->flags & AVFMT_NOFILE)) {
        // Closing writes out what is still buffered, so a full disk may show only here. The
        // pointer is cleared as well, which leaves the destructor nothing to close twice.
        const int closed = avio_closep(&d->format->pb);
        if (closed < 0)
            throw ffmpeg::failure(QStringLiteral("The movie couldn't be completed"), closed);
    }
    // Set only once everything has succeeded.
    d->finished = true;
}

} // namespace stillwick::media
