// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/FragmentedMovie.h"

#include "platform/media/FFmpeg.h"
#include "platform/media/MediaError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace stillwick::media::FragmentedMovie {

namespace {

// An output file of FFmpeg's, closed and freed however the rewrite ends.
struct Output {
    // Owned; null until the output is allocated.
    AVFormatContext* context = nullptr;
    ~Output()
    {
        if (!context)
            return;
        // Freeing the context doesn't close its file, so that comes first. After copyPackets() has
        // closed the file itself, pb is null and this is skipped.
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

// Moves the compressed packets into a new MP4 without decoding them. The muxer is given no
// options, so it writes one index for the whole movie instead of one per piece. Throws on failure
// and leaves a partial output to the caller.
void copyPackets(const QString& from, const QString& to)
{
    const QByteArray inputName = QFile::encodeName(from);
    AVFormatContext* opened = nullptr;
    int result = avformat_open_input(&opened, inputName.constData(), nullptr, nullptr);
    if (result < 0)
        throw ffmpeg::failure(QStringLiteral("The recording couldn't be read"), result);
    // Taken over only now, because a failed open frees the context itself.
    const std::unique_ptr<AVFormatContext, ffmpeg::FormatInputDeleter> input(opened);
    result = avformat_find_stream_info(opened, nullptr);
    if (result < 0)
        throw ffmpeg::failure(QStringLiteral("The recording couldn't be read"), result);

    Output output;
    const QByteArray outputName = QFile::encodeName(to);
    result = avformat_alloc_output_context2(&output.context, nullptr, "mp4", outputName.constData());
    if (result < 0 || !output.context)
        throw ffmpeg::failure(QStringLiteral("The movie couldn't be created"), result);
    // Maps input streams to output streams, with -1 for those left out: video, data and audio give
    // 0, -1 and 1.
    std::vector<int> streams(opened->nb_streams, -1);
    for (unsigned i = 0; i < opened->nb_streams; ++i) {
        const AVStream* from = opened->streams[i];
        const AVMediaType type = from->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream* stream = avformat_new_stream(output.context, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, from->codecpar) < 0)
            throw MediaError(QStringLiteral("The movie couldn't be set up."));
        // The sample entry's name stays (hvc1 rather than the muxer's own
        // choice for HEVC).
        stream->time_base = from->time_base;
        stream->avg_frame_rate = from->avg_frame_rate;
        stream->disposition = from->disposition;
        streams[i] = stream->index;
    }
    result = avio_open(&output.context->pb, outputName.constData(), AVIO_FLAG_WRITE);
    if (result < 0)
        throw ffmpeg::failure(QStringLiteral("The movie couldn't be created"), result);
    // The muxer may replace the streams' time bases here, so packets are rescaled to the value
    // read from the stream afterwards, not to the one set above.
    result = avformat_write_header(output.context, nullptr);
    if (result < 0)
        throw ffmpeg::failure(QStringLiteral("The movie couldn't be written"), result);

    const std::unique_ptr<AVPacket, ffmpeg::PacketDeleter> packet(av_packet_alloc());
    // Reading ends at the end of the file; what cannot be read after the
    // complete pieces is not part of the movie.
    while (av_read_frame(opened, packet.get()) >= 0) {
        const int index = packet->stream_index;
        // The demuxer may find further streams while reading, which have no place in the map.
        if (index < 0 || index >= int(streams.size()) || streams[size_t(index)] < 0) {
            // The one packet is used for every read, so a skipped one has to let go of its data
            // first.
            av_packet_unref(packet.get());
            continue;
        }
        AVStream* stream = output.context->streams[streams[size_t(index)]];
        // A time of 3000 in units of 1/90000 becomes 512 in units of 1/15360; both are a thirtieth
        // of a second.
        av_packet_rescale_ts(packet.get(), opened->streams[index]->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The byte position belonged to the input file; -1 means unknown.
        packet->pos = -1;
        // Takes over the packet's data and leaves it blank, so no unref is needed. It may hold
        // packets back to write the streams in time order.
        result = av_interleaved_write_frame(output.context, packet.get());
        if (result < 0)
            throw ffmpeg::failure(QStringLiteral("The movie couldn't be written"), result);
    }
    // Writes the packets held back and the index, without which the file can't be played.
    result = av_write_trailer(output.context);
    if (result < 0)
        throw ffmpeg::failure(QStringLiteral("The movie couldn't be completed"), result);
    // Closed here rather than by Output, since the last buffered bytes are written now and a full
    // disk would otherwise go unnoticed.
    result = avio_closep(&output.context->pb);
    if (result < 0)
        throw ffmpeg::failure(QStringLiteral("The movie couldn't be completed"), result);
}

} // namespace

// Walks the top-level boxes and returns the offset after the last one that leaves the movie whole.
// With moov ending at 1000, moof at 1200, mdat at 9000, and then a moof whose mdat is cut off, the
// answer is 9000 with one piece. Returns nothing if the file can't be opened or has no complete
// moov, and `pieces` is then left untouched.
std::optional<std::int64_t> completeLength(const QString& path, int* pieces)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::int64_t size = file.size();
    std::int64_t position = 0;
    std::optional<std::int64_t> complete;
    bool header = false;
    bool indexWaiting = false;
    int count = 0;
    while (position + 8 <= size) {
        if (!file.seek(position))
            break;
        unsigned char head[16];
        if (file.read(reinterpret_cast<char*>(head), 8) != 8)
            break;
        // The length counts the head as well, so adding it to the position leads to the next box.
        std::int64_t length = qFromBigEndian<quint32>(head);
        const QByteArray type(reinterpret_cast<const char*>(head + 4), 4);
        std::int64_t headLength = 8;
        // A length of 1 means that the real one follows the type as 64 bits.
        if (length == 1) {
            if (file.read(reinterpret_cast<char*>(head + 8), 8) != 8)
                break;
            // A value too large for the signed type turns negative and is refused by the check
            // below.
            length = std::int64_t(qFromBigEndian<quint64>(head + 8));
            headLength = 16;
        }
        // A box "to the end of the file" (0) may be incomplete; a box
        // shorter than its own head is damage.
        if (length < headLength || length > size - position)
            break;
        position += length;
        if (type == "moov") {
            header = true;
            complete = position;
        } else if (type == "moof") {
            // A piece's index; complete with the pictures after it.
            indexWaiting = true;
        } else if (type == "mdat") {
            // Only an mdat that follows a moof is a piece, so an ordinary movie counts none.
            if (indexWaiting)
                ++count;
            indexWaiting = false;
            if (header)
                complete = position;
        } else if (header && !indexWaiting) {
            // Other boxes extend the complete part too, but not between an index and its pictures,
            // where a cut would leave the index without them.
            complete = position;
        }
    }
    if (!header)
        return std::nullopt;
    if (pieces)
        *pieces = count;
    return complete;
}

// Cuts the file in place. False also covers a file without a header or pieces, which is left as it
// is; true includes a file that needed no cut.
bool trimToCompletePieces(const QString& path)
{
    int pieces = 0;
    const std::optional<std::int64_t> length = completeLength(path, &pieces);
    if (!length || pieces == 0)
        return false;
    if (QFileInfo(path).size() == *length)
        return true;
    return QFile::resize(path, *length);
}

// Replaces the file only once the new one is complete. If the rewrite fails, the recording stays
// under its name, already cut to its complete pieces.
void makeOrdinary(const QString& path)
{
    int pieces = 0;
    const std::optional<std::int64_t> length = completeLength(path, &pieces);
    if (!length)
        throw MediaError(QStringLiteral("The recording is damaged: it has no complete header."));
    // Nothing to rewrite: the movie is ordinary already, or no piece was completed.
    if (pieces == 0)
        return;
    if (!trimToCompletePieces(path))
        throw MediaError(QStringLiteral("The recording couldn't be cut after its last complete part."));

    ffmpeg::quietLogging();
    const QFileInfo info(path);
    // Made in the same directory, because a rename can't cross file systems. It is deleted if
    // anything below throws.
    QTemporaryFile rewritten(info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".XXXXXX")));
    if (!rewritten.open())
        throw MediaError(QStringLiteral("The movie couldn't be created: %1").arg(rewritten.errorString()));
    // Temporary files are created for their owner only; the movie keeps the permissions it had.
    rewritten.setPermissions(info.permissions());
    // The name stays reserved after closing, and FFmpeg opens the file again by that name.
    rewritten.close();
    copyPackets(path, rewritten.fileName());
    // Replaces the recording in one step, so its name leads to either the old file or the whole
    // new one.
    if (::rename(QFile::encodeName(rewritten.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        throw MediaError(
            QStringLiteral("The movie couldn't be completed: %1").arg(QString::fromLocal8Bit(std::strerror(error))),
            AVERROR(error));
    }
    // The temporary name is gone after the rename, so there is nothing left under it to remove.
    rewritten.setAutoRemove(false);
}

} // namespace stillwick::media::FragmentedMovie
