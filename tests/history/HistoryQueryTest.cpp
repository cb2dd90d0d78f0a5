// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryQuery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace stillwick;
using testing::ElementsAre;

namespace {

// The path is fixed because its file name is part of the searched text: a case below looks for
// "10.00.00.PNG". The time is stored as UTC, which changes its form but not the instant.
Capture captureAt(const QDateTime& createdAt)
{
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.fileURL = QUrl::fromLocalFile(QStringLiteral("/captures/Stillwick 2024-03-02 at 10.00.00.png"));
    capture.createdAt = createdAt.toUTC();
    return capture;
}

// A capture whose fields hold mostly distinct words, so that a hit can be traced to its field.
// "mozilla" stands in the bundle ID alone, which lets a case show that this field is not searched,
// and "nvoices" is found in the tag but not in the summary.
Capture described()
{
    Capture capture = captureAt(QDateTime(QDate(2024, 3, 2), QTime(10, 0), Qt::UTC));
    capture.context.sourceAppName = QStringLiteral("Firefox");
    capture.context.sourceBundleID = QStringLiteral("org.mozilla.firefox");
    capture.context.windowTitle = QStringLiteral("Quarterly report 2024 — Accounts");
    capture.context.sourceURL = QUrl(QStringLiteral("https://example.org/a%20b"));
    capture.tags = {QStringLiteral("invoices"), QStringLiteral("Travel")};
    capture.summary = QStringLiteral("An Invoice for the hotel.");
    return capture;
}

// The process's time zone for the length of a test.
class TimeZone {
public:
    // The old value is read in the initialisers, before the body overwrites it. m_had is kept
    // apart because an unset variable and an empty one both read as an empty array.
    explicit TimeZone(const char* zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library read TZ again, since changing the variable alone need not affect a
        // zone it has already loaded.
        tzset();
    }
    ~TimeZone()
    {
        // Puts back the earlier state, removing the variable if there was none, so that later
        // tests in the process see the zone they started with.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

// A search text and whether it should match described(). inTextHits stands for the index having
// found the text inside the capture.
struct TextCase {
    const char* name;
    QString text;
    bool inTextHits;
    bool matches;
};

class HistoryQueryText : public testing::TestWithParam<TextCase> {};

} // namespace

TEST_P(HistoryQueryText, LooksForTheTextInTheHaystack)
{
    HistoryQuery query;
    query.text = GetParam().text;
    // Each case runs along two paths, matches() on the query and a filter given a haystack folded
    // beforehand, and both must give the same answer.
    EXPECT_EQ(query.matches(described(), QDateTime::currentDateTime(), GetParam().inTextHits), GetParam().matches);
    // The list keeps each capture's haystack folded between searches.
    const QString folded = HistoryQuery::folded(HistoryQuery::haystack(described()));
    EXPECT_EQ(query.filter(QDateTime::currentDateTime()).matches(described(), GetParam().inTextHits, &folded),
              GetParam().matches);
}

TEST(HistoryQueryFolded, FoldedTextsContainEachOtherAsTheTextsDoWithoutRegardToCase)
{
    struct Pair {
        QString haystack;
        QString needle;
    };
    // The pairs need not match: the expected result is worked out with Qt's own case-insensitive
    // search. \U00010400 takes two UTF-16 units, so folding unit by unit would miss its small form
    // \U00010428.
    const Pair pairs[] = {
        {QStringLiteral("An INVOICE"), QStringLiteral("invoice")},
        {QStringLiteral("ínvoice"), QStringLiteral("invoice")},
        {QStringLiteral("Straße"), QStringLiteral("STRASSE")},
        {QStringLiteral("Ὀδυσσεύς"), QStringLiteral("ΟΔΥΣΣΕΥΣ")},
        {QStringLiteral("temperature 300 \u212A"), QStringLiteral("300 k")},
        {QStringLiteral("\U00010400 deseret"), QStringLiteral("\U00010428 DESERET")},
        {QStringLiteral("İstanbul"), QStringLiteral("istanbul")},
        {QStringLiteral("ﬁle"), QStringLiteral("FILE")},
    };
    for (const Pair& pair : pairs) {
        EXPECT_EQ(HistoryQuery::folded(pair.haystack).contains(HistoryQuery::folded(pair.needle)),
                  pair.haystack.contains(pair.needle, Qt::CaseInsensitive))
            << pair.haystack.toStdString() << " / " << pair.needle.toStdString();
        // Folding must not change the length. "Straße" stays at six units, so it cannot contain
        // the seven of "STRASSE".
        EXPECT_EQ(HistoryQuery::folded(pair.haystack).size(), pair.haystack.size());
    }
}

// The text is sought as one piece: "report accounts" fails because "2024 —" stands between the
// words in the title. Spaces and tabs are trimmed from the ends, so a blank text matches, but a
// line break stays and has to be found. "receipt" occurs in no field and passes purely as a text
// hit.
INSTANTIATE_TEST_SUITE_P(
    History, HistoryQueryText,
    testing::Values(TextCase{"BlankMatches", QStringLiteral(" \t "), false, true},
                    TextCase{"SummaryIgnoringCase", QStringLiteral("invoice"), false, true},
                    TextCase{"TagAsSubstring", QStringLiteral("nvoices"), false, true},
                    TextCase{"AccentsCount", QStringLiteral("ínvoice"), false, false},
                    TextCase{"OneSubstringWithItsSpace", QStringLiteral("report 2024"), false, true},
                    TextCase{"WordsAreNotSplit", QStringLiteral("report accounts"), false, false},
                    TextCase{"TrimmedOfSpacesAndTabs", QStringLiteral("\t Firefox  "), false, true},
                    TextCase{"LineBreakIsNotTrimmed", QStringLiteral("Firefox\n"), false, false},
                    TextCase{"PageAddressAsWritten", QStringLiteral("a%20b"), false, true},
                    TextCase{"BundleIdIsNotSearched", QStringLiteral("mozilla"), false, false},
                    TextCase{"FileNameWithExtension", QStringLiteral("10.00.00.PNG"), false, true},
                    TextCase{"TextHitPassesAnyText", QStringLiteral("receipt"), true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryQuery, KindFavouritesAndTagComeBeforeTheTextHit)
{
    Capture recording = described();
    recording.kind = Capture::Kind::recording;
    const QDateTime now = QDateTime::currentDateTime();

    HistoryQuery query;
    // The capture does not contain this word, so the text condition holds just because the calls
    // below pass true for the text hit. A false result must then come from another filter.
    query.text = QStringLiteral("receipt");
    query.kind = HistoryQuery::Kind::screenshots;
    EXPECT_FALSE(query.matches(recording, now, true));
    query.kind = HistoryQuery::Kind::recordings;
    EXPECT_TRUE(query.matches(recording, now, true));

    // The conditions pile up on one query: from here on the kind filter stays in force as well.
    query.favouritesOnly = true;
    EXPECT_FALSE(query.matches(recording, now, true));
    recording.isFavourite = true;
    EXPECT_TRUE(query.matches(recording, now, true));

    // Case is ignored, as the tag is spelled "Travel", but the whole tag has to agree: "invoice"
    // does not pass for "invoices".
    query.tag = QStringLiteral("TRAVEL");
    EXPECT_TRUE(query.matches(recording, now, true));
    query.tag = QStringLiteral("invoice");
    EXPECT_FALSE(query.matches(recording, now, true)) << "a tag matches whole, not as a part";
    recording.tags.clear();
    query.tag = QStringLiteral("travel");
    EXPECT_FALSE(query.matches(recording, now, true));
}

TEST(HistoryQuery, PeriodsCountCalendarDaysAcrossDaylightSaving)
{
    // Has to come before the local times below are built, as their UTC offsets depend on it.
    const TimeZone berlin("Europe/Berlin");
    // Summer time began on 31 March 2024: a week before this noon is noon
    // in winter time, an hour less than seven times 24 hours back.
    const QDateTime now(QDate(2024, 4, 2), QTime(12, 0), Qt::LocalTime);
    // Checks that the zone took effect, two hours ahead of UTC in summer. Without it the cases
    // could pass or fail for the wrong reason.
    ASSERT_EQ(now.offsetFromUtc(), 7200);
    const auto local = [](int month, int day, int hour, int minute, int second) {
        return QDateTime(QDate(2024, month, day), QTime(hour, minute, second), Qt::LocalTime);
    };
    struct Case {
        HistoryQuery::Period period;
        QDateTime createdAt;
        bool passes;
    };
    // Noon on 2 April is 10:00 UTC. Exactly 168 hours earlier is 11:00 winter time on 26 March,
    // which would admit 11:30, whereas the calendar week starts at 12:00 and does not. The start
    // itself belongs to the period: for the month, 3 March 12:00:00 passes and one second earlier
    // fails.
    const Case cases[] = {
        {HistoryQuery::Period::anyTime, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), true},
        {HistoryQuery::Period::today, local(4, 2, 0, 0, 0), true},
        {HistoryQuery::Period::today, local(4, 1, 23, 59, 59), false},
        {HistoryQuery::Period::week, local(3, 26, 12, 0, 0), true},
        // Seven times 86,400 seconds back would let this one in.
        {HistoryQuery::Period::week, local(3, 26, 11, 30, 0), false},
        {HistoryQuery::Period::month, local(3, 3, 12, 0, 0), true},
        {HistoryQuery::Period::month, local(3, 3, 11, 59, 59), false},
    };
    for (const Case& test : cases) {
        HistoryQuery query;
        query.period = test.period;
        EXPECT_EQ(query.matches(captureAt(test.createdAt), now, false), test.passes)
            << rawValue(test.period).toStdString() << " " << test.createdAt.toString(Qt::ISODate).toStdString();
    }
    // Noon in winter time is 11:00 UTC, one hour ahead of UTC where now is two.
    EXPECT_EQ(HistoryQuery::earliestDate(HistoryQuery::Period::week, now)->toUTC(),
              QDateTime(QDate(2024, 3, 26), QTime(11, 0), Qt::UTC));

    // Back into winter time on 27 October: the week keeps noon as well.
    const QDateTime autumn(QDate(2024, 10, 29), QTime(12, 0), Qt::LocalTime);
    // Here the week is an hour longer than 168 hours: noon on 22 October is still summer time, so
    // 10:00 UTC.
    EXPECT_EQ(HistoryQuery::earliestDate(HistoryQuery::Period::week, autumn)->toUTC(),
              QDateTime(QDate(2024, 10, 22), QTime(10, 0), Qt::UTC));
}

TEST(HistoryQuery, AllTagsKeepTheFirstSpellingAndSortLikeFileNames)
{
    Capture first = captureAt(QDateTime::currentDateTimeUtc());
    first.tags = {QStringLiteral("img10"), QStringLiteral("Receipt"), QStringLiteral("banana")};
    Capture second = captureAt(QDateTime::currentDateTimeUtc());
    second.tags = {QStringLiteral("receipt"), QStringLiteral("img9"), QStringLiteral("Apple"), QStringLiteral("img10")};
    // "Receipt" comes from the first capture and wins over the later "receipt", and img10 is
    // listed once. Digits compare as numbers, so img9 precedes img10, and case is ignored, or
    // "Receipt" would sort before "banana".
    EXPECT_THAT(HistoryQuery::allTags({first, second}),
                ElementsAre(QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("img9"),
                            QStringLiteral("img10"), QStringLiteral("Receipt")));
    EXPECT_TRUE(HistoryQuery::allTags({}).isEmpty());
}
