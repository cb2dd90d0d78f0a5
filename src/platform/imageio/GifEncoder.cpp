// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/GifEncoder.h"

#include <QFile>
#include <QRect>

#include <gif_lib.h>
#include <libimagequant.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace stillwick {

namespace {

// The lowest power of two at or above `count`, at least 2: the sizes a GIF
// colour table can have.
int tableSize(int count)
{
    int size = 2;
    while (size < count)
        size *= 2;
    return size;
}

} // namespace

struct GifEncoder::Impl {
    GifFileType* file = nullptr;
    QSize size;

    ~Impl()
    {
        if (file) {
            int error = 0;
            EGifCloseFile(file, &error);
        }
    }
};

GifEncoder::GifEncoder() : d(std::make_unique<Impl>()) {}

GifEncoder::~GifEncoder() = default; // an unfinished file is closed as it is

GifEncoder::IndexedFrame GifEncoder::quantize(const QImage& image)
{
    IndexedFrame frame;
    frame.size = image.size();
    if (image.isNull())
        return frame;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    frame.indices.resize(size_t(width) * height);

    liq_attr* attributes = liq_attr_create();
    // Speed 6 keeps a 960-pixel frame to a few milliseconds with little loss.
    liq_set_speed(attributes, 6);
    // libimagequant only reads the rows.
    std::vector<void*> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = const_cast<uchar*>(rgba.constScanLine(y));
    liq_image* input = liq_image_create_rgba_rows(attributes, rows.data(), width, height, 0);
    liq_result* result = nullptr;
    if (input && liq_image_quantize(input, attributes, &result) == LIQ_OK) {
        // Full dithering crawls from frame to frame when every frame has its
        // own palette; half keeps gradients smooth without it.
        liq_set_dithering_level(result, 0.5f);
        liq_write_remapped_image(result, input, frame.indices.data(), frame.indices.size());
        const liq_palette* palette = liq_get_palette(result);
        for (unsigned i = 0; i < palette->count; ++i) {
            const liq_color& c = palette->entries[i];
            frame.palette.push_back(qRgb(c.r, c.g, c.b));
        }
        liq_result_destroy(result);
    }
    if (input)
        liq_image_destroy(input);
    liq_attr_destroy(attributes);
    if (frame.palette.empty()) {
        // Nothing to quantize with: a grey ramp keeps the frame legible.
        for (int i = 0; i < 256; ++i)
            frame.palette.push_back(qRgb(i, i, i));
        for (int y = 0; y < height; ++y) {
            const auto* line = rgba.constScanLine(y);
            for (int x = 0; x < width; ++x)
                frame.indices[size_t(y) * width + x] =
                    std::uint8_t(qGray(line[x * 4], line[x * 4 + 1], line[x * 4 + 2]));
        }
    }
    return frame;
}

GifEncoder::IndexedFrame GifEncoder::unchanged()
{
    IndexedFrame frame;
    frame.size = QSize(1, 1);
    frame.indices = {0};
    frame.palette = {qRgb(0, 0, 0), qRgb(0, 0, 0)};
    frame.transparent = 0;
    return frame;
}

int GifEncoder::delayCentiseconds(std::int64_t frameIndex, double fps)
{
    // Rounding each frame's end up and taking the difference keeps every
    // frame's end within a hundredth of a second of its true time.
    auto end = [fps](std::int64_t index) { return std::int64_t(std::ceil(index * 100.0 / fps - 1e-9)); };
    return int(end(frameIndex + 1) - end(frameIndex));
}

bool GifEncoder::open(const QString& path, QSize size)
{
    if (d->file || size.isEmpty() || size.width() > 65535 || size.height() > 65535)
        return false;
    int error = 0;
    const QByteArray name = QFile::encodeName(path);
    // Created as every other file we write is, readable as the umask allows:
    // giflib would make it private to the user.
    const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return false;
    d->file = EGifOpenFileHandle(descriptor, &error);
    if (!d->file) {
        ::close(descriptor);
        return false;
    }
    d->size = size;
    EGifSetGifVersion(d->file, true);
    if (EGifPutScreenDesc(d->file, size.width(), size.height(), 8, 0, nullptr) != GIF_OK)
        return false;
    // Loop count 0: the animation repeats forever.
    static const char netscape[] = "NETSCAPE2.0";
    const unsigned char loop[] = {1, 0, 0};
    return EGifPutExtensionLeader(d->file, APPLICATION_EXT_FUNC_CODE) == GIF_OK
        && EGifPutExtensionBlock(d->file, 11, netscape) == GIF_OK
        && EGifPutExtensionBlock(d->file, sizeof loop, loop) == GIF_OK && EGifPutExtensionTrailer(d->file) == GIF_OK;
}

bool GifEncoder::add(const IndexedFrame& frame, int delay)
{
    const QRect placed(frame.position, frame.size);
    if (!d->file || !QRect(QPoint(0, 0), d->size).contains(placed)
        || frame.indices.size() != size_t(frame.size.width()) * frame.size.height())
        return false;
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = std::max(0, delay);
    control.TransparentColor = frame.transparent.value_or(NO_TRANSPARENT_COLOR);
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(d->file, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_OK)
        return false;

    const int colours = tableSize(int(frame.palette.size()));
    std::vector<GifColorType> table(size_t(colours), GifColorType{0, 0, 0});
    for (size_t i = 0; i < frame.palette.size() && i < table.size(); ++i)
        table[i] = GifColorType{GifByteType(qRed(frame.palette[i])), GifByteType(qGreen(frame.palette[i])),
                                GifByteType(qBlue(frame.palette[i]))};
    ColorMapObject* map = GifMakeMapObject(colours, table.data());
    if (!map)
        return false;
    const bool described =
        EGifPutImageDesc(d->file, placed.x(), placed.y(), placed.width(), placed.height(), false, map) == GIF_OK;
    GifFreeMapObject(map);
    if (!described)
        return false;
    auto* pixels = const_cast<GifPixelType*>(frame.indices.data());
    return EGifPutLine(d->file, pixels, int(frame.indices.size())) == GIF_OK;
}

bool GifEncoder::finish()
{
    if (!d->file)
        return false;
    int error = 0;
    GifFileType* file = std::exchange(d->file, nullptr);
    return EGifCloseFile(file, &error) == GIF_OK;
}

} // namespace stillwick
