// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <vector>

namespace stillwick {

class SearchIndex;

// Reads the text of screenshots into the search index in the background: a
// queue and one worker that takes one capture at a time. Files the index
// already holds with their current modification time are not read again, so
// queuing the whole history at every start reads only new or changed files.
// Recordings are never indexed. Lives on the main thread.
class HistoryIndexer : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)

public:
    explicit HistoryIndexer(SearchIndex& index, QObject* parent = nullptr);
    ~HistoryIndexer() override;

    SearchIndex& index() const { return m_index; }

    // Captures waiting to be read, the one being read included.
    int pendingCount() const { return m_pendingCount; }
    // Whether the worker runs (it stops by itself when the queue is empty).
    bool isWorking() const { return m_working; }

    // Queues the screenshots among `captures` that are not queued yet.
    void enqueue(const std::vector<Capture>& captures);
    // Queues one new screenshot with its file's image at hand, which is read
    // instead of the file as long as the file stays as it was. Only the
    // newest such image is kept: a burst of captures would otherwise hold a
    // screen's worth of memory each until read.
    void enqueue(const Capture& capture, const QImage& pixels);
    // Drops the captures from the queue and, in the background, their rows
    // from the index (recordings included).
    void forget(const std::vector<Capture>& captures);

    // Whether a capture, a recording or a scrolling session runs: while it
    // does, the worker starts no reading. Nothing set: never busy.
    void setBusyCheck(std::function<bool()> isBusy) { m_isBusy = std::move(isBusy); }

Q_SIGNALS:
    void pendingCountChanged(int pendingCount);
    // The index was damaged and has been made anew, empty: every screenshot
    // has to be queued again.
    void indexRebuilt();

private:
    void setPendingCount(int count);
    void startWorker();
    QCoro::Task<void> runWorker();
    QCoro::Task<void> indexOne(const Capture& capture);

    // The image of a queued capture's file, as it was when queued.
    struct Pixels {
        QUrl fileURL;
        QDateTime modified;
        QImage image;
    };
    QImage takePixels(const QUrl& fileURL, const QDateTime& modified);

    SearchIndex& m_index;
    std::deque<Capture> m_queue;
    Pixels m_pixels;
    int m_pendingCount = 0;
    bool m_working = false;
    std::function<bool()> m_isBusy;
};

} // namespace stillwick
