// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryStore.h"
#include "platform/workspace/Trash.h"

#include "capture/CaptureStore.h"
#include "foundation/AtomicFile.h"
#include "foundation/FilePresence.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/ChildRun.h"
#include "support/FileMode.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/UnwritableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

using namespace stillwick;
using testing::ElementsAre;

namespace {

// A fixed moment handed to load() as the present, so a capture's age is exact to the second
// however long a test takes. A record made 604800 seconds before it is exactly seven days old.
const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// A file that cannot be opened reads as empty bytes, the same as an empty file. Tests that care
// whether the file is there ask QFileInfo::exists as well.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held, since WriteOnly truncates. The function returns void because
// ASSERT_TRUE needs that, and a failed assertion leaves this helper alone: the calling test goes
// on. The bytes are on disk once `file` goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes = "data")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Keeps the order of the list, so a test can check the sorting and the names in one comparison.
QStringList fileNames(const std::vector<Capture>& captures)
{
    QStringList names;
    for (const Capture& capture : captures)
        names << QFileInfo(capture.fileURL.toLocalFile()).fileName();
    return names;
}

// Gives each test its own captures folder, index and settings under temporary folders. Stores are
// made by the tests themselves, often several in a row on the same index, where each new store
// stands for the next launch of the app.
class HistoryStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        // Where the home Trash lives (Qt makes it only inside this folder).
        ASSERT_TRUE(QDir().mkpath(Folders::applicationSupport()));
        // The presenter belongs to the class, not to one store, and the lambda holds `this`. Each
        // toast is flattened to "title | detail | symbol", and a toast without a detail leaves
        // that middle part empty.
        HistoryStore::setToastPresenter(
            [this](const QString& title, const std::optional<QString>& detail, const QString& symbol) {
                m_toasts << title + QStringLiteral(" | ") + detail.value_or(QString()) + QStringLiteral(" | ") + symbol;
            });
    }

    // Must run after every test: the presenter set in SetUp points at this fixture, and a later
    // toast would otherwise write into a destroyed object.
    void TearDown() override { HistoryStore::setToastPresenter({}); }

    QString folder() const { return m_root.path() + QStringLiteral("/Pictures/Stillwick"); }
    QString file(const QString& name) const { return folder() + QLatin1Char('/') + name; }
    // The folder of the index is not made by SetUp. A store makes it when it saves, and a test
    // that writes an index by hand has to create the folder first.
    QString indexPath() const { return m_root.path() + QStringLiteral("/data/local.stillwick.Stillwick/history.json"); }

    // A screenshot record of a new file in the captures folder.
    Capture capture(const QString& name, const QDateTime& createdAt = kNow)
    {
        // The file has to exist before the record is used, because a store drops entries whose
        // file is gone. A name starting with "Stillwick" also makes it a file that load() lists by
        // itself.
        writeFile(file(name));
        Capture made;
        made.id = QUuid::createUuid();
        made.kind = Capture::Kind::screenshot;
        made.fileURL = QUrl::fromLocalFile(file(name));
        made.createdAt = createdAt;
        made.context.pixelWidth = 1920;
        made.context.pixelHeight = 1080;
        made.context.scaleFactor = 1.0;
        return made;
    }

    // A loaded store (nothing to import) holding `captures`, oldest last.
    std::unique_ptr<HistoryStore> storeWith(const std::vector<Capture>& captures)
    {
        auto store = std::make_unique<HistoryStore>(indexPath(), nullptr, m_defaults, trashing());
        // A store takes captures only after it was loaded. If load() has already listed one of the
        // files from the folder, the add() below replaces that entry, so the ids and tags in the
        // store are the ones the test made.
        store->load(folder(), kNow);
        // add() puts a capture at the front, so the list is walked backwards to end up in the
        // order given. For {b, a} it adds a, then b, and the store holds b, a.
        for (auto it = captures.rbegin(); it != captures.rend(); ++it)
            store->add(*it);
        // Saves are written by a worker. Waiting for it here means that callers can read the
        // index, or drop the returned store at once, and find all the captures on disk.
        store->flush();
        return store;
    }

    // Moves files to the Trash as `m_trash` says; the system's Trash while
    // it is empty.
    HistoryStore::TrashFunction trashing()
    {
        // Looks at `m_trash` on each call, not when the store is made, so a test can change how
        // trashing behaves after storeWith() and between two calls of trash(). The lambda holds
        // `this`, so the store must not outlive the fixture.
        return [this](const QString& path, QString* error) {
            return m_trash ? m_trash(path, error) : workspace::moveToTrash(path, error);
        };
    }

    QTemporaryDir m_root;
    QTemporaryDir m_settingsFolder;
    // Built from the path of `m_settingsFolder`, so it has to stay declared after it: members are
    // initialised in the order of their declaration.
    UserDefaults m_defaults{m_settingsFolder.filePath(QStringLiteral("defaults.json"))};
    HistoryStore::TrashFunction m_trash;
    QStringList m_toasts;
};

} // namespace

TEST_F(HistoryStoreTest, FirstLaunchImportsProductFilesNewestFirst)
{
    // Two of these files count as captures. The others each miss one condition: the product's name
    // in front, its exact case, a picture or film extension, or lying directly in the folder and
    // not in a nested one.
    writeFile(file(QStringLiteral("Stillwick 2026-12-01 at 10.00.00.png")));
    // The imported list is sorted by date, which here comes from the files. The pause sets the two
    // modification times apart; without it they could be equal and the expected order would be
    // left to chance.
    QThread::msleep(30);
    // The upper-case extension checks that extensions are matched without regard to case, both to
    // accept the file and to class it as a recording.
    writeFile(file(QStringLiteral("Stillwick clip.MOV")));
    writeFile(file(QStringLiteral("Holiday.png")));
    writeFile(file(QStringLiteral("Stillwick notes.pdf")));
    writeFile(file(QStringLiteral("stillwick lower.png")));
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("Nested"))));
    writeFile(file(QStringLiteral("Nested/Stillwick deeper.png")));

    test::LogCapture log;
    HistoryStore store(indexPath(), nullptr, m_defaults, trashing());
    // Connected before load(), because the signal is sent while load() runs and would be missed
    // afterwards.
    QSignalSpy loaded(&store, &HistoryStore::isLoadedChanged);
    store.load(folder(), kNow);

    EXPECT_TRUE(store.isLoaded());
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_THAT(
        fileNames(store.captures()),
        ElementsAre(QStringLiteral("Stillwick clip.MOV"), QStringLiteral("Stillwick 2026-12-01 at 10.00.00.png")));
    ASSERT_EQ(store.captures().size(), 2u);
    EXPECT_EQ(store.captures()[0].kind, Capture::Kind::recording);
    EXPECT_EQ(store.captures()[1].kind, Capture::Kind::screenshot);
    const Capture& imported = store.captures()[1];
    // Nothing is known of where an imported picture came from: the four optional fields stay
    // unset, the size is 0 by 0 and the scale factor falls back to 2.0.
    EXPECT_EQ(imported.context, (CaptureContext{std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0, 2.0}));
    EXPECT_FALSE(imported.isFavourite);
    EXPECT_TRUE(imported.tags.isEmpty());
    // No creation date on this file system means the modification date, not
    // the distant past.
    EXPECT_LT(std::abs(imported.createdAt.secsTo(QDateTime::currentDateTimeUtc())), 120);
    EXPECT_TRUE(log.contains(QStringLiteral("Imported 2 existing captures into history")));

    // Written, readable by the user alone, inside a private folder.
    store.flush();
    // Checked only after flush(), since until then the worker may not have created the file or its
    // folder.
    EXPECT_EQ(test::fileMode(indexPath()), 0600);
    EXPECT_EQ(test::fileMode(QFileInfo(indexPath()).absolutePath()), 0700);
    // An import gives records new ids, so equality with the first store, ids included, shows that
    // this one read the index and did not import the folder a second time.
    HistoryStore again(indexPath(), nullptr, m_defaults, trashing());
    again.load(folder(), kNow);
    EXPECT_EQ(again.captures(), store.captures());
}

TEST_F(HistoryStoreTest, AnUnreadableHistoryIsMovedAsideBeforeTheRebuiltListReplacesIt)
{
    const Capture kept = capture(QStringLiteral("Stillwick kept.png"));
    nlohmann::ordered_json broken = nlohmann::ordered_json::array({kept.toJson()});
    // One record without a required key is enough to make the whole history unreadable. The text
    // is still valid JSON, so it is reading the record that fails and not the parser.
    broken[0].erase("isFavourite");
    QDir().mkpath(QFileInfo(indexPath()).absolutePath());
    writeFile(indexPath(), QByteArray::fromStdString(broken.dump()));

    test::LogCapture log;
    HistoryStore store(indexPath(), nullptr, m_defaults, trashing());
    store.load(folder(), kNow);

    // Rebuilt from the folder: a new record for the same file.
    ASSERT_EQ(store.captures().size(), 1u);
    EXPECT_NE(store.captures()[0].id, kept.id);
    // The suffix is left open and exactly one such file is expected. Its bytes are compared with
    // the original next, so nothing of the old history is lost when the rebuilt list takes its
    // place.
    const QStringList aside = QDir(QFileInfo(indexPath()).absolutePath())
                                  .entryList({QStringLiteral("history.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(QFileInfo(indexPath()).absolutePath() + QLatin1Char('/') + aside[0]),
              QByteArray::fromStdString(broken.dump()));
    EXPECT_TRUE(log.contains(QStringLiteral("moved it to")));
    store.flush();
    // The rebuilt list is saved under the usual name, so the next launch reads it and does not
    // have to rebuild again.
    EXPECT_TRUE(QFileInfo::exists(indexPath()));
}

// The list is split into its records before they are read in parallel: a
// title holding brackets, commas and escaped quotes must not split a record,
// and whatever the whole-file parser would refuse is still refused.
TEST_F(HistoryStoreTest, ReadsTheWholeListOrNothing)
{
    Capture tricky = capture(QStringLiteral("Stillwick tricky.png"));
    // Holds the characters that separate records, inside a string and partly behind escapes, plus
    // a non-ASCII letter. A splitter that counts brackets or commas without following quotes and
    // backslashes would cut this record in the middle.
    tricky.context.windowTitle = QStringLiteral("a \"],[{\" \\\" b, } ] \u00e9");
    tricky.tags = {QStringLiteral("[x]"), QStringLiteral("{y},")};
    const Capture plain = capture(QStringLiteral("Stillwick plain.png"));
    const std::string one = tricky.toJson().dump();
    const std::string two = plain.toJson().dump();
    nlohmann::ordered_json noFavourite = plain.toJson();
    noFavourite.erase("isFavourite");

    struct Case {
        const char* name;
        std::string text;
        int entries; // -1: unreadable, the folder is imported instead
    };
    // An empty list is a valid history and must not be treated as a damaged one. The cases marked
    // -1 include sound records next to the fault: a partial result of one or two captures would be
    // wrong there too.
    const std::vector<Case> cases{
        {"empty list", "[]", 0},
        {"empty list with spaces", " \n[ \t]\r\n", 0},
        {"one record", "[" + one + "]", 1},
        {"two records spaced out", "[\n  " + one + " ,\n  " + two + "\n]\n", 2},
        {"pretty-printed", nlohmann::ordered_json::array({tricky.toJson(), plain.toJson()}).dump(2), 2},
        {"a comma too many", "[" + one + "," + two + ",]", -1},
        {"an empty record", "[" + one + ",," + two + "]", -1},
        {"text after the list", "[" + one + "] x", -1},
        {"cut short", "[" + one + "," + two.substr(0, two.size() / 2), -1},
        {"an object, not a list", one, -1},
        {"a record missing a key", "[" + one + "," + noFavourite.dump() + "]", -1},
        {"a number in the list", "[" + one + ",7]", -1},
        // Nested far deeper than any record: refused before it is parsed.
        {"nested too deep", "[" + one + "," + std::string(100000, '[') + std::string(100000, ']') + "]", -1},
    };
    QDir().mkpath(QFileInfo(indexPath()).absolutePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the index of the case before and also any copy moved aside by it. A leftover
        // "unreadable" file would make `movedAside` true for a case that was read without trouble.
        for (const QString& name : QDir(QFileInfo(indexPath()).absolutePath()).entryList(QDir::Files))
            QFile::remove(QFileInfo(indexPath()).absolutePath() + QLatin1Char('/') + name);
        writeFile(indexPath(), QByteArray::fromStdString(c.text));
        HistoryStore store(indexPath(), nullptr, m_defaults, trashing());
        // Loaded on another folder: the records' files in this one would be
        // added to a list that does not name them.
        store.load(m_root.path() + QStringLiteral("/Elsewhere"), kNow);
        const bool movedAside = !QDir(QFileInfo(indexPath()).absolutePath())
                                     .entryList({QStringLiteral("history.json.unreadable-*")}, QDir::Files)
                                     .isEmpty();
        // The move aside is the sign of a refused list: it has to happen for each case with -1 and
        // for none of the others.
        EXPECT_EQ(movedAside, c.entries < 0);
        if (c.entries < 0)
            continue;
        // The records point into the captures folder, where both files exist, so they stay listed
        // although the store was loaded on another folder.
        ASSERT_EQ(store.captures().size(), std::size_t(c.entries));
        if (c.entries > 0) {
            EXPECT_EQ(store.captures()[0], tricky);
        }
        if (c.entries > 1) {
            EXPECT_EQ(store.captures()[1], plain);
        }
    }
}

TEST_F(HistoryStoreTest, WritesOnlyThePresentKeysWithUpperCaseIds)
{
    Capture full = capture(QStringLiteral("Stillwick full.png"));
    full.context.sourceAppName = QStringLiteral("Browser");
    full.context.windowTitle = QStringLiteral("Invoices");
    // The space in the address checks that a URL survives being written and read: the reloaded
    // captures are compared as a whole at the end.
    full.context.sourceURL = QUrl(QStringLiteral("https://example.org/a b"));
    full.summary = QStringLiteral("An invoice.");
    full.tags = {QStringLiteral("work")};
    const Capture bare = capture(QStringLiteral("Stillwick bare.png"));
    auto store = storeWith({full, bare});

    const QByteArray bytes = readAll(indexPath());
    // The file is written as one line without indentation, while reading accepts a pretty-printed
    // list as well.
    EXPECT_FALSE(bytes.contains('\n'));
    const auto document = nlohmann::ordered_json::parse(bytes.toStdString());
    ASSERT_EQ(document.size(), 2u);
    // The second record is `bare`, because storeWith() keeps the order given. Values that are not
    // set are left out of the file altogether and not written as null.
    const auto& written = document[1];
    EXPECT_EQ(QString::fromStdString(written["id"].get<std::string>()),
              bare.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(written.contains("summary"));
    EXPECT_FALSE(written["context"].contains("windowTitle"));
    EXPECT_FALSE(written["context"].contains("sourceURL"));
    EXPECT_EQ(document[0]["summary"], "An invoice.");
    EXPECT_EQ(document[0]["context"]["windowTitle"], "Invoices");

    HistoryStore reloaded(indexPath(), nullptr, m_defaults, trashing());
    reloaded.load(folder(), kNow);
    EXPECT_EQ(reloaded.captures(), store->captures());
}

// The file decides what counts as the same capture, not the id: `again` has a new id and still
// replaces `first`. It also moves to the front, ahead of `other`, instead of taking the place of
// the old entry.
TEST_F(HistoryStoreTest, AddingAFileAgainKeepsOnlyTheNewEntryFirst)
{
    const Capture first = capture(QStringLiteral("Stillwick a.png"));
    const Capture other = capture(QStringLiteral("Stillwick b.png"));
    auto store = storeWith({other, first});
    Capture again = first;
    again.id = QUuid::createUuid();
    again.isFavourite = true;
    store->add(again);
    EXPECT_THAT(store->captures(), ElementsAre(again, other));
}

// One age measured against one setting. `ageSeconds` is counted back from `kNow`, and `kept`
// covers both the entry in the list and the file on disk, which must stay or go together.
struct RetentionCase {
    const char* name;
    QString setting;
    qint64 ageSeconds;
    bool kept;
};

// Does not share the fixture above: the stores are made without a trash function, so these cases
// go through the default one and look for the result in the home Trash.
class Retention : public testing::TestWithParam<RetentionCase> {};

TEST_P(Retention, MovesCapturesPastThePeriodToTheTrash)
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/Stillwick");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Stillwick old.png");
    writeFile(path);
    Capture old;
    old.id = QUuid::createUuid();
    old.fileURL = QUrl::fromLocalFile(path);
    old.createdAt = kNow.addSecs(-GetParam().ageSeconds);
    old.context.scaleFactor = 1.0;

    UserDefaults defaults(root.filePath(QStringLiteral("defaults.json")));
    // No retention is set at this point, so loading and adding leave even a very old capture
    // alone. The period is applied when the second store loads.
    HistoryStore writer(root.path() + QStringLiteral("/history.json"), nullptr, defaults);
    writer.load(folder, kNow);
    writer.add(old);

    // The setting is read by the next launch.
    defaults.setString(SettingsKey::historyRetention, GetParam().setting);
    // Nothing flushes `writer` first and it is still alive. The cases rely on a store opened on
    // the same path seeing what the other one has just been given.
    HistoryStore store(root.path() + QStringLiteral("/history.json"), nullptr, defaults);
    store.load(folder, kNow);

    EXPECT_EQ(store.captures().size(), GetParam().kept ? 1u : 0u);
    EXPECT_EQ(QFileInfo::exists(path), GetParam().kept);
    // A trashed file is two files in the home Trash: the file itself under "files" and a
    // description under "info" that tells where it came from and when it was deleted.
    const QString info = Folders::applicationSupport() + QStringLiteral("/Trash/info/Stillwick old.png.trashinfo");
    if (!GetParam().kept) {
        const QByteArray trashInfo = readAll(info);
        EXPECT_TRUE(trashInfo.startsWith("[Trash Info]")) << trashInfo.toStdString();
        EXPECT_TRUE(trashInfo.contains("Path=")) << trashInfo.toStdString();
        EXPECT_TRUE(trashInfo.contains("DeletionDate=")) << trashInfo.toStdString();
        EXPECT_TRUE(
            QFileInfo::exists(Folders::applicationSupport() + QStringLiteral("/Trash/files/Stillwick old.png")));
        // This Trash lies outside the test's temporary folder and the cases trash a file of the
        // same name. Left behind, it would make the next one get another name, and the checks
        // would read the old description.
        QFile::remove(info);
        QFile::remove(Folders::applicationSupport() + QStringLiteral("/Trash/files/Stillwick old.png"));
    }
}

// Days are 86400 seconds. A week is 604800, and a capture exactly that old stays while one second
// more goes. Thirty days are 2592000, ninety-one are 7862400 and 365 are 31536000, so each case
// sits on the limit or one second past it. The case names become parts of test names and may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    History, Retention,
    testing::Values(RetentionCase{"WeekExactlyOnePeriodOldStays", QStringLiteral("week"), 604800, true},
                    RetentionCase{"WeekOneSecondMoreGoes", QStringLiteral("week"), 604801, false},
                    RetentionCase{"MonthIsThirtyDays", QStringLiteral("month"), 2592001, false},
                    RetentionCase{"ThreeMonthsIsNinetyOneDays", QStringLiteral("threeMonths"), 7862400, true},
                    RetentionCase{"YearIs365Days", QStringLiteral("year"), 31536001, false},
                    RetentionCase{"ForeverKeepsEverything", QStringLiteral("forever"), 999999999, true},
                    RetentionCase{"UnknownSettingMeansForever", QStringLiteral("fortnight"), 999999999, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryStoreTest, AMissingCapturesFolderLeavesTheHistoryAsItIs)
{
    // Three years old, so the week set below would send it to the Trash if the retention were
    // applied. It has to stay, since nothing can be said about files in a folder that is not
    // there.
    const Capture a = capture(QStringLiteral("Stillwick a.png"), kNow.addYears(-3));
    const Capture b = capture(QStringLiteral("Stillwick b.png"));
    // The returned store is dropped at once. storeWith() has flushed it, so the index read next is
    // complete.
    storeWith({b, a});
    const QByteArray before = readAll(indexPath());

    // The disk holding the captures is not mounted.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    m_defaults.setString(SettingsKey::historyRetention, QStringLiteral("week"));
    HistoryStore store(indexPath(), nullptr, m_defaults, trashing());
    store.load(folder(), kNow);

    EXPECT_EQ(store.captures().size(), 2u);
    EXPECT_EQ(readAll(indexPath()), before);
    EXPECT_TRUE(m_toasts.isEmpty());
}

TEST_F(HistoryStoreTest, PruningDropsCapturesWhoseFileIsGone)
{
    const Capture a = capture(QStringLiteral("Stillwick a.png"));
    const Capture b = capture(QStringLiteral("Stillwick b.png"));
    auto store = storeWith({b, a});
    // Removed behind the store's back. The list does not watch the disk here: the entry goes when
    // pruneMissing() looks, and the capture whose file still exists is left alone.
    QFile::remove(a.fileURL.toLocalFile());
    store->pruneMissing();
    EXPECT_THAT(store->captures(), ElementsAre(b));

    HistoryStore next(indexPath(), nullptr, m_defaults, trashing());
    next.load(folder(), kNow);
    EXPECT_THAT(next.captures(), ElementsAre(b));
}

TEST_F(HistoryStoreTest, TagsCompareWithoutCaseAndSmartTagsAppendOnlyNewOnes)
{
    Capture tagged = capture(QStringLiteral("Stillwick tagged.png"));
    tagged.tags = {QStringLiteral("invoice")};
    tagged.summary = QStringLiteral("Old summary");
    const Capture plain = capture(QStringLiteral("Stillwick plain.png"));
    auto store = storeWith({tagged, plain});
    // Looks the capture up in the store by its id. `tagged` and `plain` are copies made before the
    // store got them and do not follow its changes.
    const auto tagsOf = [&](const Capture& which) {
        for (const Capture& held : store->captures())
            if (held.id == which.id)
                return held.tags;
        return QStringList();
    };

    // Already there ignoring case: nothing changes, but the list is saved.
    QFile::remove(indexPath());
    // The tag is trimmed before it is compared and stored. `tagged` has "invoice" already and
    // keeps that spelling, while `plain` gets "Invoice" as typed, without the blanks and the line
    // break.
    store->addTag(QStringLiteral("  Invoice \n"), {tagged.id, plain.id});
    EXPECT_THAT(tagsOf(tagged), ElementsAre(QStringLiteral("invoice")));
    EXPECT_THAT(tagsOf(plain), ElementsAre(QStringLiteral("Invoice")));
    store->flush();
    EXPECT_TRUE(QFileInfo::exists(indexPath()));

    // Blank tags are not tags: not even a save.
    QFile::remove(indexPath());
    store->addTag(QStringLiteral(" \t"), {plain.id});
    store->flush();
    EXPECT_FALSE(QFileInfo::exists(indexPath()));

    store->addTag(QStringLiteral("travel"), {tagged.id});
    // Removal ignores case too: one call takes "invoice" from one capture and "Invoice" from the
    // other.
    store->removeTag(QStringLiteral("INVOICE"), {tagged.id, plain.id});
    EXPECT_THAT(tagsOf(tagged), ElementsAre(QStringLiteral("travel")));
    EXPECT_TRUE(tagsOf(plain).isEmpty());

    // The two spellings of one tag in the same call count as one, and the first spelling wins.
    // "travel" is there already, so only "Receipt" is appended, after the existing tag. The empty
    // summary leaves the old one in place.
    store->applySmartTags(QString(), {QStringLiteral("Receipt"), QStringLiteral("receipt"), QStringLiteral("travel")},
                          tagged.fileURL);
    EXPECT_THAT(tagsOf(tagged), ElementsAre(QStringLiteral("travel"), QStringLiteral("Receipt")));
    EXPECT_EQ(store->captures()[0].summary, QStringLiteral("Old summary"));
    store->applySmartTags(QStringLiteral("A receipt for a train ticket."), {}, tagged.fileURL);
    EXPECT_EQ(store->captures()[0].summary, QStringLiteral("A receipt for a train ticket."));

    store->setFavourite(true, {plain.id});
    HistoryStore reloaded(indexPath(), nullptr, m_defaults, trashing());
    reloaded.load(folder(), kNow);
    EXPECT_EQ(reloaded.captures(), store->captures());
    EXPECT_TRUE(reloaded.captures()[1].isFavourite);
}

TEST_F(HistoryStoreTest, UpdatingTheContextKeepsEverythingElse)
{
    Capture shot = capture(QStringLiteral("Stillwick page.png"));
    shot.tags = {QStringLiteral("web")};
    auto store = storeWith({shot});
    Capture changed = shot;
    // The tags are cleared in the record passed in to show that only its context is taken over.
    // The store keeps its own tags, as `expected` spells out.
    changed.tags.clear();
    changed.context.windowTitle = QStringLiteral("Pricing");
    changed.context.sourceURL = QUrl(QStringLiteral("https://example.org/pricing"));
    store->updateContext(changed);
    Capture expected = shot;
    expected.context = changed.context;
    EXPECT_THAT(store->captures(), ElementsAre(expected));
}

// `result` is the message for the user. It is unset both when the file was renamed and when the
// request was ignored, so `fileAfter` is what tells these two apart.
struct RenameCase {
    const char* name;
    QString newName;
    std::optional<QString> result;
    QString fileAfter;
};

// Takes the parameter through WithParamInterface because HistoryStoreTest is already a
// testing::Test. TestWithParam would bring in that base a second time.
class Rename : public HistoryStoreTest, public testing::WithParamInterface<RenameCase> {};

TEST_P(Rename, RenamesTheFileKeepingItsExtension)
{
    const Capture shot = capture(QStringLiteral("Shot.png"));
    // On disk but never in the history: its name does not start with "Stillwick", so load() does
    // not import it. The clash in the "TakenName" case therefore has to be noticed by looking at
    // the folder.
    capture(QStringLiteral("Taken.png"));
    auto store = storeWith({shot});

    EXPECT_EQ(store->rename(shot, GetParam().newName), GetParam().result);
    EXPECT_THAT(fileNames(store->captures()), ElementsAre(GetParam().fileAfter));
    EXPECT_TRUE(QFileInfo::exists(file(GetParam().fileAfter)));
    if (GetParam().fileAfter != QStringLiteral("Shot.png")) {
        EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("Shot.png"))));
    }
    // A new store must list the file under the same name, so the new address has to reach the
    // index as well as the list in memory.
    HistoryStore reloaded(indexPath(), nullptr, m_defaults, trashing());
    reloaded.load(folder(), kNow);
    EXPECT_THAT(fileNames(reloaded.captures()), ElementsAre(GetParam().fileAfter));
}

INSTANTIATE_TEST_SUITE_P(
    History, Rename,
    testing::Values(
        RenameCase{"NewName", QStringLiteral("Trip"), std::nullopt, QStringLiteral("Trip.png")},
        RenameCase{"TrimmedName", QStringLiteral("  Trip \n"), std::nullopt, QStringLiteral("Trip.png")},
        RenameCase{"DotsInTheName", QStringLiteral("v1.2 final"), std::nullopt, QStringLiteral("v1.2 final.png")},
        RenameCase{"SlashIsRefused", QStringLiteral("../Trip"), QStringLiteral("A name can't contain \"/\"."),
                   QStringLiteral("Shot.png")},
        RenameCase{"BlankIsIgnored", QStringLiteral("   "), std::nullopt, QStringLiteral("Shot.png")},
        RenameCase{"SameNameIsIgnored", QStringLiteral("Shot"), std::nullopt, QStringLiteral("Shot.png")},
        RenameCase{"TakenName", QStringLiteral("Taken"), QStringLiteral("There's already a capture called Taken.png."),
                   QStringLiteral("Shot.png")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryStoreTest, TrashKeepsWhatCouldNotBeMovedAndSaysWhy)
{
    const Capture a = capture(QStringLiteral("Stillwick a.png"));
    const Capture b = capture(QStringLiteral("Stillwick b.png"));
    const Capture c = capture(QStringLiteral("Stillwick c.png"));
    const Capture gone = capture(QStringLiteral("Stillwick gone.png"));
    auto store = storeWith({a, b, c, gone});
    // A capture whose file is already gone cannot be moved, yet that is no failure to report: its
    // entry is dropped and the toast below speaks of c alone.
    QFile::remove(gone.fileURL.toLocalFile());
    m_trash = [](const QString& path, QString* error) {
        if (path.endsWith(QStringLiteral("c.png"))) {
            *error = QStringLiteral("The volume is read-only.");
            return false;
        }
        return QFile(path).moveToTrash();
    };

    store->trash({a.id, c.id, gone.id});
    // The move of a succeeded and gone had no file, so both leave the list. c stays because its
    // file is still in the folder, and one failure does not hold up the others.
    EXPECT_THAT(store->captures(), ElementsAre(b, c));
    EXPECT_THAT(m_toasts,
                ElementsAre(QStringLiteral("Couldn't move to Trash | Stillwick c.png: The volume is "
                                           "read-only. | exclamationmark.triangle.fill")));

    m_trash = [](const QString&, QString* error) {
        *error = QStringLiteral("No Trash on this disk.");
        return false;
    };
    // With one failure the toast names the file; with two it gives their number and a reason.
    // value(1) yields an empty string if the second toast never came, so the test fails there
    // without reading past the end.
    store->trash({b.id, c.id});
    EXPECT_THAT(store->captures(), ElementsAre(b, c));
    EXPECT_EQ(m_toasts.value(1),
              QStringLiteral("Couldn't move to Trash | 2 captures couldn't be moved to the Trash. "
                             "No Trash on this disk. | exclamationmark.triangle.fill"));
}

// --- What the disk can and cannot say ----------------------------------------------------

// As root every folder can be read: the test runs once more as a user that
// a folder's mode does keep out.
TEST_F(HistoryStoreTest, EntriesInAFolderThatCannotBeReadAreKept)
{
    // True in the parent once the child has run the test as another user. The parent has to stop
    // here, because as root the folder's mode would keep nothing out.
    if (test::rerunAsNobodyWhenRoot())
        return;
    const Capture a = capture(QStringLiteral("Stillwick a.png"));
    const Capture b = capture(QStringLiteral("Stillwick b.png"));
    storeWith({b, a});
    const QByteArray before = readAll(indexPath());
    // Without the read and search rights the folder can be neither listed nor looked into. A file
    // in it cannot be found then, which is not the same as being gone.
    ASSERT_TRUE(QFile::setPermissions(folder(), QFileDevice::WriteOwner));

    HistoryStore store(indexPath(), nullptr, m_defaults, trashing());
    store.load(folder(), kNow);
    store.flush();
    // Restored before the expectations, so the temporary folder can be removed however they turn
    // out. The flush before it makes sure that a save caused by load() would show in the
    // comparison of the index.
    ASSERT_TRUE(
        QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_THAT(store.captures(), ElementsAre(b, a));
    EXPECT_EQ(readAll(indexPath()), before);
}

// A folder of an earlier save folder on a disk that is not mounted now: its
// entries stay, with their marks and tags, while a file that is really gone
// from the current folder is dropped.
TEST_F(HistoryStoreTest, EntriesOnADiskThatIsNotMountedAreKept)
{
    // Mounting needs root, or a mount namespace of our own.
    if (::geteuid() != 0 && test::rerunInMountNamespace())
        return;
    // The files really live in `backing`, and the bind mount shows them under `disk`. Unmounting
    // makes them vanish from the recorded path without deleting them, as a drive that is pulled
    // out would.
    const QString backing = m_root.path() + QStringLiteral("/backing");
    const QString disk = m_root.path() + QStringLiteral("/disk");
    ASSERT_TRUE(QDir().mkpath(backing) && QDir().mkpath(disk));
    ASSERT_EQ(
        ::mount(QFile::encodeName(backing).constData(), QFile::encodeName(disk).constData(), nullptr, MS_BIND, nullptr),
        0)
        << std::strerror(errno);
    const QString earlier = disk + QStringLiteral("/Stillwick");
    ASSERT_TRUE(QDir().mkpath(earlier));
    writeFile(earlier + QStringLiteral("/Stillwick old.png"));
    // capture() fills in the record but also puts a file in the captures folder. The address is
    // then pointed at the disk and the placeholder removed below, or load() would list it as a
    // capture of its own.
    Capture old = capture(QStringLiteral("Stillwick placeholder.png"));
    old.fileURL = QUrl::fromLocalFile(earlier + QStringLiteral("/Stillwick old.png"));
    old.isFavourite = true;
    old.tags = {QStringLiteral("receipt")};
    const Capture current = capture(QStringLiteral("Stillwick current.png"));
    const Capture deleted = capture(QStringLiteral("Stillwick deleted.png"));
    QFile::remove(file(QStringLiteral("Stillwick placeholder.png")));
    storeWith({current, deleted, old});
    // The detaching unmount takes the disk out of the tree even if something still holds it open,
    // so an open handle cannot make the test fail here.
    ASSERT_EQ(::umount2(QFile::encodeName(disk).constData(), MNT_DETACH), 0) << std::strerror(errno);
    QFile::remove(deleted.fileURL.toLocalFile());

    HistoryStore store(indexPath(), nullptr, m_defaults, trashing());
    store.load(folder(), kNow);
    // Both files are missing at their recorded paths. `deleted` lay in a folder that can still be
    // read, so it is really gone; the folder of `old` is missing as a whole and proves nothing.
    EXPECT_THAT(store.captures(), ElementsAre(current, old));

    // Back again, the file is found where it was.
    ASSERT_EQ(
        ::mount(QFile::encodeName(backing).constData(), QFile::encodeName(disk).constData(), nullptr, MS_BIND, nullptr),
        0);
    store.pruneMissing();
    EXPECT_THAT(store.captures(), ElementsAre(current, old));
    ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
}

// A save folder that is a disk mounted by hand (a bind mount here; sshfs
// and the like alike), which the system's table of mounts does not know:
// unmounted, its folder is there and empty, on another disk than the one
// the captures were saved to, and says nothing of them. Mounted again, it
// is the disk's answer once more.
TEST_F(HistoryStoreTest, EntriesOfADiskMountedByHandStayWhileItIsAway)
{
    // Mounting needs root, or a mount namespace of our own.
    if (::geteuid() != 0 && test::rerunInMountNamespace())
        return;
    const QString backing = m_root.path() + QStringLiteral("/backing");
    const QString disk = m_root.path() + QStringLiteral("/disk");
    ASSERT_TRUE(QDir().mkpath(backing) && QDir().mkpath(disk));
    const QByteArray diskPath = QFile::encodeName(disk);
    // Called once to save captures on the disk and again to bring it back. The same backing folder
    // is mounted each time, so the second mount is the same disk as the first.
    const auto mountDisk = [&] {
        return ::mount(QFile::encodeName(backing).constData(), diskPath.constData(), nullptr, MS_BIND, nullptr) == 0;
    };
    ASSERT_TRUE(mountDisk()) << std::strerror(errno);
    Capture away = capture(QStringLiteral("Stillwick placeholder.png"));
    QFile::remove(away.fileURL.toLocalFile());
    away.fileURL = QUrl::fromLocalFile(disk + QStringLiteral("/Stillwick away.png"));
    away.isFavourite = true;
    writeFile(away.fileURL.toLocalFile());
    // Differs from `away` in id and file only. Both must be kept while the disk is absent, and
    // they are told apart once it is back and one file has been deleted.
    Capture gone = away;
    gone.id = QUuid::createUuid();
    gone.fileURL = QUrl::fromLocalFile(disk + QStringLiteral("/Stillwick gone.png"));
    writeFile(gone.fileURL.toLocalFile());
    const Capture current = capture(QStringLiteral("Stillwick current.png"));
    storeWith({current, gone, away});
    ASSERT_EQ(::umount2(diskPath.constData(), MNT_DETACH), 0) << std::strerror(errno);
    // Makes sure of the hard case: the folder exists and can be read, but is empty. Judged by the
    // folder alone, both captures would look deleted.
    ASSERT_TRUE(QDir(disk).isEmpty());

    {
        // Ends with its block, so this store is finished before the disk comes back and the next
        // launch begins. Loading and pruning are checked apart because each of them can drop
        // entries.
        HistoryStore store(indexPath(), nullptr, m_defaults, trashing());
        store.load(folder(), kNow);
        EXPECT_THAT(store.captures(), ElementsAre(current, gone, away));
        store.pruneMissing();
        EXPECT_THAT(store.captures(), ElementsAre(current, gone, away));
    }

    // Back, and one of the files was deleted meanwhile: that one goes.
    ASSERT_TRUE(QFile::remove(backing + QStringLiteral("/Stillwick gone.png")));
    ASSERT_TRUE(mountDisk()) << std::strerror(errno);
    HistoryStore store(indexPath(), nullptr, m_defaults, trashing());
    store.load(folder(), kNow);
    ::umount2(diskPath.constData(), MNT_DETACH);
    // Now the disk that the captures were saved to is there to ask, so a missing file counts as
    // deleted: `gone` is dropped and `away` stays. The unmount just above leaves no mount inside
    // the temporary folder when it is removed.
    EXPECT_THAT(store.captures(), ElementsAre(current, away));
}

// The save folder is the mount point itself: unmounted, the folder is there
// and empty. The system's table of mounts says what it is.
TEST_F(HistoryStoreTest, AnEmptyMountPointOfADiskThatIsNotMountedSaysNothing)
{
    const QString disk = m_root.path() + QStringLiteral("/disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    const Capture kept = capture(QStringLiteral("Stillwick kept.png"));
    // No file is ever written for this record. What decides its fate is whether the empty folder
    // may be believed, and that changes between the two loads below.
    Capture away = kept;
    away.id = QUuid::createUuid();
    away.fileURL = QUrl::fromLocalFile(disk + QStringLiteral("/Stillwick away.png"));
    storeWith({kept, away});

    const QString fstab = m_root.path() + QStringLiteral("/fstab");
    const QString mounts = m_root.path() + QStringLiteral("/mounts");
    // The first table lists the disks the system knows, the second those mounted now. `disk`
    // stands in the first and not in the second, which marks its empty folder as a mount point
    // without its disk.
    writeFile(fstab,
              QFile::encodeName(QStringLiteral("# a comment\nUUID=1234 %1 ext4 defaults,nofail 0 2\n"
                                               "proc /proc proc defaults 0 0\n")
                                    .arg(disk)));
    writeFile(mounts, "proc /proc proc rw 0 0\n");
    // Replaces the tables for the whole process, not for one store. They are taken back near the
    // end, before the last expectation, so later tests do not see them.
    FilePresence::setMountTablesForTesting(fstab, mounts);
    HistoryStore offline(indexPath(), nullptr, m_defaults, trashing());
    offline.load(folder(), kNow);
    EXPECT_THAT(offline.captures(), ElementsAre(kept, away));

    // Mounted, the empty folder is the disk's answer: the file is gone.
    writeFile(mounts, QFile::encodeName(QStringLiteral("/dev/sdb1 %1 ext4 rw 0 0\n").arg(disk)));
    // The same index and the same empty folder as for `offline`; only the table of mounts has
    // changed. `kept` lies outside the disk and is listed both times.
    HistoryStore online(indexPath(), nullptr, m_defaults, trashing());
    online.load(folder(), kNow);
    FilePresence::setMountTablesForTesting({}, {});
    EXPECT_THAT(online.captures(), ElementsAre(kept));
}

TEST_F(HistoryStoreTest, ACaptureFileTheHistoryNeverListedIsAddedAtLaunch)
{
    const Capture listed = capture(QStringLiteral("Stillwick 2026-12-14 at 10.00.00.png"));
    storeWith({listed});
    // Saved, but the app ended before recording it; and files that are not
    // captures.
    writeFile(file(QStringLiteral("Stillwick 2026-12-14 at 11.00.00.png")));
    // Picked up from the folder by the same rules as at a first import: this one lacks the
    // product's name in front, and the next has the name but not the extension of a capture.
    writeFile(file(QStringLiteral("Holiday.png")));
    writeFile(file(QStringLiteral("Stillwick notes.pdf")));

    test::LogCapture log;
    {
        HistoryStore store(indexPath(), nullptr, m_defaults, trashing());
        store.load(folder(), kNow);
        // Compared without order, because the date of the added entry comes from its file and
        // where it sorts against the listed one does not matter here.
        EXPECT_THAT(fileNames(store.captures()),
                    testing::UnorderedElementsAre(QStringLiteral("Stillwick 2026-12-14 at 10.00.00.png"),
                                                  QStringLiteral("Stillwick 2026-12-14 at 11.00.00.png")));
        EXPECT_TRUE(log.contains(QStringLiteral("Added 1 capture files the history did not list")));
    }
    // Recorded for good: the next launch finds it listed, the same entry.
    HistoryStore first(indexPath(), nullptr, m_defaults, trashing());
    first.load(folder(), kNow);
    HistoryStore second(indexPath(), nullptr, m_defaults, trashing());
    second.load(folder(), kNow);
    // An entry added anew would have a new id, so equal lists mean the file was found listed. The
    // log covers all the launches, and its single message says the same.
    EXPECT_EQ(second.captures(), first.captures());
    EXPECT_EQ(log.count(QStringLiteral("Added 1 capture files")), 1);
}

// --- Telling a view what changed, and saving off the main thread -------------------------

TEST_F(HistoryStoreTest, EachChangeTellsWhichCapturesWereAddedRemovedOrUpdated)
{
    const Capture a = capture(QStringLiteral("Stillwick a.png"));
    const Capture b = capture(QStringLiteral("Stillwick b.png"));
    const Capture c = capture(QStringLiteral("Stillwick c.png"));
    auto store = storeWith({a, b, c});
    // The spies are connected after storeWith(), so the captures it adds are not counted and the
    // numbers below start from zero.
    QSignalSpy added(store.get(), &HistoryStore::capturesAdded);
    std::vector<QList<QUuid>> removed;
    QObject::connect(store.get(), &HistoryStore::capturesRemoved, [&](const std::vector<Capture>& gone) {
        QList<QUuid> ids;
        for (const Capture& capture : gone)
            ids.append(capture.id);
        removed.push_back(ids);
    });
    QSignalSpy updated(store.get(), &HistoryStore::capturesUpdated);
    QSignalSpy reset(store.get(), &HistoryStore::capturesReset);
    QSignalSpy changed(store.get(), &HistoryStore::capturesChanged);
    // Reads the ids from the first argument of one emission; `index` counts the emissions of that
    // signal from zero.
    const auto ids = [](const QSignalSpy& spy, int index) { return spy.at(index).at(0).value<QList<QUuid>>(); };

    const Capture d = capture(QStringLiteral("Stillwick d.png"));
    store->add(d);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(ids(added, 0), QList<QUuid>{d.id});

    store->setFavourite(true, {a.id, c.id});
    store->setFavourite(true, {a.id}); // already a favourite: nothing to tell
    store->addTag(QStringLiteral("receipt"), {b.id});
    // Passes the context the capture already has, and it is announced all the same, unlike a
    // favourite set twice. That makes the third update expected below.
    store->updateContext(b);
    ASSERT_EQ(updated.count(), 3);
    EXPECT_EQ(ids(updated, 0), (QList<QUuid>{a.id, c.id}));
    EXPECT_EQ(ids(updated, 1), QList<QUuid>{b.id});
    EXPECT_EQ(ids(updated, 2), QList<QUuid>{b.id});

    store->trash({b.id});
    Capture again = c;
    again.id = QUuid::createUuid();
    store->add(again); // the same file saved anew replaces its entry
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0], QList<QUuid>{b.id});
    EXPECT_EQ(removed[1], QList<QUuid>{c.id});
    EXPECT_EQ(ids(added, 1), QList<QUuid>{again.id});
    EXPECT_EQ(reset.count(), 0);
    // One for adding d, three for the updates, one for the trashed capture and two for `again`,
    // whose arrival is told as a removal and an addition. The favourite set a second time adds
    // none.
    EXPECT_EQ(changed.count(), 7);

    // Loading replaces the list as a whole, so views are told to start over and get no single
    // additions or removals.
    store->load(folder(), kNow);
    EXPECT_EQ(reset.count(), 1);
}

TEST_F(HistoryStoreTest, SavesAreWrittenByAWorkerThatCoalescesThem)
{
    const Capture a = capture(QStringLiteral("Stillwick a.png"));
    auto store = storeWith({a});
    store->flush();

    // Atomic because the rename function below runs on the worker's thread while the test itself
    // runs on this one.
    std::atomic<int> writes = 0;
    std::atomic<bool> onMainThread = false;
    QThread* main = QThread::currentThread();
    // Each save ends in one rename of a finished file onto the index, so counting renames counts
    // saves. The function has to do the real rename too, or the reload at the end would not find
    // the last state.
    AtomicFile::setRenameFunctionForTesting([&](const QString& from, const QString& to, QString*) {
        ++writes;
        onMainThread = onMainThread || QThread::currentThread() == main;
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    });
    // Far more changes than saves are expected, since a waiting save can take in the later
    // changes. The last round has i = 199, an odd number, so the favourite mark ends up off.
    for (int i = 0; i < 200; ++i)
        store->setFavourite(i % 2 == 0, {a.id});
    // Waits for the worker before the rename function is taken away. It refers to local variables
    // of this test, and a later save must not reach them.
    store->flush();
    AtomicFile::setRenameFunctionForTesting({});

    EXPECT_GE(writes.load(), 1);
    EXPECT_LT(writes.load(), 200);
    // Checked for all the writes, since the flag stays set once a single one has run on the thread
    // that calls the store.
    EXPECT_FALSE(onMainThread.load());
    // The last state is what the file holds.
    HistoryStore reloaded(indexPath(), nullptr, m_defaults, trashing());
    reloaded.load(folder(), kNow);
    ASSERT_EQ(reloaded.captures().size(), 1u);
    EXPECT_FALSE(reloaded.captures()[0].isFavourite);
}

TEST_F(HistoryStoreTest, RemovalsNameTheCapturesThatWent)
{
    const Capture a = capture(QStringLiteral("Stillwick a.png"));
    const Capture b = capture(QStringLiteral("Stillwick b.png"));
    const Capture c = capture(QStringLiteral("Stillwick c.png"));
    auto store = storeWith({a, b, c});
    std::vector<std::vector<Capture>> removals;
    QObject::connect(store.get(), &HistoryStore::capturesRemoved,
                     [&](const std::vector<Capture>& gone) { removals.push_back(gone); });
    // Deleting the file is enough for this test: the store goes by the answer of the function, and
    // the system's Trash stays untouched.
    m_trash = [](const QString& path, QString*) { return QFile::remove(path); };
    store->trash({a.id});
    QFile::remove(b.fileURL.toLocalFile());
    // The first call finds the missing file and announces b. The second finds nothing to remove
    // and must stay silent, or views would redo their work for an empty change.
    store->pruneMissing();
    store->pruneMissing();
    ASSERT_EQ(removals.size(), 2u) << "nothing is announced when nothing went";
    EXPECT_THAT(removals[0], ElementsAre(a));
    EXPECT_THAT(removals[1], ElementsAre(b));
}

TEST_F(HistoryStoreTest, RemovingAFileDropsOnlyItsEntryAndSaves)
{
    const Capture a = capture(QStringLiteral("Stillwick a.png"));
    const Capture b = capture(QStringLiteral("Stillwick b.png"));
    auto store = storeWith({a, b});
    QSignalSpy changed(store.get(), &HistoryStore::capturesChanged);
    // A file the history does not list is no error; nothing changes and nothing is announced.
    store->remove(QUrl::fromLocalFile(file(QStringLiteral("Stillwick elsewhere.png"))));
    EXPECT_EQ(changed.count(), 0);
    // Gone by other means (trashed from its card): a file still in the
    // captures folder would be listed again at the next launch.
    ASSERT_TRUE(QFile::remove(a.fileURL.toLocalFile()));
    store->remove(a.fileURL);
    EXPECT_THAT(store->captures(), ElementsAre(b));
    EXPECT_EQ(changed.count(), 1);
    HistoryStore reread(indexPath(), nullptr, m_defaults, trashing());
    reread.load(folder(), kNow);
    EXPECT_THAT(reread.captures(), ElementsAre(b));
}

TEST_F(HistoryStoreTest, PersistMovesAnUnsavedCaptureIntoTheSaveFolderAndListsIt)
{
    m_defaults.setString(SettingsKey::saveDirectory, folder());
    auto store = storeWith({});
    const QString unsavedFolder = CaptureStore::unsavedDirectory().toLocalFile();
    ASSERT_TRUE(QDir().mkpath(unsavedFolder));
    const QString name = QStringLiteral("Stillwick 2026-12-14 at 12.00.00.png");
    writeFile(unsavedFolder + QLatin1Char('/') + name, "pixels");
    // Written after the store was loaded, so it takes up the name without being listed itself. The
    // moved file has to step aside to the name with " 2" and must not overwrite this one.
    writeFile(file(name), "an older capture of the same second");
    Capture unsaved;
    unsaved.id = QUuid::createUuid();
    unsaved.fileURL = QUrl::fromLocalFile(unsavedFolder + QLatin1Char('/') + name);
    unsaved.createdAt = kNow;
    unsaved.context.scaleFactor = 2;
    unsaved.tags = {QStringLiteral("kept out")};

    const std::optional<Capture> saved = store->persist(unsaved);
    ASSERT_TRUE(saved);
    const QString savedName = QStringLiteral("Stillwick 2026-12-14 at 12.00.00 2.png");
    EXPECT_EQ(saved->fileURL, QUrl::fromLocalFile(file(savedName)));
    // The record keeps its id and context and gets the new address, while the tags given to the
    // unsaved capture do not come along.
    EXPECT_EQ(saved->id, unsaved.id);
    EXPECT_EQ(saved->context, unsaved.context);
    EXPECT_TRUE(saved->tags.isEmpty());
    EXPECT_EQ(readAll(file(savedName)), "pixels");
    // The file is moved and not copied, so the unsaved folder no longer holds it.
    EXPECT_FALSE(QFileInfo::exists(unsaved.fileURL.toLocalFile()));
    EXPECT_THAT(store->captures(), ElementsAre(*saved));
    EXPECT_THAT(m_toasts,
                ElementsAre(QStringLiteral("Saved | ") + savedName + QStringLiteral(" | tray.and.arrow.down.fill")));

    // A capture already in the save folder comes back as it is.
    EXPECT_EQ(store->persist(*saved), saved);
    // The capture that was already in place is returned without another toast, so calling
    // persist() twice is harmless to the user and to the list.
    EXPECT_EQ(m_toasts.size(), 1);
}

TEST_F(HistoryStoreTest, PersistThatCannotMoveTheFileKeepsItAndSaysWhy)
{
    const QString blocked = m_root.path() + QStringLiteral("/blocked");
    ASSERT_TRUE(QDir().mkpath(blocked));
    // The folder exists but takes no new files, so the move fails at the target while the source
    // stays readable.
    ASSERT_TRUE(test::makeUnwritable(blocked));
    m_defaults.setString(SettingsKey::saveDirectory, blocked);
    const QString unsavedFolder = CaptureStore::unsavedDirectory().toLocalFile();
    ASSERT_TRUE(QDir().mkpath(unsavedFolder));
    const QString path = unsavedFolder + QStringLiteral("/Stillwick x.png");
    writeFile(path);
    Capture unsaved;
    unsaved.id = QUuid::createUuid();
    unsaved.fileURL = QUrl::fromLocalFile(path);
    // Loaded on the usual captures folder and not on the blocked one, so the only thing that meets
    // the blocked folder is persist().
    auto store = storeWith({});

    EXPECT_FALSE(store->persist(unsaved));
    // Made writable again before the checks, because a failing ASSERT would leave the test early
    // and the temporary folder could not be cleaned up.
    test::makeWritable(blocked);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(store->captures().empty());
    ASSERT_EQ(m_toasts.size(), 1);
    // Only the two ends are compared. The part between them carries the reason for the failure,
    // whose wording this test does not fix.
    EXPECT_TRUE(m_toasts[0].startsWith(QStringLiteral("Couldn't save | "))) << m_toasts[0].toStdString();
    EXPECT_TRUE(m_toasts[0].endsWith(QStringLiteral(" | exclamationmark.triangle.fill")));
}
