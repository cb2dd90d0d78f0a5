// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/archive/ArchiveExtraction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace stillwick::archive {

namespace {

struct ReaderFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterFree {
    void operator()(struct archive* a) const { archive_write_free(a); }
};

std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// A name that stays inside the folder it is unpacked into.
bool isContained(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
    for (const std::string_view part : components(name)) {
        if (part == "..")
            return false;
    }
    return true;
}

// A symbolic link at `name` whose target, followed from the link's folder,
// stays inside the unpacked folder.
bool linkStaysInside(std::string_view name, std::string_view target)
{
    if (target.empty() || target.front() == '/')
        return false;
    long depth = static_cast<long>(components(name).size()) - 1;
    for (const std::string_view part : components(target)) {
        depth += part == ".." ? -1 : 1;
        if (depth < 0)
            return false;
    }
    return true;
}

[[noreturn]] void fail(const std::string& message)
{
    throw ExtractionError(message);
}

std::string libraryError(struct archive* a, const char* fallback)
{
    const char* text = archive_error_string(a);
    return text && *text ? std::string(text) : std::string(fallback);
}

// Whether the file system that holds `path` has no room or no inodes left
// for this user. A file system that keeps no count of inodes has them.
bool diskIsFull(const std::string& path)
{
    struct statvfs disk {};
    if (::statvfs(path.c_str(), &disk) != 0)
        return false;
    return disk.f_bavail == 0 || (disk.f_files > 0 && disk.f_favail == 0);
}

// An entry that could not be written into the folder `root`. A disk out of
// room or out of inodes is full, also when the library's words don't say
// so (a folder it couldn't create is reported as missing).
std::string writeError(struct archive* a, const char* fallback, const std::string& root)
{
    const int error = archive_errno(a);
    if (error == ENOSPC || error == EDQUOT || diskIsFull(root))
        return "the disk is full.";
    return libraryError(a, fallback);
}

// The size an entry states for its data, if it states one.
std::optional<qint64> statedSize(struct archive_entry* entry)
{
    if (!archive_entry_size_is_set(entry))
        return std::nullopt;
    return qint64(archive_entry_size(entry));
}

// Reads the data of the entry the reader stands at, in order, handing each
// block to `take`: a block that would carry the entry past the size it
// states (`stated`) is never handed on. The entry is damaged when the
// library finds fault with it (a checksum that fails, data that doesn't
// decompress), when its data has a hole or when it holds another amount
// than it states. Returns the bytes read.
template <typename Take> qint64 readEntryData(struct archive* reader, std::optional<qint64> stated, const Take& take)
{
    qint64 read = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK || offset != read || (stated && qint64(size) > *stated - read))
            fail("the archive is damaged.");
        take(block, size, offset);
        read += qint64(size);
    }
    if (stated && read != *stated)
        fail("the archive is damaged.");
    return read;
}

// Where following `target` from the folder `at` (components below the
// unpacked folder) leads, with every link on the way followed as the system
// follows it, in the tree as unpacked: `at` becomes that place. False when
// the way leaves the folder, or takes more links than the system would.
bool resolveInside(const std::string& prefix, std::vector<std::string>& at, std::string_view target, int& links)
{
    if (target.empty() || target.front() == '/')
        return false;
    for (const std::string_view part : components(target)) {
        if (part == "..") {
            if (at.empty())
                return false;
            at.pop_back();
            continue;
        }
        at.emplace_back(part);
        std::string path = prefix;
        for (const std::string& component : at)
            path += component + '/';
        path.pop_back();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            continue;
        if (--links < 0)
            return false;
        std::string next(std::size_t(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), next.data(), next.size());
        if (length < 0 || std::size_t(length) >= next.size())
            return false;
        next.resize(std::size_t(length));
        at.pop_back();
        if (!resolveInside(prefix, at, next, links))
            return false;
    }
    return true;
}

// Once everything is unpacked: each link's target, followed through the
// links it passes, stays inside. A link checked alone can lead out through
// another ("l -> s/.." where "s -> ..").
void checkLinksStayInside(const std::string& prefix, const std::vector<std::string>& linkNames)
{
    for (const std::string& name : linkNames) {
        std::vector<std::string> at;
        for (const std::string_view part : components(name))
            at.emplace_back(part);
        std::string path = prefix + name;
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        // Within the system's limit on links followed in one path.
        int links = 40;
        if (!at.empty())
            at.pop_back();
        if (length < 0 || std::size_t(length) >= target.size()
            || !resolveInside(prefix, at, std::string_view(target.data(), std::size_t(length)), links))
            fail("the archive holds a link that leads outside its folder: " + name);
    }
}

std::unique_ptr<struct archive, ReaderFree> openReader(const QString& archivePath)
{
    std::unique_ptr<struct archive, ReaderFree> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_filter_all(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 20) != ARCHIVE_OK)
        fail(libraryError(reader.get(), "the archive can't be read."));
    return reader;
}

// The next entry's header; nothing at the end.
struct archive_entry* nextEntry(struct archive* reader)
{
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF)
        return nullptr;
    if (status < ARCHIVE_WARN)
        fail("the archive is damaged.");
    return entry;
}

} // namespace

qint64 unpackedSize(const QString& archivePath, qint64 blockSize)
{
    const qint64 block = std::max<qint64>(blockSize, 1);
    const std::unique_ptr<struct archive, ReaderFree> reader = openReader(archivePath);
    qint64 total = 0;
    while (struct archive_entry* entry = nextEntry(reader.get())) {
        const qint64 size = readEntryData(reader.get(), statedSize(entry), [](const void*, size_t, la_int64_t) {});
        total += std::max<qint64>((size + block - 1) / block, 1) * block;
    }
    return total;
}

void extractArchive(const QString& archivePath, const QString& destination)
{
    // The secure-symlinks check refuses any link on the way, also above the
    // folder: resolve the folder's own path first.
    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        fail("the folder " + QFile::encodeName(destination).toStdString() + " is missing.");
    const std::string prefix = QFile::encodeName(root).toStdString() + '/';

    const std::unique_ptr<struct archive, ReaderFree> reader = openReader(archivePath);

    std::unique_ptr<struct archive, WriterFree> writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                       | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    std::vector<std::string> links;
    while (struct archive_entry* entry = nextEntry(reader.get())) {
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        if (!isContained(name))
            fail("the archive holds an entry outside its folder: " + name);

        const mode_t type = archive_entry_filetype(entry);
        // A hard link names the entry it links to; some formats give it no
        // file type of its own.
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            if (!isContained(hardlink))
                fail("the archive holds a link that leads outside its folder: " + name);
            archive_entry_set_hardlink(entry, (prefix + hardlink).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(name, target))
                fail("the archive holds a link that leads outside its folder: " + name);
            links.push_back(name);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            fail("the archive holds an entry that is neither a file, a folder nor a link: " + name);
        }
        archive_entry_set_pathname(entry, (prefix + name).c_str());
        // Never set-user-id, set-group-id or writable by others, whatever the
        // archive says.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);

        // The writer is not told a file's size: it would pad a file that
        // holds less up to it, leaving a hole. What is read is checked
        // against it instead.
        const std::optional<qint64> stated = statedSize(entry);
        const bool holdsData = type == AE_IFREG;
        if (holdsData)
            archive_entry_unset_size(entry);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            fail(writeError(writer.get(), "an entry couldn't be written.", prefix));
        readEntryData(reader.get(), stated, [&](const void* block, size_t size, la_int64_t offset) {
            if (!holdsData)
                fail("the archive is damaged.");
            // A write cut short fails too: the file would have a hole.
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                fail(writeError(writer.get(), "a file couldn't be written.", prefix));
        });
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            fail(writeError(writer.get(), "a file couldn't be written.", prefix));
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        fail(writeError(writer.get(), "a file couldn't be written.", prefix));
    checkLinksStayInside(prefix, links);
}

} // namespace stillwick::archive
