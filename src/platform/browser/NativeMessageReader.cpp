// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/NativeMessageReader.h"

#include <cstring>

namespace stillwick {

// Packs payloads into length-prefixed frames and cuts a byte stream back into payloads. append
// collects bytes in one buffer and next moves an offset past each whole frame; one append may
// complete several frames, so next is to be called until it gives nothing. An oversized length
// stops both until clear.
QByteArray NativeMessageReader::frame(const QByteArray& payload)
{
    const auto length = static_cast<std::uint32_t>(payload.size());
    QByteArray bytes(sizeof length, Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, sizeof length);
    bytes.append(payload);
    return bytes;
}

void NativeMessageReader::append(const char* data, qsizetype size)
{
    if (m_broken || size <= 0)
        return;
    // Drop what was consumed before growing, so a long-lived stream does not
    // keep every message it ever carried.
    if (m_offset > 0 && m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > 64 * 1024) {
        // Moving the tail only after more than 64 KiB were consumed avoids shifting the buffer for
        // every small message.
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(data, size);
}

std::optional<QByteArray> NativeMessageReader::next()
{
    if (m_broken)
        return std::nullopt;
    std::uint32_t length = 0;
    if (m_buffer.size() - m_offset < static_cast<qsizetype>(sizeof length))
        return std::nullopt;
    std::memcpy(&length, m_buffer.constData() + m_offset, sizeof length);
    if (length > maximumSize) {
        m_broken = true;
        m_buffer.clear();
        m_offset = 0;
        return std::nullopt;
    }
    const qsizetype end = m_offset + static_cast<qsizetype>(sizeof length) + static_cast<qsizetype>(length);
    // The offset is unchanged, so the next call reads the length again: a 5-byte payload needs 9
    // bytes, and 8 give nothing.
    if (m_buffer.size() < end)
        return std::nullopt;
    QByteArray payload = m_buffer.mid(m_offset + static_cast<qsizetype>(sizeof length), length);
    m_offset = end;
    return payload;
}

void NativeMessageReader::clear()
{
    m_buffer.clear();
    m_offset = 0;
    m_broken = false;
}

} // namespace stillwick
