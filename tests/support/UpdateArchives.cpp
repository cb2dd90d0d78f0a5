// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/UpdateArchives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <array>

namespace stillwick::test {

// Builds the archives, app copies and signatures that update tests work with. selfContainedApp and
// appImageApp return lists of entries; writeArchive turns such a list into a file through
// libarchive, archiveBytes returns the same as bytes, and makeSelfContainedApp lays one out on
// disk. withStated then edits the bytes of a finished zip in place. SigningKey knows nothing of
// archives and signs the bytes it is given, so an archive has to be signed after such an edit for
// the signature to match.
SigningKey::SigningKey(unsigned char seed)
{
    if (sodium_init() < 0)
        return;
    // The seed is the one byte repeated over its full length. The pair follows from it alone, with
    // nothing random drawn.
    std::array<unsigned char, crypto_sign_SEEDBYTES> bytes;
    bytes.fill(seed);
    m_publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    m_secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(m_publicKey.data()),
                             reinterpret_cast<unsigned char*>(m_secretKey.data()), bytes.data());
}

QString SigningKey::sign(const QByteArray& bytes) const
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    // The length output is null because an Ed25519 signature has a fixed size, which the buffer
    // already has.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<unsigned long long>(bytes.size()),
                         reinterpret_cast<const unsigned char*>(m_secretKey.constData()));
    return QString::fromLatin1(signature.toBase64());
}

QString SigningKey::signFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    // Mapping spares a copy of a large file. An empty file cannot be mapped, so it takes the
    // readAll path, as does a file whose mapping fails.
    const uchar* data = size > 0 ? file.map(0, size) : nullptr;
    if (!data)
        return sign(file.readAll());
    // fromRawData does not copy: the bytes stay valid only while `file` keeps its mapping, which
    // lasts until sign has returned.
    return sign(QByteArray::fromRawData(reinterpret_cast<const char*>(data), size));
}

bool writeArchive(const QString& path, const std::vector<ArchiveEntry>& entries, bool tar)
{
    struct archive* writer = archive_write_new();
    if (tar)
        archive_write_set_format_pax_restricted(writer);
    else
        archive_write_set_format_zip(writer);
    bool ok = archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const ArchiveEntry& item : entries) {
        if (!ok)
            break;
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.toUtf8().constData());
        archive_entry_set_perm(entry, mode_t(item.mode));
        switch (item.type) {
        case ArchiveEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size belongs in the header, so it has to be set before archive_write_header. The
            // other types carry no data here.
            archive_entry_set_size(entry, item.data.size());
            break;
        case ArchiveEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.target.toUtf8().constData());
            break;
        // libarchive has no file type for hard links: the entry is a regular file that also names
        // a link target.
        case ArchiveEntry::Type::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.target.toUtf8().constData());
            break;
        }
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        if (ok && item.type == ArchiveEntry::Type::file && !item.data.isEmpty())
            ok = archive_write_data(writer, item.data.constData(), std::size_t(item.data.size())) == item.data.size();
        archive_entry_free(entry);
    }
    // Closing comes before `ok` in the condition so that it runs after an earlier failure too. Its
    // own result counts, since a zip's central directory is written only then.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

QByteArray archiveBytes(const std::vector<ArchiveEntry>& entries, bool tar)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("archive"));
    if (!writeArchive(path, entries, tar))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray withStated(QByteArray zip, const QByteArray& name, ZipField field, quint32 value)
{
    const auto field16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(zip.constData() + at); };
    const auto field32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(zip.constData() + at); };
    // The checksum, the compressed and the unpacked size follow each other:
    // at 16 in a central directory record, at 14 in a local header, and
    // after the signature (if any) in a data descriptor.
    const int index = field == ZipField::checksum ? 0 : field == ZipField::compressedSize ? 1 : 2;
    // Each central directory record: its name at 46 (length at 28), the
    // compressed size at 20 and its local header's offset at 42; that
    // header has its flags at 6 (bit 3: a descriptor follows the data) and
    // its name at 30, the lengths of name and extra field at 26 and 28.
    bool found = false;
    // Resuming four bytes on steps past the signature just seen. The same four bytes inside an
    // entry's data are passed over unless the name matches as well.
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= zip.size();
         at = zip.indexOf("PK\x01\x02", at + 4)) {
        const quint16 nameLength = field16(at + 28);
        if (zip.mid(at + 46, nameLength) != name)
            continue;
        const qsizetype local = field32(at + 42);
        // 0xffffffff marks a Zip64 entry, whose real size stands in an extra field; such an entry
        // is refused.
        if (local + 30 > zip.size() || zip.mid(local, 4) != "PK\x03\x04" || field32(at + 20) == 0xffffffff
            || field32(at + 24) == 0xffffffff)
            return {};
        qsizetype descriptor = -1;
        if (field16(local + 6) & 0x8) {
            // The compressed size comes from the central record, because a local header with a
            // descriptor may state 0. With the header at 0, a five-byte name, no extra field and
            // 12 bytes of data, the descriptor starts at 30 + 5 + 0 + 12 = 47, and its fields at
            // 51 if it has a signature. This has to be worked out before the writes below, which
            // may replace that size.
            descriptor = local + 30 + field16(local + 26) + field16(local + 28) + field32(at + 20);
            if (zip.mid(descriptor, 4) == "PK\x07\x08")
                descriptor += 4;
            if (descriptor + 12 > zip.size())
                return {};
        }
        // For the unpacked size, index 2, the writes go to 16 + 8 = 24 in the central record, 14 +
        // 8 = 22 in the local header and 8 in the descriptor.
        qToLittleEndian<quint32>(value, zip.data() + at + 16 + 4 * index);
        if (field32(local + 14 + 4 * index) != 0)
            qToLittleEndian<quint32>(value, zip.data() + local + 14 + 4 * index);
        if (descriptor >= 0)
            qToLittleEndian<quint32>(value, zip.data() + descriptor + 4 * index);
        // The search goes on, so a second entry of the same name is changed too.
        found = true;
    }
    return found ? zip : QByteArray();
}

std::vector<ArchiveEntry> selfContainedApp(const QString& top, const QByteArray& version, qint64 build)
{
    // An empty `top` gives names that start with a slash, which makeSelfContainedApp needs to
    // append them to its folder.
    const QString root = top + QLatin1Char('/');
    const QByteArray script = "#!/bin/sh\necho " + version + "\n";
    return {
        ArchiveEntry::folder(root),
        ArchiveEntry::folder(root + QStringLiteral("bin/")),
        ArchiveEntry::file(root + QStringLiteral("bin/stillwick-app"), script, 0755),
        ArchiveEntry::folder(root + QStringLiteral("libexec/stillwick/")),
        ArchiveEntry::file(root + QStringLiteral("libexec/stillwick/stillwick-app"), script, 0755),
        ArchiveEntry::folder(root + QStringLiteral("share/stillwick/")),
        ArchiveEntry::file(root + QStringLiteral("share/stillwick/self-contained"), QByteArray()),
        ArchiveEntry::file(root + QStringLiteral("share/stillwick/version"), version),
        ArchiveEntry::file(root + QStringLiteral("share/stillwick/build"), QByteArray::number(build) + '\n'),
    };
}

std::vector<ArchiveEntry> appImageApp(const QString& name, const QByteArray& version, qint64 build)
{
    return {
        ArchiveEntry::file(name, "#!/bin/sh\necho " + version + "\n", 0755),
        ArchiveEntry::file(name + QStringLiteral(".build"), QByteArray::number(build) + '\n'),
    };
}

bool makeSelfContainedApp(const QString& folder, const QByteArray& version, qint64 build)
{
    // The list names each folder before the files in it, and opening a QFile creates no folders.
    // mkpath also makes parents the list leaves out, such as libexec/.
    for (const ArchiveEntry& entry : selfContainedApp(QString(), version, build)) {
        const QString path = folder + entry.name;
        if (entry.type == ArchiveEntry::Type::folder) {
            if (!QDir().mkpath(path))
                return false;
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.data) != entry.data.size())
            return false;
        // Only the owner's execute bit is looked at: 0755 & 0100 is set and gives an executable
        // file, 0644 & 0100 is 0 and does not.
        file.setPermissions(entry.mode & 0100 ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              : QFile::ReadOwner | QFile::WriteOwner);
    }
    return true;
}

} // namespace stillwick::test
