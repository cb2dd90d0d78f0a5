// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the FFmpeg-based media code; included by its sources
// only.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "platform/media/MediaError.h"

#include <QString>

extern "C" {
#include <libavutil/log.h>
}

namespace stillwick::media::ffmpeg {

// FFmpeg's text for an error code.
inline QString errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// The error of a call that failed with `code`, saying what was being done.
inline MediaError failure(const QString& what, int code)
{
    return MediaError(QStringLiteral("%1: %2").arg(what, errorText(code)), code);
}

// FFmpeg's own chatter (encoder statistics, probing notes) stays out of our
// log; its errors reach us as return codes.
inline void quietLogging()
{
    static const bool once = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)once;
}

struct FormatInputDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

} // namespace stillwick::media::ffmpeg
