// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace stillwick::bench {

// The `i`th of the many captures the history benchmarks fill a history
// with: every tenth a recording, every seventh a favourite, tags on every
// third and a summary on every fifth, a minute apart from `start`.
inline Capture historyCapture(int i, const QString& path, const QDateTime& start)
{
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.kind = i % 10 == 0 ? Capture::Kind::recording : Capture::Kind::screenshot;
    capture.fileURL = QUrl::fromLocalFile(path);
    capture.createdAt = start.addSecs(qint64(i) * 60);
    capture.context.sourceAppName = QStringLiteral("Browser");
    capture.context.sourceBundleID = QStringLiteral("firefox");
    capture.context.windowTitle = QStringLiteral("Invoice %1 — Accounts").arg(i);
    capture.context.sourceURL = QUrl(QStringLiteral("https://example.org/invoices/%1?view=full").arg(i));
    capture.context.pixelWidth = 2880;
    capture.context.pixelHeight = 1800;
    capture.context.scaleFactor = 2.0;
    capture.isFavourite = i % 7 == 0;
    if (i % 3 == 0)
        capture.tags = {QStringLiteral("work"), QStringLiteral("invoice")};
    if (i % 5 == 0)
        capture.summary = QStringLiteral("An invoice for office supplies, due at the end of the month.");
    return capture;
}

} // namespace stillwick::bench
