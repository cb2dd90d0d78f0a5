// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/ThumbnailLoader.h"

#include "platform/imageio/ImageThumbnail.h"
#include "platform/media/MovieThumbnail.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace stillwick {

// Decodes thumbnails on a small thread pool and hands them back to the loader's own thread. A
// request records the file's current version and queues a decode unless that version is cached or
// under way; the worker posts its result to finished, which fills the cache and emits loaded, and
// thumbnail then only looks up. The hashes and the cache need no lock because workers use only
// captured copies and their job's atomic flag.
ThumbnailLoader::ThumbnailLoader(QSize box, QObject* parent)
    : ThumbnailLoader(box, &ThumbnailLoader::decode, defaultCostLimit, parent)
{
}

// Half the cores, held between 1 and 4: one core gives 1, six give 3, sixteen give 4.
ThumbnailLoader::ThumbnailLoader(QSize box, Decoder decoder, qsizetype costLimit, QObject* parent)
    : QObject(parent), m_box(box), m_decoder(std::move(decoder))
{
    // Costs are bytes: a 480 by 320 picture at 4 bytes a pixel costs 614400, so the default limit
    // holds 327 of them.
    m_cache.setMaxCost(costLimit);
    // Leave cores to the interface and to whatever else the user runs; a
    // screen of cards decodes in a few passes of these.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
}

ThumbnailLoader::~ThumbnailLoader()
{
    for (const Job& job : std::as_const(m_jobs))
        job.wanted->store(false);
    m_pool.clear();
    // Waiting keeps the object alive while a running decode still posts to it.
    m_pool.waitForDone();
}

QImage ThumbnailLoader::decode(const QString& path, QSize box)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("mp4") || extension == QLatin1String("mov") || extension == QLatin1String("m4v"))
        return media::MovieThumbnail::firstFrame(path, box);
    return ImageThumbnail::read(path, box);
}

void ThumbnailLoader::setBox(QSize box)
{
    if (box == m_box)
        return;
    m_box = box;
    m_cache.clear();
    for (const Job& job : std::as_const(m_jobs))
        job.wanted->store(false);
    m_jobs.clear();
}

ThumbnailLoader::Version ThumbnailLoader::versionOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {path, 0, -1};
    return {path, info.lastModified().toMSecsSinceEpoch(), info.size()};
}

void ThumbnailLoader::request(const QString& path)
{
    const Version version = versionOf(path);
    // Recorded before the early return, so a file that has gone looks up a version that is never
    // cached and yields a null image, not its old picture.
    m_current.insert(path, version);
    if (version.size < 0 || m_cache.contains(version))
        return;
    const auto running = m_jobs.constFind(path);
    if (running != m_jobs.constEnd() && running->version == version) {
        running->wanted->store(true);
        return;
    }
    // The file changed since: the old version's decode is called off if it has not begun, and the
    // insert below replaces its entry.
    if (running != m_jobs.constEnd())
        running->wanted->store(false);

    Job job{version, std::make_shared<std::atomic<bool>>(true)};
    m_jobs.insert(path, job);
    QPointer<ThumbnailLoader> self(this);
    const QSize box = m_box;
    const Decoder decoder = m_decoder;
    // The latest request goes first: it is what the user looks at now.
    m_pool.start(
        [self, job, box, decoder] {
            // Checked only here: a decode that has begun runs on and still delivers.
            if (!job.wanted->load())
                return;
            QImage image = decoder(job.version.path, box);
            if (!image.isNull() && image.format() != QImage::Format_RGB32
                && image.format() != QImage::Format_ARGB32_Premultiplied)
                image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                      : QImage::Format_RGB32);
            QMetaObject::invokeMethod(
                self.data(),
                [self, job, image] {
                    if (self)
                        self->finished(job.version, image);
                },
                Qt::QueuedConnection);
        },
        ++m_priority);
}

void ThumbnailLoader::finished(const Version& version, const QImage& image)
{
    const auto job = m_jobs.constFind(version.path);
    // A newer version may have taken the path's entry meanwhile; its job must stay.
    if (job != m_jobs.constEnd() && job->version == version)
        m_jobs.erase(job);
    ++m_decodeCount;
    // A failure is not remembered: the next time the card comes on screen
    // the file is tried again.
    if (!image.isNull())
        m_cache.insert(version, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
    Q_EMIT loaded(version.path);
}

QImage ThumbnailLoader::thumbnail(const QString& path) const
{
    const auto current = m_current.constFind(path);
    if (current == m_current.constEnd())
        return {};
    const QImage* image = m_cache.object(*current);
    return image ? *image : QImage();
}

void ThumbnailLoader::keepOnly(const QSet<QString>& paths)
{
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (paths.contains(it.key())) {
            ++it;
            continue;
        }
        it->wanted->store(false);
        it = m_jobs.erase(it);
    }
}

void ThumbnailLoader::waitForDone()
{
    // Results arrive by queued calls, so they reach the cache only once the event loop has run.
    m_pool.waitForDone();
}

} // namespace stillwick
