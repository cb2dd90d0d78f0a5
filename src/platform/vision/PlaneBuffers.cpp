// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/PlaneBuffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace stillwick::vision {
namespace {

// Each block's record sits just before its pixels, which are 64-byte
// aligned.
constexpr std::size_t kHeader = 64;

struct Block {
    std::size_t size = 0; // bytes of pixels
};

std::size_t roundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

std::size_t sizeOf(void* block)
{
    return static_cast<Block*>(block)->size;
}

} // namespace

PlaneBuffers& PlaneBuffers::shared()
{
    // Never destroyed: images may outlive every static object.
    static auto* buffers = new PlaneBuffers;
    return *buffers;
}

QImage PlaneBuffers::image(QSize size)
{
    if (size.isEmpty())
        return QImage();
    const std::size_t bytesPerLine = roundUp(std::size_t(size.width()), 4);
    const std::size_t need = bytesPerLine * std::size_t(size.height());
    void* block = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // A block of about this size: a much larger one stays for the images
        // it fits better.
        const auto found = std::find_if(m_free.rbegin(), m_free.rend(), [&](void* kept) {
            return sizeOf(kept) >= need && sizeOf(kept) <= need + need / 4;
        });
        if (found != m_free.rend()) {
            block = *found;
            m_free.erase(std::next(found).base());
        }
    }
    if (!block) {
        void* memory = std::aligned_alloc(kHeader, kHeader + roundUp(need, kHeader));
        if (!memory)
            return QImage();
        block = new (memory) Block{need};
    }
    uchar* pixels = static_cast<uchar*>(block) + kHeader;
    return QImage(pixels, size.width(), size.height(), qsizetype(bytesPerLine), QImage::Format_Grayscale8,
                  &PlaneBuffers::release, block);
}

QImage PlaneBuffers::grey(const QImage& image)
{
    // A band of rows at a time, converted where its pixels are: the
    // conversion goes pixel by pixel, and the bands' buffers are small
    // enough to be reused from the heap.
    constexpr int kRows = 64;
    QImage grey;
    if (image.colorCount() == 0 && image.depth() >= 8)
        grey = this->image(image.size());
    if (grey.isNull())
        return image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); y += kRows) {
        const int rows = std::min(kRows, image.height() - y);
        const QImage band(image.constScanLine(y), image.width(), rows, image.bytesPerLine(), image.format());
        const QImage converted = band.convertToFormat(QImage::Format_Grayscale8);
        for (int r = 0; r < rows; ++r)
            std::memcpy(grey.scanLine(y + r), converted.constScanLine(r), std::size_t(image.width()));
    }
    return grey;
}

std::size_t PlaneBuffers::keptCount()
{
    std::lock_guard lock(m_mutex);
    return m_free.size();
}

void PlaneBuffers::release(void* info)
{
    shared().take(info);
}

void PlaneBuffers::take(void* block)
{
    void* surplus = block;
    if (sizeOf(block) <= kLargestKept) {
        std::lock_guard lock(m_mutex);
        m_free.push_back(block);
        surplus = nullptr;
        if (m_free.size() > kKept) {
            surplus = m_free.front();
            m_free.erase(m_free.begin());
        }
    }
    std::free(surplus);
}

} // namespace stillwick::vision
