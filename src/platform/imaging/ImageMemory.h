// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstddef>

// Memory for large pictures. Fresh memory is handed out one small page at a
// time, each on its first touch, and on virtual machines such a fault costs
// more than copying the page: a 5K screenshot made in plain memory spends
// most of its time there. Memory from here asks for large pages instead, so
// the same picture costs a few dozen faults.
namespace stillwick::ImageMemory {

// A picture of that size and format whose content is undefined; a null
// image when there is no memory. Small pictures come from the ordinary heap.
QImage allocate(QSize size, QImage::Format format);

// A deep copy of `area` (clipped to the image) in such memory, in the
// image's format, with its colour space.
QImage copy(const QImage& image, const QRect& area);

// A block of raw bytes in such memory, freed when it goes. Its content is
// undefined.
class Block {
public:
    Block() = default;
    explicit Block(std::size_t size);
    ~Block();
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool isNull() const { return !m_data; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace stillwick::ImageMemory
