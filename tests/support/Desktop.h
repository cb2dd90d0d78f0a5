// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/X11Windows.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace stillwick::test {

// What a program printed on its standard output, run to its end.
QByteArray programOutput(const QString& program, const QStringList& arguments);

// The clipboard's text as another program reads it (xclip).
QString clipboardText();
// The clipboard's data of `target` ("TARGETS", "image/png") as another
// program reads it, with this process's event loop running meanwhile, so
// that an app inside the test can answer; nothing when the read failed.
std::optional<QByteArray> clipboardData(const QString& target);
// Puts `text` on the clipboard from a program of its own, which keeps
// serving it until another program takes the clipboard.
void setClipboardText(const QString& text);

// The window that has the keyboard.
std::uint32_t activeWindow();

// The app's countdown card: a small window of it at the top right.
std::optional<QRect> countdownCard(const X11Windows& windows);

} // namespace stillwick::test
