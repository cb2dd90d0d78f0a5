// SPDX-License-Identifier: GPL-3.0-or-later
// Rows written into the store survive every later growth, whether the
// memory grows in place or moves, and readying memory ahead changes none of
// them.
#include "platform/imaging/RowStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

using stillwick::imaging::RowStore;

namespace {

// A value that differs for every row and every byte in it.
std::uint8_t pattern(qsizetype row, std::size_t byte)
{
    return std::uint8_t((row * 131 + qsizetype(byte) * 7) % 251);
}

void fill(RowStore& store, qsizetype from, qsizetype to)
{
    for (qsizetype row = from; row < to; ++row) {
        for (std::size_t byte = 0; byte < store.bytesPerRow(); ++byte)
            store.row(row)[byte] = pattern(row, byte);
    }
}

// The first row that does not hold its pattern, or -1.
qsizetype firstWrongRow(const RowStore& store, qsizetype rows)
{
    for (qsizetype row = 0; row < rows; ++row) {
        for (std::size_t byte = 0; byte < store.bytesPerRow(); ++byte) {
            if (store.row(row)[byte] != pattern(row, byte))
                return row;
        }
    }
    return -1;
}

} // namespace

TEST(RowStore, RowsSurviveGrowingAndReadyingAhead)
{
    // 9,600 bytes a row, as a 2400-pixel frame: rows straddle pages.
    RowStore store(9600);
    EXPECT_EQ(store.capacity(), 0);
    qsizetype written = 0;
    // Growth by frames, then by a jump far past the capacity, each time
    // readied ahead before the rows are written, as a capture does.
    for (const qsizetype rows : {qsizetype(1), qsizetype(700), qsizetype(1400), qsizetype(5000), qsizetype(40000)}) {
        ASSERT_TRUE(store.prepare(rows + 1600)) << rows;
        EXPECT_GE(store.capacity(), rows + 1600);
        EXPECT_EQ(firstWrongRow(store, written), -1) << "after readying " << rows;
        ASSERT_TRUE(store.reserve(rows));
        fill(store, written, rows);
        written = rows;
        EXPECT_EQ(firstWrongRow(store, written), -1) << "after writing " << rows;
    }
    // Asking for what is there already changes nothing.
    const qsizetype capacity = store.capacity();
    const uchar* first = store.row(0);
    ASSERT_TRUE(store.reserve(10));
    EXPECT_EQ(store.capacity(), capacity);
    EXPECT_EQ(store.row(0), first);
}

TEST(RowStore, ImpossibleSizesAreRefusedAndKeepTheRows)
{
    RowStore store(4096);
    ASSERT_TRUE(store.reserve(100));
    fill(store, 0, 100);
    EXPECT_FALSE(store.reserve(std::numeric_limits<qsizetype>::max()));
    EXPECT_FALSE(store.prepare(std::numeric_limits<qsizetype>::max() / 2));
    EXPECT_EQ(firstWrongRow(store, 100), -1);

    RowStore empty(0);
    EXPECT_FALSE(empty.reserve(1));
}
