// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

namespace stillwick::test {

// A window-like screenshot drawn at test time: title bar, toolbar buttons, a
// sidebar, a paragraph and an indented code block, at `scale` pixels per
// point. `headline` is the large heading of the content area.
QImage renderUiScreenshot(const QString& headline = QStringLiteral("Quarterly report"), int scale = 1);

// A QR code of `payload`, `size` pixels square with a quiet zone, black on
// white.
QImage makeQrCode(const QString& payload, int size);

} // namespace stillwick::test
