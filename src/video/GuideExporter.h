// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"
#include "recording/RecordingTelemetry.h"

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace stillwick {

// One step of a how-to guide: a click, where it was in the frame's pixels
// (origin top-left), what it was on, and the file of its picture.
struct GuideStep {
    int number = 0;
    double time = 0;
    QPointF point;
    QString title = QStringLiteral("Click here");
    QString imageName;

    bool operator==(const GuideStep&) const = default;
};

// Writes a Markdown how-to guide from a recording and its clicks: a step per
// click with a title read off the screen next to it, a picture of the
// screen just before it with a ring around the spot, and its time.
class GuideExporter {
public:
    class Failure : public Error {
    public:
        enum class Kind { write, noVideo, noClicks };
        static Failure write(const QString& text)
        {
            return Failure(Kind::write, QStringLiteral("Couldn't write the guide: ") + text);
        }
        static Failure noVideo()
        {
            return Failure(Kind::noVideo, QStringLiteral("That recording has no video track."));
        }
        static Failure noClicks()
        {
            return Failure(Kind::noClicks, QStringLiteral("No clicks were recorded, so there are no steps to write."));
        }
        Kind kind() const { return m_kind; }
        QString description() const override { return m_text; }
        bool operator==(const Failure& other) const { return m_kind == other.m_kind && m_text == other.m_text; }

    private:
        Failure(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}
        Kind m_kind;
        QString m_text;
    };

    static constexpr int maximumSteps = 60;

    // Writes `output` and the folder "<name> steps" beside it; returns
    // `output`. `progress` hears the share of steps done. Throws Failure, or
    // the movie's reading error.
    static QCoro::Task<QUrl> exportGuide(QUrl movie, RecordingTelemetry telemetry, QUrl output,
                                         std::function<void(double)> progress = {});

    // The clicks as steps: sorted by time, a click within 0.8 s and 24
    // pixels of the last step kept is the same step, at most 60.
    static std::vector<GuideStep> steps(const std::vector<RecordingTelemetry::Sample>& clicks, QSizeF frameSize);
    // The guide's text. Titles are escaped for Markdown and picture links
    // are written in angle brackets so that names with spaces work; a step
    // without a picture has no picture line.
    static QString markdown(const QString& title, const std::vector<GuideStep>& steps, const QString& folderName);
    // "Click " and the shortest usable line, or "Click here".
    static QString titleFromLines(const QStringList& lines);
    // The title read from the 220 × 52 pixels around the point; never fails.
    static QCoro::Task<QString> stepTitle(QImage frame, QPointF point);

    // The rings drawn around a click on a frame of `size`.
    struct Rings {
        double radius = 0;
        double redWidth = 0;
        double whiteRadius = 0;
        double whiteWidth = 0;
    };
    static Rings rings(QSize size);
    // A copy of the frame with the rings around the point.
    static QImage drawMarker(const QImage& frame, QPointF point);

    // Backslashes before the characters Markdown or HTML would read as markup.
    static QString escaped(const QString& text);
    // "m:ss" of the time rounded to whole seconds, without hours.
    static QString stepTime(double seconds);
};

} // namespace stillwick
