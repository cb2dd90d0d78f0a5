// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryStore.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace stillwick::test {

// A history of its own for window tests: capture files made in a folder of
// a temporary directory, and a store loaded from it with no indexer and
// settings of its own.
class HistoryFixture {
public:
    HistoryFixture();
    ~HistoryFixture();

    QString folder() const;
    QString file(const QString& name) const;
    HistoryStore& store() const { return *m_store; }

    // A screenshot record of a new PNG file: `image`, or a flat picture of
    // `colour` and `size`.
    Capture screenshot(const QString& name, const QDateTime& createdAt, const QColor& colour = QColor(0x3d, 0x7e, 0xd8),
                       QSize size = QSize(160, 100), const QImage& image = {});
    // A recording record of a file holding a few bytes (no real movie).
    Capture recording(const QString& name, const QDateTime& createdAt);

    // Adds the records to the store, the first of them ending up first.
    void add(const std::vector<Capture>& newestFirst);

private:
    QTemporaryDir m_root;
    QTemporaryDir m_settingsFolder;
    UserDefaults m_defaults{m_settingsFolder.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<HistoryStore> m_store;
};

} // namespace stillwick::test
