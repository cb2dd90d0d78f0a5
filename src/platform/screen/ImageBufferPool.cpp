// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/ImageBufferPool.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace stillwick::screen {

namespace {

// Each block starts with its size; the pixels follow, 64-byte aligned.
constexpr std::size_t header = 64;
constexpr std::size_t keptBuffers = 3;
constexpr auto idleTime = std::chrono::seconds(3);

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
        block = std::aligned_alloc(header, header + ((need + header - 1) / header) * header);
        if (!block)
            return QImage();
        *static_cast<std::size_t*>(block) = need;
    }
    uchar* pixels = static_cast<uchar*>(block) + header;
    return QImage(pixels, size.width(), size.height(), qsizetype(bytesPerLine), format, &ImageBufferPool::release,
                  block);
}

void ImageBufferPool::release(void* info)
{
    shared().take(info, *static_cast<std::size_t*>(info));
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
    std::free(surplus);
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
        std::free(data);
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
