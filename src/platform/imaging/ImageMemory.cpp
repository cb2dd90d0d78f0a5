// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/ImageMemory.h"

#include <QColorSpace>

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <utility>

namespace stillwick::ImageMemory {
namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;
// Below this the heap serves well enough.
constexpr std::size_t kLargeEnough = 2 * kLargePage;

// Hands out memory that std::free can release, which both the image cleanup in allocate() and
// Block rely on. `reserved` is written only on success.
unsigned char* reserve(std::size_t size, std::size_t* reserved)
{
    // aligned_alloc is given a whole multiple of the alignment, so 5 MiB becomes 6 MiB. Starting
    // and ending on a large page lets the kernel back the entire range with them.
    const std::size_t rounded = (size + kLargePage - 1) / kLargePage * kLargePage;
    void* memory = std::aligned_alloc(kLargePage, rounded);
    if (!memory)
        return nullptr;
    // Only advice: where the kernel has no large pages, small ones serve.
    ::madvise(memory, rounded, MADV_HUGEPAGE);
    *reserved = rounded;
    return static_cast<unsigned char*>(memory);
}

} // namespace

QImage allocate(QSize size, QImage::Format format)
{
    if (size.isEmpty())
        return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows are padded to 32 bits: three pixels of 24 bits are 72 bits, which round up to three
    // words, or 12 bytes.
    const qsizetype bytesPerLine = ((qsizetype(size.width()) * depth + 31) / 32) * 4;
    const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(size.height());
    if (bytes < kLargeEnough || format == QImage::Format_Invalid)
        return QImage(size, format);
    std::size_t reserved = 0;
    unsigned char* memory = reserve(bytes, &reserved);
    if (!memory)
        return QImage();
    // QImage does not own a buffer passed to it; the cleanup function frees it once the last image
    // sharing it is gone.
    return QImage(
        memory, size.width(), size.height(), bytesPerLine, format, [](void* data) { std::free(data); }, memory);
}

QImage copy(const QImage& image, const QRect& area)
{
    const QRect part = area.intersected(image.rect());
    if (image.isNull() || part.isEmpty())
        return QImage();
    // Below 8 bits per pixel a row of the area may begin inside a byte, which the byte offsets
    // further down cannot express.
    if (image.depth() % 8 != 0)
        return image.copy(part); // packed bit formats: let Qt cut them
    QImage result = allocate(part.size(), image.format());
    if (result.isNull())
        return result;
    const std::size_t offset = std::size_t(part.x()) * std::size_t(image.depth() / 8);
    const std::size_t length = std::size_t(part.width()) * std::size_t(image.depth() / 8);
    // Copied row by row, since the narrower result usually has a shorter stride than the source.
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(result.scanLine(y), image.constScanLine(part.y() + y) + offset, length);
    result.setColorSpace(image.colorSpace());
    result.setColorTable(image.colorTable());
    result.setDotsPerMeterX(image.dotsPerMeterX());
    result.setDotsPerMeterY(image.dotsPerMeterY());
    return result;
}

Block::Block(std::size_t size)
{
    if (size == 0)
        return;
    std::size_t reserved = 0;
    m_data = size < kLargeEnough ? static_cast<unsigned char*>(std::malloc(size)) : reserve(size, &reserved);
    // The size stays 0 when the allocation fails, so size() never promises bytes that data()
    // lacks.
    if (m_data)
        m_size = size;
}

Block::~Block()
{
    std::free(m_data);
}

Block::Block(Block&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

Block& Block::operator=(Block&& other) noexcept
{
    // Without this test a self-move would free the block and then keep the dangling pointer.
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

} // namespace stillwick::ImageMemory
