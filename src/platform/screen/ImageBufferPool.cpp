// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/ImageBufferPool.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace stillwick::screen {

namespace {

// Each block's record sits just before its pixels, which are 64-byte
// aligned.
constexpr std::size_t header = 64;
constexpr std::size_t keptBuffers = 3;
constexpr auto idleTime = std::chrono::seconds(3);
constexpr std::size_t hugePage = std::size_t(2) << 20;
constexpr std::size_t smallPage = 4096;

struct Block {
    std::size_t size = 0; // bytes of pixels
    void* mapping = nullptr; // its own mapping, or null for the heap
    std::size_t mappingLength = 0;
};

std::size_t roundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

// Pixels of a display-sized image come in a mapping of their own whose
// pixels start on a huge-page boundary, and the kernel is asked to back it
// with huge pages. A fresh image is written whole right away, and each of the
// thousands of small pages it would take faults in on its own first write:
// that costs more than the grab itself (and far more in a virtual machine).
// The few dozen huge pages of the same image fault in many times faster, so
// that memory given back when idle is cheap to have again.
Block* mapBlock(std::size_t size)
{
    const std::size_t length = roundUp(size + header, smallPage) + hugePage;
    void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t pixels = roundUp(start + header, hugePage);
    const std::uintptr_t end = start + length;
    // Only advice: without transparent huge pages the small ones serve.
    ::madvise(reinterpret_cast<void*>(pixels), std::min<std::size_t>(roundUp(size, hugePage), end - pixels),
              MADV_HUGEPAGE);
    auto* block = new (reinterpret_cast<void*>(pixels - header)) Block{size, mapping, length};
    return block;
}

Block* allocateBlock(std::size_t size)
{
    if (size >= hugePage)
        return mapBlock(size);
    void* memory = std::aligned_alloc(header, header + roundUp(size, header));
    if (!memory)
        return nullptr;
    return new (memory) Block{size, nullptr, 0};
}

void freeBlock(void* data)
{
    if (!data)
        return;
    auto* block = static_cast<Block*>(data);
    if (block->mapping)
        ::munmap(block->mapping, block->mappingLength);
    else
        std::free(block);
}

} // namespace

ImageBufferPool& ImageBufferPool::shared()
{
    // Never destroyed: images may outlive every static object.
    static ImageBufferPool* pool = new ImageBufferPool;
    return *pool;
}

QImage ImageBufferPool::image(QSize size, QImage::Format format)
{
    if (size.isEmpty())
        return QImage();
    const std::size_t bytesPerLine = std::size_t(size.width()) * 4;
    const std::size_t need = bytesPerLine * std::size_t(size.height());
    void* block = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // A buffer of about this size: a much larger one stays for the grabs
        // it fits better.
        const auto found = std::find_if(m_free.begin(), m_free.end(), [&](const Buffer& buffer) {
            return buffer.size >= need && buffer.size <= need + need / 4;
        });
        if (found != m_free.end()) {
            block = found->data;
            m_free.erase(found);
        }
    }
    if (!block) {
        block = allocateBlock(need);
        if (!block)
            return QImage();
    }
    uchar* pixels = static_cast<uchar*>(block) + header;
    return QImage(pixels, size.width(), size.height(), qsizetype(bytesPerLine), format, &ImageBufferPool::release,
                  block);
}

void ImageBufferPool::release(void* info)
{
    shared().take(info, static_cast<Block*>(info)->size);
}

void ImageBufferPool::take(void* data, std::size_t size)
{
    void* surplus = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(Buffer{data, size, std::chrono::steady_clock::now()});
        if (m_free.size() > keptBuffers) {
            surplus = m_free.front().data;
            m_free.erase(m_free.begin());
        }
    }
    freeBlock(surplus);
    scheduleTrim();
}

void ImageBufferPool::trim(std::chrono::steady_clock::duration idle)
{
    std::vector<void*> expired;
    bool remaining = false;
    {
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_free.begin(); it != m_free.end();) {
            if (now - it->released >= idle) {
                expired.push_back(it->data);
                it = m_free.erase(it);
            } else {
                ++it;
            }
        }
        remaining = !m_free.empty();
        m_trimScheduled = false;
    }
    for (void* data : expired)
        freeBlock(data);
    if (remaining)
        scheduleTrim();
}

void ImageBufferPool::scheduleTrim()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_trimScheduled)
            return;
        m_trimScheduled = true;
    }
    // Images are let go on any thread; the timer runs on the main thread.
    QMetaObject::invokeMethod(
        application, [] { QTimer::singleShot(idleTime, [] { shared().trim(idleTime); }); }, Qt::QueuedConnection);
}

} // namespace stillwick::screen
