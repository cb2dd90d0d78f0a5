// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

namespace stillwick::test {

// A deterministic image with the kinds of content encoders meet: flat panels,
// text, gradients and a band of noise. With an alpha format, the left third
// is fully transparent and the next third half transparent.
QImage sampleImage(QSize size, QImage::Format format = QImage::Format_RGB32, quint32 seed = 1);

// The mean absolute difference of the red, green and blue values over the
// pixels both images have (their common top-left part), 0…255; 0 when they
// share none.
double meanDifference(const QImage& a, const QImage& b);

// From `from` at the top-left corner to `to` at the bottom-right, premultiplied ARGB.
QImage gradientImage(int width, int height, const QColor& from, const QColor& to);

// One colour all over, premultiplied ARGB unless told.
QImage filledImage(int width, int height, const QColor& color,
                   QImage::Format format = QImage::Format_ARGB32_Premultiplied);

} // namespace stillwick::test
