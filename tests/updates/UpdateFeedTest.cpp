// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the appcast: which element or attribute wins for each field, the
// items that are dropped, the two failures, the order, and whether a
// release runs on a given system.
#include "updates/UpdateFeed.h"

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Feeds small hand-written appcasts to the parser and checks the releases that come back, then
// checks the release and number helpers directly. Most feed cases wrap their items in the shared
// RSS envelope built here, which declares the sparkle namespace that the item attributes and
// elements need. A table drives the checks of version and build, while separate tests cover
// optional fields, dropping and sorting, failures, system support and number parsing. No state is
// shared between tests, so they can run in any order.
QByteArray feed(const QByteArray& items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="https://updates.stillwick.local/xml-namespaces/appcast">
<channel><title>Stillwick</title>
)" + items
        + "\n</channel></rss>\n";
}

// The reference points into the caller's vector. The tests pass a temporary, so they must copy the
// Release within the same expression; binding the result to a reference would leave it dangling
// once the statement ends.
const Release& only(const std::vector<Release>& releases)
{
    EXPECT_EQ(releases.size(), 1u);
    return releases.front();
}

struct ItemCase {
    // Used as the test name's suffix by the generator below, so it must be unique within the table
    // and hold only letters, digits or underscores.
    const char* name;
    QByteArray item;
    QString version;
    qint64 build;
};

class FeedItems : public testing::TestWithParam<ItemCase> {};

TEST_P(FeedItems, ReadsVersionAndBuild)
{
    const Release release = only(UpdateFeed::parse(feed(GetParam().item)));
    EXPECT_EQ(release.version, GetParam().version);
    EXPECT_EQ(release.build, GetParam().build);
}

// The rows fix precedence as well as values. A build attribute on the enclosure holds against a
// later element (230, not 231), and the element counts when the enclosure came first without one.
// With no title the version falls back to the build's text, "230", but a title holding only CDATA
// still counts as present: the version is empty, not "500", and the item is kept.
INSTANTIATE_TEST_SUITE_P(
    Fields, FeedItems,
    testing::Values(
        ItemCase{
            "TitleGivesTheVersion",
            R"(<item><title>Version 2.3</title><enclosure url="https://r.example/S.zip" sparkle:version="230"/></item>)",
            "2.3", 230},
        ItemCase{
            "ShortVersionAttributeBeatsTheTitle",
            R"(<item><title>Version 2.3</title><enclosure url="https://r.example/S.zip" sparkle:version="230" sparkle:shortVersionString="2.3.0"/></item>)",
            "2.3.0", 230},
        ItemCase{"NoVersionTextGivesTheBuild",
                 R"(<item><enclosure url="https://r.example/S.zip" sparkle:version="230"/></item>)", "230", 230},
        ItemCase{
            "AttributeBuildBeatsALaterElement",
            R"(<item><enclosure url="https://r.example/S.zip" sparkle:version="230"/><sparkle:version>231</sparkle:version></item>)",
            "230", 230},
        ItemCase{"ElementAfterAnEnclosureWithoutTheAttribute",
                 R"(<item><enclosure url="https://r.example/S.zip"/><sparkle:version> 231 </sparkle:version></item>)",
                 "231", 231},
        ItemCase{
            "TitleLosesEveryVersionWordAnywhere",
            R"(<item><title>Beta Version 3 Version 1</title><enclosure url="https://r.example/S.zip" sparkle:version="+31"/></item>)",
            "Beta 3 1", 31},
        ItemCase{
            "FirstVersionElementWins",
            R"(<item><sparkle:shortVersionString>4.0</sparkle:shortVersionString><title>Version 9</title><enclosure url="https://r.example/S.zip" sparkle:version="400"/></item>)",
            "4.0", 400},
        ItemCase{
            "CdataTextIsNotCollected",
            R"(<item><title><![CDATA[Version 5.0]]></title><enclosure url="https://r.example/S.zip" sparkle:version="500"/></item>)",
            "", 500}),
    [](const testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.name); });

TEST(UpdateFeed, ReadsTheOptionalFields)
{
    // The line breaks and indentation around the link and the minimum are deliberate: the expected
    // values below have none, so the parser has to trim element text.
    const Release release = only(UpdateFeed::parse(feed(R"(<item>
      <sparkle:releaseNotesLink>
        https://r.example/notes/2.3.html
      </sparkle:releaseNotesLink>
      <sparkle:minimumSystemVersion>
        15.0
      </sparkle:minimumSystemVersion>
      <enclosure url="https://r.example/S.zip" sparkle:version="230" length="1234" sparkle:edSignature="c2ln"/>
    </item>)")));
    EXPECT_EQ(release.downloadURL, QUrl(QStringLiteral("https://r.example/S.zip")));
    EXPECT_EQ(release.size, 1234);
    EXPECT_EQ(release.notesURL, QUrl(QStringLiteral("https://r.example/notes/2.3.html")));
    EXPECT_EQ(release.minimumSystemVersion, QStringLiteral("15.0"));
    EXPECT_EQ(release.signature, QStringLiteral("c2ln"));

    const Release bare = only(UpdateFeed::parse(feed(
        R"(<item><sparkle:minimumSystemVersion/><enclosure url="https://r.example/S.zip" sparkle:version="7" length="12 kB"/></item>)")));
    // "12 kB" isn't a whole number, so the size is left unset rather than read as 12, and the item
    // itself survives.
    EXPECT_EQ(bare.size, std::nullopt);
    EXPECT_EQ(bare.notesURL, std::nullopt);
    EXPECT_EQ(bare.signature, std::nullopt);
    // An empty element still sets the minimum: the empty text.
    EXPECT_EQ(bare.minimumSystemVersion, QString());
}

TEST(UpdateFeed, DropsItemsWithoutArchiveOrBuildAndSortsNewestFirst)
{
    // Only A, B and C have both an address and a usable build. The 999 element doesn't rescue its
    // item because it comes before the enclosure, whereas the table above accepts one that comes
    // after. Builds 110, 130, 110 then come out as B, A, C.
    const std::vector<Release> releases = UpdateFeed::parse(feed(R"(
      <item><title>A</title><enclosure url="https://r.example/A.zip" sparkle:version="110"/></item>
      <item><title>no build</title><sparkle:version>999</sparkle:version><enclosure url="https://r.example/X.zip"/></item>
      <item><title>no archive</title><enclosure sparkle:version="998"/></item>
      <item><title>bad build</title><enclosure url="https://r.example/Y.zip" sparkle:version="12a"/></item>
      <item><title>B</title><enclosure url="https://r.example/B.zip" sparkle:version="130"/></item>
      <item><title>C</title><enclosure url="https://r.example/C.zip" sparkle:version="110"/></item>
    )"));
    // Asserts rather than expects, since the lines below index three elements and would read past
    // the end of a shorter list.
    ASSERT_EQ(releases.size(), 3u);
    EXPECT_EQ(releases[0].version, QStringLiteral("B"));
    // Equal builds keep the feed's order.
    EXPECT_EQ(releases[1].version, QStringLiteral("A"));
    EXPECT_EQ(releases[2].version, QStringLiteral("C"));
}

TEST(UpdateFeed, FailsOnWhatIsNotAFeed)
{
    // Gives nothing when parsing succeeds, so a feed that is wrongly accepted shows up as a
    // mismatch with the expected kind.
    const auto failure = [](const QByteArray& bytes) -> std::optional<UpdateFeed::Failure::Kind> {
        try {
            UpdateFeed::parse(bytes);
        } catch (const UpdateFeed::Failure& failure) {
            return failure.kind();
        }
        return std::nullopt;
    };
    using Kind = UpdateFeed::Failure::Kind;
    // The unclosed hr and p elements make this malformed XML, which is what sets it apart from the
    // well-formed page further down that counts as empty.
    EXPECT_EQ(failure("<html><head><title>404 Not Found</title></head><body><hr><p>nginx</body></html>"),
              Kind::unreadable);
    // The first 120 bytes end inside the rss start tag, in the namespace address, so the document
    // breaks off before any item.
    EXPECT_EQ(failure(feed(R"(<item><enclosure url="https://r.example/A.zip" sparkle:version="1"/></item>)").left(120)),
              Kind::unreadable);
    EXPECT_EQ(failure(""), Kind::unreadable);
    EXPECT_EQ(failure("\x89PNG\r\n"), Kind::unreadable);
    // Well-formed input that yields no release is empty, not unreadable, whether its only item was
    // dropped, as here, or it has no items at all, as in the next check.
    EXPECT_EQ(failure(feed("<item><title>Version 1</title></item>")), Kind::empty);
    EXPECT_EQ(failure("<html><body><p>Service unavailable</p></body></html>"), Kind::empty);

    EXPECT_EQ(UpdateFeed::Failure(Kind::unreadable).description(), QStringLiteral("The update feed couldn't be read."));
    EXPECT_EQ(UpdateFeed::Failure(Kind::empty).description(), QStringLiteral("The update feed lists no releases."));
}

TEST(UpdateFeed, ReleaseSupportsTheSystemsFromItsMinimum)
{
    struct Case {
        std::optional<QString> minimum;
        SystemVersion system;
        bool supported;
    };
    // The minimum is inclusive and compared part by part, so 2.36.9 is still below 2.37.
    // "14.0.1-beta" must not count as 14.0.1, or 14.0.0 would be refused as it is in the row
    // after. An empty minimum, like a missing one, excludes no system listed here.
    const Case cases[] = {
        {std::nullopt, {1, 0, 0}, true},
        {QStringLiteral("15"), {15, 0, 0}, true},
        {QStringLiteral("15"), {14, 7, 2}, false},
        {QStringLiteral("14.0.1-beta"), {14, 0, 0}, true},
        {QStringLiteral("14.0.1"), {14, 0, 0}, false},
        {QStringLiteral("2.36"), {2, 36, 0}, true},
        {QStringLiteral("2.37"), {2, 36, 9}, false},
        {QStringLiteral("2..36...1.9"), {2, 36, 1}, true},
        {QString(), {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        Release release;
        release.minimumSystemVersion = c.minimum;
        EXPECT_EQ(release.supports(c.system), c.supported)
            << c.minimum.value_or(QStringLiteral("(none)")).toStdString() << " on " << c.system.major << '.'
            << c.system.minor << '.' << c.system.patch;
    }
}

TEST(UpdateFeed, WholeNumbers)
{
    EXPECT_EQ(wholeNumber(QStringLiteral("230")), 230);
    EXPECT_EQ(wholeNumber(QStringLiteral("+230")), 230);
    EXPECT_EQ(wholeNumber(QStringLiteral("-5")), -5);
    // One leading sign is the most that is accepted, and it needs digits after it. Spaces,
    // fractions and hex prefixes are rejected outright instead of being read up to the first bad
    // character. The last text has 20 digits, beyond the 19 of the largest 64-bit signed value, so
    // overflow gives nothing rather than a wrapped or clamped number.
    for (const char* text : {"", "+", "-", "+-5", "++5", " 5", "5 ", "5.0", "0x10", "99999999999999999999"})
        EXPECT_EQ(wholeNumber(QString::fromLatin1(text)), std::nullopt) << text;
}

} // namespace
