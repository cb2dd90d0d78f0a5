// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/RowStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <limits>

namespace stillwick::imaging {

namespace {

constexpr std::size_t largePage = std::size_t(2) << 20;

std::size_t roundUp(std::size_t bytes)
{
    return (bytes + largePage - 1) / largePage * largePage;
}

} // namespace

RowStore::RowStore(std::size_t bytesPerRow) : m_bytesPerRow(bytesPerRow) {}

RowStore::~RowStore()
{
    if (m_data)
        munmap(m_data, m_bytes);
}

bool RowStore::reserve(qsizetype rows)
{
    if (rows <= m_capacity)
        return true;
    // Dividing first keeps the multiplication below from overflowing, and the limit of half the
    // range leaves room for rounding up.
    if (m_bytesPerRow == 0 || std::size_t(rows) > std::numeric_limits<std::size_t>::max() / 2 / m_bytesPerRow)
        return false;
    // Half as much again, so that a growing capture asks rarely.
    const std::size_t wanted = std::size_t(rows) * m_bytesPerRow;
    // With 10 MiB held and 11 MiB wanted, growth by half gives 15 MiB, rounded to 16 MiB.
    const std::size_t bytes = roundUp(std::max(wanted, m_bytes + m_bytes / 2));
    void* data = m_data ? mremap(m_data, m_bytes, bytes, MREMAP_MAYMOVE)
                        : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mremap leaves the old mapping as it was, and no member has changed yet, so the
    // existing rows stay usable.
    if (data == MAP_FAILED)
        return false;
    madvise(data, bytes, MADV_HUGEPAGE);
    m_data = static_cast<uchar*>(data);
    m_bytes = bytes;
    // Rounding up usually makes room for more rows than were asked for; a partial row at the end
    // is not counted.
    m_capacity = qsizetype(bytes / m_bytesPerRow);
    return true;
}

bool RowStore::prepare(qsizetype rows)
{
    if (!reserve(rows))
        return false;
    const std::size_t end = std::min(std::size_t(rows) * m_bytesPerRow, m_bytes);
    // Writing back what a page holds makes it real without changing it.
    constexpr std::size_t page = 4096;
    // Starts at the beginning of the page holding m_touched: 10000 gives offset 8192. The volatile
    // write keeps the compiler from dropping a store that changes nothing.
    for (std::size_t offset = m_touched / page * page; offset < end; offset += page)
        *reinterpret_cast<volatile uchar*>(m_data + offset) = m_data[offset];
    m_touched = std::max(m_touched, end);
    return true;
}

} // namespace stillwick::imaging
