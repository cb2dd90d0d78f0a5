// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QPointF>
#include <QSizeF>
#include <QUrl>

#include <optional>
#include <vector>

namespace stillwick {

// Where the pointer went and where the user clicked during a recording,
// relative to the recorded area, kept beside the finished video as
// "telemetry.json" in a folder of its own under Application Support. The
// smoothed pointer, the zoom on clicks, trimming and the how-to guide are
// made from it.
struct RecordingTelemetry {
    struct Sample {
        // Seconds from the start of the recording (movie time).
        double time = 0;
        // 0…1 across the area from its top-left corner, y downwards. Pointer
        // samples may lie outside while the pointer is elsewhere.
        double x = 0;
        double y = 0;
        bool operator==(const Sample&) const = default;
    };

    std::vector<Sample> pointerSamples;
    std::vector<Sample> clicks;
    // The movie was recorded without the pointer so that a smoothed one can
    // be drawn in.
    bool pointerRecordedSeparately = false;
    // The recorded area in points.
    QSizeF areaSize;

    bool operator==(const RecordingTelemetry&) const = default;

    // A file that cannot be read: a missing key or a value of the wrong kind.
    class DecodingError : public Error {
    public:
        explicit DecodingError(QString reason) : m_reason(std::move(reason)) {}
        QString description() const override { return m_reason; }

    private:
        QString m_reason;
    };

    // The compact JSON form of telemetry.json.
    QByteArray encode() const;
    // Every key is required and of its kind; unknown keys are ignored.
    // Throws DecodingError.
    static RecordingTelemetry decode(const QByteArray& data);

    // The recording folder of a video: `base` followed by the hexadecimal
    // of the first 12 bytes of the SHA-256 of the video's path with "." and
    // ".." resolved. Touches no file.
    static QUrl folder(const QUrl& video, const QUrl& base);
    // Application Support/local.stillwick.Stillwick/Recordings.
    static QUrl recordingsBase();
    // Writes telemetry.json into the video's folder (made when missing),
    // replacing an earlier one as a whole. Throws the failure.
    void write(const QUrl& video, const QUrl& base) const;
    // The telemetry of a video, when its file is there and readable.
    static std::optional<RecordingTelemetry> read(const QUrl& video, const QUrl& base);

    // The samples from `start` to `end` seconds, both included, in their
    // order and timed from `start`: what is left of them when the movie is
    // cut to that stretch.
    static std::vector<Sample> cut(const std::vector<Sample>& samples, double start, double end);

    // --- Motion maths for the composer --------------------------------

    struct Zoom {
        double scale = 1;
        double x = 0.5;
        double y = 0.5;
    };
    // The magnification (1…2) and the point to zoom towards at `t`, from
    // the clicks in recorded order.
    static Zoom zoom(const std::vector<Sample>& clicks, double t);

    struct Path {
        std::vector<double> times;
        std::vector<QPointF> points;
    };
    // The pointer followed by a critically damped spring, 120 points a
    // second, running half a second past the last sample.
    static Path smoothedPointerPath(const std::vector<Sample>& samples);
    // The path's point for `t`: the step it falls in, the first before the
    // path and the last after it; nothing for an empty path.
    static std::optional<QPointF> pointerPosition(const std::vector<double>& times, const std::vector<QPointF>& points,
                                                  double t);

    static constexpr double pathStep = 1.0 / 120.0;
};

} // namespace stillwick
