// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

namespace stillwick::screen {

// Memory for the images of successive grabs. A display image is tens of
// megabytes; fresh memory for each grab costs more in page faults than the
// copy itself, so the memory of images that were let go is handed to the
// next grab, and a display-sized buffer is made of huge pages, which fault in
// many times faster than small ones. Buffers unused for a few seconds are
// returned to the system.
class ImageBufferPool {
public:
    static ImageBufferPool& shared();

    // An image whose memory may come from an earlier one; its content is
    // undefined. Lines are width × 4 bytes.
    QImage image(QSize size, QImage::Format format);

    // Frees the buffers that have waited longer than `idle`.
    void trim(std::chrono::steady_clock::duration idle);

private:
    struct Buffer {
        void* data = nullptr;
        std::size_t size = 0;
        std::chrono::steady_clock::time_point released;
    };
    static void release(void* info);
    void take(void* data, std::size_t size);
    void scheduleTrim();

    std::mutex m_mutex;
    std::vector<Buffer> m_free;
    bool m_trimScheduled = false;
};

} // namespace stillwick::screen
