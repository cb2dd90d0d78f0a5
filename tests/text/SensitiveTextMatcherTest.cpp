// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "text/SensitiveTextMatcher.h"

#include <QLocale>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace stillwick;
using SensitiveTextMatcher::Match;

namespace {

// Key-shaped filler: never a real key, only the documented prefix followed
// by random letters and digits.
QString filler(int length, const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
               unsigned seed = 7)
{
    std::mt19937 random(seed);
    const QString characters = QString::fromLatin1(alphabet);
    std::uniform_int_distribution<int> pick(0, int(characters.size()) - 1);
    QString text;
    for (int i = 0; i < length; ++i)
        text += characters.at(pick(random));
    // At least one digit and one letter, as every real key has.
    text[0] = QLatin1Char('7');
    text[1] = QLatin1Char('q');
    return text;
}

struct Found {
    SensitiveKind kind;
    QString text;
    bool operator==(const Found&) const = default;
};

void PrintTo(const Found& found, std::ostream* out)
{
    *out << rawValue(found.kind).toStdString() << ":\"" << found.text.toStdString() << '"';
}

std::vector<Found> found(const QString& text, const std::vector<CustomPattern>& patterns = {})
{
    std::vector<Found> result;
    for (const Match& match : SensitiveTextMatcher::matches(text, patterns))
        result.push_back({match.kind, text.mid(match.start, match.end - match.start)});
    return result;
}

// The matches of `text` read with the alternatives `others` (a position and
// the characters also seen there); no other position has any.
std::vector<Found> foundWith(const QString& text, const std::vector<std::pair<qsizetype, QString>>& others)
{
    SensitiveTextMatcher::Alternatives alternatives(std::size_t(text.size()));
    for (const auto& [at, characters] : others)
        alternatives[std::size_t(at)] = characters;
    std::vector<Found> result;
    for (const Match& match :
         SensitiveTextMatcher::matches(text, SensitiveTextMatcher::CustomPatternSet(), alternatives))
        result.push_back({match.kind, text.mid(match.start, match.end - match.start)});
    return result;
}

CustomPattern word(const QString& text)
{
    return {QUuid::createUuid(), text, false};
}
CustomPattern expression(const QString& text)
{
    return {QUuid::createUuid(), text, true};
}

class SensitiveTextMatcherTest : public testing::Test {
protected:
    // Phone numbers are read for the United States, whatever the machine's
    // locale.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace

TEST_F(SensitiveTextMatcherTest, BuiltInKindsTable)
{
    const QString stripe = QStringLiteral("sk_live_") + filler(40);
    const QString github = QStringLiteral("ghp_") + filler(36);
    const QString aws = QStringLiteral("AKIA") + filler(16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toUpper();
    const QString jwt = QStringLiteral("eyJ") + filler(20) + QLatin1Char('.') + filler(24, "abcdefghij0123456789", 3)
        + QLatin1Char('.') + filler(16, "ABCDEFGHIJ0123456789", 4);
    const QString letters = filler(32, "abcdefghijklmnopqrstuvwxyz").replace(QLatin1Char('7'), QLatin1Char('a'));
    const QString digits = filler(32, "0123456789").replace(QLatin1Char('q'), QLatin1Char('1'));

    struct Case {
        QString text;
        std::vector<Found> expected;
    };
    const std::vector<Case> cases = {
        // A key that two expressions match is reported once, by the first.
        {QStringLiteral("key = ") + stripe, {{SensitiveKind::apiKey, stripe}}},
        {QStringLiteral("token ") + github + QStringLiteral(" used"), {{SensitiveKind::apiKey, github}}},
        {aws, {{SensitiveKind::apiKey, aws}}},
        {QStringLiteral("Bearer ") + jwt, {{SensitiveKind::apiKey, jwt}}},
        // 32 letters alone, or 32 digits alone, are not a key.
        {letters, {}},
        {digits, {}},
        {QStringLiteral("Visa 4111 1111 1111 1111 exp"),
         {{SensitiveKind::card, QStringLiteral("4111 1111 1111 1111")}}},
        {QStringLiteral("4111-1111-1111-1111"), {{SensitiveKind::card, QStringLiteral("4111-1111-1111-1111")}}},
        // A wrong check digit is not a card (and no phone number either).
        {QStringLiteral("Order 4111 1111 1111 1112"), {}},
        // Twelve digits are never a card, however they are grouped.
        {QStringLiteral("ref 4111 1111 1111"), {}},
        {QStringLiteral("Mail Jane.Doe@Example.COM today"),
         {{SensitiveKind::email, QStringLiteral("Jane.Doe@Example.COM")}}},
        {QStringLiteral("host 10.0.0.255 up"), {{SensitiveKind::ipAddress, QStringLiteral("10.0.0.255")}}},
        {QStringLiteral("256.1.1.1"), {}},
        {QStringLiteral("Call +1 415-555-2671 now"), {{SensitiveKind::phone, QStringLiteral("+1 415-555-2671")}}},
        {QStringLiteral("(415) 555-0132"), {{SensitiveKind::phone, QStringLiteral("(415) 555-0132")}}},
        // Sorted by position although collected kind by kind.
        {QStringLiteral("jane@example.com from 192.168.1.20 with ") + aws,
         {{SensitiveKind::email, QStringLiteral("jane@example.com")},
          {SensitiveKind::ipAddress, QStringLiteral("192.168.1.20")},
          {SensitiveKind::apiKey, aws}}},
        {QStringLiteral("10.0.0.1 then jane@example.com"),
         {{SensitiveKind::ipAddress, QStringLiteral("10.0.0.1")},
          {SensitiveKind::email, QStringLiteral("jane@example.com")}}},
        {QStringLiteral("Nothing to see in this line, version 2.0.1"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(c.text), c.expected) << c.text.toStdString();
}

// Lines as a reading without word lists may give them: a character misread
// inside an item, or a number beside the item, leaves none of it shown.
TEST_F(SensitiveTextMatcherTest, ItemsReadWithLookAlikesOrBesideOtherNumbersTable)
{
    const QString github = QStringLiteral("ghp_") + filler(36);
    const QString githubMisread = QString(github).replace(34, 1, QLatin1Char('@'));
    const QString stripe = QStringLiteral("sk_Live_") + filler(20);
    const QString awsWithOneMore =
        QStringLiteral("AKIA") + filler(17, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toUpper();

    struct Case {
        QString text;
        std::vector<Found> expected;
    };
    const std::vector<Case> cases = {
        // Zeros and ones read as look-alikes among digits.
        {QStringLiteral("card on file 5105 1051 @51@ 51@@"),
         {{SensitiveKind::card, QStringLiteral("5105 1051 @51@ 51@@")}}},
        {QStringLiteral("Visa 4O12 8888 8888 l881"), {{SensitiveKind::card, QStringLiteral("4O12 8888 8888 l881")}}},
        {QStringLiteral("call +44 2@ 7946 0958 after 10"),
         {{SensitiveKind::phone, QStringLiteral("+44 2@ 7946 0958")}}},
        {QStringLiteral("card on file 5105 1051 0510 51\u00A20"),
         {{SensitiveKind::card, QStringLiteral("5105 1051 0510 51\u00A20")}}},
        // A "+" read as "#".
        {QStringLiteral("tel. #1 415-555-2671"), {{SensitiveKind::phone, QStringLiteral("#1 415-555-2671")}}},
        {QStringLiteral("host 1O.0.4.1 up"), {{SensitiveKind::ipAddress, QStringLiteral("1O.0.4.1")}}},
        // An "@" read as a letter before an address.
        {QStringLiteral("ssh roota192.168.1.20"), {{SensitiveKind::ipAddress, QStringLiteral("192.168.1.20")}}},
        // A character of an address's name read as a second "@".
        {QStringLiteral("Mail: kim_@@example.co.uk"), {{SensitiveKind::email, QStringLiteral("kim_@@example.co.uk")}}},
        // A hyphen read as a dash.
        {QStringLiteral("From: ops\u2014team@example.org"),
         {{SensitiveKind::email, QStringLiteral("ops\u2014team@example.org")}}},
        // A misread country code, or a digit too many, in the international form.
        {QStringLiteral("tel. +4 415-555-2671"), {{SensitiveKind::phone, QStringLiteral("+4 415-555-2671")}}},
        {QStringLiteral("Mobile: +44 20 7946 60958"), {{SensitiveKind::phone, QStringLiteral("+44 20 7946 60958")}}},
        // A key with a misread character in its tail, its prefix in another
        // case, or one character more.
        {QStringLiteral("export TOKEN=") + githubMisread, {{SensitiveKind::apiKey, githubMisread}}},
        {QStringLiteral("key ") + stripe, {{SensitiveKind::apiKey, stripe}}},
        {QStringLiteral("aws_key ") + awsWithOneMore, {{SensitiveKind::apiKey, awsWithOneMore}}},
        // A card number beside another number.
        {QStringLiteral("Card: 4111 1111 1111 1111 123"),
         {{SensitiveKind::card, QStringLiteral("4111 1111 1111 1111")}}},
        {QStringLiteral("row 7 4111 1111 1111 1111"), {{SensitiveKind::card, QStringLiteral("4111 1111 1111 1111")}}},
        // A group read as look-alikes alone between groups of digits.
        {QStringLiteral("Visa 4012 BBBB BBBB 1881"), {{SensitiveKind::card, QStringLiteral("4012 BBBB BBBB 1881")}}},
        {QStringLiteral("Visa 4012 8888 BBB8 1881"), {{SensitiveKind::card, QStringLiteral("4012 8888 BBB8 1881")}}},
        // Look-alikes that stand among letters are no digits.
        {QStringLiteral("lOl SOS BOB 1Sl"), {}},
        {QStringLiteral("SOS 1 BOB 2 lOl 3"), {}},
        {QStringLiteral("see issue #12 and #7"), {}},
        {QStringLiteral("Order 4111 1111 1111 1112 and 1 + 2 = 3"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(c.text), c.expected) << c.text.toStdString();
}

// Items read with a mark wrong where the reader also saw the right one:
// found, as read, when the right one makes the item. A mark that would
// leave a dot before the "@", marks between thousands, a digit read for an
// "@" or a dot, and the digits of a number that fails the Luhn check, are
// no such items.
TEST_F(SensitiveTextMatcherTest, ItemsReadRightAmongTheReadersAlternativesTable)
{
    struct Case {
        QString text;
        std::vector<std::pair<qsizetype, QString>> alternatives;
        std::vector<Found> expected;
    };
    const std::vector<Case> cases = {
        // An "@" read as a letter, the dots of an address as commas.
        {QStringLiteral("From: ops-teamestillwick.org"),
         {{14, QStringLiteral("@o")}},
         {{SensitiveKind::email, QStringLiteral("ops-teamestillwick.org")}}},
        {QStringLiteral("mail anna.bergGexample.com"),
         {{14, QStringLiteral("@")}},
         {{SensitiveKind::email, QStringLiteral("anna.bergGexample.com")}}},
        {QStringLiteral("server 192,168,10,254 is up"),
         {{10, QStringLiteral(".")}, {14, QStringLiteral(".")}, {17, QStringLiteral(".")}},
         {{SensitiveKind::ipAddress, QStringLiteral("192,168,10,254")}}},
        {QStringLiteral("gateway 10.0,4.1 via eth0"),
         {{12, QStringLiteral(".;")}},
         {{SensitiveKind::ipAddress, QStringLiteral("10.0,4.1")}}},
        // Without the reader's choices, or with choices that do not make
        // the item, nothing.
        {QStringLiteral("From: ops-teamestillwick.org"), {}, {}},
        {QStringLiteral("From: ops-teamestillwick.org"), {{14, QStringLiteral("o")}}, {}},
        {QStringLiteral("server 192,168,10,254 is up"), {{10, QStringLiteral(".")}}, {}},
        // A mark that would leave a dot before the "@", amounts in
        // thousands, and a card number's digits.
        {QStringLiteral("see www.example.com"), {{8, QStringLiteral("@")}}, {}},
        {QStringLiteral("Total 1,200,100.50 due"), {{7, QStringLiteral(".")}, {11, QStringLiteral(".")}}, {}},
        {QStringLiteral("paid 192,168,100,254"),
         {{8, QStringLiteral(".")}, {12, QStringLiteral(".")}, {16, QStringLiteral(".")}},
         {}},
        {QStringLiteral("Ref 4812 8888 8888 1881"), {{5, QStringLiteral("0")}}, {}},
        // A zero, which an "@" or a dot may look like, is neither.
        {QStringLiteral("open invoice0042.pdf"), {{12, QStringLiteral("@")}}, {}},
        {QStringLiteral("build 1920168011.254"), {{9, QStringLiteral(".")}, {13, QStringLiteral(".")}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(foundWith(c.text, c.alternatives), c.expected) << c.text.toStdString();
}

// Spacing as a reading without word lists may give it: a space read inside
// an item or in place of a low stroke, or a letter read twice, leaves none
// of it shown.
TEST_F(SensitiveTextMatcherTest, ItemsReadWithSpacesOrALetterTwiceTable)
{
    const QString tail = filler(20);
    struct Case {
        QString text;
        std::vector<Found> expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("API_KEY=sk_live ") + tail, {{SensitiveKind::apiKey, QStringLiteral("sk_live ") + tail}}},
        {QStringLiteral("key sk_live_ ") + tail, {{SensitiveKind::apiKey, QStringLiteral("sk_live_ ") + tail}}},
        {QStringLiteral("export KEY=sk_lLive_") + tail, {{SensitiveKind::apiKey, QStringLiteral("sk_lLive_") + tail}}},
        // A zero of the tail read as "@" before the tail is long enough.
        {QStringLiteral("export KEY=sk_live_7q@") + tail,
         {{SensitiveKind::apiKey, QStringLiteral("sk_live_7q@") + tail}}},
        // An address is no key, however long its name and host.
        {QStringLiteral("mail notifications-2024-reports@example-mailer-hosting.com"),
         {{SensitiveKind::email, QStringLiteral("notifications-2024-reports@example-mailer-hosting.com")}}},
        // After a space alone, a tail of letters only is words.
        {QStringLiteral("sk_live abcdefghijklmnopqrstu"), {}},
        // A digit read twice in one group of a card number, alone or as its
        // look-alike beside it.
        {QStringLiteral("Card: 4111 11111 1111 1111"), {{SensitiveKind::card, QStringLiteral("4111 11111 1111 1111")}}},
        {QStringLiteral("card on file 5105 1051 O0S10 5100"),
         {{SensitiveKind::card, QStringLiteral("5105 1051 O0S10 5100")}}},
        // A digit that is not its neighbour's twin, a number without groups,
        // or groups of no one length, are not taken for a digit read twice.
        {QStringLiteral("ref 4111 13111 1111 1111"), {}},
        {QStringLiteral("ref 41111111111111111"), {}},
        {QStringLiteral("ref 41 11111 11 11111 111"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(c.text), c.expected) << c.text.toStdString();
}

TEST_F(SensitiveTextMatcherTest, PhoneNumbersAreReadTheLocalesWayAndNoLongerThanANumberCanBe)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        QString text;
        std::vector<Found> expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Tel. 030 12345678"), {{SensitiveKind::phone, QStringLiteral("030 12345678")}}},
        {QStringLiteral("Tel. +49 30 123456789"), {{SensitiveKind::phone, QStringLiteral("+49 30 123456789")}}},
        // Sixteen digits in groups of four (a number failing a card's check)
        // would make a number longer than any that can be dialled.
        {QStringLiteral("ref 0510 3004 1252 3119"), {}},
        {QStringLiteral("ref 0301 2345 6789 0123"), {}},
        {QStringLiteral("ref 0049 510 3004 1252 3119"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(c.text), c.expected) << c.text.toStdString();
}

TEST_F(SensitiveTextMatcherTest, UserPatternsTable)
{
    struct Case {
        std::vector<CustomPattern> patterns;
        QString text;
        std::vector<Found> expected;
    };
    const std::vector<Case> cases = {
        // Whole words only, in any letter case.
        {{word(QStringLiteral("acme"))},
         QStringLiteral("ACME corp"),
         {{SensitiveKind::custom, QStringLiteral("ACME")}}},
        {{word(QStringLiteral("acme"))}, QStringLiteral("acmeville and subacme"), {}},
        // A word that ends in a non-word character still matches before a
        // space, a full stop of the sentence or the end of the line.
        {{word(QStringLiteral("C++"))},
         QStringLiteral("I write C++ daily"),
         {{SensitiveKind::custom, QStringLiteral("C++")}}},
        {{word(QStringLiteral("C++"))},
         QStringLiteral("I write c++"),
         {{SensitiveKind::custom, QStringLiteral("c++")}}},
        {{word(QStringLiteral("C++"))}, QStringLiteral("C++x and xC++"), {}},
        {{word(QStringLiteral("Acme Inc."))},
         QStringLiteral("by Acme Inc. today"),
         {{SensitiveKind::custom, QStringLiteral("Acme Inc.")}}},
        // The full stop is literal.
        {{word(QStringLiteral("Acme Inc."))}, QStringLiteral("by Acme Incx today"), {}},
        {{word(QStringLiteral("  Project Falcon \n"))},
         QStringLiteral("about project falcon."),
         {{SensitiveKind::custom, QStringLiteral("project falcon")}}},
        // A pattern that does not compile is skipped; the others still apply.
        {{expression(QStringLiteral("(unclosed")), word(QStringLiteral("falcon"))},
         QStringLiteral("Falcon (unclosed"),
         {{SensitiveKind::custom, QStringLiteral("Falcon")}}},
        // A user pattern wins over the built-in kind of the same text.
        {{expression(QStringLiteral("jane@example\\.com"))},
         QStringLiteral("mail jane@example.com"),
         {{SensitiveKind::custom, QStringLiteral("jane@example.com")}}},
        {{expression(QStringLiteral("INV-\\d{4}"))},
         QStringLiteral("inv-2024 and INV-77"),
         {{SensitiveKind::custom, QStringLiteral("inv-2024")}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(c.text, c.patterns), c.expected) << c.text.toStdString();
}

TEST_F(SensitiveTextMatcherTest, EmptyMatchesAreKeptAndBlockNothing)
{
    const std::vector<Found> result = found(QStringLiteral("10.0.0.1"), {expression(QStringLiteral("z*"))});
    EXPECT_EQ(std::count(result.begin(), result.end(), Found{SensitiveKind::ipAddress, QStringLiteral("10.0.0.1")}), 1);
    EXPECT_GE(std::count_if(result.begin(), result.end(), [](const Found& f) { return f.text.isEmpty(); }), 2);
}

TEST_F(SensitiveTextMatcherTest, CatastrophicUserPatternIsCutShortAndDroppedForTheScan)
{
    const SensitiveTextMatcher::CustomPatternSet set(
        {expression(QStringLiteral("(a+)+$")), word(QStringLiteral("secret"))});
    const QString line = QString(40, QLatin1Char('a')) + QStringLiteral("! secret");
    const std::vector<Match> first = SensitiveTextMatcher::matches(line, set);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(line.mid(first[0].start, first[0].end - first[0].start), QStringLiteral("secret"));
    // The slow pattern is not tried again in this scan; matching what it
    // would match now finds nothing from it.
    EXPECT_TRUE(SensitiveTextMatcher::matches(QStringLiteral("aaaa"), set).empty());
    // A new scan tries it again.
    EXPECT_EQ(
        SensitiveTextMatcher::customMatches({expression(QStringLiteral("(a+)+$"))}, QStringLiteral("aaaa")).size(), 1u);
}

TEST(SensitiveTextMatcherLuhn, Table)
{
    EXPECT_TRUE(SensitiveTextMatcher::passesLuhn(QStringLiteral("4111111111111111")));
    EXPECT_TRUE(SensitiveTextMatcher::passesLuhn(QStringLiteral("4111 1111-1111 1111")));
    EXPECT_TRUE(SensitiveTextMatcher::passesLuhn(QStringLiteral("5555555555554444")));
    EXPECT_FALSE(SensitiveTextMatcher::passesLuhn(QStringLiteral("4111111111111112")));
    // 12 and 20 digits fall outside 13 to 19 even when their sum works.
    EXPECT_FALSE(SensitiveTextMatcher::passesLuhn(QStringLiteral("000000000000")));
    EXPECT_FALSE(SensitiveTextMatcher::passesLuhn(QStringLiteral("00000000000000000000")));
    EXPECT_TRUE(SensitiveTextMatcher::passesLuhn(QStringLiteral("0000000000000")));
}

TEST(CustomPatternAcceptance, ThreeMessages)
{
    EXPECT_EQ(CustomPattern::rejection(QStringLiteral("  \n"), false), QStringLiteral("Type a word or an expression."));
    EXPECT_EQ(CustomPattern::rejection(QString(), true), QStringLiteral("Type a word or an expression."));
    EXPECT_EQ(CustomPattern::rejection(QStringLiteral("([a-z"), true),
              QStringLiteral("That isn't a valid regular expression."));
    EXPECT_EQ(CustomPattern::rejection(QStringLiteral(" .* "), true),
              QStringLiteral("That would hide every line of text."));
    EXPECT_EQ(CustomPattern::rejection(QStringLiteral(".+"), true),
              QStringLiteral("That would hide every line of text."));
    // A plain word is taken as it is, brackets and all.
    EXPECT_EQ(CustomPattern::rejection(QStringLiteral("([a-z"), false), std::nullopt);
    EXPECT_EQ(CustomPattern::rejection(QStringLiteral("\\d{3}-\\d{4}"), true), std::nullopt);
}

TEST(CustomPatternStorage, AddSavesTrimmedAndBadDataLoadsAsNothing)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));

    EXPECT_TRUE(CustomPattern::load(defaults).empty());
    EXPECT_EQ(CustomPattern::add(QStringLiteral("  Falcon\t"), false, defaults), std::nullopt);
    EXPECT_EQ(CustomPattern::add(QStringLiteral(".*"), true, defaults),
              QStringLiteral("That would hide every line of text."));
    EXPECT_EQ(CustomPattern::add(QStringLiteral("INV-\\d+"), true, defaults), std::nullopt);
    const std::vector<CustomPattern> loaded = CustomPattern::load(defaults);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].pattern, QStringLiteral("Falcon"));
    EXPECT_FALSE(loaded[0].isRegularExpression);
    EXPECT_EQ(loaded[1].pattern, QStringLiteral("INV-\\d+"));
    EXPECT_TRUE(loaded[1].isRegularExpression);
    EXPECT_NE(loaded[0].id, loaded[1].id);

    // The stored form: an array of objects with the three keys.
    const auto document =
        nlohmann::json::parse(defaults.dataForKey(SettingsKey::customRedactionPatterns).toStdString());
    ASSERT_TRUE(document.is_array());
    EXPECT_EQ(document[0]["pattern"], "Falcon");
    EXPECT_EQ(document[0]["isRegularExpression"], false);
    EXPECT_EQ(document[0]["id"].get<std::string>().size(), 36u);

    // One incomplete entry loses the whole list.
    defaults.setData(
        SettingsKey::customRedactionPatterns,
        QByteArrayLiteral(
            R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","pattern":"a","isRegularExpression":false},{"pattern":"b"}])"));
    EXPECT_TRUE(CustomPattern::load(defaults).empty());
    defaults.setData(SettingsKey::customRedactionPatterns, QByteArrayLiteral("not json"));
    EXPECT_TRUE(CustomPattern::load(defaults).empty());
}
