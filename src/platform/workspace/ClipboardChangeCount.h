// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QClipboard;

namespace stillwick::workspace {

// How often the clipboard has changed since this object was made: the
// toolkit tells of every change, a copy of ours as well as one by another
// program. Only the count's changes mean anything, not its value. Main
// thread.
class ClipboardChangeCount : public QObject {
    Q_OBJECT
public:
    // Counts the changes of `clipboard` (the application's when null).
    explicit ClipboardChangeCount(QClipboard* clipboard = nullptr, QObject* parent = nullptr);

    qint64 changeCount() const { return m_count; }
    // The clipboard's text now; nothing when it holds no text.
    std::optional<QString> text() const;

private:
    QClipboard* m_clipboard;
    qint64 m_count = 0;
};

} // namespace stillwick::workspace
