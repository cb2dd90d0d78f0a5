// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPoint>
#include <QRgb>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace stillwick {

// Writes an animated GIF that repeats forever, each frame with a palette
// of its own; a frame may cover only the part of the canvas that changed. Reducing a picture to its palette is the
// slow part and may run on any thread (quantize); the frames are then
// written one after the other, in order.
class GifEncoder {
public:
    // A picture reduced to at most 256 colours, drawn at `position` over
    // what the frames before it left on the canvas.
    struct IndexedFrame {
        QSize size;
        std::vector<std::uint8_t> indices; // row after row
        std::vector<QRgb> palette;
        QPoint position;
        // The index that leaves the canvas as it is.
        std::optional<int> transparent;
    };
    // A frame that changes nothing: one clear pixel.
    static IndexedFrame unchanged();

    // The picture's own palette, chosen for it (libimagequant), with light
    // dithering. Thread-safe.
    static IndexedFrame quantize(const QImage& image);

    // Each frame's delay in hundredths of a second at `fps`, so that the
    // delays add up to the exact time: at 15 frames a second 7, 7, 6, 7, 7,
    // 6 and so on.
    static int delayCentiseconds(std::int64_t frameIndex, double fps);

    GifEncoder();
    ~GifEncoder(); // closes without completing the file unless finished
    GifEncoder(const GifEncoder&) = delete;
    GifEncoder& operator=(const GifEncoder&) = delete;

    // Creates the file for a canvas of `size`; false when it cannot.
    bool open(const QString& path, QSize size);
    // Appends one frame shown for `delay` hundredths of a second; false when
    // writing failed.
    bool add(const IndexedFrame& frame, int delay);
    // Completes the file; false when that failed.
    bool finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace stillwick
