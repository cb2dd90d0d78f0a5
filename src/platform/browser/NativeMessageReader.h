// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace stillwick {

// Native messaging frames: a 32-bit length in the machine's byte order, then
// that many bytes of UTF-8 JSON. The browser speaks it on the host's stdin and
// stdout, and the host and the app speak it on the bridge socket as well, so
// a frame passes through the host unchanged.
class NativeMessageReader {
public:
    // What the messages need: a list of pages or a page script's answer
    // comes to a few kilobytes. A larger length means the peer is not
    // speaking this protocol, and its bytes are not kept.
    static constexpr std::uint32_t maximumSize = 4u * 1024u * 1024u;

    // The frame for `payload` (at most maximumSize bytes).
    static QByteArray frame(const QByteArray& payload);

    // Adds bytes read from the stream.
    void append(const char* data, qsizetype size);
    void append(const QByteArray& data) { append(data.constData(), data.size()); }

    // The next whole payload, or nothing until more bytes arrive. Once a
    // frame announces more than maximumSize, isBroken() holds and no further
    // payload is given.
    std::optional<QByteArray> next();
    bool isBroken() const { return m_broken; }

    // Forgets buffered bytes and a broken state, for a fresh stream.
    void clear();

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    bool m_broken = false;
};

} // namespace stillwick
