// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryIndexer.h"

#include "history/HistoryStore.h"
#include "history/SearchIndex.h"

#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/TextImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace stillwick;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A small screenshot showing one line of text.
void writeScreenshot(const QString& path, const QString& text)
{
    // The size matches the pixel width and height that screenshotAt records, so capture and file
    // agree.
    const QImage image = test::printedText(text, QSize(520, 120), 30);
    // ASSERT_TRUE returns from this helper alone; the calling test records the failure but goes
    // on.
    ASSERT_TRUE(image.save(path, "PNG"));
}

// Describes a screenshot without touching the disk. A test can thus queue a file that it writes,
// changes or removes itself, and a path that does not exist is accepted as well.
Capture screenshotAt(const QString& path, std::optional<QString> app = std::nullopt,
                     std::optional<QString> title = std::nullopt)
{
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.kind = Capture::Kind::screenshot;
    capture.fileURL = QUrl::fromLocalFile(path);
    capture.createdAt = QDateTime::currentDateTimeUtc();
    capture.context.sourceAppName = std::move(app);
    capture.context.windowTitle = std::move(title);
    capture.context.pixelWidth = 520;
    capture.context.pixelHeight = 120;
    capture.context.scaleFactor = 1.0;
    return capture;
}

// Each test gets a new fixture and with it empty folders, so no index or history passes from one
// test to the next. The settings lie in a folder of their own, apart from the pictures and the
// index.
class HistoryIndexerTest : public testing::Test {
protected:
    // An empty name gives the folder itself with a trailing slash, which is how the tests pass it
    // to HistoryStore::load.
    QString file(const QString& name) const { return m_folder.path() + QStringLiteral("/Pictures/Stillwick/") + name; }

    // Saving an image does not create missing folders, so the path must be there before a test
    // writes its first file.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(m_folder.path() + QStringLiteral("/Pictures/Stillwick"))); }

    // Waits on isWorking() and not on pendingCount(), because the count is already 0 while the
    // last capture is still being read. Returns false when the time runs out; callers assert it,
    // as a search before that point could miss rows.
    bool waitForIdle(const HistoryIndexer& indexer)
    {
        return test::waitUntil([&] { return !indexer.isWorking(); }, 60s);
    }

    QTemporaryDir m_folder;
    QTemporaryDir m_settingsFolder;
    // Its path comes from m_settingsFolder, which must stay declared above it.
    UserDefaults m_defaults{m_settingsFolder.filePath(QStringLiteral("defaults.json"))};
};

} // namespace

TEST_F(HistoryIndexerTest, QueuesScreenshotsOnceAndCountsDownWhileReading)
{
    SearchIndex index(m_folder.path() + QStringLiteral("/search.sqlite"));
    HistoryIndexer indexer(index);
    // Connected before the first enqueue, so the list of counts checked at the end is complete.
    QSignalSpy counts(&indexer, &HistoryIndexer::pendingCountChanged);

    // Recordings are not queued. No file is written for this one, and the count stays 0 with no
    // work begun.
    Capture recording = screenshotAt(file(QStringLiteral("Stillwick clip.mp4")));
    recording.kind = Capture::Kind::recording;
    indexer.enqueue({recording});
    EXPECT_EQ(indexer.pendingCount(), 0);
    EXPECT_FALSE(indexer.isWorking());

    std::vector<Capture> shots;
    for (const char* word : {"Alpha", "Bravo", "Charlie"}) {
        const QString path = file(QStringLiteral("Stillwick %1.png").arg(QLatin1String(word)));
        writeScreenshot(path, QString::fromLatin1(word));
        shots.push_back(screenshotAt(path));
    }
    // Four captures go in and three are counted, since the recording is dropped again. Reading has
    // not yet taken one out when the count is checked.
    indexer.enqueue({recording, shots[0], shots[1], shots[2]});
    EXPECT_EQ(indexer.pendingCount(), 3);
    // Already waiting: not queued again. The count follows the queue, which
    // no longer holds the capture being read.
    indexer.enqueue({shots[1], shots[2]});
    EXPECT_EQ(indexer.pendingCount(), 2);

    ASSERT_TRUE(waitForIdle(indexer));
    QList<int> seen;
    for (const auto& arguments : counts)
        seen << arguments.at(0).toInt();
    // The signal went 3 for the batch, then 2, 1 and 0 as captures left the queue. Neither the
    // recording nor the repeated captures added an entry of their own.
    EXPECT_THAT(seen, ElementsAre(3, 2, 1, 0));
    for (const char* word : {"alpha", "bravo", "charlie"})
        EXPECT_EQ(test::await(index.search(QString::fromLatin1(word), 10)).size(), 1u) << word;
}

TEST_F(HistoryIndexerTest, ReadsAFileAgainOnlyAfterItChanged)
{
    SearchIndex index(m_folder.path() + QStringLiteral("/search.sqlite"));
    HistoryIndexer indexer(index);
    const QString path = file(QStringLiteral("Stillwick note.png"));
    writeScreenshot(path, QStringLiteral("Original text"));
    // The same capture is queued three times, so what decides about reading again can only be the
    // file, not a new id.
    const Capture capture = screenshotAt(path, QStringLiteral("Editor"));

    // Created before the first enqueue, because the "Indexed" lines are how the test counts
    // readings.
    test::LogCapture log(true);
    indexer.enqueue({capture});
    ASSERT_TRUE(waitForIdle(indexer));
    EXPECT_EQ(log.count(QStringLiteral("Indexed Stillwick note.png")), 1);

    // The file is as it was, so it is not read: the count of log lines stays at 1.
    indexer.enqueue({capture});
    ASSERT_TRUE(waitForIdle(indexer));
    EXPECT_EQ(log.count(QStringLiteral("Indexed Stillwick note.png")), 1);

    writeScreenshot(path, QStringLiteral("Replacement words"));
    QFile touched(path);
    // ReadWrite keeps the content; WriteOnly alone would empty the file. It has to be open for
    // setFileTime to work.
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // Two quick writes can carry the same time on a coarse file system. Ten seconds ahead makes
    // the change certain to show.
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(10), QFileDevice::FileModificationTime));
    touched.close();
    indexer.enqueue({capture});
    ASSERT_TRUE(waitForIdle(indexer));
    EXPECT_EQ(log.count(QStringLiteral("Indexed Stillwick note.png")), 2);
    // The new text takes the place of the old: the file's earlier words are no longer found.
    EXPECT_THAT(test::await(index.search(QStringLiteral("original"), 10)), IsEmpty());
    EXPECT_EQ(test::await(index.search(QStringLiteral("replacement"), 10)).size(), 1u);
    // The app name is searchable too.
    EXPECT_EQ(test::await(index.search(QStringLiteral("editor"), 10)).size(), 1u);
}

// A new capture's image at hand is read instead of its file; the file is read
// once it has changed since, and of several captures queued with their
// images only the newest keeps its own.
TEST_F(HistoryIndexerTest, ReadsTheImageAtHandOfTheNewestCaptureWhileItsFileIsUnchanged)
{
    SearchIndex index(m_folder.path() + QStringLiteral("/search.sqlite"));
    HistoryIndexer indexer(index);
    // What is at hand differs from the files, to tell which was read.
    const QImage atHand = test::printedText(QStringLiteral("Pixels at hand"), QSize(520, 120), 30);
    const QString kept = file(QStringLiteral("Stillwick kept.png"));
    const QString changed = file(QStringLiteral("Stillwick changed.png"));
    const QString older = file(QStringLiteral("Stillwick older.png"));
    writeScreenshot(kept, QStringLiteral("Written words"));
    writeScreenshot(changed, QStringLiteral("First file"));
    writeScreenshot(older, QStringLiteral("Older file"));

    // The file exists too, with other words. Since "hand" appears neither in it nor in its name, a
    // hit proves that the image was read.
    indexer.enqueue(screenshotAt(kept), atHand);
    ASSERT_TRUE(waitForIdle(indexer));
    EXPECT_EQ(test::await(index.search(QStringLiteral("hand"), 10)).size(), 1u);
    // The file's own words (its name is searched too).
    EXPECT_THAT(test::await(index.search(QStringLiteral("written"), 10)), IsEmpty());

    // Written again while it waits in the queue.
    bool capturing = true;
    // Holds the queue while the flag is true, so the file can be rewritten between queueing and
    // reading.
    indexer.setBusyCheck([&] { return capturing; });
    // The image stands for the file as it is at this moment. The later write makes it out of date,
    // and "second" is then found from the file.
    indexer.enqueue(screenshotAt(changed), atHand);
    writeScreenshot(changed, QStringLiteral("Second file"));
    QFile touched(changed);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(10), QFileDevice::FileModificationTime));
    touched.close();
    capturing = false;
    ASSERT_TRUE(waitForIdle(indexer));
    EXPECT_EQ(test::await(index.search(QStringLiteral("second"), 10)).size(), 1u);

    // Queued together while a capture runs: the older one is read from its
    // file.
    const QImage newest = test::printedText(QStringLiteral("Newest pixels"), QSize(520, 120), 30);
    const QString latest = file(QStringLiteral("Stillwick latest.png"));
    writeScreenshot(latest, QStringLiteral("Latest file"));
    capturing = true;
    indexer.enqueue(screenshotAt(older), atHand);
    // The order matters: queueing a second image makes the indexer let go of the first, so
    // swapping these two calls would swap which capture keeps its image.
    indexer.enqueue(screenshotAt(latest), newest);
    capturing = false;
    ASSERT_TRUE(waitForIdle(indexer));
    EXPECT_EQ(test::await(index.search(QStringLiteral("older"), 10)).size(), 1u);
    // "Newest" is in the image alone; the file says "Latest file" and is named so too.
    EXPECT_EQ(test::await(index.search(QStringLiteral("newest"), 10)).size(), 1u);
}

TEST_F(HistoryIndexerTest, SkipsVanishedFilesSilentlyAndStoresUndecodableOnesEmpty)
{
    SearchIndex index(m_folder.path() + QStringLiteral("/search.sqlite"));
    HistoryIndexer indexer(index);
    const QString first = file(QStringLiteral("Stillwick first.png"));
    const QString gone = file(QStringLiteral("Stillwick gone.png"));
    const QString broken = file(QStringLiteral("Stillwick broken.png"));
    writeScreenshot(first, QStringLiteral("First"));
    writeScreenshot(gone, QStringLiteral("Vanishing"));
    QFile garbage(broken);
    // The suffix promises a PNG, but the content cannot be decoded.
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not an image at all");
    garbage.close();

    test::LogCapture log(true);
    indexer.enqueue({screenshotAt(first), screenshotAt(gone), screenshotAt(broken)});
    // Removed after queueing, so the file vanishes while it waits. It stands second in the queue,
    // behind one that has to be read first.
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(waitForIdle(indexer));

    EXPECT_EQ(log.count(QStringLiteral("Stillwick gone.png")), 0);
    EXPECT_THAT(test::await(index.search(QStringLiteral("vanishing"), 10)), IsEmpty());
    // A row with no text is stored, and the failure is not tried again: needsIndexing below
    // answers false for the same path and modification time.
    EXPECT_TRUE(log.contains(QStringLiteral("Indexed Stillwick broken.png: 0 characters")));
    const QDateTime brokenTime = QFileInfo(broken).lastModified();
    EXPECT_FALSE(test::await(index.needsIndexing(broken, brokenTime)));
    // Found by its file name even without text.
    EXPECT_EQ(test::await(index.search(QStringLiteral("broken"), 10)).size(), 1u);
}

// forget has to act in two places, the queue and the index. The row stored here beforehand checks
// the second, for dropping the queue entry alone would leave "old words" to be found.
TEST_F(HistoryIndexerTest, ForgettingDropsQueuedCapturesAndTheirRows)
{
    SearchIndex index(m_folder.path() + QStringLiteral("/search.sqlite"));
    HistoryIndexer indexer(index);
    const QString kept = file(QStringLiteral("Stillwick kept.png"));
    const QString dropped = file(QStringLiteral("Stillwick dropped.png"));
    writeScreenshot(kept, QStringLiteral("Kept"));
    writeScreenshot(dropped, QStringLiteral("Dropped"));
    // Rows from an earlier run.
    test::await(index.store(dropped, QStringLiteral("old words"), QStringLiteral("Stillwick dropped.png"), std::nullopt,
                            std::nullopt, QDateTime::currentDateTimeUtc().addDays(-1)));

    const Capture droppedCapture = screenshotAt(dropped);
    indexer.enqueue({screenshotAt(kept), droppedCapture});
    EXPECT_EQ(indexer.pendingCount(), 2);
    // The worker is reading the first capture; the queue is empty after this.
    indexer.forget({droppedCapture});
    EXPECT_EQ(indexer.pendingCount(), 0);
    // The count is 0, yet the capture taken out before is still being read. Forgetting one capture
    // does not stop the work on another, as the hit for "kept" confirms.
    EXPECT_TRUE(indexer.isWorking());
    ASSERT_TRUE(waitForIdle(indexer));

    EXPECT_EQ(test::await(index.search(QStringLiteral("kept"), 10)).size(), 1u);
    EXPECT_THAT(test::await(index.search(QStringLiteral("dropped"), 10)), IsEmpty());
    EXPECT_THAT(test::await(index.search(QStringLiteral("old"), 10)), IsEmpty());
}

// The app's end-to-end run (a capture saved by the pipeline) builds on this:
// a screenshot added to the history is listed, written to history.json and
// found by the words it shows.
TEST_F(HistoryIndexerTest, AnAddedScreenshotIsListedStoredAndFoundByItsWords)
{
    SearchIndex index(m_folder.path() + QStringLiteral("/data/search.sqlite"));
    HistoryIndexer indexer(index);
    // Index, indexer and store are declared in the order in which they use one another. They are
    // destroyed in reverse, so the store goes before the indexer whose address it was given.
    HistoryStore store(m_folder.path() + QStringLiteral("/data/history.json"), &indexer, m_defaults);
    // Loaded while the folder is still empty. The screenshot written next can then come into the
    // history through add alone, not through the import of existing files.
    store.load(file(QString()), QDateTime::currentDateTimeUtc());

    const QString path = file(QStringLiteral("Stillwick 2026-12-14 at 09.30.00.png"));
    writeScreenshot(path, QStringLiteral("Invoice 2024"));
    Capture capture = screenshotAt(path, QStringLiteral("Files"));
    store.add(capture);
    EXPECT_THAT(store.captures(), ElementsAre(capture));

    // Has the history written before the file is opened below.
    store.flush();
    QFile json(store.indexPath());
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const auto document = nlohmann::ordered_json::parse(json.readAll().toStdString());
    ASSERT_EQ(document.size(), 1u);
    const std::string id = document[0]["id"];
    // Identifiers are stored in capitals and without braces, whereas QUuid gives small letters,
    // hence toUpper().
    EXPECT_EQ(QString::fromStdString(id), capture.id.toString(QUuid::WithoutBraces).toUpper());
    // A capture without a summary has no such key at all, rather than one holding null.
    EXPECT_FALSE(document[0].contains("summary"));

    ASSERT_TRUE(waitForIdle(indexer));
    // The beginning of a word is enough for a hit. The snippet still marks the whole word, in the
    // brackets that HistoryCard reads as a highlight.
    const auto hits = test::await(index.search(QStringLiteral("invoi"), 500));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, path);
    EXPECT_EQ(hits[0].snippet, QStringLiteral("[Invoice] 2024"));
}

TEST_F(HistoryIndexerTest, ASecondLaunchWithUnchangedFilesRecognisesNothing)
{
    const QString data = m_folder.path() + QStringLiteral("/data");
    std::vector<QString> paths;
    for (const char* word : {"Receipt", "Boarding pass"}) {
        const QString path = file(QStringLiteral("Stillwick %1.png").arg(QLatin1String(word)));
        writeScreenshot(path, QString::fromLatin1(word));
        paths.push_back(path);
    }

    // Stands outside the loop so that its counts cover both launches: 2 readings in the first and
    // none in the second make 2.
    test::LogCapture log(true);
    // The objects are made and destroyed on each pass, so the second launch knows just what the
    // first left on disk in search.sqlite and history.json.
    for (int launch = 1; launch <= 2; ++launch) {
        SearchIndex index(data + QStringLiteral("/search.sqlite"));
        HistoryIndexer indexer(index);
        HistoryStore store(data + QStringLiteral("/history.json"), &indexer, m_defaults);
        store.load(file(QString()), QDateTime::currentDateTimeUtc());
        // Two on both launches: the first imports the files from the folder, the second must not
        // add them again to those it loads.
        EXPECT_EQ(store.captures().size(), 2u);
        ASSERT_TRUE(waitForIdle(indexer));
        EXPECT_EQ(test::await(index.search(QStringLiteral("boarding"), 10)).size(), 1u);
    }
    // Read on the first launch only.
    EXPECT_EQ(log.count(QStringLiteral("Indexed ")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Imported 2 existing captures")), 1);
}

// A search.sqlite that is not a database (a disk error, another program)
// would leave search without results for good: it is set aside, and the
// history's screenshots are read into a new one.
TEST_F(HistoryIndexerTest, ADamagedIndexIsSetAsideAndBuiltAgainFromTheHistory)
{
    const QString data = m_folder.path() + QStringLiteral("/data");
    // The damaged file is written before any SearchIndex exists, so the folder has to be made
    // here.
    ASSERT_TRUE(Folders::ensurePrivate(data));
    const QString path = file(QStringLiteral("Stillwick Receipt.png"));
    writeScreenshot(path, QStringLiteral("Receipt"));
    {
        // The block closes the file, so its bytes are on disk before the index opens it.
        QFile garbage(data + QStringLiteral("/search.sqlite"));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        // An SQLite file begins with a fixed text, which these bytes lack. Their number, 8192,
        // identifies the file again at the end.
        garbage.write(QByteArray(8192, '\x5a'));
    }

    SearchIndex index(data + QStringLiteral("/search.sqlite"));
    HistoryIndexer indexer(index);
    QSignalSpy rebuilt(&indexer, &HistoryIndexer::indexRebuilt);
    HistoryStore store(data + QStringLiteral("/history.json"), &indexer, m_defaults);
    store.load(file(QString()), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(waitForIdle(indexer));
    EXPECT_EQ(test::await(index.search(QStringLiteral("receipt"), 10)).size(), 1u);
    // Waited for separately, as idleness alone does not promise that the signal has arrived.
    EXPECT_TRUE(test::waitUntil([&] { return rebuilt.count() == 1; }));
    const QStringList aside = QDir(data).entryList({QStringLiteral("search.sqlite.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The size shows that the old file was renamed with its content and not replaced by an empty
    // one.
    EXPECT_EQ(QFileInfo(data + QLatin1Char('/') + aside.first()).size(), 8192);
}

// Told that the index was made anew (damage found while running), the
// history queues every screenshot again.
TEST_F(HistoryIndexerTest, AnIndexMadeAnewReadsTheWholeHistoryAgain)
{
    const QString data = m_folder.path() + QStringLiteral("/data");
    const QString path = file(QStringLiteral("Stillwick Ticket.png"));
    writeScreenshot(path, QStringLiteral("Ticket"));
    SearchIndex index(data + QStringLiteral("/search.sqlite"));
    HistoryIndexer indexer(index);
    HistoryStore store(data + QStringLiteral("/history.json"), &indexer, m_defaults);
    store.load(file(QString()), QDateTime::currentDateTimeUtc());
    // The first reading must be over before the row is removed, or it could store the row again
    // afterwards.
    ASSERT_TRUE(waitForIdle(indexer));
    // What a new, empty index holds of it.
    test::await(index.remove({path}));
    ASSERT_TRUE(test::await(index.search(QStringLiteral("ticket"), 10)).empty());

    // Emitted by hand in place of real damage. The store reacts within this call, so the count can
    // be checked on the next line. The file has not changed, but with no row for it the index asks
    // for it again.
    Q_EMIT indexer.indexRebuilt();
    EXPECT_EQ(indexer.pendingCount(), 1);
    ASSERT_TRUE(waitForIdle(indexer));
    EXPECT_EQ(test::await(index.search(QStringLiteral("ticket"), 10)).size(), 1u);
}

TEST_F(HistoryIndexerTest, ReadsNothingWhileACaptureRunsAndGoesOnAfterIt)
{
    SearchIndex index(m_folder.path() + QStringLiteral("/search.sqlite"));
    HistoryIndexer indexer(index);
    bool capturing = true;
    indexer.setBusyCheck([&capturing] { return capturing; });
    const QString path = file(QStringLiteral("Stillwick waiting.png"));
    writeScreenshot(path, QStringLiteral("Patience"));

    indexer.enqueue({screenshotAt(path)});
    // Lets the event loop run for a while, so an indexer that ignored the check would have the
    // chance to start reading.
    test::processEventsFor(1500ms);
    // Waiting counts as working, so waitForIdle cannot succeed while the flag stays true.
    EXPECT_TRUE(indexer.isWorking());
    EXPECT_EQ(indexer.pendingCount(), 1);
    // True means that no row was stored for the file, not even an empty one.
    EXPECT_TRUE(test::await(index.needsIndexing(path, QFileInfo(path).lastModified())));

    // Nothing tells the indexer about the change; it has to ask the check again by itself and then
    // go on.
    capturing = false;
    ASSERT_TRUE(waitForIdle(indexer));
    EXPECT_EQ(indexer.pendingCount(), 0);
    EXPECT_EQ(test::await(index.search(QStringLiteral("patience"), 10)).size(), 1u);
}
