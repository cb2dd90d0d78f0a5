// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/ImageSource.h"

#include "foundation/NumberText.h"
#include "foundation/SystemError.h"
#include "platform/imageio/HeicCodec.h"
#include "platform/imageio/ImageThumbnail.h"
#include "platform/imageio/PngDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillwick {
namespace {

// Reads one picture file through a descriptor that stays open for the life of its source. open
// hands it to adopt, which checks type and size before a source exists; format then picks the path
// that size, decode and thumbnail take. The pixel limit is applied inside the HEIC codec and
// through checkPixels elsewhere. The methods share the file offset and the cached first bytes
// without a lock, so one source belongs to one thread at a time. What cannot be read or is too
// large leaves as an ImageReadError.
const QByteArray kPngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
// Enough for every signature the readers look at, and a PNG's header.
constexpr qsizetype kHeadBytes = 64;

// "12.0 GB", "272 MB", "900 KB": the rough size a person reads.
QString sizeText(qint64 bytes)
{
    const double megabytes = double(bytes) / double(1 << 20);
    // Units are powers of 1024: the file limit of stills(), 285212672 bytes, gives exactly 272 and
    // stays in MB; GB starts at 1024 MB.
    if (megabytes >= 1024)
        return fixedDecimalText(megabytes / 1024, 1) + QStringLiteral(" GB");
    if (megabytes >= 1)
        return fixedDecimalText(megabytes, 0) + QStringLiteral(" MB");
    return fixedDecimalText(double(bytes) / 1024, 0) + QStringLiteral(" KB");
}

QString millionsText(qint64 pixels)
{
    // A decimal appears only when the millions are not whole: 50000000 gives "50", 67108864 gives
    // "67.1".
    return fixedDecimalText(double(pixels) / 1e6, pixels % 1000000 == 0 ? 0 : 1);
}

// Reads exactly `size` bytes at `offset`; false when the file ended or failed.
bool readAt(int descriptor, char* data, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        // pread may return fewer bytes than asked, so the loop goes on from where it stopped. It
        // leaves the descriptor's own offset alone. A return of 0 is the end of the file: a file
        // that shrank since it was opened fails here.
        const ssize_t got = ::pread(descriptor, data + done, std::size_t(size - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

} // namespace

void applyStillLimitsToQtReaders()
{
    // Qt counts every picture at 32 bits a pixel at least, and the widest
    // format, four 32-bit floats, at 128.
    static const bool applied = [] {
        constexpr qint64 widestPixelBytes = 16;
        // Rounded up to whole megabytes, the unit Qt takes: 67108864 pixels × 16 bytes is
        // 1073741824, which gives 1024.
        const qint64 megabytes = (ImageLimits::stills().pixels * widestPixelBytes + (1 << 20) - 1) >> 20;
        QImageReader::setAllocationLimit(int(std::min<qint64>(megabytes, INT_MAX)));
        // Initialising the static is what runs this once; threads that arrive meanwhile wait until
        // the limit is set.
        return true;
    }();
    Q_UNUSED(applied);
}

// --- Errors -----------------------------------------------------------------------

ImageReadError ImageReadError::unreadable(const QString& name, const QString& reason)
{
    return ImageReadError(Kind::unreadable, name, reason);
}

ImageReadError ImageReadError::tooManyPixels(const QString& name, QSize size, qint64 limit)
{
    return ImageReadError(Kind::tooManyPixels, name,
                          QStringLiteral("%1 \u00d7 %2 pixels, where a picture may have %3 million at most")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(millionsText(limit)));
}

ImageReadError ImageReadError::tooManyBytes(const QString& name, qint64 bytes, qint64 limit)
{
    return ImageReadError(Kind::tooManyBytes, name,
                          QStringLiteral("a file of %1, where a picture's file may have %2 at most")
                              .arg(sizeText(bytes), sizeText(limit)));
}

QString ImageReadError::description() const
{
    switch (m_kind) {
    case Kind::unreadable:
        // The reason is left out of this sentence; it stays available through reason().
        return QStringLiteral("The file \u201c%1\u201d couldn't be opened because it isn't in the correct format.")
            .arg(m_name);
    case Kind::tooManyPixels:
    case Kind::tooManyBytes:
        // Both texts go in with one arg call, so a "%2" inside a file name is not taken for the
        // place of the reason.
        return QStringLiteral("The picture \u201c%1\u201d couldn't be opened because it is too large: %2.")
            .arg(m_name, m_reason);
    }
    return {};
}

// --- Opening ----------------------------------------------------------------------

ImageSource::ImageSource(int descriptor, QString name, qint64 bytes, const ImageLimits& limits)
    : m_descriptor(descriptor), m_name(std::move(name)), m_bytes(bytes), m_limits(limits)
{
}

ImageSource::~ImageSource()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::unique_ptr<ImageSource> ImageSource::open(const QString& path, const ImageLimits& limits)
{
    // Without blocking: opening a named pipe would wait for a writer.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const QString name = QFileInfo(path).fileName();
    if (descriptor < 0)
        throw ImageReadError::unreadable(name, systemError(errno));
    return adopt(descriptor, name, limits);
}

// Owns the descriptor from the start: each refusal closes it before throwing, because no
// ImageSource exists yet whose destructor would.
std::unique_ptr<ImageSource> ImageSource::adopt(int descriptor, const QString& name, const ImageLimits& limits)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        throw ImageReadError::unreadable(name, systemError(error));
    }
    // Only a regular file has a size that bounds the reads below and offsets that pread and lseek
    // can use.
    if (!S_ISREG(info.st_mode)) {
        ::close(descriptor);
        throw ImageReadError::unreadable(name, QStringLiteral("it is not a regular file"));
    }
    if (info.st_size > limits.bytes) {
        ::close(descriptor);
        throw ImageReadError::tooManyBytes(name, qint64(info.st_size), limits.bytes);
    }
    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<ImageSource>(new ImageSource(descriptor, name, qint64(info.st_size), limits));
}

// --- The header -----------------------------------------------------------------

QByteArray ImageSource::head()
{
    if (!m_head) {
        // A file shorter than 64 bytes gives a shorter head, so callers check its length before
        // indexing. A failed read is kept as an empty head and not tried again.
        QByteArray bytes(qsizetype(std::min<qint64>(kHeadBytes, m_bytes)), Qt::Uninitialized);
        if (!readAt(m_descriptor, bytes.data(), bytes.size(), 0))
            bytes.clear();
        m_head = bytes;
    }
    return *m_head;
}

ImageSource::Format ImageSource::format()
{
    const QByteArray first = head();
    if (first.startsWith(kPngSignature))
        return Format::png;
    if (HeicCodec::canDecode(first))
        return Format::heic;
    return Format::other;
}

bool ImageSource::looksLikePicture()
{
    switch (format()) {
    case Format::png:
    case Format::heic:
        return true;
    case Format::other:
        break;
    }
    QFile file;
    // The QFile borrows the descriptor and leaves it open when it goes. It reads from the shared
    // offset, which an earlier reader may have moved, hence the rewind.
    if (::lseek(m_descriptor, 0, SEEK_SET) != 0 || !file.open(m_descriptor, QIODevice::ReadOnly))
        return false;
    QImageReader reader(&file);
    return reader.canRead();
}

QSize ImageSource::size()
{
    switch (format()) {
    case Format::png: {
        // The IHDR chunk comes first: length, type, width, height.
        const QByteArray first = head();
        // 24 bytes reach to the end of the height: 8 of signature, 4 of length, 4 of type (at 12),
        // then width at 16 and height at 20.
        if (first.size() < 24 || first.mid(12, 4) != "IHDR")
            throw ImageReadError::unreadable(m_name, QStringLiteral("the PNG header is damaged"));
        const quint32 width = qFromBigEndian<quint32>(first.constData() + 16);
        const quint32 height = qFromBigEndian<quint32>(first.constData() + 20);
        // A value above INT_MAX would turn negative in QSize, and a negative product would pass
        // checkPixels.
        if (width == 0 || height == 0 || width > quint32(INT_MAX) || height > quint32(INT_MAX))
            throw ImageReadError::unreadable(m_name, QStringLiteral("the PNG header is damaged"));
        return QSize(int(width), int(height));
    }
    case Format::heic: {
        // With a limit of no pixels at all, libheif reads the header and
        // stops there.
        const HeicCodec::Decoded header = HeicCodec::read(m_descriptor, m_bytes, QSize(), 0);
        // The outcome is not looked at: with a limit of 0 a readable picture is reported as
        // tooLarge, and its size is what counts here.
        if (header.primarySize.isEmpty())
            throw ImageReadError::unreadable(m_name, QStringLiteral("the HEIF header is damaged"));
        return header.primarySize;
    }
    case Format::other:
        break;
    }
    QFile file;
    if (::lseek(m_descriptor, 0, SEEK_SET) != 0 || !file.open(m_descriptor, QIODevice::ReadOnly))
        throw ImageReadError::unreadable(m_name, systemError(errno));
    QImageReader reader(&file);
    const QSize stored = reader.size();
    // A format whose reader tells no size before decoding ends here as unreadable, though
    // decodeOther can still read it.
    if (!stored.isValid() || stored.isEmpty())
        throw ImageReadError::unreadable(m_name, reader.errorString());
    return stored;
}

void ImageSource::checkPixels(QSize size) const
{
    // The limit itself is allowed: under stills() 8192 × 8192 passes and 8192 × 8193 does not. The
    // product is taken in 64 bits because two int sides can overflow int.
    if (qint64(size.width()) * qint64(size.height()) > m_limits.pixels)
        throw ImageReadError::tooManyPixels(m_name, size, m_limits.pixels);
}

QByteArray ImageSource::readAll()
{
    // Sized by what adopt measured and so bounded by the limit of bytes. Bytes added to the file
    // since then are not read; a file that has become shorter throws.
    QByteArray bytes(qsizetype(m_bytes), Qt::Uninitialized);
    if (!readAt(m_descriptor, bytes.data(), bytes.size(), 0))
        throw ImageReadError::unreadable(m_name, QStringLiteral("the file ended early or could not be read"));
    return bytes;
}

// --- Decoding ----------------------------------------------------------------------

QImage ImageSource::decodeHeic(QSize box)
{
    const HeicCodec::Decoded decoded = HeicCodec::read(m_descriptor, m_bytes, box, m_limits.pixels);
    switch (decoded.outcome) {
    case HeicCodec::Decoded::Outcome::tooLarge:
        throw ImageReadError::tooManyPixels(m_name, decoded.primarySize, m_limits.pixels);
    case HeicCodec::Decoded::Outcome::unreadable:
        throw ImageReadError::unreadable(m_name, QStringLiteral("libheif could not decode it"));
    case HeicCodec::Decoded::Outcome::decoded:
        break;
    }
    // An invalid box is how decode asks for the whole picture, which goes out unscaled.
    if (!box.isValid())
        return decoded.image;
    // Sized as the whole picture would be: a stored thumbnail's shape may be
    // a pixel off. Its own shape counts where the two disagree on which way
    // the picture lies.
    const QImage& image = decoded.image;
    const QSize primary = decoded.primarySize;
    // With a primary of 4000 × 3000, a thumbnail of 512 × 384 also lies wide, so the primary's
    // shape sets the target; one of 384 × 512 would be fitted by its own size. A square counts as
    // wide.
    const bool sameWay =
        !primary.isEmpty() && (primary.width() >= primary.height()) == (image.width() >= image.height());
    const QSize target = ImageThumbnail::fitting(sameWay ? primary : image.size(), box);
    // The target already carries the right shape. Keeping the aspect ratio here would bring back
    // the thumbnail's pixel of difference.
    return image.size() == target ? image : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage ImageSource::decodeOther(QSize box, bool upright)
{
    QFile file;
    if (::lseek(m_descriptor, 0, SEEK_SET) != 0 || !file.open(m_descriptor, QIODevice::ReadOnly))
        throw ImageReadError::unreadable(m_name, systemError(errno));
    // Has to come before the reader allocates anything, or Qt's smaller default could refuse a
    // picture that is within our limit.
    applyStillLimitsToQtReaders();
    QImageReader reader(&file);
    reader.setAutoTransform(upright);
    const QSize stored = reader.size();
    if (stored.isValid())
        checkPixels(stored);
    if (box.isValid() && stored.isValid()) {
        // The scaled size is the stored picture's; turning it upright comes
        // after, so a picture stored on its side fits a box on its side.
        const bool onItsSide = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        // Stored 4000 × 3000, shown 3000 × 4000, for a box of 200 × 100: the stored picture is
        // fitted into 100 × 200 as 100 × 75, and turned it is 75 × 100, inside the box. This
        // relies on `upright` being true, as it is wherever a box is passed.
        const QSize target =
            onItsSide ? ImageThumbnail::fitting(stored, box.transposed()) : ImageThumbnail::fitting(stored, box);
        if (target != stored)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        throw ImageReadError::unreadable(m_name, reader.errorString());
    // Until this point only Qt's allocation limit has held such a picture back.
    if (!stored.isValid()) // a reader that could not tell before decoding
        checkPixels(image.size());
    if (box.isValid()) {
        // Readers that cannot scale while decoding hand back the whole picture.
        const QSize target = ImageThumbnail::fitting(image.size(), box);
        // Measured on the image as it came out, after any turning, so the box is used as given.
        if (image.size() != target)
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage ImageSource::decode(bool upright)
{
    switch (format()) {
    case Format::png: {
        // Checked from the header before readAll takes memory for the whole file. The decoder is
        // given the same limit again.
        checkPixels(size());
        QImage image = PngDecoder::decode(readAll(), m_limits.pixels);
        if (image.isNull())
            throw ImageReadError::unreadable(m_name, QStringLiteral("the PNG data does not decode"));
        return image;
    }
    case Format::heic:
        // `upright` has no effect here: libheif's image comes with its transformations applied.
        // Only decodeOther takes the flag.
        return decodeHeic(QSize());
    case Format::other:
        break;
    }
    return decodeOther(QSize(), upright);
}

QImage ImageSource::thumbnail(QSize box)
{
    // A box without area, such as 0 × 100, gives the whole picture at its own size rather than an
    // empty image.
    if (!box.isValid() || box.isEmpty())
        return decode();
    switch (format()) {
    case Format::png:
        // Qt's reader scales a PNG only after reading it whole: the size
        // check comes first, as for the whole picture.
        checkPixels(size());
        return decodeOther(box, true);
    case Format::heic:
        return decodeHeic(box);
    case Format::other:
        break;
    }
    return decodeOther(box, true);
}

} // namespace stillwick
