// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryCard.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QPainter>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace stillwick;
using testing::ElementsAre;
using Run = HistoryCard::Run;

namespace {

// Describes a capture by name alone; no file is created under /captures. That is enough for these
// tests, which take the format from the suffix and hand the thumbnail over as an image.
Capture named(const QString& fileName, Capture::Kind kind = Capture::Kind::screenshot)
{
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.kind = kind;
    capture.fileURL = QUrl::fromLocalFile(QStringLiteral("/captures/") + fileName);
    capture.createdAt = QDateTime(QDate(2024, 3, 4), QTime(10, 15), Qt::UTC);
    return capture;
}

struct SnippetCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores, as GoogleTest requires.
    const char* name;
    QString snippet;
    // The pieces of text in reading order; the bool is true for a hit, which was in brackets.
    std::vector<Run> runs;
};

class Snippets : public testing::TestWithParam<SnippetCase> {};

} // namespace

// Compares the whole list, so a surplus empty run or two runs joined into one fails just as wrong
// text does.
TEST_P(Snippets, HighlightTheBracketedHits)
{
    EXPECT_EQ(HistoryCard::highlightedSnippet(GetParam().snippet), GetParam().runs);
}

// In the first case the four brackets vanish and four runs remain, alternately plain and
// highlighted, with the spaces around a hit kept in the plain runs. "a]b" shows that a closing
// bracket ends a run even when none was opened: the result is two plain runs, not one. The lambda
// at the end turns the case name into the test name.
INSTANTIATE_TEST_SUITE_P(
    History, Snippets,
    testing::Values(
        SnippetCase{"TwoHits",
                    QStringLiteral("see [invoice] total [42]"),
                    {{QStringLiteral("see "), false},
                     {QStringLiteral("invoice"), true},
                     {QStringLiteral(" total "), false},
                     {QStringLiteral("42"), true}}},
        SnippetCase{"UnmatchedOpeningHighlightsTheRest", QStringLiteral("[abc"), {{QStringLiteral("abc"), true}}},
        SnippetCase{"EmptyHitLeavesNoRun", QStringLiteral("[]x"), {{QStringLiteral("x"), false}}},
        SnippetCase{
            "StrayClosingSplits", QStringLiteral("a]b"), {{QStringLiteral("a"), false}, {QStringLiteral("b"), false}}},
        SnippetCase{"LineBreakBecomesASpace",
                    QStringLiteral("one\n[two]"),
                    {{QStringLiteral("one "), false}, {QStringLiteral("two"), true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Text alone does not bring up the snippet; it takes a bracketed hit. The tooltip drops the
// brackets as the runs do but keeps the line break, which highlightedSnippet turns into a space.
TEST(HistoryCard, SnippetShowsOnlyWithAHitAndItsTooltipKeepsLineBreaks)
{
    EXPECT_FALSE(HistoryCard::showsSnippet(std::nullopt));
    EXPECT_FALSE(HistoryCard::showsSnippet(QStringLiteral("no hits here")));
    EXPECT_TRUE(HistoryCard::showsSnippet(QStringLiteral("see [invoice] total [42]")));
    EXPECT_EQ(HistoryCard::snippetToolTip(QStringLiteral("see [invoice]\ntotal [42]")),
              QStringLiteral("see invoice\ntotal 42"));
}

TEST(HistoryCard, DetailLineJoinsWhatIsKnown)
{
    Capture full = named(QStringLiteral("Stillwick 2024-03-04 at 10.15.00.png"));
    // The line shows the host alone, without path or query, and in its ASCII form: bücher.example
    // becomes xn--bcher-kva.example.
    full.context.sourceURL = QUrl(QStringLiteral("https://bücher.example/list?q=1"));
    full.context.sourceAppName = QStringLiteral("Firefox");
    full.context.sourceBundleID = QStringLiteral("org.mozilla.firefox");
    full.context.windowTitle = QStringLiteral("Reading list");
    // Size, scale and the bundle identifier are filled in to show that they stay out of the line.
    full.context.pixelWidth = 2880;
    full.context.scaleFactor = 2;

    Capture noTitle = named(QStringLiteral("clip.mov"), Capture::Kind::recording);
    noTitle.context.sourceAppName = QStringLiteral("Terminal");
    // A title that is set but empty has to count as missing. Otherwise the line would hold an
    // empty part, with two separators in a row before MOV.
    noTitle.context.windowTitle = QString();

    const std::pair<Capture, QString> cases[] = {
        {full, QStringLiteral("xn--bcher-kva.example · Firefox · Reading list · PNG")},
        {noTitle, QStringLiteral("Terminal · MOV")},
        {named(QStringLiteral("Stillwick imported.png")), QStringLiteral("PNG")},
    };
    for (const auto& [capture, line] : cases)
        EXPECT_EQ(HistoryCard::detailLine(capture), line);
}

TEST(HistoryCard, BadgesAndTags)
{
    // The suffix is in capitals here, so the test for GIF must ignore case; otherwise this
    // recording would get the play symbol of the other two.
    EXPECT_EQ(HistoryCard::badgeSymbol(named(QStringLiteral("a.GIF"), Capture::Kind::recording)),
              QStringLiteral("photo.stack"));
    EXPECT_EQ(HistoryCard::badgeSymbol(named(QStringLiteral("a.mov"), Capture::Kind::recording)),
              QStringLiteral("play.circle.fill"));
    EXPECT_EQ(HistoryCard::badgeSymbol(named(QStringLiteral("a.mp4"), Capture::Kind::recording)),
              QStringLiteral("play.circle.fill"));
    EXPECT_EQ(HistoryCard::badgeSymbol(named(QStringLiteral("a.png"))), std::nullopt);

    // Three tags appear as chips and the rest as a number: 5 - 3 = 2. Cut to exactly three tags,
    // the number is 0.
    Capture five = named(QStringLiteral("a.png"));
    five.tags = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                 QStringLiteral("e")};
    EXPECT_THAT(HistoryCard::tagChips(five),
                ElementsAre(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")));
    EXPECT_EQ(HistoryCard::moreTags(five), 2);
    five.tags.resize(3);
    EXPECT_EQ(HistoryCard::moreTags(five), 0);
}

// Paints with known colours and then probes single places, so the result does not hang on fonts or
// on how the platform smooths text.
TEST(HistoryCard, DrawsTheThumbnailTheRingAndTheStar)
{
    Capture capture = named(QStringLiteral("Stillwick 2024-03-04 at 10.15.00.png"));
    capture.isFavourite = true;
    capture.tags = {QStringLiteral("invoice"), QStringLiteral("work"), QStringLiteral("2024"), QStringLiteral("q1")};
    capture.context.sourceAppName = QStringLiteral("Firefox");
    // One flat colour: however the image is scaled or cropped to fit, a pixel in its middle keeps
    // exactly this value.
    QImage thumbnail(400, 250, QImage::Format_RGB32);
    thumbnail.fill(QColor(0x20, 0xa0, 0x60));

    QPalette palette = QApplication::palette();
    // Fixed here so that the ring and the hits have a known colour whatever the desktop's palette
    // is.
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x64, 0xd8));
    HistoryCard::Content content;
    // A pointer to the local capture, which therefore has to live until painting is done.
    content.capture = &capture;
    content.isSelected = true;
    content.snippet = QStringLiteral("see [invoice] total [42]");
    content.thumbnail = thumbnail;
    const int width = 240;
    // The height depends on the snippet, so the content must hold it before this call.
    const int height = HistoryCard::height(capture, content.snippet, width);
    QImage card(width + 20, height + 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is filled before anything is painted.
    card.fill(palette.color(QPalette::Base));
    {
        // The block ends the painter before the image is saved and its pixels are read.
        QPainter painter(&card);
        HistoryCard::paint(painter, QRect(10, 10, width, height), content, palette);
    }
    test::saveArtifact(card, QStringLiteral("history-card"));

    // The thumbnail fills the middle of its area; the ring runs along the
    // area's edge; the star in the corner is yellow.
    EXPECT_EQ(card.pixelColor(10 + width / 2, 10 + 70), QColor(0x20, 0xa0, 0x60));
    EXPECT_EQ(card.pixelColor(10 + width / 2, 11), QColor(0x0a, 0x64, 0xd8));
    const QRect star = HistoryCard::favouriteRect(QRect(10, 10, width, height)).adjusted(6, 6, -6, -6);
    int yellow = 0;
    for (int y = star.top(); y <= star.bottom(); ++y) {
        for (int x = star.left(); x <= star.right(); ++x) {
            const QColor c = card.pixelColor(x, y);
            // Loose limits, because smoothed edges mix colours. The thumbnail behind the star has
            // red at 32 and is not counted.
            yellow += c.red() > 200 && c.green() > 150 && c.blue() < 80 ? 1 : 0;
        }
    }
    EXPECT_GT(yellow, 20);
    // Below the texts, the snippet: its hits in the accent colour.
    const QRect snippet = HistoryCard::snippetRect(QRect(10, 10, width, height), content);
    ASSERT_TRUE(snippet.isValid());
    int accent = 0;
    for (int y = snippet.top(); y <= snippet.bottom(); ++y) {
        for (int x = snippet.left(); x <= snippet.right(); ++x) {
            const QColor c = card.pixelColor(x, y);
            // The pure accent colour is (10, 100, 216) and counts; black text fails on blue and a
            // white ground on red.
            accent += c.blue() > 150 && c.red() < 90 ? 1 : 0;
        }
    }
    EXPECT_GT(accent, 10);
}

// The snippet at the foot of a card, searched for one word or many: its
// lines stack in at most two rows within the card, at 1x and at 2x.
TEST(HistoryCard, SnippetLinesStackInsideTheCardAtEveryScale)
{
    const Capture capture = named(QStringLiteral("Terminal.png"));
    // Letters without ascenders or descenders (bar the hit's), so that a
    // blank pixel row parts two lines of text.
    QString many = QStringLiteral("[xenon] ");
    // Twelve copies, each with a line break inside, are far more than two rows hold, so the limit
    // is really reached.
    for (int i = 0; i < 12; ++i)
        many += QStringLiteral("ransom over a manor\ncave ");
    struct Case {
        const char* name;
        QString snippet;
        int lines;
    };
    const Case cases[] = {{"one-line", QStringLiteral("[xenon] over a manor"), 1}, {"multi-line", many, 2}};
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x64, 0xd8));
    const int width = 240;
    for (const Case& c : cases) {
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale) + "x");
            HistoryCard::Content content;
            content.capture = &capture;
            content.snippet = c.snippet;
            const QRect card(10, 10, width, HistoryCard::height(capture, content.snippet, width));
            // Room to the right of the card, where nothing may be drawn.
            QImage image(QSize(card.right() + 200, card.bottom() + 20) * scale, QImage::Format_RGB32);
            // From here the painter works in card units while pixel() still counts device pixels.
            // That is why the loops below multiply by scale.
            image.setDevicePixelRatio(scale);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                HistoryCard::paint(painter, card, content, palette);
            }
            test::saveArtifact(image, QStringLiteral("history-snippet-%1-%2x").arg(QLatin1String(c.name)).arg(scale));

            // Faint smoothing above 200 is ignored. The accent colour has a grey value of 87, so
            // hits count as ink like black text.
            const auto ink = [&](int x, int y) { return qGray(image.pixel(x, y)) < 200; };
            for (int y = 0; y < image.height(); ++y) {
                // right() is the last column inside the card, 10 + 240 - 1 = 249. The scan starts
                // at 251 and leaves one column of tolerance; at 2x that is device column 502.
                // ASSERT ends the test at the first stray pixel.
                for (int x = (card.right() + 2) * scale; x < image.width(); ++x)
                    ASSERT_FALSE(ink(x, y)) << "ink right of the card at " << x << ", " << y;
            }
            const QRect snippet = HistoryCard::snippetRect(card, content);
            ASSERT_TRUE(snippet.isValid());
            EXPECT_EQ(snippet.bottom(), card.bottom());
            // Rows with ink in the snippet's place, in bands parted by blank rows.
            int bands = 0;
            bool inBand = false;
            // bottom() belongs to the rectangle, so 1 is added before scaling; otherwise the last
            // device row at 2x would be left out.
            for (int y = snippet.top() * scale; y < (snippet.bottom() + 1) * scale; ++y) {
                bool any = false;
                for (int x = snippet.left() * scale; x < (snippet.right() + 1) * scale && !any; ++x)
                    any = ink(x, y);
                // Counts a band where ink follows a blank row, so a line of text many pixels high
                // counts once.
                bands += any && !inBand ? 1 : 0;
                inBand = any;
            }
            EXPECT_EQ(bands, c.lines);
            for (int y = (card.bottom() + 1) * scale; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    ASSERT_FALSE(ink(x, y)) << "ink below the card at " << x << ", " << y;
            }
        }
    }
}
