// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace stillwick {

// How much one picture may ask of the reader: its pixels as its header
// declares them, and the bytes of its file.
struct ImageLimits {
    qint64 pixels = 0;
    qint64 bytes = 0;

    // Every still picture the app opens (captures, files handed to it,
    // pins, thumbnails, the search index): as many pixels as 256 MB of 32-bit
    // pixels hold, and a file no larger than those pixels stored without any
    // compression, with 16 MB to spare for what files carry besides.
    static constexpr ImageLimits stills()
    {
        constexpr qint64 pixels = 8192ll * 8192;
        return {pixels, pixels * 4 + (16ll << 20)};
    }
};

// Qt's readers refuse a picture whose memory would pass their own allocation
// limit, 128 MB unless told: less than many pictures within
// ImageLimits::stills() take. This sets that limit, once for the process, to
// what the largest such picture takes in the widest pixel format a reader
// gives (four 32-bit floats), so that the app's own limit of pixels, checked
// from the header before decoding, is the one that counts for every reader.
// The same 1 GB holds a project's base picture, four times as many pixels,
// at 32 bits.
// Called at start-up, before any thread reads a picture, and before every
// reading through ImageSource, ImageDecoder and PngDecoder, so that tests and
// programs keep to it as well. Safe on any thread.
void applyStillLimitsToQtReaders();

// Why a picture was not read, in words an alert can show.
class ImageReadError : public Error {
public:
    enum class Kind {
        unreadable, // missing, not a regular file, or no picture that decodes
        tooManyPixels, // its header declares more pixels than the limit
        tooManyBytes, // its file is larger than the limit
    };

    static ImageReadError unreadable(const QString& name, const QString& reason);
    static ImageReadError tooManyPixels(const QString& name, QSize size, qint64 limit);
    static ImageReadError tooManyBytes(const QString& name, qint64 bytes, qint64 limit);

    Kind kind() const { return m_kind; }
    bool isTooLarge() const { return m_kind != Kind::unreadable; }
    // The sentence for an alert.
    QString description() const override;
    // What went wrong, for the log.
    QString reason() const { return m_reason; }

private:
    ImageReadError(Kind kind, QString name, QString reason)
        : m_kind(kind), m_name(std::move(name)), m_reason(std::move(reason))
    {
    }
    Kind m_kind;
    QString m_name;
    QString m_reason;
};

// One picture file, read as untrusted input: only a regular file is opened
// (without blocking: a named pipe or a device planted under the name is
// refused), the file's size is checked first, then the header, and only a
// picture within the limits is decoded. The file is never read whole before
// those checks; a HEIC file is not read whole at all. PNG goes through our
// parallel reader, HEIC through libheif, anything else through Qt's readers;
// the format is told by the content. Safe on any thread; blocking, so off
// the GUI thread for anything but the header.
class ImageSource {
public:
    // Throws ImageReadError: unreadable when there is no regular file to
    // read, tooManyBytes when it is larger than `limits.bytes`.
    static std::unique_ptr<ImageSource> open(const QString& path, const ImageLimits& limits);
    // The same for a descriptor opened by the caller (closed with the
    // source); `name` names the file in messages.
    static std::unique_ptr<ImageSource> adopt(int descriptor, const QString& name, const ImageLimits& limits);
    ~ImageSource();
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    const QString& name() const { return m_name; }
    qint64 fileBytes() const { return m_bytes; }
    // Whether the first bytes are those of a picture one of the readers
    // takes. Nothing is decoded.
    bool looksLikePicture();
    // The size of the stored picture as its header declares it (before any
    // orientation is applied). Throws ImageReadError (unreadable) when the
    // header cannot be read; nothing is decoded.
    QSize size();
    // The picture, turned upright where its file says so (unless `upright`
    // is false: then as stored, where the format keeps the two apart).
    // Throws ImageReadError: tooManyPixels when the header declares more
    // than the limit (checked before decoding), unreadable when nothing
    // decodes.
    QImage decode(bool upright = true);
    // The picture scaled down to fit `box` keeping its shape (never
    // enlarged), upright: JPEG decoded at that size, HEIC from its stored
    // thumbnail where that is large enough. Throws as decode() does; the
    // limits are those of the whole picture.
    QImage thumbnail(QSize box);

private:
    enum class Format { png, heic, other };
    ImageSource(int descriptor, QString name, qint64 bytes, const ImageLimits& limits);
    QByteArray head();
    Format format();
    QByteArray readAll();
    void checkPixels(QSize size) const;
    QImage decodeHeic(QSize box);
    QImage decodeOther(QSize box, bool upright);

    int m_descriptor = -1;
    QString m_name;
    qint64 m_bytes = 0;
    ImageLimits m_limits;
    std::optional<QByteArray> m_head;
};

} // namespace stillwick
