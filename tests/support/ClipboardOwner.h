// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <atomic>
#include <memory>
#include <thread>

namespace stillwick::test {

// Another program holding the clipboard: a connection of its own to the
// display, on a thread of its own, owning CLIPBOARD and offering `bytes` in
// `format`. It answers nothing until `answer()` is called, as a program that
// is busy or hangs; the answers go in one piece (keep the data under
// 256 KB).
class ClipboardOwner {
public:
    ClipboardOwner(const QByteArray& format, const QByteArray& bytes);
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Whether it owns the clipboard (a moment after it was made).
    bool owns() const { return m_owns; }
    void answer() { m_answering = true; }
    // How many requests it has had, answered or not.
    int requests() const { return m_requests; }

private:
    void run();

    QByteArray m_format;
    QByteArray m_bytes;
    std::atomic<bool> m_owns{false};
    std::atomic<bool> m_answering{false};
    std::atomic<bool> m_running{true};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

} // namespace stillwick::test
