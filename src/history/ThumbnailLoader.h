// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

namespace stillwick {

// The thumbnails of the history's cards: decoded off the main thread at the
// size the cards draw them, and kept in memory up to a limit of bytes. A
// thumbnail belongs to one version of a file (its path, modification time and
// size), so a file changed in place, such as one redacted in the editor, is
// never shown as it was. Main thread, except the decoding.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // Decodes one file to fit the box; null when it cannot. Runs on worker
    // threads.
    using Decoder = std::function<QImage(const QString& path, QSize box)>;

    // 192 MiB: some 200 thumbnails of a large card at twice the pixels.
    static constexpr qsizetype defaultCostLimit = 192 * 1024 * 1024;

    explicit ThumbnailLoader(QSize box, QObject* parent = nullptr);
    ThumbnailLoader(QSize box, Decoder decoder, qsizetype costLimit, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // Movies by their first frame, other files as still images.
    static QImage decode(const QString& path, QSize box);

    QSize box() const { return m_box; }
    // A new box drops what was decoded for the old one.
    void setBox(QSize box);

    // A card of the file came on screen: looks at the file as it is now and
    // starts decoding it unless that version is cached or being decoded.
    void request(const QString& path);
    // The thumbnail of the file as last requested; null until it is decoded
    // (or when it could not be).
    QImage thumbnail(const QString& path) const;
    // Cards went off screen: decodes not started yet for other files are
    // dropped.
    void keepOnly(const QSet<QString>& paths);

    // How many decodes ran to the end (tests and the bench read it).
    int decodeCount() const { return m_decodeCount; }
    // Whether decodes are queued or running.
    bool isBusy() const { return !m_jobs.isEmpty(); }
    // Waits for the running decodes; for tests and the bench.
    void waitForDone();

Q_SIGNALS:
    // A thumbnail of the file is ready (or the file could not be decoded).
    void loaded(const QString& path);

private:
    struct Version {
        QString path;
        qint64 modified = 0;
        qint64 size = -1;
        bool operator==(const Version&) const = default;
    };
    friend size_t qHash(const Version& version, size_t seed) noexcept
    {
        return qHashMulti(seed, version.path, version.modified, version.size);
    }
    struct Job {
        Version version;
        std::shared_ptr<std::atomic<bool>> wanted;
    };

    static Version versionOf(const QString& path);
    void finished(const Version& version, const QImage& image);

    QSize m_box;
    Decoder m_decoder;
    QCache<Version, QImage> m_cache;
    // The version each path was last requested as.
    QHash<QString, Version> m_current;
    QHash<QString, Job> m_jobs;
    QThreadPool m_pool;
    int m_priority = 0;
    int m_decodeCount = 0;
};

} // namespace stillwick
