// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/MappedFilePages.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace stillwick;

namespace {

constexpr std::size_t kPages = 64;
const std::size_t kPageSize = std::size_t(::sysconf(_SC_PAGESIZE));

// The resident kilobytes of this process's mapping that starts at `start`;
// -1 when there is none.
qint64 residentKb(const void* start)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QByteArray::number(quintptr(start), 16) + '-';
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.startsWith(wanted))
            inside = true;
        else if (inside && line.startsWith("Rss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// A file of kPages pages, each filled with its own number.
class MappedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("library.so"));
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (std::size_t page = 0; page < kPages; ++page)
            file.write(QByteArray(qsizetype(kPageSize), char('A' + page % 26)));
        file.close();
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Maps the file privately, every page read (or written) once.
    char* map(int protection)
    {
        void* mapped = ::mmap(nullptr, kPages * kPageSize, protection, MAP_PRIVATE, m_fd, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        m_mapped.reset(static_cast<char*>(mapped));
        volatile char sum = 0;
        for (std::size_t page = 0; page < kPages; ++page)
            sum = char(sum + m_mapped.get()[page * kPageSize]);
        return m_mapped.get();
    }

    bool onlyOurs(QStringView path) const { return path == m_path; }

    static bool holdsFile(const char* mapped)
    {
        for (std::size_t page = 0; page < kPages; ++page) {
            if (mapped[page * kPageSize] != char('A' + page % 26)
                || mapped[(page + 1) * kPageSize - 1] != char('A' + page % 26))
                return false;
        }
        return true;
    }

    struct Unmap {
        void operator()(char* mapped) const { ::munmap(mapped, kPages * kPageSize); }
    };

    QTemporaryDir m_dir;
    QString m_path;
    int m_fd = -1;
    std::unique_ptr<char, Unmap> m_mapped;
};

} // namespace

TEST_F(MappedFile, PagesOnlyReadAreGivenBackAndReadTheSameAfterwards)
{
    const char* mapped = map(PROT_READ);
    ASSERT_NE(mapped, nullptr);
    ASSERT_GE(residentKb(mapped), qint64(kPages * kPageSize / 1024));

    // Another file's mapping is not ours to drop.
    EXPECT_EQ(dropReadOnlyFilePages([](QStringView path) { return path.endsWith(u"/elsewhere.so"); }), 0);
    EXPECT_GE(residentKb(mapped), qint64(kPages * kPageSize / 1024));

    EXPECT_GE(dropReadOnlyFilePages([&](QStringView path) { return onlyOurs(path); }),
              qint64(kPages * kPageSize / 1024));
    EXPECT_EQ(residentKb(mapped), 0);
    EXPECT_TRUE(holdsFile(mapped));
}

// Written pages of a private mapping exist nowhere else: giving them back
// would bring the file's old bytes in their place.
TEST_F(MappedFile, WrittenPagesAreKeptEvenOnceTheMappingIsReadOnly)
{
    char* mapped = map(PROT_READ | PROT_WRITE);
    ASSERT_NE(mapped, nullptr);
    std::memset(mapped + 3 * kPageSize, 'z', kPageSize);
    // As the loader leaves relocated tables: written, then read-only.
    ASSERT_EQ(::mprotect(mapped, kPages * kPageSize, PROT_READ), 0);
    const qint64 before = residentKb(mapped);

    EXPECT_EQ(dropReadOnlyFilePages([&](QStringView path) { return onlyOurs(path); }), 0);
    EXPECT_EQ(mapped[3 * kPageSize], 'z');
    EXPECT_EQ(mapped[4 * kPageSize - 1], 'z');
    EXPECT_EQ(mapped[2 * kPageSize], 'C');
    EXPECT_EQ(residentKb(mapped), before);

    // Still writable: not touched either, written or not.
    ASSERT_EQ(::mprotect(mapped, kPages * kPageSize, PROT_READ | PROT_WRITE), 0);
    EXPECT_EQ(dropReadOnlyFilePages([&](QStringView path) { return onlyOurs(path); }), 0);
    EXPECT_EQ(mapped[3 * kPageSize], 'z');
}
