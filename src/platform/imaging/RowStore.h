// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <cstddef>

namespace stillwick::imaging {

// Rows of pixels that only ever grow at the end, as a scrolling capture
// collects them. The memory is grown in place, or moved by the system's page
// tables, never copied; and it is asked for in large pages where the system
// has them, since a tall image touches hundreds of megabytes of fresh memory.
class RowStore {
public:
    explicit RowStore(std::size_t bytesPerRow);
    ~RowStore();
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    std::size_t bytesPerRow() const { return m_bytesPerRow; }
    // Rows there is memory for.
    qsizetype capacity() const { return m_capacity; }
    // Memory for at least `rows` rows; false when the system has none. The
    // rows already there keep their content, but may move.
    bool reserve(qsizetype rows);

    // Memory for at least `rows` rows, touched now: writing those rows later
    // does not wait for the system to find fresh pages.
    bool prepare(qsizetype rows);

    uchar* row(qsizetype index) { return m_data + std::size_t(index) * m_bytesPerRow; }
    const uchar* row(qsizetype index) const { return m_data + std::size_t(index) * m_bytesPerRow; }

private:
    std::size_t m_bytesPerRow;
    uchar* m_data = nullptr;
    std::size_t m_bytes = 0;
    qsizetype m_capacity = 0;
    // Bytes from the start already touched.
    std::size_t m_touched = 0;
};

} // namespace stillwick::imaging
