// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/SearchIndex.h"

#include "foundation/Folders.h"

#include "support/Await.h"
#include "support/FileMode.h"
#include "support/LogCapture.h"
#include "support/SearchBounds.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace stillwick;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Checks how typed text becomes a full-text query and how the SQLite index stores, finds,
// refreshes and removes rows. Every index works on a path in a fresh temporary folder and answers
// asynchronously, so each call is awaited before the next step relies on it. Stored paths are made
// up; text, names and times are handed in. Some tests also open the database directly with
// sqlite3, to count rows or to prepare a table, because the searched text in `captures` and the
// times in `indexed_files` have to change together.
const QDateTime kModified = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// Keeps the order and any duplicates, so a row listed twice fails an ElementsAre check.
QStringList pathsOf(const std::vector<SearchHit>& hits)
{
    QStringList paths;
    for (const auto& hit : hits)
        paths << hit.path;
    return paths;
}

// Counts rows straight from the file, beside the index's own connection.
int rowCount(const QString& database, const char* table, const QString& path)
{
    sqlite3* handle = nullptr;
    sqlite3_open(QFile::encodeName(database).constData(), &handle);
    sqlite3_stmt* statement = nullptr;
    // A table name cannot be bound as a parameter, so it is joined in and must be a literal from
    // the tests. The path is bound.
    const QByteArray sql = QByteArray("SELECT count(*) FROM ") + table + " WHERE path = ?";
    sqlite3_prepare_v2(handle, sql.constData(), -1, &statement, nullptr);
    const QByteArray utf8 = path.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text; the length of -1 means up to
    // the terminating zero.
    sqlite3_bind_text(statement, 1, utf8.constData(), -1, SQLITE_TRANSIENT);
    // If the table does not exist, the statement stays null, the step fails and the result is -1.
    // An error is therefore never taken for zero rows.
    const int count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    // The statement goes before the connection, as sqlite3_close() refuses to close one that still
    // has statements.
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return count;
}

class SearchIndexTest : public testing::Test {
protected:
    // The "data" folder does not exist at first, so the index has to create it, and with it the
    // access mode checked further down.
    QString databasePath() const { return m_folder.path() + QStringLiteral("/data/search.sqlite"); }

    // The rows overlap on purpose: "invoi" is in the text of a and the app name of b, and "2024"
    // is in the text of a and the window title of b. Each store is awaited, so all three rows are
    // there on return.
    void storeSamples(SearchIndex& index)
    {
        test::await(index.store(QStringLiteral("/pics/a.png"),
                                QStringLiteral("Invoice 2024 for the Cafe on Main Street"), QStringLiteral("a.png"),
                                QStringLiteral("Mail"), std::nullopt, kModified));
        test::await(index.store(QStringLiteral("/pics/b.png"), QStringLiteral("Meeting notes: quarterly report"),
                                QStringLiteral("b.png"), QStringLiteral("Invoicing Pro"), QStringLiteral("Budget 2024"),
                                kModified));
        test::await(index.store(QStringLiteral("/pics/c.png"), QStringLiteral("Android and iOS release checklist"),
                                QStringLiteral("c.png"), std::nullopt, std::nullopt, kModified));
    }

    QTemporaryDir m_folder;
};

} // namespace

// One typed text and the query expected from it; nullopt means that the text holds no word to
// search for.
struct QueryCase {
    const char* name;
    QString text;
    std::optional<QString> query;
};

class FtsQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(FtsQuery, QuotesEveryWordAsAPrefixPhrase)
{
    EXPECT_EQ(ftsQuery(GetParam().text), GetParam().query);
}

// The quotes make even OR or NEAR plain text, and the star after them asks for a prefix. "
// invoice   2024 " gives two such phrases side by side, which FTS5 joins as "both must match". The
// lambda names each test after its case, so the names must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Search, FtsQuery,
    testing::Values(
        QueryCase{"Empty", QString(), std::nullopt},
        QueryCase{"OnlyPunctuationAndSpaces", QStringLiteral(" \t…!? -- \""), std::nullopt},
        QueryCase{"OneWord", QStringLiteral("invoi"), QStringLiteral("\"invoi\"*")},
        QueryCase{"TwoWords", QStringLiteral("  invoice   2024 "), QStringLiteral("\"invoice\"* \"2024\"*")},
        QueryCase{"DashesAndDigitsSplit", QStringLiteral("Q3 invoice\u2014notes"),
                  QStringLiteral("\"Q3\"* \"invoice\"* \"notes\"*")},
        QueryCase{"AccentsStayInTheWord", QStringLiteral("café"), QStringLiteral("\"café\"*")},
        QueryCase{"CombiningMarkStaysInTheWord", QStringLiteral("cafe\u0301"), QStringLiteral("\"cafe\u0301\"*")},
        QueryCase{"OtherScripts", QStringLiteral("東京 Ελλάδα"), QStringLiteral("\"東京\"* \"Ελλάδα\"*")},
        // Quotes and operators separate words; they never reach FTS5.
        QueryCase{"QuotesAndOperators", QStringLiteral("a\"b OR c* NEAR(d) ^e"),
                  QStringLiteral("\"a\"* \"b\"* \"OR\"* \"c\"* \"NEAR\"* \"d\"* \"e\"*")},
        QueryCase{"OperatorWordAlone", QStringLiteral("AND"), QStringLiteral("\"AND\"*")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchIndexTest, FindsWordsByPrefixWithoutCaseOrAccentsAndMarksThemInTheSnippet)
{
    SearchIndex index(databasePath());
    storeSamples(index);

    const auto invoice = test::await(index.search(QStringLiteral("invoi"), 10));
    // Text, then app name: both files match; the snippet marks the text only.
    EXPECT_THAT(pathsOf(invoice),
                testing::UnorderedElementsAre(QStringLiteral("/pics/a.png"), QStringLiteral("/pics/b.png")));
    // The order of the two hits is left open, so the row is looked up by its path.
    const auto a =
        std::find_if(invoice.begin(), invoice.end(), [](const SearchHit& hit) { return hit.path == "/pics/a.png"; });
    ASSERT_NE(a, invoice.end());
    EXPECT_EQ(a->snippet, QStringLiteral("[Invoice] 2024 for the Cafe on Main Street"));

    EXPECT_THAT(pathsOf(test::await(index.search(QStringLiteral("café"), 10))),
                ElementsAre(QStringLiteral("/pics/a.png")));
    // Both words, in different columns of one row.
    EXPECT_THAT(pathsOf(test::await(index.search(QStringLiteral("quarterly budget"), 10))),
                ElementsAre(QStringLiteral("/pics/b.png")));
    // "quarterly" is only in b and "cafe" only in a; no single row has both words, so nothing
    // matches.
    EXPECT_THAT(test::await(index.search(QStringLiteral("quarterly cafe"), 10)), IsEmpty());
    // An operator word is a word: "and" finds "Android" and "and".
    EXPECT_THAT(pathsOf(test::await(index.search(QStringLiteral("AND"), 10))),
                ElementsAre(QStringLiteral("/pics/c.png")));
    // Split into the words DROP, TABLE and captures, which no sample holds together, so it is a
    // plain search without hits.
    EXPECT_THAT(test::await(index.search(QStringLiteral("\"; DROP TABLE captures; --"), 10)), IsEmpty());
    EXPECT_THAT(test::await(index.search(QStringLiteral("?!"), 10)), IsEmpty());
    // Both a and b contain "2024", so a single hit shows that the limit is applied.
    EXPECT_EQ(test::await(index.search(QStringLiteral("2024"), 1)).size(), 1u);
    // The injection attempt above left the table as it was.
    EXPECT_EQ(test::await(index.search(QStringLiteral("checklist"), 10)).size(), 1u);
}

// A text past the bounds is no search anyone types: it would hold the
// index's one worker (and the indexing behind it) for as long as its words
// take. Up to the bounds, it is searched as ever.
TEST_F(SearchIndexTest, TextsPastTheBoundsAreNotSearched)
{
    SearchIndex index(databasePath());
    storeSamples(index);
    for (const test::SearchBound& item : test::searchBounds()) {
        SCOPED_TRACE(item.name);
        // A new capture for each item, so a message logged for an earlier text cannot count for
        // this one.
        test::LogCapture log;
        const auto hits = test::await(index.search(item.text, 10));
        if (item.withinBounds) {
            EXPECT_THAT(pathsOf(hits), ElementsAre(QStringLiteral("/pics/a.png")));
        } else {
            EXPECT_THAT(hits, IsEmpty());
        }
        // An empty result alone could also mean that nothing matched; the log line is what tells a
        // refused text from a search without hits.
        EXPECT_EQ(log.contains(QStringLiteral("Not searched")), !item.withinBounds);
    }
}

TEST_F(SearchIndexTest, LongTextGivesAnExcerptOfTwelveTokens)
{
    SearchIndex index(databasePath());
    QStringList words;
    for (int i = 0; i < 40; ++i)
        words << QStringLiteral("word%1").arg(i);
    // With 20 words before it and 19 after, the excerpt has to be cut on both sides, which gives
    // the two ellipses.
    words[20] = QStringLiteral("needle");
    test::await(index.store(QStringLiteral("/long.png"), words.join(QLatin1Char(' ')), QStringLiteral("long.png"),
                            std::nullopt, std::nullopt, kModified));
    const auto hits = test::await(index.search(QStringLiteral("needle"), 5));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(hits[0].snippet.contains(QStringLiteral("[needle]"))) << hits[0].snippet.toStdString();
    EXPECT_TRUE(hits[0].snippet.startsWith(QStringLiteral("…")));
    EXPECT_TRUE(hits[0].snippet.endsWith(QStringLiteral("…")));
    // The ellipses touch their neighbouring words without a space, so splitting at spaces counts
    // exactly the twelve words.
    EXPECT_EQ(hits[0].snippet.split(QLatin1Char(' ')).size(), 12);
}

TEST_F(SearchIndexTest, FreshnessToleratesHalfASecond)
{
    SearchIndex index(databasePath());
    const QString path = QStringLiteral("/pics/fresh.png");
    EXPECT_TRUE(test::await(index.needsIndexing(path, kModified)));
    test::await(
        index.store(path, QStringLiteral("text"), QStringLiteral("fresh.png"), std::nullopt, std::nullopt, kModified));
    EXPECT_FALSE(test::await(index.needsIndexing(path, kModified)));
    // The limit is inclusive and works both ways: 500 ms later or earlier is still fresh, 501 ms
    // is not. A file that is older than recorded, as a minute below, also has to be indexed again.
    EXPECT_FALSE(test::await(index.needsIndexing(path, kModified.addMSecs(500))));
    EXPECT_FALSE(test::await(index.needsIndexing(path, kModified.addMSecs(-500))));
    EXPECT_TRUE(test::await(index.needsIndexing(path, kModified.addMSecs(501))));
    EXPECT_TRUE(test::await(index.needsIndexing(path, kModified.addSecs(-60))));
}

TEST_F(SearchIndexTest, StoringTwiceKeepsOneRowAndRemovingDeletesBoth)
{
    {
        // The inner scope closes the index before the last checks, so the modes of the database
        // and its folder are also right after closing.
        SearchIndex index(databasePath());
        const QString path = QStringLiteral("/pics/twice.png");
        test::await(index.store(path, QStringLiteral("first"), QStringLiteral("twice.png"), std::nullopt, std::nullopt,
                                kModified));
        test::await(index.store(path, QStringLiteral("second"), QStringLiteral("twice.png"), std::nullopt, std::nullopt,
                                kModified.addSecs(5)));
        EXPECT_THAT(test::await(index.search(QStringLiteral("first"), 10)), IsEmpty());
        EXPECT_EQ(test::await(index.search(QStringLiteral("second"), 10)).size(), 1u);
        // Removing an empty list must leave everything alone; the two counts after it show that
        // the row is still there.
        test::await(index.remove({}));
        EXPECT_EQ(rowCount(databasePath(), "captures", path), 1);
        EXPECT_EQ(rowCount(databasePath(), "indexed_files", path), 1);
        // A path that was never stored does not keep the other one in the list from being removed.
        test::await(index.remove({path, QStringLiteral("/never/stored.png")}));
        EXPECT_EQ(rowCount(databasePath(), "captures", path), 0);
        EXPECT_EQ(rowCount(databasePath(), "indexed_files", path), 0);
        // The write-ahead log exists while the index is open.
        EXPECT_EQ(test::fileMode(databasePath() + QStringLiteral("-wal")), 0600);
        EXPECT_EQ(test::fileMode(databasePath() + QStringLiteral("-shm")), 0600);
    }
    // What the user's screen showed is readable by the user alone.
    EXPECT_EQ(test::fileMode(databasePath()), 0600);
    EXPECT_EQ(test::fileMode(QFileInfo(databasePath()).absolutePath()), 0700);
}

TEST_F(SearchIndexTest, AFailedInsertRollsBackAndLeavesTheFileToBeIndexedAgain)
{
    // A captures table that refuses one text stands in for a failing write.
    Folders::ensurePrivate(QFileInfo(databasePath()).absolutePath());
    sqlite3* handle = nullptr;
    sqlite3_open(QFile::encodeName(databasePath()).constData(), &handle);
    // The index keeps a `captures` table it finds, so this one, with the five columns it fills,
    // takes its place. It is an ordinary table without full-text search, so this test counts rows
    // instead of searching.
    ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE captures (path, text CHECK (text <> 'poison'), filename, app, title)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(handle);

    SearchIndex index(databasePath());
    const QString path = QStringLiteral("/pics/p.png");
    test::await(
        index.store(path, QStringLiteral("good"), QStringLiteral("p.png"), std::nullopt, std::nullopt, kModified));
    // Shows that an accepted text works with this table, so the failure below comes from the
    // refused text and not from the setup.
    ASSERT_FALSE(test::await(index.needsIndexing(path, kModified)));

    test::LogCapture log;
    // Thirty seconds is far outside the half-second tolerance, so the old and new times cannot be
    // mistaken for each other.
    const QDateTime edited = kModified.addSecs(30);
    test::await(
        index.store(path, QStringLiteral("poison"), QStringLiteral("p.png"), std::nullopt, std::nullopt, edited));
    // Not marked as indexed at the new time, and the old row is still there.
    EXPECT_TRUE(test::await(index.needsIndexing(path, edited)));
    // The time of the first store still counts as fresh, so the failed one changed neither the
    // recorded time nor, as the count below shows, the row.
    EXPECT_FALSE(test::await(index.needsIndexing(path, kModified)));
    EXPECT_EQ(rowCount(databasePath(), "captures", path), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("SQL failed: CHECK constraint failed")));
}

TEST_F(SearchIndexTest, AnIndexThatCannotBeOpenedGivesNeutralResultsAndLogsEachTime)
{
    // The index's folder would have to be made inside a plain file.
    QFile blocker(m_folder.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent of this path is a plain file, so creating the folder fails on every attempt.
    SearchIndex index(blocker.fileName() + QStringLiteral("/search.sqlite"));

    test::LogCapture log;
    EXPECT_THAT(test::await(index.search(QStringLiteral("anything"), 10)), IsEmpty());
    // When the index cannot tell, the answer is that the file still needs indexing, the same as
    // for an unknown path.
    EXPECT_TRUE(test::await(index.needsIndexing(QStringLiteral("/x.png"), kModified)));
    test::await(index.store(QStringLiteral("/x.png"), QStringLiteral("t"), QStringLiteral("x.png"), std::nullopt,
                            std::nullopt, kModified));
    EXPECT_TRUE(test::await(index.needsIndexing(QStringLiteral("/x.png"), kModified)));
    // One message for each of the four calls above (a search, two freshness checks and a store): a
    // failed opening is tried again each time, not remembered.
    EXPECT_GE(log.count(QStringLiteral("Couldn't create index folder")), 4);
}
