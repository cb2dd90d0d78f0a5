// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>

#include <optional>

namespace stillwick::workspace {

// One format of what the clipboard holds: its MIME type and its bytes.
struct ClipboardData {
    QByteArray format;
    QByteArray bytes;
};

// Reads what another program holds on the clipboard, in the first of
// `formats` it offers, without the main thread waiting: the toolkit's own
// clipboard asks the owner and waits for all of its answer (megabytes of a
// picture, or seconds of an owner that does not answer) on the main thread.
// This asks on a connection of its own to the display, on a worker, taking a
// large answer in the pieces the owner sends. Nothing when the clipboard is
// empty, offers none of `formats`, its owner does not answer within 5 s of
// a step, or the data would be larger than `maxBytes`.
//
// The clipboard of this process is not read here: its data is at hand
// already (QClipboard::ownsClipboard).
QFuture<std::optional<ClipboardData>> readClipboard(QList<QByteArray> formats, qint64 maxBytes);

// Whether the clipboard is another program's on an X display, to be read
// with readClipboard; otherwise the toolkit's clipboard has its data at
// hand (a copy of this process's own, or a window system without one to
// ask). Main thread.
bool isClipboardElsewhere();

} // namespace stillwick::workspace
