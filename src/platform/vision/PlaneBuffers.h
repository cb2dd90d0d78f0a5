// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <mutex>
#include <vector>

namespace stillwick::vision {

// Memory for the one-byte-a-pixel copies a reading makes of a whole
// screenshot: the grey image its text is read from and the luminance its
// codes are searched in, megabytes each for a display. Fresh memory costs far
// more than the copy made in it (every page is faulted in and cleared, which
// is slow above all in a virtual machine), so the memory of a few such images
// that were let go is kept for the next ones, through the release of idle
// recognition as well: a screenshot read after a pause finds it ready.
class PlaneBuffers {
public:
    // Blocks kept at most, and the largest kept (a 5K display's plane).
    static constexpr std::size_t kKept = 2;
    static constexpr std::size_t kLargestKept = std::size_t(16) << 20;

    static PlaneBuffers& shared();

    // A Format_Grayscale8 image whose memory may come from one let go
    // before; its content is undefined. Lines are the width rounded up to
    // four bytes, as QImage makes them. Null when `size` is empty or no
    // memory is left.
    QImage image(QSize size);

    // The grey of `image`, as convertToFormat(QImage::Format_Grayscale8)
    // makes it, in such memory (when the image has no colour table).
    QImage grey(const QImage& image);

    // Blocks kept now.
    std::size_t keptCount();

private:
    static void release(void* info);
    void take(void* block);

    std::mutex m_mutex;
    std::vector<void*> m_free; // most recently let go last
};

} // namespace stillwick::vision
