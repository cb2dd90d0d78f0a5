// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace stillwick {

// history.json on disk, and what the history may conclude from the disk.
//
// Reading takes the whole file or nothing. Writing happens on one worker
// thread of its own: the caller hands over the list and returns at once, and
// lists handed over while a write runs are coalesced into one write of the
// newest. Each write replaces the file atomically.
class HistoryFile {
public:
    explicit HistoryFile(QString path);
    // Waits for the writes already asked for.
    ~HistoryFile();
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    const QString& path() const { return m_path; }

    // The list the file holds, in file order. Nothing when there is no file,
    // or when it cannot be read or decoded: such a file is moved aside
    // first (its favourites, tags and summaries may still be rescued),
    // since the caller is about to write a rebuilt list over it.
    std::optional<std::vector<Capture>> read();

    // Writes `captures` on the worker; returns at once.
    void write(std::vector<Capture> captures);
    // Returns once every write asked for so far is done.
    void flush();

    // The bytes of the file for this list: compact JSON, in list order.
    static QByteArray encode(const std::vector<Capture>& captures);
    // The list in these bytes; throws what decoding throws.
    static std::vector<Capture> decode(const QByteArray& bytes);

    // The names in `folder` that begin with `prefix`, in no particular
    // order, read straight from the directory (nothing is looked up per
    // entry); empty when the folder cannot be read.
    static QStringList namesIn(const QString& folder, const QByteArray& prefix);

private:
    struct Worker;

    QString m_path;
    std::shared_ptr<Worker> m_worker;
};

} // namespace stillwick
