// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/SearchIndex.h"

#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/SearchText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillwick {
namespace {

// Keeps a full-text index of captures in an SQLite file and answers searches from it. The public
// calls queue tasks on a pool of one thread, and the connection is used there without a lock,
// which relies on the tasks running one at a time. The first task that needs the database opens
// it. One table holds the searchable text and another the modification time each file had when it
// was indexed, and storeNow() changes both in one transaction. A failed statement leads to a check
// for damage, which can move the file aside, call the rebuilt handler and let the next statement
// start a new file.
constexpr const char* kJournalMode = "PRAGMA journal_mode = WAL";
// The path is stored but not searched. Removing diacritics lets "cafe" find "café". An existing
// table is left as it is, so a change to these columns does not reach index files already made.
constexpr const char* kCreateCaptures = "CREATE VIRTUAL TABLE IF NOT EXISTS captures USING fts5(\n"
                                        "    path UNINDEXED, text, filename, app, title,\n"
                                        "    tokenize = 'unicode61 remove_diacritics 2'\n"
                                        ")";
constexpr const char* kCreateIndexedFiles =
    "CREATE TABLE IF NOT EXISTS indexed_files (path TEXT PRIMARY KEY, modified REAL NOT NULL)";
constexpr const char* kFreshness = "SELECT modified FROM indexed_files WHERE path = ?";
// The path column has no index in the full-text table, so this reads through all its rows.
constexpr const char* kDeleteText = "DELETE FROM captures WHERE path = ?";
constexpr const char* kDeleteTime = "DELETE FROM indexed_files WHERE path = ?";
constexpr const char* kInsertText = "INSERT INTO captures (path, text, filename, app, title) VALUES (?, ?, ?, ?, ?)";
constexpr const char* kInsertTime = "INSERT OR REPLACE INTO indexed_files (path, modified) VALUES (?, ?)";
// MATCH looks in text, filename, app and title, but the snippet is cut from column 1, the text,
// counting path as 0. It has at most 12 tokens, with matches in square brackets. Ordering by rank
// puts the best match first.
constexpr const char* kSearch = "SELECT path, snippet(captures, 1, '[', ']', '…', 12)\n"
                                "FROM captures WHERE captures MATCH ? ORDER BY rank LIMIT ?";

// A prepared statement that is finalized when it goes out of scope.
class Statement {
public:
    // Takes ownership of the statement. Null, as prepare() returns on failure, is allowed: the
    // object then tests false, and finalizing null does nothing.
    explicit Statement(sqlite3_stmt* statement) : m_statement(statement) {}
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }

    bool bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text at once, which is needed because utf8 is
        // gone when this returns. Parameters are numbered from 1.
        return sqlite3_bind_text(m_statement, index, utf8.constData(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool bind(int index, double value) { return sqlite3_bind_double(m_statement, index, value) == SQLITE_OK; }
    bool bind(int index, int value) { return sqlite3_bind_int(m_statement, index, value) == SQLITE_OK; }

private:
    sqlite3_stmt* m_statement;
};

QString columnText(sqlite3_stmt* statement, int column)
{
    // SQLite's pointer lasts only until the next step or finalize, so the text is copied into a
    // QString. The byte count is asked for after the text, since it then refers to the UTF-8 form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text)
        return {};
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

double secondsSince1970(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

// What SQLite answers when the file is not a database or its pages do not
// hold together: nothing later succeeds on such a file.
bool isDamage(int code)
{
    // The low byte of an extended code is its primary code: 267, a corrupt virtual table, gives
    // 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The index holds text read off the user's screen: only the user may read it,
// and SQLite gives the log and shared-memory files it creates the database's
// mode, so only those an earlier run left behind need restricting, once,
// before the database is opened.
void restrictToOwner(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // A new file has the narrow mode from the start, and fchmod() corrects one that already
    // existed. This must stay ahead of sqlite3_open(): closing any descriptor of a file drops the
    // process's POSIX locks on it, including those SQLite holds.
    const int descriptor = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        ::fchmod(descriptor, 0600);
        ::close(descriptor);
    }
    for (const char* suffix : {"-wal", "-shm"})
        ::chmod((native + suffix).constData(), 0600);
}

} // namespace

// Turns each word into a quoted prefix, and FTS5 requires all of them to match: the words red and
// car give "red"* "car"*, which also finds "redder cars". The quotes keep a word such as OR from
// being read as an operator. Without words there is no query.
std::optional<QString> ftsQuery(const QString& text)
{
    QStringList phrases;
    for (const QString& word : SearchText::words(text))
        phrases << QLatin1Char('"') + word + QStringLiteral("\"*");
    if (phrases.isEmpty())
        return std::nullopt;
    return phrases.join(QLatin1Char(' '));
}

SearchIndex::SearchIndex(QString path) : m_path(std::move(path))
{
    // One thread keeps the tasks from overlapping on the connection, and without an expiry it
    // stays alive between them.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

SearchIndex::~SearchIndex()
{
    QtConcurrent::run(&m_worker, [this] { close(); }).waitForFinished();
    // Queued tasks hold `this`, so none may be left when the members are destroyed.
    m_worker.waitForDone();
}

QString SearchIndex::defaultPath()
{
    return Folders::applicationSupport() + QLatin1Char('/') + Folders::appId() + QStringLiteral("/search.sqlite");
}

QFuture<bool> SearchIndex::needsIndexing(const QString& path, const QDateTime& modified)
{
    const double seconds = secondsSince1970(modified);
    return QtConcurrent::run(&m_worker, [this, path, seconds] { return needsIndexingNow(path, seconds); });
}

QFuture<void> SearchIndex::store(const QString& path, const QString& text, const QString& filename,
                                 const std::optional<QString>& app, const std::optional<QString>& title,
                                 const QDateTime& modified)
{
    const double seconds = secondsSince1970(modified);
    // A missing app or title is stored as empty text, which no search word matches.
    const QString appName = app.value_or(QString());
    const QString windowTitle = title.value_or(QString());
    return QtConcurrent::run(&m_worker, [this, path, text, filename, appName, windowTitle, seconds] {
        storeNow(path, text, filename, appName, windowTitle, seconds);
    });
}

QFuture<void> SearchIndex::remove(const QStringList& paths)
{
    return QtConcurrent::run(&m_worker, [this, paths] { removeNow(paths); });
}

QFuture<std::vector<SearchHit>> SearchIndex::search(const QString& text, int limit)
{
    // Tested before ftsQuery() splits the text, so an overlong one costs no splitting and never
    // reaches SQLite.
    if (!SearchText::isWithinBounds(text)) {
        qCWarning(log::SearchIndex, "Not searched: the text is longer than %lld bytes or %lld words",
                  qlonglong(SearchText::maximumBytes), qlonglong(SearchText::maximumWords));
        return QtFuture::makeReadyFuture(std::vector<SearchHit>());
    }
    const std::optional<QString> query = ftsQuery(text);
    if (!query) {
        // Nothing to search for: no statement runs.
        return QtFuture::makeReadyFuture(std::vector<SearchHit>());
    }
    const QString words = *query;
    return QtConcurrent::run(&m_worker, [this, words, limit] { return searchNow(words, limit); });
}

sqlite3* SearchIndex::open()
{
    if (m_database)
        return m_database;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!Folders::ensure(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        qCWarning(log::SearchIndex, "Couldn't create index folder: %s",
                  qUtf8Printable(QStringLiteral("the folder %1 could not be created").arg(folder)));
        return nullptr;
    }
    restrictToOwner(m_path);
    sqlite3* database = nullptr;
    if (sqlite3_open(QFile::encodeName(m_path).constData(), &database) != SQLITE_OK || !database) {
        // SQLite usually hands out a connection even when opening fails, and it must still be
        // closed.
        if (database)
            sqlite3_close(database);
        qCWarning(log::SearchIndex, "Couldn't open search index");
        return nullptr;
    }
    // Set before the first exec(), which calls open() itself and would otherwise recurse without
    // end. If that statement finds damage, m_database is null again: open() is retried when the
    // file was moved away, and given up when it is still there.
    m_database = database;
    // The first statement reads the file: a damaged one shows here, and a
    // new file takes its place at once.
    if (!exec(kJournalMode) && !m_database)
        return QFileInfo::exists(m_path) ? nullptr : open();
    exec(kCreateCaptures);
    exec(kCreateIndexedFiles);
    exec("PRAGMA mmap_size = 268435456");
    // Not the local pointer: one of the statements above may have found damage and replaced the
    // connection.
    return m_database;
}

bool SearchIndex::setAsideIfDamaged()
{
    // The code is that of the latest call on the connection, so no other SQLite call may come
    // between the failure and this check. True means damage was found and the connection closed,
    // even if the file could not be moved.
    if (!m_database || !isDamage(sqlite3_errcode(m_database)))
        return false;
    close();
    const QString aside = m_path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    // Kept beside, not deleted: it holds nothing that cannot be read again
    // from the screenshots, but someone may want to look at it.
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(aside);
    if (std::rename(from.constData(), to.constData()) != 0) {
        qCWarning(log::SearchIndex, "The search index is damaged and can't be moved aside: %s", std::strerror(errno));
        return true;
    }
    // Left under their old names, these files would lie beside a new database they do not belong
    // to. Either may be absent, so the results are ignored.
    for (const char* suffix : {"-wal", "-shm"})
        std::rename((from + suffix).constData(), (to + suffix).constData());
    qCWarning(log::SearchIndex, "The search index was damaged; moved it to %s and reading the screenshots again",
              qUtf8Printable(aside));
    std::function<void()> handler;
    {
        // The handler is copied so that it runs without the mutex held and may itself call
        // setRebuiltHandler(). It runs inside the task that met the damage, with the connection
        // already closed.
        std::lock_guard lock(m_handlerMutex);
        handler = m_rebuiltHandler;
    }
    if (handler)
        handler();
    return true;
}

void SearchIndex::stepFailed()
{
    if (!m_database)
        return;
    qCWarning(log::SearchIndex, "SQL failed: %s", sqlite3_errmsg(m_database));
    setAsideIfDamaged();
}

void SearchIndex::setRebuiltHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_rebuiltHandler = std::move(handler);
}

void SearchIndex::close()
{
    // Statements still open finalize later: the connection goes with the
    // last of them.
    if (m_database)
        sqlite3_close_v2(m_database);
    m_database = nullptr;
}

// Opens the database if needed. The caller owns the result and wraps it in a Statement. After
// damage it returns null without trying again; the next call opens the new file.
sqlite3_stmt* SearchIndex::prepare(const char* sql)
{
    sqlite3* database = open();
    if (!database)
        return nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK) {
        qCWarning(log::SearchIndex, "SQL prepare failed: %s", sqlite3_errmsg(database));
        sqlite3_finalize(statement);
        setAsideIfDamaged();
        return nullptr;
    }
    return statement;
}

bool SearchIndex::exec(const char* sql)
{
    sqlite3* database = open();
    if (!database)
        return false;
    if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        qCWarning(log::SearchIndex, "SQL failed: %s", sqlite3_errmsg(database));
        setAsideIfDamaged();
        return false;
    }
    return true;
}

// Any doubt, such as an unknown path or a failed statement, answers true, so the file is read
// again rather than missed.
bool SearchIndex::needsIndexingNow(const QString& path, double modified)
{
    Statement statement(prepare(kFreshness));
    if (!statement || !statement.bind(1, path))
        return true;
    const int step = sqlite3_step(statement.get());
    if (step != SQLITE_ROW) {
        if (step != SQLITE_DONE)
            stepFailed();
        return true;
    }
    // Times up to half a second apart count as the same: 100.2 stored against 100.6 is current,
    // against 100.8 is not. A file that became older also counts as changed.
    return std::abs(sqlite3_column_double(statement.get(), 0) - modified) > 0.5;
}

bool SearchIndex::deleteRows(const QString& path)
{
    // Stops at the first failure, because after damage the next prepare() would work on a new
    // file, outside the caller's transaction.
    for (const char* sql : {kDeleteText, kDeleteTime}) {
        Statement statement(prepare(sql));
        if (!statement || !statement.bind(1, path))
            return false;
        if (sqlite3_step(statement.get()) != SQLITE_DONE) {
            stepFailed();
            return false;
        }
    }
    return true;
}

void SearchIndex::storeNow(const QString& path, const QString& text, const QString& filename, const QString& app,
                           const QString& title, double modified)
{
    // The transaction lets a failed store bring the old rows back. They are deleted first because
    // the full-text table has no unique path, and a second insert would give the same capture two
    // hits.
    if (!exec("BEGIN"))
        return;
    // Every step must succeed: a file whose text did not go in must not be
    // marked as indexed, or it would never be read again.
    bool stored = deleteRows(path);
    if (stored) {
        Statement insert(prepare(kInsertText));
        stored = insert && insert.bind(1, path) && insert.bind(2, text) && insert.bind(3, filename)
            && insert.bind(4, app) && insert.bind(5, title);
        if (stored && sqlite3_step(insert.get()) != SQLITE_DONE) {
            stepFailed();
            stored = false;
        }
    }
    if (stored) {
        Statement insert(prepare(kInsertTime));
        stored = insert && insert.bind(1, path) && insert.bind(2, modified);
        if (stored && sqlite3_step(insert.get()) != SQLITE_DONE) {
            stepFailed();
            stored = false;
        }
    }
    if (stored && exec("COMMIT"))
        return;
    // A file set aside meanwhile has no transaction to roll back.
    if (m_database)
        exec("ROLLBACK");
    qCWarning(log::SearchIndex, "Couldn't store the text of %s; its old rows stay", qUtf8Printable(path));
}

void SearchIndex::removeNow(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    exec("BEGIN");
    for (const QString& path : paths)
        deleteRows(path);
    // A commit that fails would leave the connection inside the transaction,
    // and every later write would fail with it.
    if (!exec("COMMIT") && m_database)
        exec("ROLLBACK");
}

// Returns the hits read before a failure, if there is one. As SQLite defines LIMIT, zero gives no
// hits and a negative number means no limit.
std::vector<SearchHit> SearchIndex::searchNow(const QString& query, int limit)
{
    std::vector<SearchHit> hits;
    Statement statement(prepare(kSearch));
    if (!statement || !statement.bind(1, query) || !statement.bind(2, limit))
        return hits;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
        hits.push_back({columnText(statement.get(), 0), columnText(statement.get(), 1)});
    if (step != SQLITE_DONE)
        stepFailed();
    return hits;
}

} // namespace stillwick
