// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace stillwick::test {

// An Ed25519 key pair made from a fixed seed, standing in for the maker's
// release key.
class SigningKey {
public:
    // The same pair every time for the same seed byte.
    explicit SigningKey(unsigned char seed = 0x5A);

    QByteArray publicKey() const { return m_publicKey; }
    // The detached signature of `bytes`, base64 as a feed carries it.
    QString sign(const QByteArray& bytes) const;
    // The same for a file's bytes.
    QString signFile(const QString& path) const;

private:
    QByteArray m_publicKey;
    QByteArray m_secretKey;
};

// One entry of an archive made for a test.
struct ArchiveEntry {
    enum class Type { file, folder, symlink, hardlink };

    QString name;
    QByteArray data; // file
    Type type = Type::file;
    QString target; // symlink, hardlink
    int mode = 0644;

    static ArchiveEntry file(QString name, QByteArray data, int mode = 0644)
    {
        return {std::move(name), std::move(data), Type::file, {}, mode};
    }
    static ArchiveEntry folder(QString name) { return {std::move(name), {}, Type::folder, {}, 0755}; }
    static ArchiveEntry symlink(QString name, QString target)
    {
        return {std::move(name), {}, Type::symlink, std::move(target), 0777};
    }
    static ArchiveEntry hardlink(QString name, QString target)
    {
        return {std::move(name), {}, Type::hardlink, std::move(target), 0644};
    }
};

// Writes a zip archive (a tar one when `tar` is set: zip has no hard
// links) of `entries`, in order, to `path`. False when that failed.
bool writeArchive(const QString& path, const std::vector<ArchiveEntry>& entries, bool tar = false);
QByteArray archiveBytes(const std::vector<ArchiveEntry>& entries, bool tar = false);

// What a zip archive states about each of its entries.
enum class ZipField { checksum, compressedSize, size };
// The zip archive `zip` with `field` of its entry `name` stated as `value`
// wherever the archive states it: its central directory, its local header
// (unless that leaves it to the others) and the descriptor after its data.
// Empty when it holds no such entry.
QByteArray withStated(QByteArray zip, const QByteArray& name, ZipField field, quint32 value);

// The entries of a self-contained copy of the app in the folder `top`: the
// app program (a script that prints `version`), the launcher, the marker and
// the file that gives its build.
std::vector<ArchiveEntry> selfContainedApp(const QString& top, const QByteArray& version, qint64 build);
// Makes that copy on disk at `folder`. False when that failed.
bool makeSelfContainedApp(const QString& folder, const QByteArray& version, qint64 build);

// The entries of an AppImage's archive: the AppImage `name` (a script that
// prints `version`) at the top, and the file beside it that gives its build.
std::vector<ArchiveEntry> appImageApp(const QString& name, const QByteArray& version, qint64 build);

} // namespace stillwick::test
