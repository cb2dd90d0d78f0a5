// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryStore.h"

#include "capture/CaptureStore.h"
#include "foundation/AtomicFile.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryIndexer.h"
#include "platform/workspace/Trash.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QtConcurrent/QtConcurrentMap>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>

namespace stillwick {
namespace {

constexpr auto kOwnerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

HistoryStore::ToastPresenter& toastPresenter()
{
    static HistoryStore::ToastPresenter presenter;
    return presenter;
}

HistoryStore::TrashFunction& trashFunction()
{
    static HistoryStore::TrashFunction function = workspace::moveToTrash;
    return function;
}

void showToast(const QString& title, const std::optional<QString>& detail, const QString& systemImage)
{
    if (toastPresenter())
        toastPresenter()(title, detail, systemImage);
    else
        qCInfo(log::History, "%s: %s", qUtf8Printable(title), qUtf8Printable(detail.value_or(QString())));
}

bool equalIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool holdsTag(const QStringList& tags, const QString& tag)
{
    return std::any_of(tags.begin(), tags.end(), [&](const QString& held) { return equalIgnoringCase(held, tag); });
}

QString plainPath(const Capture& capture) { return capture.fileURL.toLocalFile(); }

std::vector<Capture>::iterator withFile(std::vector<Capture>& captures, const QUrl& fileURL)
{
    return std::find_if(captures.begin(), captures.end(), [&](const Capture& held) { return held.fileURL == fileURL; });
}

std::vector<Capture>::iterator withId(std::vector<Capture>& captures, const QUuid& id)
{
    return std::find_if(captures.begin(), captures.end(), [&](const Capture& held) { return held.id == id; });
}

// Runs work(begin, end) over [0, count) in slices on the shared pool and
// returns when all are done. Large histories are read, checked and written
// this way so that a launch does not wait on one core.
void forEachSlice(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work)
{
    constexpr std::size_t kSlice = 256;
    if (count <= kSlice) {
        work(0, count);
        return;
    }
    std::vector<std::pair<std::size_t, std::size_t>> slices;
    for (std::size_t begin = 0; begin < count; begin += kSlice)
        slices.emplace_back(begin, std::min(count, begin + kSlice));
    QtConcurrent::blockingMap(slices, [&](const std::pair<std::size_t, std::size_t>& slice) {
        work(slice.first, slice.second);
    });
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The byte ranges of the elements of a top-level JSON array, found by
// following strings and nesting only; each element is parsed on its own
// afterwards. Nothing when the text is not plainly one array: the whole
// parser then reads it and says what is wrong.
std::optional<std::vector<std::pair<const char*, const char*>>> arrayElements(const char* at, const char* end)
{
    std::vector<std::pair<const char*, const char*>> elements;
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
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ']')) {
            const char* last = at;
            while (last > start && isJsonSpace(last[-1]))
                --last;
            const bool blank = last == start || std::all_of(start, last, isJsonSpace);
            if (c == ',' || !blank || !elements.empty())
                elements.emplace_back(start, last);
            start = at + 1;
            if (c == ']') {
                closed = true;
                ++at;
                break;
            }
        }
    }
    if (!closed || inString || !std::all_of(at, end, isJsonSpace))
        return std::nullopt;
    return elements;
}

// Decodes history.json; throws what the decoding or the parser throws.
std::vector<Capture> decodeCaptures(const QByteArray& bytes)
{
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    const auto elements = arrayElements(begin, end);
    if (!elements) {
        const auto document = nlohmann::ordered_json::parse(begin, end);
        if (!document.is_array())
            throw CaptureDecodingError(QStringLiteral("the file is not a list"));
        std::vector<Capture> captures;
        captures.reserve(document.size());
        for (const auto& object : document)
            captures.push_back(Capture::fromJson(object));
        return captures;
    }
    std::vector<std::optional<Capture>> decoded(elements->size());
    std::vector<QString> problems(elements->size());
    forEachSlice(elements->size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            try {
                const auto& [from, to] = (*elements)[i];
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

} // namespace

std::optional<qint64> retentionPeriod(HistoryRetention retention)
{
    switch (retention) {
    case HistoryRetention::forever:
        return std::nullopt;
    case HistoryRetention::week:
        return 604800;
    case HistoryRetention::month:
        return 2592000;
    case HistoryRetention::threeMonths:
        return 7862400;
    case HistoryRetention::year:
        return 31536000;
    }
    return std::nullopt;
}

HistoryStore::HistoryStore(QString indexPath, HistoryIndexer* indexer, QObject* parent)
    : QObject(parent), m_indexPath(std::move(indexPath)), m_indexer(indexer)
{
}

HistoryStore::~HistoryStore() = default;

HistoryStore& HistoryStore::shared()
{
    static auto* store = new HistoryStore(defaultIndexPath(), &HistoryIndexer::shared());
    return *store;
}

QString HistoryStore::defaultIndexPath()
{
    return Folders::applicationSupport() + QLatin1Char('/') + Folders::appId() + QStringLiteral("/history.json");
}

QString HistoryStore::capturesFolder()
{
    return CaptureStore::saveDirectory().toLocalFile();
}

void HistoryStore::setToastPresenter(ToastPresenter presenter) { toastPresenter() = std::move(presenter); }

void HistoryStore::setTrashFunctionForTesting(TrashFunction function)
{
    trashFunction() = function ? std::move(function) : TrashFunction(workspace::moveToTrash);
}

bool HistoryStore::readIndex()
{
    QFile file(m_indexPath);
    if (!file.exists())
        return false;
    QString reason;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        try {
            m_captures = decodeCaptures(bytes);
            return true;
        } catch (const Error& error) {
            reason = error.description();
        } catch (const std::exception& error) {
            reason = QString::fromUtf8(error.what());
        }
    } else {
        reason = file.errorString();
    }
    // The list is about to be rebuilt and saved over this file: keep the
    // old one, whose favourites, tags and summaries may still be rescued.
    const QString aside = m_indexPath + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    if (QFile::rename(m_indexPath, aside))
        qCWarning(log::History, "history.json could not be read (%s); moved it to %s", qUtf8Printable(reason),
                  qUtf8Printable(aside));
    else
        qCWarning(log::History, "history.json could not be read (%s) nor moved aside", qUtf8Printable(reason));
    return false;
}

void HistoryStore::load(const QString& capturesFolder, const QDateTime& now)
{
    const bool imported = !readIndex();
    if (imported) {
        m_captures = importExisting(capturesFolder);
        qCInfo(log::History, "Imported %ld existing captures into history", long(m_captures.size()));
    }
    Q_EMIT capturesChanged();
    if (!m_isLoaded) {
        m_isLoaded = true;
        Q_EMIT isLoadedChanged(true);
    }
    // A captures folder that is missing altogether (an unmounted disk) says
    // nothing about its files: pruning would empty the history.
    if (QFileInfo(capturesFolder).isDir()) {
        const std::size_t countRead = m_captures.size();
        pruneMissing();
        applyRetention(retentionSetting(), now);
        // A list read back whole is what the file already holds: rewriting
        // several megabytes at every launch would change nothing.
        if (imported || m_captures.size() != countRead)
            save();
    } else {
        qCWarning(log::History, "The captures folder %s is missing; the history is kept as it is",
                  qUtf8Printable(capturesFolder));
    }
    if (m_indexer)
        m_indexer->enqueue(m_captures);
}

void HistoryStore::add(const Capture& capture)
{
    if (!m_isLoaded)
        load(capturesFolder(), QDateTime::currentDateTimeUtc());
    std::erase_if(m_captures, [&](const Capture& held) { return held.fileURL == capture.fileURL; });
    m_captures.insert(m_captures.begin(), capture);
    Q_EMIT capturesChanged();
    save();
    if (m_indexer)
        m_indexer->enqueue({capture});
}

void HistoryStore::updateContext(const Capture& capture)
{
    const auto it = withId(m_captures, capture.id);
    if (it == m_captures.end())
        return;
    it->context = capture.context;
    Q_EMIT capturesChanged();
    save();
}

void HistoryStore::reindex(const QUrl& fileURL)
{
    const auto it = withFile(m_captures, fileURL);
    if (it != m_captures.end() && m_indexer)
        m_indexer->enqueue({*it});
}

void HistoryStore::pruneMissing()
{
    std::vector<char> gone(m_captures.size(), 0);
    forEachSlice(m_captures.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            gone[i] = !QFileInfo::exists(plainPath(m_captures[i]));
    });
    std::vector<Capture> kept;
    std::vector<Capture> missing;
    kept.reserve(m_captures.size());
    for (std::size_t i = 0; i < m_captures.size(); ++i)
        (gone[i] ? missing : kept).push_back(std::move(m_captures[i]));
    m_captures = std::move(kept);
    if (missing.empty())
        return;
    Q_EMIT capturesChanged();
    Q_EMIT capturesRemoved(missing);
    if (m_indexer)
        m_indexer->forget(missing);
}

void HistoryStore::applyRetention(HistoryRetention retention, const QDateTime& now)
{
    const std::optional<qint64> period = retentionPeriod(retention);
    if (!period)
        return;
    const double limit = double(*period) * 1000.0;
    QSet<QUuid> ids;
    for (const Capture& capture : m_captures) {
        if (double(capture.createdAt.msecsTo(now)) > limit)
            ids.insert(capture.id);
    }
    if (ids.isEmpty())
        return;
    qCInfo(log::History, "Moving %ld captures past retention to the Trash", long(ids.size()));
    trash(ids);
}

void HistoryStore::save()
{
    const QString folder = QFileInfo(m_indexPath).absolutePath();
    try {
        if (!Folders::ensure(folder, kOwnerOnlyFolder))
            throw FileWriteError(folder, QStringLiteral("the folder could not be created"));
        // The list is written one record at a time, the same bytes as one
        // document at a fraction of its memory.
        std::vector<std::string> records(m_captures.size());
        forEachSlice(m_captures.size(), [&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i)
                records[i] = m_captures[i].toJson().dump();
        });
        std::size_t length = 2 + records.size();
        for (const std::string& record : records)
            length += record.size();
        std::string bytes = "[";
        bytes.reserve(length);
        for (const std::string& record : records) {
            if (bytes.size() > 1)
                bytes += ',';
            bytes += record;
        }
        bytes += ']';
        AtomicFile::write(m_indexPath, QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())),
                          kOwnerOnlyFile);
    } catch (const Error& error) {
        qCWarning(log::History, "Couldn't save history: %s", qUtf8Printable(error.description()));
    } catch (const std::exception& error) {
        qCWarning(log::History, "Couldn't save history: %s", error.what());
    }
}

void HistoryStore::applySmartTags(const QString& summary, const QStringList& tags, const QUrl& fileURL)
{
    const auto it = withFile(m_captures, fileURL);
    if (it == m_captures.end())
        return;
    if (!summary.isEmpty())
        it->summary = summary;
    for (const QString& tag : tags) {
        if (!holdsTag(it->tags, tag))
            it->tags << tag;
    }
    Q_EMIT capturesChanged();
    save();
}

void HistoryStore::setFavourite(bool isFavourite, const QSet<QUuid>& ids)
{
    for (Capture& capture : m_captures) {
        if (ids.contains(capture.id))
            capture.isFavourite = isFavourite;
    }
    Q_EMIT capturesChanged();
    save();
}

void HistoryStore::addTag(const QString& tag, const QSet<QUuid>& ids)
{
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty())
        return;
    for (Capture& capture : m_captures) {
        if (ids.contains(capture.id) && !holdsTag(capture.tags, trimmed))
            capture.tags << trimmed;
    }
    Q_EMIT capturesChanged();
    save();
}

void HistoryStore::removeTag(const QString& tag, const QSet<QUuid>& ids)
{
    for (Capture& capture : m_captures) {
        if (ids.contains(capture.id))
            capture.tags.removeIf([&](const QString& held) { return equalIgnoringCase(held, tag); });
    }
    Q_EMIT capturesChanged();
    save();
}

std::optional<QString> HistoryStore::rename(const Capture& capture, const QString& newName)
{
    const QString name = newName.trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    const QFileInfo current(plainPath(capture));
    if (name == current.completeBaseName())
        return std::nullopt;
    const QString extension = current.suffix();
    const QString target = current.absolutePath() + QLatin1Char('/') + name
        + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() || targetInfo.isSymLink())
        return QStringLiteral("There's already a capture called %1.").arg(targetInfo.fileName());

    QFile file(current.filePath());
    if (!file.rename(target))
        return file.errorString();

    const auto it = withId(m_captures, capture.id);
    if (it == m_captures.end())
        return std::nullopt;
    const Capture old = *it;
    it->fileURL = QUrl::fromLocalFile(target);
    const Capture updated = *it;
    Q_EMIT capturesChanged();
    save();
    if (m_indexer) {
        m_indexer->forget({old});
        m_indexer->enqueue({updated});
    }
    return std::nullopt;
}

void HistoryStore::trash(const QSet<QUuid>& ids)
{
    std::vector<Capture> removed;
    std::vector<std::pair<Capture, QString>> failures;
    for (const Capture& capture : m_captures) {
        if (!ids.contains(capture.id))
            continue;
        const QString path = plainPath(capture);
        QString error;
        if (trashFunction()(path, &error) || !QFileInfo::exists(path))
            removed.push_back(capture);
        else
            failures.emplace_back(capture, error);
    }
    QSet<QUuid> removedIds;
    for (const Capture& capture : removed)
        removedIds.insert(capture.id);
    std::erase_if(m_captures, [&](const Capture& capture) { return removedIds.contains(capture.id); });
    if (!removed.empty())
        Q_EMIT capturesChanged();
    save();
    if (!removed.empty())
        Q_EMIT capturesRemoved(removed);
    if (m_indexer)
        m_indexer->forget(removed);
    if (failures.empty())
        return;
    QString detail;
    if (failures.size() == 1)
        detail = QFileInfo(plainPath(failures.front().first)).fileName() + QStringLiteral(": ") + failures.front().second;
    else
        detail = QString::number(failures.size()) + QStringLiteral(" captures couldn't be moved to the Trash. ")
            + failures.front().second;
    showToast(QStringLiteral("Couldn't move to Trash"), detail, QStringLiteral("exclamationmark.triangle.fill"));
}

void HistoryStore::remove(const QUrl& fileURL)
{
    const auto it = withFile(m_captures, fileURL);
    if (it == m_captures.end())
        return;
    const Capture removed = *it;
    m_captures.erase(it);
    Q_EMIT capturesChanged();
    Q_EMIT capturesRemoved({removed});
    save();
    if (m_indexer)
        m_indexer->forget({removed});
}

std::optional<Capture> HistoryStore::persist(const Capture& capture)
{
    if (!CaptureStore::isUnsaved(capture.fileURL))
        return capture;
    QUrl saved;
    try {
        saved = CaptureStore(CaptureStore::saveDirectory()).move(capture.fileURL);
    } catch (const CaptureStore::FileError& failure) {
        showToast(QStringLiteral("Couldn't save"), failure.description(), QStringLiteral("exclamationmark.triangle.fill"));
        return std::nullopt;
    }
    Capture kept;
    kept.id = capture.id;
    kept.kind = capture.kind;
    kept.fileURL = saved;
    kept.createdAt = capture.createdAt;
    kept.context = capture.context;
    add(kept);
    showToast(QStringLiteral("Saved"), QFileInfo(saved.toLocalFile()).fileName(),
              QStringLiteral("tray.and.arrow.down.fill"));
    return kept;
}

HistoryRetention HistoryStore::retentionSetting()
{
    const QString raw = UserDefaults::standard().stringForKey(SettingsKey::historyRetention);
    return enumFromRaw<HistoryRetention>(raw).value_or(HistoryRetention::forever);
}

std::vector<Capture> HistoryStore::importExisting(const QString& folder)
{
    std::vector<Capture> captures;
    const QDir dir(folder);
    if (!dir.exists())
        return captures;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (auto capture = importedCapture(entry.filePath()))
            captures.push_back(std::move(*capture));
    }
    std::stable_sort(captures.begin(), captures.end(),
                     [](const Capture& a, const Capture& b) { return a.createdAt > b.createdAt; });
    return captures;
}

std::optional<Capture> HistoryStore::importedCapture(const QString& filePath)
{
    const QFileInfo info(filePath);
    if (!info.fileName().startsWith(QStringLiteral("Stillwick ")))
        return std::nullopt;
    const QString extension = info.suffix().toLower();
    Capture capture;
    if (extension == QLatin1String("png") || extension == QLatin1String("jpg") || extension == QLatin1String("jpeg")
        || extension == QLatin1String("heic"))
        capture.kind = Capture::Kind::screenshot;
    else if (extension == QLatin1String("mp4") || extension == QLatin1String("mov") || extension == QLatin1String("gif"))
        capture.kind = Capture::Kind::recording;
    else
        return std::nullopt;

    capture.id = QUuid::createUuid();
    capture.fileURL = QUrl::fromLocalFile(info.absoluteFilePath());
    // Many Linux file systems keep no creation date: the modification date is
    // the closest we have, where "the distant past" would let any retention
    // throw the file away.
    QDateTime created = info.birthTime();
    if (!created.isValid())
        created = info.lastModified();
    if (!created.isValid())
        created = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    capture.createdAt = created.toUTC();
    capture.context.pixelWidth = 0;
    capture.context.pixelHeight = 0;
    capture.context.scaleFactor = 2.0;
    capture.isFavourite = false;
    return capture;
}

} // namespace stillwick
