// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryIndexer.h"

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/LowPriorityThread.h"
#include "history/SearchIndex.h"
#include "platform/imageio/ImageDecoder.h"
#include "text/TextRecognizer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorofuture.h>

#include <utility>

namespace stillwick {
namespace {

// How often a worker held back by a running capture looks again.
constexpr std::chrono::milliseconds kBusyRecheck(500);

// Decoding runs on the low-priority thread, like the reading after it, so
// that indexing a large history stays out of the user's way.
QFuture<QImage> decode(const QString& path)
{
    return runAtLowPriority([path] { return ImageDecoder::read(path); });
}

} // namespace

HistoryIndexer::HistoryIndexer(SearchIndex& index, QObject* parent) : QObject(parent), m_index(index)
{
    // Told on the index's thread; the queue lives on ours.
    QPointer<HistoryIndexer> self(this);
    m_index.setRebuiltHandler([self] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self)
                    Q_EMIT self->indexRebuilt();
            },
            Qt::QueuedConnection);
    });
}

HistoryIndexer::~HistoryIndexer()
{
    m_index.setRebuiltHandler({});
}

void HistoryIndexer::setPendingCount(int count)
{
    if (count == m_pendingCount)
        return;
    m_pendingCount = count;
    Q_EMIT pendingCountChanged(count);
}

void HistoryIndexer::enqueue(const std::vector<Capture>& captures)
{
    QSet<QUrl> queued;
    for (const Capture& capture : m_queue)
        queued.insert(capture.fileURL);
    bool any = false;
    for (const Capture& capture : captures) {
        if (capture.kind != Capture::Kind::screenshot)
            continue;
        any = true;
        if (!queued.contains(capture.fileURL))
            m_queue.push_back(capture);
    }
    if (!any)
        return;
    setPendingCount(int(m_queue.size()));
    startWorker();
}

void HistoryIndexer::enqueue(const Capture& capture, const QImage& pixels)
{
    if (!pixels.isNull() && capture.kind == Capture::Kind::screenshot) {
        const QFileInfo info(capture.fileURL.toLocalFile());
        m_pixels = Pixels{capture.fileURL, info.lastModified(), pixels};
    }
    enqueue(std::vector<Capture>{capture});
}

QImage HistoryIndexer::takePixels(const QUrl& fileURL, const QDateTime& modified)
{
    if (m_pixels.image.isNull() || m_pixels.fileURL != fileURL)
        return {};
    Pixels taken = std::exchange(m_pixels, Pixels());
    // A file written again since it was queued has other pixels.
    return taken.modified == modified ? taken.image : QImage();
}

void HistoryIndexer::forget(const std::vector<Capture>& captures)
{
    QSet<QUrl> forgotten;
    QStringList paths;
    for (const Capture& capture : captures) {
        forgotten.insert(capture.fileURL);
        paths << capture.fileURL.toLocalFile();
    }
    std::erase_if(m_queue, [&](const Capture& capture) { return forgotten.contains(capture.fileURL); });
    if (forgotten.contains(m_pixels.fileURL))
        m_pixels = Pixels();
    setPendingCount(int(m_queue.size()));
    // Nobody waits for the removal: the task runs on by itself.
    m_index.remove(paths);
}

void HistoryIndexer::startWorker()
{
    if (m_working)
        return;
    m_working = true;
    detach(runWorker(), QStringLiteral("Indexing the history"), log::HistoryIndexer());
}

// Coroutines here take no arguments by value (the coroutine rule in
// foundation/Async.h).
QCoro::Task<void> HistoryIndexer::runWorker()
{
    const QPointer<HistoryIndexer> self(this);
    while (self) {
        if (self->m_queue.empty()) {
            self->setPendingCount(0);
            break;
        }
        // Captures, recordings and scrolling sessions come first: no reading
        // starts while one runs.
        if (self->m_isBusy && self->m_isBusy()) {
            co_await sleepFor(kBusyRecheck);
            continue;
        }
        self->setPendingCount(int(self->m_queue.size()));
        const Capture capture = self->m_queue.front();
        self->m_queue.pop_front();
        co_await self->indexOne(capture);
    }
    if (self)
        self->m_working = false;
}

QCoro::Task<void> HistoryIndexer::indexOne(const Capture& capture)
{
    // Only copies are used past the first wait: the indexer may go away.
    SearchIndex& index = m_index;
    const QString path = capture.fileURL.toLocalFile();
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    const std::optional<QString> app = capture.context.sourceAppName;
    const std::optional<QString> title = capture.context.windowTitle;
    if (!info.exists())
        co_return;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        co_return;
    QImage image = takePixels(capture.fileURL, modified);

    const bool needed = co_await index.needsIndexing(path, modified);
    if (!needed)
        co_return;

    // A file that does not decode is stored with no text, so that it is not
    // tried again until it changes.
    QString text;
    if (image.isNull())
        image = co_await decode(path);
    if (!image.isNull())
        text = co_await TextRecognizer::recognizeTiled(image);
    // The image goes as soon as it has been read.
    image = QImage();

    co_await index.store(path, text, fileName, app, title, modified);
    qCDebug(log::HistoryIndexer, "Indexed %s: %ld characters", qUtf8Printable(fileName), long(text.size()));
}

} // namespace stillwick
