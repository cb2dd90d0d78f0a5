// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryStore.h"

#include "capture/CaptureStore.h"
#include "foundation/AtomicFile.h"
#include "foundation/FilePresence.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryIndexer.h"
#include "history/HistoryQuery.h"
#include "platform/workspace/Trash.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace stillwick {
namespace {

// Keeps the list of captures in memory, newest first as files are imported or added, and writes it
// to the index file after changes. Edits follow one path: change m_captures, tell listeners by
// signal, save, then bring the optional text indexer up to date. load() fills the list, drops
// entries whose files are gone and applies the retention; add() calls it first if nobody has.
// Whether a file is missing or merely out of reach is judged with the help of a second file that
// notes the file system of each save folder. Messages for the user go through one presenter shared
// by all stores.
HistoryStore::ToastPresenter& toastPresenter()
{
    static HistoryStore::ToastPresenter presenter;
    return presenter;
}

// Without a presenter the message goes to the log, so it is not lost where no user interface has
// been set up.
void showToast(const QString& title, const std::optional<QString>& detail, const QString& systemImage)
{
    if (toastPresenter())
        toastPresenter()(title, detail, systemImage);
    else
        qCInfo(log::History, "%s: %s", qUtf8Printable(title), qUtf8Printable(detail.value_or(QString())));
}

bool equalIgnoringCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString plainPath(const Capture& capture)
{
    return capture.fileURL.toLocalFile();
}

// Gives end() when no capture has that file, so callers must test it. The iterator holds only
// until the list is next inserted into or erased from.
std::vector<Capture>::iterator withFile(std::vector<Capture>& captures, const QUrl& fileURL)
{
    return std::find_if(captures.begin(), captures.end(), [&](const Capture& held) { return held.fileURL == fileURL; });
}

std::vector<Capture>::iterator withId(std::vector<Capture>& captures, const QUuid& id)
{
    return std::find_if(captures.begin(), captures.end(), [&](const Capture& held) { return held.id == id; });
}

} // namespace

// The period in seconds, counted in whole days: 7, 30, 91 and 365 days of 86400 seconds. Nothing
// means that captures are kept without limit.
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

// Reads nothing yet: the list stays empty until load() or the first add(). An empty trash function
// selects the platform's Trash, and a null indexer is allowed, as each use of it is guarded.
HistoryStore::HistoryStore(QString indexPath, HistoryIndexer* indexer, const UserDefaults& defaults,
                           TrashFunction trash, QObject* parent)
    : QObject(parent),
      m_file(std::move(indexPath)),
      m_indexer(indexer),
      m_defaults(defaults),
      m_trash(trash ? std::move(trash) : TrashFunction(workspace::moveToTrash))
{
    // An index that had to be made anew reads every screenshot again.
    if (m_indexer)
        connect(m_indexer, &HistoryIndexer::indexRebuilt, this, [this] { m_indexer->enqueue(m_captures); });
}

HistoryStore::~HistoryStore() = default;

QString HistoryStore::defaultIndexPath()
{
    return Folders::applicationSupport() + QLatin1Char('/') + Folders::appId() + QStringLiteral("/history.json");
}

QString HistoryStore::capturesFolder() const
{
    return CaptureStore::saveDirectory(m_defaults).toLocalFile();
}

void HistoryStore::setToastPresenter(ToastPresenter presenter)
{
    toastPresenter() = std::move(presenter);
}

QString HistoryStore::fileSystemsPath() const
{
    return QFileInfo(m_file.path()).dir().filePath(QStringLiteral("history-folders.json"));
}

// Starts from an empty table, and whatever goes wrong leaves it empty or without the odd entry: a
// file that can't be opened, text that isn't a JSON object, a value that isn't a string.
void HistoryStore::readFileSystems()
{
    m_fileSystems.clear();
    QFile file(fileSystemsPath());
    // A few lines per save folder the user ever had; anything larger is not
    // this file.
    constexpr qint64 kLargest = 4 * 1024 * 1024;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargest)
        return;
    // The last argument turns exceptions off: broken text gives a discarded value, which the test
    // below refuses because it is no object.
    const nlohmann::json document = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!document.is_object())
        return;
    for (const auto& [folder, fileSystem] : document.items()) {
        if (fileSystem.is_string())
            m_fileSystems.insert(QString::fromStdString(folder), QString::fromStdString(fileSystem.get<std::string>()));
    }
}

// Notes the file system each folder is on now. Folders whose file system can't be told, or is the
// one already noted, are passed over, and the file is written only if something is left. The
// captures must be in m_captures before the call, as folders without any are dropped below.
void HistoryStore::rememberFileSystems(const QSet<QString>& folders)
{
    bool changed = false;
    for (const QString& folder : folders) {
        const std::optional<QString> fileSystem = FilePresence::fileSystemOf(folder);
        if (!fileSystem || m_fileSystems.value(folder) == *fileSystem)
            continue;
        m_fileSystems.insert(folder, *fileSystem);
        changed = true;
    }
    if (!changed)
        return;
    // Only the folders the history still has captures in.
    QSet<QString> inUse;
    for (const Capture& held : m_captures)
        inUse.insert(FilePresence::folderOf(plainPath(held)));
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (auto it = m_fileSystems.begin(); it != m_fileSystems.end();) {
        if (!inUse.contains(it.key())) {
            it = m_fileSystems.erase(it);
            continue;
        }
        document[it.key().toStdString()] = it.value().toStdString();
        ++it;
    }
    // A failed write is logged and no more: the table in memory still serves this run.
    try {
        // The history's own file may not be written yet: its folder comes
        // first, private as the history file makes it.
        Folders::ensurePrivate(QFileInfo(fileSystemsPath()).absolutePath());
        AtomicFile::write(fileSystemsPath(), QByteArray::fromStdString(document.dump()));
    } catch (const Error& error) {
        qCWarning(log::History, "Couldn't save history: %s", qUtf8Printable(error.description()));
    }
}

// The order matters. The file systems are read first because pruneMissing() judges by them;
// listeners get the whole list before they are told of removals from it; and the indexer comes
// last, so it is given only the captures that stayed.
void HistoryStore::load(const QString& capturesFolder, const QDateTime& now)
{
    readFileSystems();
    std::optional<std::vector<Capture>> read = m_file.read();
    // Without a list from the file, the captures folder is taken as the history. Otherwise the
    // list stands and only files it lacks are added.
    const bool imported = !read;
    std::size_t unlisted = 0;
    if (imported) {
        m_captures = importExisting(capturesFolder);
        qCInfo(log::History, "Imported %ld existing captures into history", long(m_captures.size()));
    } else {
        m_captures = std::move(*read);
        unlisted = addUnlisted(capturesFolder);
    }
    Q_EMIT capturesReset();
    Q_EMIT capturesChanged();
    if (!m_isLoaded) {
        m_isLoaded = true;
        Q_EMIT isLoadedChanged(true);
    }
    // Taken after the unlisted files went in, so the size shows removals only; additions are
    // covered by `unlisted` in the test below.
    const std::size_t countRead = m_captures.size();
    pruneMissing();
    applyRetention(retentionSetting(m_defaults), now);
    // A list read back whole is what the file already holds: rewriting
    // several megabytes at every launch would change nothing.
    if (imported || unlisted > 0 || m_captures.size() != countRead)
        save();
    if (m_indexer)
        m_indexer->enqueue(m_captures);
}

// Gives the number of captures added. It sends no signal and saves nothing: load() does both
// afterwards.
std::size_t HistoryStore::addUnlisted(const QString& capturesFolder)
{
    // Names first: only a file the list lacks is looked at more closely.
    const QStringList names = HistoryFile::namesIn(capturesFolder, QByteArrayLiteral("Stillwick "));
    if (names.isEmpty())
        return 0;
    // The closing slash keeps a neighbour such as "/pics2/a.png" from passing as a file in
    // "/pics". A file in a subfolder leaves "sub/a.png", which equals no name in the folder
    // itself.
    const QString folder = QDir::cleanPath(QDir(capturesFolder).absolutePath()) + QLatin1Char('/');
    QSet<QString> listed;
    listed.reserve(qsizetype(m_captures.size()));
    for (const Capture& capture : m_captures) {
        const QString path = plainPath(capture);
        if (path.startsWith(folder))
            listed.insert(path.mid(folder.size()));
    }
    std::vector<Capture> found;
    for (const QString& name : names) {
        if (listed.contains(name))
            continue;
        if (std::optional<Capture> capture = importedCapture(folder + name))
            found.push_back(std::move(*capture));
    }
    if (found.empty())
        return 0;
    std::stable_sort(found.begin(), found.end(),
                     [](const Capture& a, const Capture& b) { return a.createdAt > b.createdAt; });
    // Each before the first entry older than it, so that a capture made
    // just before the app ended sits where it would have been.
    for (const Capture& capture : found) {
        // With entries from 12:00, 10:00 and 08:00, a file from 11:00 goes before the one from
        // 10:00. Entries of the same time are not older, so it goes after them; when nothing is
        // older it goes to the end.
        const auto older = std::find_if(m_captures.begin(), m_captures.end(),
                                        [&](const Capture& held) { return held.createdAt < capture.createdAt; });
        m_captures.insert(older, capture);
    }
    qCInfo(log::History, "Added %ld capture files the history did not list", long(found.size()));
    return found.size();
}

void HistoryStore::tellRemoved(const std::vector<Capture>& removed)
{
    if (!removed.empty())
        Q_EMIT capturesRemoved(removed);
}

// capturesChanged goes out even when no capture is named; capturesUpdated only when there is one.
void HistoryStore::tellUpdated(const QList<QUuid>& ids)
{
    if (!ids.isEmpty())
        Q_EMIT capturesUpdated(ids);
    Q_EMIT capturesChanged();
}

void HistoryStore::add(const Capture& capture, const QImage& pixels)
{
    // The saved list must be in memory before the save below, which would otherwise replace it
    // with this one capture. Loading may already pick up the new file from the folder; that entry
    // is then replaced here.
    if (!m_isLoaded)
        load(capturesFolder(), QDateTime::currentDateTimeUtc());
    std::vector<Capture> replaced;
    // One file has one entry. The old one leaves with its id, tags and summary, and a copy is kept
    // for the signal.
    std::erase_if(m_captures, [&](const Capture& held) {
        if (held.fileURL != capture.fileURL)
            return false;
        replaced.push_back(held);
        return true;
    });
    m_captures.insert(m_captures.begin(), capture);
    // Must follow the insertion: a folder without a listed capture would be dropped from the table
    // again.
    rememberFileSystems({FilePresence::folderOf(plainPath(capture))});
    // Told once the new entry is listed: whoever tidies up after a capture
    // that left sees that its file is still in the history.
    tellRemoved(replaced);
    Q_EMIT capturesAdded({capture.id});
    Q_EMIT capturesChanged();
    save();
    if (m_indexer)
        m_indexer->enqueue(capture, pixels);
}

void HistoryStore::updateContext(const Capture& capture)
{
    const auto it = withId(m_captures, capture.id);
    if (it == m_captures.end())
        return;
    // Only the context is taken over. The caller's copy may be older than the entry, whose tags,
    // favourite mark and file stay as they are.
    it->context = capture.context;
    tellUpdated({capture.id});
    save();
}

void HistoryStore::reindex(const QUrl& fileURL)
{
    const auto it = withFile(m_captures, fileURL);
    if (it != m_captures.end() && m_indexer)
        m_indexer->enqueue({*it});
}

// Takes captures off the list when their file is missing, and keeps those that are present or
// can't be judged. It doesn't save: load() does so when it sees that the list got shorter.
void HistoryStore::pruneMissing()
{
    std::vector<QString> paths;
    paths.reserve(m_captures.size());
    for (const Capture& capture : m_captures)
        paths.push_back(plainPath(capture));
    const std::vector<FilePresence::Presence> presence = FilePresence::of(paths, m_fileSystems);
    const auto unchecked = std::count(presence.begin(), presence.end(), FilePresence::Presence::unknown);
    if (unchecked > 0)
        qCInfo(log::History, "Kept %ld captures whose folder can't be looked into", long(unchecked));
    // A folder whose captures are there, listed before its disk was noted
    // down, is noted now.
    QSet<QString> unnoted;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (presence[i] == FilePresence::Presence::present) {
            const QString folder = FilePresence::folderOf(paths[i]);
            if (!m_fileSystems.contains(folder))
                unnoted.insert(folder);
        }
    }
    std::vector<Capture> kept;
    std::vector<Capture> missing;
    kept.reserve(m_captures.size());
    // Entry and verdict are matched by position, so the list must not change between gathering the
    // paths and this loop.
    for (std::size_t i = 0; i < m_captures.size(); ++i)
        (presence[i] == FilePresence::Presence::missing ? missing : kept).push_back(std::move(m_captures[i]));
    // Put back before rememberFileSystems(), which reads m_captures to see which folders are in
    // use; until here its entries are moved-from.
    m_captures = std::move(kept);
    if (!unnoted.isEmpty())
        rememberFileSystems(unnoted);
    if (missing.empty())
        return;
    tellRemoved(missing);
    Q_EMIT capturesChanged();
    if (m_indexer)
        m_indexer->forget(missing);
}

// Age alone decides; favourites and tags are not looked at. The period is a strict limit: for a
// week it is 604800 × 1000 = 604800000 ms, and a capture of exactly that age stays. A creation
// date after `now` gives a negative age and stays too.
void HistoryStore::applyRetention(HistoryRetention retention, const QDateTime& now)
{
    const std::optional<qint64> period = retentionPeriod(retention);
    if (!period)
        return;
    const double limit = double(*period) * 1000.0;
    std::vector<QUuid> candidates;
    std::vector<QString> paths;
    for (const Capture& capture : m_captures) {
        if (double(capture.createdAt.msecsTo(now)) > limit) {
            candidates.push_back(capture.id);
            paths.push_back(plainPath(capture));
        }
    }
    // A file on a disk that is away now is not trashed (which would fail)
    // but tried again when the disk is back.
    const std::vector<FilePresence::Presence> presence = FilePresence::of(paths, m_fileSystems);
    QSet<QUuid> ids;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Missing files go along as well: trash() fails to move them, finds them gone and takes
        // them off the list.
        if (presence[i] != FilePresence::Presence::unknown)
            ids.insert(candidates[i]);
    }
    if (ids.isEmpty())
        return;
    qCInfo(log::History, "Moving %ld captures past retention to the Trash", long(ids.size()));
    trash(ids);
}

void HistoryStore::save()
{
    m_file.write(m_captures);
}

void HistoryStore::flush()
{
    m_file.flush();
}

void HistoryStore::applySmartTags(const QString& summary, const QStringList& tags, const QUrl& fileURL)
{
    const auto it = withFile(m_captures, fileURL);
    if (it == m_captures.end())
        return;
    // An empty summary leaves the one the capture has.
    if (!summary.isEmpty())
        it->summary = summary;
    for (const QString& tag : tags) {
        // Each tag is tested against the growing list, so "Cat" and "cat" in one answer add only
        // "Cat". Tags the capture already had keep their place and spelling.
        if (!HistoryQuery::holdsTag(it->tags, tag))
            it->tags << tag;
    }
    tellUpdated({it->id});
    save();
}

// Only captures whose mark really changes are named in the signal, so views need not redraw the
// others.
void HistoryStore::setFavourite(bool isFavourite, const QSet<QUuid>& ids)
{
    QList<QUuid> changed;
    for (Capture& capture : m_captures) {
        if (ids.contains(capture.id) && capture.isFavourite != isFavourite) {
            capture.isFavourite = isFavourite;
            changed.append(capture.id);
        }
    }
    tellUpdated(changed);
    save();
}

void HistoryStore::addTag(const QString& tag, const QSet<QUuid>& ids)
{
    // The tag is stored without the white space around it, and a blank one does nothing. A capture
    // that holds it in another case keeps its own spelling and isn't reported.
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty())
        return;
    QList<QUuid> changed;
    for (Capture& capture : m_captures) {
        if (ids.contains(capture.id) && !HistoryQuery::holdsTag(capture.tags, trimmed)) {
            capture.tags << trimmed;
            changed.append(capture.id);
        }
    }
    tellUpdated(changed);
    save();
}

void HistoryStore::removeTag(const QString& tag, const QSet<QUuid>& ids)
{
    QList<QUuid> changed;
    for (Capture& capture : m_captures) {
        // The id is tested first, so tags are removed from the chosen captures only. Every
        // spelling that differs in case goes, and the count tells whether the capture changed.
        if (ids.contains(capture.id)
            && capture.tags.removeIf([&](const QString& held) { return equalIgnoringCase(held, tag); }) > 0)
            changed.append(capture.id);
    }
    tellUpdated(changed);
    save();
}

// Renames the file on disk first and the entry after it, so a refusal leaves the history as it
// was. The answer is a message to show, or nothing when the name was taken or there was nothing to
// do: a blank name, or the one it has.
std::optional<QString> HistoryStore::rename(const Capture& capture, const QString& newName)
{
    const QString name = newName.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    // Said, not ignored: the sheet would otherwise close as if the name
    // had been taken.
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("A name can't contain \"/\".");
    const QFileInfo current(plainPath(capture));
    if (name == current.completeBaseName())
        return std::nullopt;
    // Only what follows the last dot is the extension, and it is kept: "a.b.png" renamed to "c"
    // becomes "c.png". A user who types "c.png" gets "c.png.png".
    const QString extension = current.suffix();
    const QString target = current.absolutePath() + QLatin1Char('/') + name
        + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    const QFileInfo targetInfo(target);
    // exists() follows links, so a link whose target is gone would count as free; the second test
    // catches it.
    if (targetInfo.exists() || targetInfo.isSymLink())
        return QStringLiteral("There's already a capture called %1.").arg(targetInfo.fileName());

    QFile file(current.filePath());
    if (!file.rename(target))
        return file.errorString();

    // Looked up by id, since the caller's capture is a copy. If the entry has left the list in the
    // meantime, the file keeps its new name and there is nothing to update.
    const auto it = withId(m_captures, capture.id);
    if (it == m_captures.end())
        return std::nullopt;
    const Capture old = *it;
    it->fileURL = QUrl::fromLocalFile(target);
    // Copied because slots run by the signal below may change the list, after which the iterator
    // would no longer hold. The indexer is then given the copies.
    const Capture updated = *it;
    tellUpdated({updated.id});
    save();
    if (m_indexer) {
        // The old entry still carries the old path and the new one the new path, so the index
        // drops the one and reads the other.
        m_indexer->forget({old});
        m_indexer->enqueue({updated});
    }
    return std::nullopt;
}

// Tries every chosen file, then sorts the refusals into files that are gone and real failures. The
// list is changed only after that, and the user is told last, when list, file and index agree. An
// id that isn't listed is ignored.
void HistoryStore::trash(const QSet<QUuid>& ids)
{
    std::vector<std::pair<Capture, QString>> refused;
    QSet<QUuid> removedIds;
    for (const Capture& capture : m_captures) {
        if (!ids.contains(capture.id))
            continue;
        QString error;
        if (m_trash(plainPath(capture), &error))
            removedIds.insert(capture.id);
        else
            refused.emplace_back(capture, error);
    }
    // A file that could not be moved because it is gone already leaves the
    // list too; one that may still be there stays.
    std::vector<QString> refusedPaths;
    for (const auto& [capture, error] : refused)
        refusedPaths.push_back(plainPath(capture));
    // Positions match those in `refused`. A verdict of unknown counts as a failure, so a capture
    // on a disk that is away is kept.
    const std::vector<FilePresence::Presence> presence = FilePresence::of(refusedPaths, m_fileSystems);
    std::vector<std::pair<Capture, QString>> failures;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        if (presence[i] == FilePresence::Presence::missing)
            removedIds.insert(refused[i].first.id);
        else
            failures.push_back(refused[i]);
    }
    std::vector<Capture> removed;
    // Copies each entry out before it goes, in list order, for the signal and the indexer.
    std::erase_if(m_captures, [&](const Capture& capture) {
        if (!removedIds.contains(capture.id))
            return false;
        removed.push_back(capture);
        return true;
    });
    tellRemoved(removed);
    if (!removed.empty())
        Q_EMIT capturesChanged();
    save();
    if (m_indexer)
        m_indexer->forget(removed);
    if (failures.empty())
        return;
    // One failure is told as the file name and its reason, "a.png: reason"; several as their
    // number, with the reason of the first one only.
    QString detail;
    if (failures.size() == 1)
        detail =
            QFileInfo(plainPath(failures.front().first)).fileName() + QStringLiteral(": ") + failures.front().second;
    else
        detail = QString::number(failures.size()) + QStringLiteral(" captures couldn't be moved to the Trash. ")
            + failures.front().second;
    showToast(QStringLiteral("Couldn't move to Trash"), detail, QStringLiteral("exclamationmark.triangle.fill"));
}

// Takes the entry off the list without touching the file.
void HistoryStore::remove(const QUrl& fileURL)
{
    const auto it = withFile(m_captures, fileURL);
    if (it == m_captures.end())
        return;
    // A copy, since erasing ends the iterator's use and the signal and the indexer still need the
    // capture.
    const Capture removed = *it;
    m_captures.erase(it);
    tellRemoved({removed});
    Q_EMIT capturesChanged();
    save();
    if (m_indexer)
        m_indexer->forget({removed});
}

// Moves an unsaved capture's file into the save folder and lists it. A capture that is already
// saved comes back unchanged and isn't added; a failed move shows the reason, gives nothing and
// leaves the list alone.
std::optional<Capture> HistoryStore::persist(const Capture& capture)
{
    if (!CaptureStore::isUnsaved(capture.fileURL))
        return capture;
    QUrl saved;
    try {
        saved = CaptureStore(CaptureStore::saveDirectory(m_defaults)).move(capture.fileURL);
    } catch (const CaptureStore::FileError& failure) {
        showToast(QStringLiteral("Couldn't save"), failure.description(),
                  QStringLiteral("exclamationmark.triangle.fill"));
        return std::nullopt;
    }
    // A new capture with only these fields carried over; tags, summary and favourite mark start at
    // their defaults. The id stays the same, so whoever knows the capture by it can find it in the
    // history.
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

HistoryRetention HistoryStore::retentionSetting(const UserDefaults& defaults)
{
    const QString raw = defaults.stringForKey(SettingsKey::historyRetention);
    // A value that is unset or not recognised means forever, so a damaged setting never sends
    // captures to the Trash.
    return enumFromRaw<HistoryRetention>(raw).value_or(HistoryRetention::forever);
}

std::vector<Capture> HistoryStore::importExisting(const QString& folder)
{
    std::vector<Capture> captures;
    const QDir dir(folder);
    if (!dir.exists())
        return captures;
    // Order doesn't matter here, as the list is sorted by date below. Hidden and system entries
    // are read too; importedCapture() picks the ones that count by name.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (auto capture = importedCapture(entry.filePath()))
            captures.push_back(std::move(*capture));
    }
    // Newest first, the order in which add() and addUnlisted() expect to find the list.
    std::stable_sort(captures.begin(), captures.end(),
                     [](const Capture& a, const Capture& b) { return a.createdAt > b.createdAt; });
    return captures;
}

// Judges by the name alone: the prefix with its space, and an extension without regard to case.
// "Stillwick 1.PNG" is a screenshot, "Stillwick.png" is refused. The content is not opened.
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
    else if (extension == QLatin1String("mp4") || extension == QLatin1String("mov")
             || extension == QLatin1String("gif"))
        capture.kind = Capture::Kind::recording;
    else
        return std::nullopt;

    // A fresh id on each import: a file imported a second time is not the same capture to anyone
    // who kept its old id.
    capture.id = QUuid::createUuid();
    capture.fileURL = QUrl::fromLocalFile(info.absoluteFilePath());
    // Many Linux file systems keep no creation date: the modification date is
    // the closest we have, where "the distant past" would let any retention
    // throw the file away.
    QDateTime created = info.birthTime();
    if (!created.isValid())
        created = info.lastModified();
    // The last resort keeps createdAt valid, since the sorting and the retention both reckon with
    // it. Such a capture sorts behind those with a real date.
    if (!created.isValid())
        created = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    capture.createdAt = created.toUTC();
    // The picture isn't opened here, so its size in pixels is left at zero.
    capture.context.pixelWidth = 0;
    capture.context.pixelHeight = 0;
    capture.context.scaleFactor = 2.0;
    capture.isFavourite = false;
    return capture;
}

} // namespace stillwick
