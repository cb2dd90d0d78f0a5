// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryFile.h"

#include "foundation/AtomicFile.h"
#include "foundation/BoundedFile.h"
#include "foundation/Folders.h"
#include "foundation/JsonLimits.h"
#include "foundation/Log.h"
#include "foundation/ParallelSlices.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

#include <dirent.h>

namespace stillwick {
namespace {

// Keeps a list of captures on disk as one JSON array. write() puts the list into the Worker's
// pending slot under its mutex and starts a run on the shared one-thread pool only when none is
// running; that run encodes and writes until the slot is empty. read() first waits for the pool to
// finish, then loads the file up to the size limit. decode() splits the array into byte ranges and
// parses these one by one, in slices. What cannot be read or decoded is renamed aside, not
// overwritten.
constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Far above any real history (10,000 captures take about 6 MB); a larger
// file is not one we wrote.
constexpr qint64 kMaximumSize = 512ll * 1024 * 1024;

// The four characters JSON allows between tokens. std::isspace would also accept form feeds and
// vertical tabs and depends on the locale.
bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Half-open pointer pairs into the caller's bytes, which must outlive them. With tooDeep set the
// ranges are incomplete and must not be parsed.
struct Elements {
    std::vector<std::pair<const char*, const char*>> ranges;
    bool tooDeep = false;
};

// The byte ranges of the elements of a top-level JSON array, found by
// following strings and nesting only; each element is parsed on its own
// afterwards. Nothing when the text is not plainly one array: the whole
// parser then reads it and says what is wrong.
std::optional<Elements> arrayElements(const char* at, const char* end)
{
    Elements elements;
    while (at < end && isJsonSpace(*at))
        ++at;
    if (at == end || *at != '[')
        return std::nullopt;
    ++at;
    const char* start = at;
    int depth = 0;
    bool inString = false;
    bool closed = false;
    for (; at < end; ++at) {
        const char c = *at;
        if (inString) {
            // Steps over the escaped character, so the inner quote of "a\"b" does not end the
            // string and a comma after it is not taken for a separator.
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // The list itself is the first level.
            if (++depth >= JsonLimits::maximumDepth) {
                // With a limit of 3, "[[[" reaches depth 2 and passes; a fourth bracket reaches 3
                // and stops the scan here.
                elements.tooDeep = true;
                return elements;
            }
        } else if ((c == '}' || c == ']') && depth > 0) {
            // Which kind of bracket closes is not checked. A mismatch stays inside the element's
            // range and makes its own parse fail.
            --depth;
        } else if (depth == 0 && (c == ',' || c == ']')) {
            const char* last = at;
            while (last > start && isJsonSpace(last[-1]))
                --last;
            const bool blank = last == start || std::all_of(start, last, isJsonSpace);
            // An empty last piece is dropped only when it is the whole array: "[ ]" gives no
            // element, while "[1,]" gives "1" and then an empty range, whose parse fails on
            // purpose.
            if (c == ',' || !blank || !elements.ranges.empty())
                elements.ranges.emplace_back(start, last);
            start = at + 1;
            if (c == ']') {
                closed = true;
                ++at;
                break;
            }
        }
    }
    // The scan stopped just past the closing bracket, so only whitespace may follow.
    if (!closed || inString || !std::all_of(at, end, isJsonSpace))
        return std::nullopt;
    return elements;
}

QThreadPool& writePool()
{
    // One thread for every history file: writes never overlap, and the
    // thread goes away while there is nothing to write.
    static QThreadPool* pool = [] {
        // Never deleted, so no static destructor ends the pool while a HistoryFile still needs it
        // at exit.
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

// Failures end in the log and the list is not tried again. An exception leaving here would break
// out of Worker::run() before it clears `running`.
void writeNow(const QString& path, const std::vector<Capture>& captures)
{
    const QString folder = QFileInfo(path).absolutePath();
    try {
        if (!Folders::ensurePrivate(folder))
            throw FileWriteError(folder, QStringLiteral("the folder could not be created"));
        AtomicFile::write(path, HistoryFile::encode(captures), kOwnerOnlyFile);
    } catch (const Error& error) {
        qCWarning(log::History, "Couldn't save history: %s", qUtf8Printable(error.description()));
    } catch (const std::exception& error) {
        qCWarning(log::History, "Couldn't save history: %s", error.what());
    }
}

} // namespace

// State shared by a HistoryFile and its run on the pool. The mutex guards `pending` and `running`;
// `path` is const and read without it.
struct HistoryFile::Worker {
    explicit Worker(QString filePath) : path(std::move(filePath)) {}

    // Runs on the pool: writes the newest list until none is waiting.
    static void run(const std::shared_ptr<Worker>& self)
    {
        for (;;) {
            std::vector<Capture> captures;
            {
                // Finding nothing pending and clearing `running` happen under one lock. So write()
                // either sees `running` set and this loop picks its list up, or sees it cleared
                // and starts a new run; no list falls in between.
                std::lock_guard lock(self->mutex);
                if (!self->pending) {
                    self->running = false;
                    self->done.notify_all();
                    return;
                }
                captures = std::move(*self->pending);
                // A moved-from optional still holds a value. Without the reset the loop would go
                // on writing moved-from lists and never end.
                self->pending.reset();
            }
            // Done without the lock, so write() can replace `pending` meanwhile: if B and C arrive
            // while A is written, C is next and B is never written.
            writeNow(self->path, captures);
        }
    }

    const QString path;
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::vector<Capture>> pending;
    // Set when write() queues the run, not when the run begins, so a Worker has at most one run
    // queued or active.
    bool running = false;
};

// m_path is declared before m_worker and so is already set when the Worker gets its copy.
HistoryFile::HistoryFile(QString path) : m_path(std::move(path)), m_worker(std::make_shared<Worker>(m_path)) {}

HistoryFile::~HistoryFile()
{
    flush();
}

// Blocks until the pool is idle, so it must not be called from a task on that pool.
std::optional<std::vector<Capture>> HistoryFile::read()
{
    // A write still on its way (of this list, or of another list of the
    // same file) would be what the file holds.
    writePool().waitForDone();
    const BoundedFile::Contents file = BoundedFile::read(m_path, kMaximumSize);
    // A missing file is neither logged nor renamed. Every other outcome except a successful decode
    // goes on to the rename below.
    if (file.state == BoundedFile::Contents::State::missing)
        return std::nullopt;
    QString reason = file.problem;
    if (file.state == BoundedFile::Contents::State::read) {
        try {
            return decode(file.bytes);
        } catch (const Error& error) {
            reason = error.description();
        } catch (const std::exception& error) {
            reason = QString::fromUtf8(error.what());
        }
    }
    // UTC to the millisecond keeps the names of files set aside at different moments apart;
    // rename() would replace an existing file of the same name.
    const QString aside = m_path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    // A plain rename: what is not a regular file must not be copied.
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) == 0)
        qCWarning(log::History, "history.json could not be read (%s); moved it to %s", qUtf8Printable(reason),
                  qUtf8Printable(aside));
    else
        qCWarning(log::History, "history.json could not be read (%s) nor moved aside", qUtf8Printable(reason));
    return std::nullopt;
}

void HistoryFile::write(std::vector<Capture> captures)
{
    std::shared_ptr<Worker> worker = m_worker;
    std::lock_guard lock(worker->mutex);
    worker->pending = std::move(captures);
    if (worker->running)
        return;
    worker->running = true;
    // The lambda holds its own reference, since the run still has to return after flush() in the
    // destructor has seen `running` cleared.
    writePool().start([worker] { Worker::run(worker); });
}

// Waits on `running` and not on `pending`, which is already empty while its list is being written.
// A list handed over during the wait is waited for too.
void HistoryFile::flush()
{
    std::unique_lock lock(m_worker->mutex);
    m_worker->done.wait(lock, [this] { return !m_worker->running; });
}

QByteArray HistoryFile::encode(const std::vector<Capture>& captures)
{
    // One record at a time: the same bytes as one document at a fraction of
    // its memory.
    std::vector<std::string> records(captures.size());
    // A slice fills only its own indexes of a vector sized beforehand, so slices share no record
    // and list order is kept.
    forEachSlice(captures.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            records[i] = captures[i].toJson().dump();
    });
    // Two brackets and one comma per record, one more than needed: records of 10 and 20 bytes
    // reserve 34 and use 33.
    qsizetype length = 2 + qsizetype(records.size());
    for (const std::string& record : records)
        length += qsizetype(record.size());
    QByteArray bytes;
    bytes.reserve(length);
    bytes += '[';
    for (const std::string& record : records) {
        if (bytes.size() > 1)
            bytes += ',';
        bytes.append(record.data(), qsizetype(record.size()));
    }
    bytes += ']';
    return bytes;
}

// All or nothing: one bad entry fails the whole list.
std::vector<Capture> HistoryFile::decode(const QByteArray& bytes)
{
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    const auto tooDeep = [] {
        return CaptureDecodingError(
            QStringLiteral("the file nests deeper than %1 levels").arg(JsonLimits::maximumDepth));
    };
    const auto elements = arrayElements(begin, end);
    if (elements && elements->tooDeep)
        throw tooDeep();
    if (!elements) {
        // arrayElements() may have given up before it met the deep part, so the depth of the whole
        // text is checked before the parse.
        if (!JsonLimits::withinDepth(bytes))
            throw tooDeep();
        // A list after a UTF-8 byte order mark also gets here: arrayElements() wants the bracket
        // first, while this parser skips the mark.
        const auto document = nlohmann::ordered_json::parse(begin, end);
        if (!document.is_array())
            throw CaptureDecodingError(QStringLiteral("the file is not a list"));
        std::vector<Capture> captures;
        captures.reserve(document.size());
        for (const auto& object : document)
            captures.push_back(Capture::fromJson(object));
        return captures;
    }
    const auto& ranges = elements->ranges;
    std::vector<std::optional<Capture>> decoded(ranges.size());
    std::vector<QString> problems(ranges.size());
    forEachSlice(ranges.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            // The problem is kept in the entry's slot, so the loop below reports the first bad
            // entry in file order, whichever slice failed first.
            try {
                const auto& [from, to] = ranges[i];
                decoded[i] = Capture::fromJson(nlohmann::ordered_json::parse(from, to));
            } catch (const Error& error) {
                problems[i] = error.description();
            } catch (const std::exception& error) {
                problems[i] = QString::fromUtf8(error.what());
            }
        }
    });
    std::vector<Capture> captures;
    captures.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (!decoded[i])
            throw CaptureDecodingError(QStringLiteral("entry %1: %2").arg(i + 1).arg(problems[i]));
        captures.push_back(std::move(*decoded[i]));
    }
    return captures;
}

QStringList HistoryFile::namesIn(const QString& folder, const QByteArray& prefix)
{
    QStringList names;
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return names;
    while (const dirent* entry = ::readdir(directory)) {
        // Compares the raw bytes before decoding the name. An empty prefix matches every entry,
        // "." and ".." included.
        if (std::strncmp(entry->d_name, prefix.constData(), std::size_t(prefix.size())) == 0)
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(directory);
    return names;
}

} // namespace stillwick
