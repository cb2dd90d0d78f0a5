// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/ClipboardChangeCount.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace stillwick::workspace {

ClipboardChangeCount::ClipboardChangeCount(QClipboard* clipboard, QObject* parent)
    : QObject(parent), m_clipboard(clipboard ? clipboard : QGuiApplication::clipboard())
{
    // Our own copies are told at once, from the call that copies; another
    // program's when the display server reports the new owner.
    connect(m_clipboard, &QClipboard::dataChanged, this, [this] { ++m_count; });
}

std::optional<QString> ClipboardChangeCount::text() const
{
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

} // namespace stillwick::workspace
