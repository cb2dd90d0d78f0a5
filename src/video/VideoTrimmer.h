// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Async.h"
#include "foundation/Error.h"
#include "foundation/UnfinishedFiles.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace stillwick {

// The rule that tells whether two trim handles cut anything, the export of a
// stretch of a movie to a new MPEG-4 file that keeps its codec family, and
// the companions of a recording cut along with it.
class VideoTrimmer {
public:
    class Failure : public Error {
    public:
        enum class Kind { exportFailed, cannotExport };
        static Failure exportFailed(QString text) { return Failure(Kind::exportFailed, std::move(text)); }
        static Failure cannotExport()
        {
            return Failure(Kind::cannotExport, QStringLiteral("This video can't be trimmed."));
        }
        Kind kind() const { return m_kind; }
        QString description() const override { return m_text; }

    private:
        Failure(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}
        Kind m_kind;
        QString m_text;
    };

    // Start and end in seconds.
    using Range = std::pair<double, double>;

    // The stretch the handles keep, or nothing when they cut nothing (both
    // within 0.02 s of the ends) or keep less than a tenth of a second. A
    // missing or non-numeric start counts as 0, such an end as the whole
    // length.
    static std::optional<Range> keptRange(std::optional<double> start, std::optional<double> end, double duration);

    // Writes start…end of `movie` to `output` (replacing a file there),
    // HEVC staying HEVC, off the main thread; `progress` hears fractions on
    // the main thread. Throws Failure, or CancelledError once `cancel` is
    // cancelled.
    static QCoro::Task<void> trim(QUrl movie, QUrl output, double start, double end,
                                  std::function<void(double)> progress = {},
                                  CancellationToken cancel = CancellationToken());

    // Whether the movie's first video track is HEVC; throws Failure when
    // it cannot be read.
    static QCoro::Task<bool> isHEVC(QUrl movie);

    // A companion of a recording in its folder, cut along with the movie:
    // written under a pending name until the trimmed movie has the
    // recording's name, then put in place of the companion. Noted for as
    // long as it may exist, and removed when its holder goes without
    // putting it in place, so that what a killed run left goes at the next
    // start.
    class PendingCompanion {
    public:
        enum class Kind {
            // "telemetry.json", pending as "telemetry.json.trimmed-<12 hex>".
            telemetry,
            // "original.mp4", pending as "original-trimmed-<12 hex>.mp4".
            original,
        };

        PendingCompanion(Kind kind, const QString& folder);
        ~PendingCompanion();
        PendingCompanion(const PendingCompanion&) = delete;
        PendingCompanion& operator=(const PendingCompanion&) = delete;

        // The companion.
        const QString& destination() const { return m_destination; }
        // Where its cut version is written.
        const QString& path() const { return m_path; }
        // Replaces the companion with the file at path(); when that fails,
        // the file goes and the companion stays as it was. The error, if
        // any, goes to `error`.
        bool putInPlace(QString* error = nullptr);

        // Whether `fileName` is a name this class gives pending files.
        static bool isPendingName(const QString& fileName);

    private:
        QString m_destination;
        QString m_path;
        bool m_done = false;
        std::optional<UnfinishedFiles::Note> m_note;
    };
};

} // namespace stillwick
