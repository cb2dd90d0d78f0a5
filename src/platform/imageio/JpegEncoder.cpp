// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/JpegEncoder.h"

#include <QSysInfo>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace stillwick {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void errorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void silence(j_common_ptr) {}

// Kept apart from encode() so that no object with a destructor lives in the
// frame that longjmp leaves.
bool compress(const QImage& image, int quality, unsigned char** output, unsigned long* outputSize)
{
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = errorExit;
    errors.base.output_message = silence;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, output, outputSize);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    // Format_RGB32 is B, G, R, X in memory on little-endian machines and
    // X, R, G, B on big-endian ones.
    info.input_components = 4;
    info.in_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

std::optional<QByteArray> JpegEncoder::encode(const QImage& source, int quality)
{
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return std::nullopt;
    const QImage image =
        source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;

    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    const bool ok = compress(image, std::clamp(quality, 0, 100), &output, &outputSize);
    std::optional<QByteArray> result;
    if (ok && output && outputSize > 0)
        result = QByteArray(reinterpret_cast<const char*>(output), qsizetype(outputSize));
    std::free(output);
    return result;
}

} // namespace stillwick
