// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "foundation/preferences/SettingsEnums.h"
#include "history/HistoryFile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace stillwick {

class HistoryIndexer;
class UserDefaults;

// The period of a retention setting in seconds; absent for `forever`.
std::optional<qint64> retentionPeriod(HistoryRetention retention);

// Every capture the user has kept, newest first, and its file history.json.
// The only writer of the list; every change is handed to the file's writer
// thread before it returns. Lives on the main thread; failures are logged,
// never thrown.
class HistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)

public:
    // Shows a toast: title, detail, symbol name. Wired by the app at start.
    using ToastPresenter =
        std::function<void(const QString& title, const std::optional<QString>& detail, const QString& systemImage)>;
    // Moves a file to the Trash; false with an error text on failure.
    using TrashFunction = std::function<bool(const QString& path, QString* error)>;

    // `indexer` may be null: nothing is indexed then. The captures folder
    // and the retention are read from `defaults`, which outlives the store;
    // files go to the Trash through `trash` (the system's Trash when empty).
    HistoryStore(QString indexPath, HistoryIndexer* indexer, const UserDefaults& defaults, TrashFunction trash = {},
                 QObject* parent = nullptr);
    ~HistoryStore() override;

    // <data folder>/local.stillwick.Stillwick/history.json
    static QString defaultIndexPath();
    // The captures folder (the capture store's save folder) as a path.
    QString capturesFolder() const;

    static void setToastPresenter(ToastPresenter presenter);

    const std::vector<Capture>& captures() const { return m_captures; }
    QString indexPath() const { return m_file.path(); }
    bool isLoaded() const { return m_isLoaded; }
    HistoryIndexer* indexer() const { return m_indexer; }

    // Reads history.json, or rebuilds the list from the captures folder, then
    // prunes, applies retention, saves and queues everything for indexing.
    void load(const QString& capturesFolder, const QDateTime& now);
    // Records a new capture first in the list (replacing one of the same
    // file); `pixels`, when given, are its file's image, read for search
    // without decoding the file again.
    void add(const Capture& capture, const QImage& pixels = QImage());
    // Replaces the context of the capture with the same id.
    void updateContext(const Capture& capture);
    // Hands the capture of that file to the indexer again.
    void reindex(const QUrl& fileURL);
    // Drops captures whose file is gone (without saving). A capture whose
    // folder cannot be looked into (a disk that is not mounted, a folder
    // without access, a folder now on another disk than when the capture
    // was saved there) is kept: its file may well be there.
    void pruneMissing();
    // Moves captures older than the period to the Trash.
    void applyRetention(HistoryRetention retention, const QDateTime& now);
    // Hands the list to the writer thread; the file follows shortly.
    void save();
    // Returns once every save asked for so far is on disk.
    void flush();

    void applySmartTags(const QString& summary, const QStringList& tags, const QUrl& fileURL);
    void setFavourite(bool isFavourite, const QSet<QUuid>& ids);
    void addTag(const QString& tag, const QSet<QUuid>& ids);
    void removeTag(const QString& tag, const QSet<QUuid>& ids);
    // Nothing on success or when there was nothing to do (a blank name, the
    // current one); else the text to show, such as for a name with a "/".
    std::optional<QString> rename(const Capture& capture, const QString& newName);
    // Moves the captures' files to the Trash and drops them from the list.
    void trash(const QSet<QUuid>& ids);
    // Drops the capture of that file from the list, for a file that is gone
    // by other means (moved to the Trash elsewhere).
    void remove(const QUrl& fileURL);
    // Keeps a capture from the unsaved folder: moves its file into the save
    // folder under a free version of its name, lists it, and says so in a
    // toast ("Saved", or "Couldn't save" with the reason, returning nothing).
    // A capture outside the unsaved folder comes back unchanged.
    std::optional<Capture> persist(const Capture& capture);

    // The "historyRetention" setting; forever when unknown.
    static HistoryRetention retentionSetting(const UserDefaults& defaults);
    static std::vector<Capture> importExisting(const QString& folder);
    static std::optional<Capture> importedCapture(const QString& filePath);

Q_SIGNALS:
    // After every change of the list.
    void capturesChanged();
    // The same changes told in detail, before capturesChanged, for a view
    // that updates its rows rather than starting over. A list read or
    // rebuilt as a whole resets; new captures arrive at the front.
    void capturesReset();
    void capturesAdded(const QList<QUuid>& ids);
    // Captures trashed, found gone or replaced by a new entry of the same
    // file, after they left the list.
    void capturesRemoved(const std::vector<stillwick::Capture>& captures);
    // Same captures, new values (mark, tags, summary, context or file).
    void capturesUpdated(const QList<QUuid>& ids);
    void isLoadedChanged(bool isLoaded);

private:
    // Capture files in the folder that the list lacks: a capture whose
    // entry was never written (the app ended between saving the file and
    // recording it). Added where their date puts them.
    std::size_t addUnlisted(const QString& capturesFolder);
    // capturesRemoved for these, when there are any.
    void tellRemoved(const std::vector<Capture>& removed);
    // Which disk held each save folder when captures were saved there, in
    // history-folders.json beside history.json: a disk mounted by hand
    // leaves an empty folder behind, which says nothing of its files.
    QString fileSystemsPath() const;
    void readFileSystems();
    // Notes the disk each of the folders is on now, where it is a new one.
    void rememberFileSystems(const QSet<QString>& folders);
    // capturesUpdated for these, when there are any, then capturesChanged.
    void tellUpdated(const QList<QUuid>& ids);

    HistoryFile m_file;
    HistoryIndexer* m_indexer;
    const UserDefaults& m_defaults;
    TrashFunction m_trash;
    std::vector<Capture> m_captures;
    // Folder → the disk it was on (FilePresence::fileSystemOf).
    QHash<QString, QString> m_fileSystems;
    bool m_isLoaded = false;
};

} // namespace stillwick
