// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>

namespace stillwick::test {

// A deterministic image with the kinds of content encoders meet: flat panels,
// text, gradients and a band of noise. With an alpha format, the left third
// is fully transparent and the next third half transparent.
QImage sampleImage(QSize size, QImage::Format format = QImage::Format_RGB32, quint32 seed = 1);

} // namespace stillwick::test
