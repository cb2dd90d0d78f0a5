// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Async.h"
#include "foundation/Error.h"
#include "video/OutputNaming.h"

#include <QImage>
#include <QSize>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace stillwick {

// Turns a movie into an endlessly looping GIF, and gives the first picture
// of a recording (a GIF or a movie).
class GIFExporter {
public:
    // Carries no text of its own: callers put their own words before the
    // generic description.
    class Failure : public Error {
    public:
        enum class Kind { cannotCreateFile, noFrames, cannotFinalize };
        explicit Failure(Kind kind) : m_kind(kind) {}
        Kind kind() const { return m_kind; }
        QString description() const override
        {
            return QStringLiteral("The operation couldn't be completed. (Stillwick.GIFExporter.Failure error %1.)")
                .arg(int(m_kind));
        }
        bool operator==(const Failure& other) const { return m_kind == other.m_kind; }

    private:
        Kind m_kind;
    };

    // Frames at `fps`, each fitted into `maxWidth` × 4·`maxWidth` pixels and
    // never enlarged, with its own palette; delays in hundredths of a second
    // that add up to the movie's time. The frames end with the movie's
    // pictures, whatever length its header claims. The GIF appears only when
    // complete, named as `naming` says; gives where it went. Throws Failure,
    // the movie's reading error, or CancelledError once `cancel` is
    // cancelled (nothing is left then).
    static QCoro::Task<QUrl> exportGIF(QUrl movie, QUrl output, int maxWidth, double fps,
                                       OutputNaming naming = OutputNaming::replace,
                                       CancellationToken cancel = CancellationToken());
    static QUrl exportNow(const QUrl& movie, const QUrl& output, int maxWidth, double fps,
                          OutputNaming naming = OutputNaming::replace,
                          const CancellationToken& cancel = CancellationToken());

    // A GIF's first image as stored, or a movie's picture at time zero
    // fitted into `maxSize` × 4·`maxSize`; nothing when it cannot be read.
    static QCoro::Task<std::optional<QImage>> firstFrame(QUrl url, int maxSize);
    static std::optional<QImage> firstFrameNow(const QUrl& url, int maxSize);

    // floor(duration × fps), and the frames planned: at least one.
    struct Plan {
        std::int64_t whole = 0;
        std::int64_t count = 1;
    };
    static Plan plan(double duration, double fps);
    // The GIF's frame size for a movie of `size`.
    static QSize frameSize(QSize size, int maxWidth);
};

} // namespace stillwick
