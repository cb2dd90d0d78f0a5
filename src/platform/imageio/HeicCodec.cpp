// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/HeicCodec.h"

#include "foundation/Log.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace stillwick {
namespace {

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Encoder = std::unique_ptr<heif_encoder, EncoderDeleter>;

bool failed(const heif_error& error, const char* step)
{
    if (error.code == heif_error_Ok)
        return false;
    qCWarning(log::Capture) << "HEIC" << step << "failed:" << error.message;
    return true;
}

heif_error appendToByteArray(heif_context*, const void* data, size_t size, void* userData)
{
    static_cast<QByteArray*>(userData)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// The image of a handle with its transformations applied, as RGBA8888 (or
// RGB888 without alpha); null when it cannot be decoded. The picture keeps
// libheif's own pixels rather than a copy of them: a copy would double what
// a large picture holds at its peak.
QImage decodeHandle(heif_image_handle* handle)
{
    const bool hasAlpha = heif_image_handle_has_alpha_channel(handle);
    heif_image* rawImage = nullptr;
    if (failed(heif_decode_image(handle, &rawImage, heif_colorspace_RGB,
                                 hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr),
               "decoding"))
        return {};
    Image decoded(rawImage);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0)
        return {};
    const QImage::Format format = hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    if (reinterpret_cast<quintptr>(plane) % 4 == 0 && stride % 4 == 0) {
        heif_image* owner = decoded.release();
        QImage image(
            plane, width, height, stride, format,
            [](void* info) { heif_image_release(static_cast<heif_image*>(info)); }, owner);
        if (!image.isNull())
            return image;
        heif_image_release(owner);
        return {};
    }
    QImage image(width, height, format);
    if (image.isNull())
        return {};
    const size_t rowBytes = size_t(width) * (hasAlpha ? 4 : 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), plane + size_t(y) * size_t(stride), rowBytes);
    return image;
}

// libheif reads a file on disk through these: only the boxes it asks for,
// at their offsets, so a file is never read whole.
struct DescriptorInput {
    int descriptor = -1;
    int64_t size = 0;
    int64_t position = 0;
};

int64_t inputPosition(void* userData)
{
    return static_cast<DescriptorInput*>(userData)->position;
}

int readInput(void* data, size_t size, void* userData)
{
    auto* input = static_cast<DescriptorInput*>(userData);
    if (input->position < 0 || int64_t(size) > input->size - input->position)
        return 1;
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(input->descriptor, static_cast<char*>(data) + done, size - done,
                                    off_t(input->position + int64_t(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return 1;
        done += size_t(got);
    }
    input->position += int64_t(size);
    return 0;
}

int seekInput(int64_t position, void* userData)
{
    auto* input = static_cast<DescriptorInput*>(userData);
    if (position < 0 || position > input->size)
        return 1;
    input->position = position;
    return 0;
}

heif_reader_grow_status waitForInput(int64_t targetSize, void* userData)
{
    return targetSize > static_cast<DescriptorInput*>(userData)->size ? heif_reader_grow_status_size_beyond_eof
                                                                      : heif_reader_grow_status_size_reached;
}

const heif_reader descriptorReader{1, inputPosition, readInput, seekInput, waitForInput};

qint64 pixelsOf(int width, int height)
{
    return qint64(std::max(width, 0)) * qint64(std::max(height, 0));
}

// The primary image of an opened context, or a picture of it for `box`,
// each size checked against the limit before it is decoded.
HeicCodec::Decoded decodeContext(heif_context* context, QSize box, qint64 maxPixels)
{
    using Outcome = HeicCodec::Decoded::Outcome;
    HeicCodec::Decoded result;
    heif_image_handle* rawHandle = nullptr;
    if (failed(heif_context_get_primary_image_handle(context, &rawHandle), "primary image lookup"))
        return result;
    Handle handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0)
        return result;
    result.primarySize = QSize(width, height);
    if (pixelsOf(width, height) > maxPixels) {
        result.outcome = Outcome::tooLarge;
        return result;
    }
    if (box.isValid()) {
        // A stored thumbnail saves decoding the whole picture, where it is
        // large enough to fill the box at least one way.
        heif_item_id ids[4] = {};
        const int count = heif_image_handle_get_list_of_thumbnail_IDs(handle.get(), ids, 4);
        for (int i = 0; i < count; ++i) {
            heif_image_handle* rawThumbnail = nullptr;
            if (heif_image_handle_get_thumbnail(handle.get(), ids[i], &rawThumbnail).code != heif_error_Ok)
                continue;
            Handle thumbnail(rawThumbnail);
            const int thumbnailWidth = heif_image_handle_get_width(thumbnail.get());
            const int thumbnailHeight = heif_image_handle_get_height(thumbnail.get());
            if (pixelsOf(thumbnailWidth, thumbnailHeight) > maxPixels)
                continue;
            if (thumbnailWidth >= box.width() || thumbnailHeight >= box.height()) {
                handle = std::move(thumbnail);
                break;
            }
        }
    }
    result.image = decodeHandle(handle.get());
    if (!result.image.isNull())
        result.outcome = Outcome::decoded;
    return result;
}

} // namespace

namespace {

// The longest side of the small picture stored beside the full one: lists
// of captures show that instead of decoding the whole screen.
constexpr int thumbnailSide = 512;

// A libheif image holding the pixels of `image` (RGBA8888 or RGB888).
Image heifImageOf(const QImage& image)
{
    const bool hasAlpha = image.format() == QImage::Format_RGBA8888;
    heif_image* rawImage = nullptr;
    if (failed(heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                                 hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage),
               "image creation"))
        return nullptr;
    Image heifImage(rawImage);
    if (failed(heif_image_add_plane(heifImage.get(), heif_channel_interleaved, image.width(), image.height(), 8),
               "plane creation"))
        return nullptr;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(heifImage.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return nullptr;
    const size_t rowBytes = size_t(image.width()) * (hasAlpha ? 4 : 3);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(plane + size_t(y) * size_t(stride), image.constScanLine(y), rowBytes);
    return heifImage;
}

// Stores a thumbnail of the primary image. libheif shrinks by picking
// pixels, which breaks up text: the picture is first scaled smoothly to one
// pixel more than the thumbnail, so that the picking drops a single row or
// column. Without a thumbnail the file is still whole, so a failure is only
// logged.
void addThumbnail(heif_context* context, const QImage& image, const heif_image_handle* primary, heif_encoder* encoder)
{
    if (std::max(image.width(), image.height()) <= thumbnailSide)
        return;
    const QImage smaller =
        image.scaled(QSize(thumbnailSide + 1, thumbnailSide + 1), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const Image source = heifImageOf(smaller.convertToFormat(image.format()));
    if (!source)
        return;
    heif_image_handle* rawThumbnail = nullptr;
    if (failed(heif_context_encode_thumbnail(context, source.get(), primary, encoder, nullptr, thumbnailSide,
                                             &rawThumbnail),
               "thumbnail encoding"))
        return;
    Handle thumbnail(rawThumbnail);
}

} // namespace

std::optional<QByteArray> HeicCodec::encode(const QImage& source, int quality)
{
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return std::nullopt;
    initialise();

    const bool hasAlpha = source.hasAlphaChannel();
    const QImage image = source.convertToFormat(hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return std::nullopt;
    const Image heifImage = heifImageOf(image);
    if (!heifImage)
        return std::nullopt;

    Context context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    if (failed(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder),
               "encoder lookup"))
        return std::nullopt;
    Encoder encoder(rawEncoder);
    if (failed(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 0, 100)), "quality setting"))
        return std::nullopt;
    heif_image_handle* rawPrimary = nullptr;
    if (failed(heif_context_encode_image(context.get(), heifImage.get(), encoder.get(), nullptr, &rawPrimary),
               "encoding"))
        return std::nullopt;
    const Handle primary(rawPrimary);
    addThumbnail(context.get(), image, primary.get(), encoder.get());

    QByteArray data;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = appendToByteArray;
    if (failed(heif_context_write(context.get(), &writer, &data), "writing"))
        return std::nullopt;
    return data;
}

bool HeicCodec::canDecode(const QByteArray& head)
{
    if (head.size() < 12)
        return false;
    const auto result = heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(head.size()));
    return result == heif_filetype_yes_supported || result == heif_filetype_maybe;
}

HeicCodec::Decoded HeicCodec::read(const QByteArray& data, QSize box, qint64 maxPixels)
{
    if (data.isEmpty())
        return {};
    initialise();
    Context context(heif_context_alloc());
    if (failed(
            heif_context_read_from_memory_without_copy(context.get(), data.constData(), size_t(data.size()), nullptr),
            "reading"))
        return {};
    return decodeContext(context.get(), box, maxPixels);
}

HeicCodec::Decoded HeicCodec::read(int descriptor, qint64 size, QSize box, qint64 maxPixels)
{
    if (descriptor < 0 || size <= 0)
        return {};
    initialise();
    // The context reads through the input until it goes: both live here.
    DescriptorInput input{descriptor, int64_t(size), 0};
    Context context(heif_context_alloc());
    if (failed(heif_context_read_from_reader(context.get(), &descriptorReader, &input, nullptr), "reading"))
        return {};
    return decodeContext(context.get(), box, maxPixels);
}

QImage HeicCodec::decode(const QByteArray& data, qint64 maxPixels)
{
    return read(data, QSize(), maxPixels).image;
}

} // namespace stillwick
