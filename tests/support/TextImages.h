// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <ZXing/BarcodeFormat.h>

class QPainter;

namespace stillwick::test {

// A window-like screenshot drawn at test time: title bar, toolbar buttons, a
// sidebar, a paragraph and an indented code block, at `scale` pixels per
// point. `headline` is the large heading of the content area.
QImage renderUiScreenshot(const QString& headline = QStringLiteral("Quarterly report"), int scale = 1);

// Gives `painter` DejaVu Sans of `pixelSize` pixels in `color`: print any
// recogniser reads at once.
void usePrintFont(QPainter& painter, int pixelSize, const QColor& color = QColor(0x20, 0x20, 0x20));

// A white page of `size` with `text` printed in its middle.
QImage printedText(const QString& text, QSize size, int pixelSize);

// A code of `format` holding `payload`, about `size`, with a quiet zone of
// `margin` pixels, black on white.
QImage makeBarcode(ZXing::BarcodeFormat format, const QString& payload, QSize size, int margin);

// A QR code of `payload`, `size` pixels square with a quiet zone, black on
// white.
QImage makeQrCode(const QString& payload, int size);

} // namespace stillwick::test
