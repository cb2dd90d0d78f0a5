// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/UserDefaults.h"
#include "platform/vision/OpenCvFaces.h"
#include "support/Await.h"
#include "support/BuildPaths.h"
#include "support/DrawnScreens.h"
#include "support/SensitiveImages.h"
#include "support/TerminalLines.h"
#include "support/TestSupport.h"
#include "support/TextImages.h"
#include "platform/vision/VisionRequests.h"
#include "text/RedactionDetector.h"
#include "text/TextRecognizer.h"

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

using namespace stillwick;
using RedactionDetector::Detection;

namespace {

Detection detection(SensitiveKind kind, QRect rect)
{
    return {QUuid::createUuid(), kind, rect, kind == SensitiveKind::face ? QString() : QStringLiteral("x")};
}

// Two runs find the same items in the same order (each run gives its
// detections new ids).
void expectSameFindings(const std::vector<Detection>& found, const std::vector<Detection>& expected)
{
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found[i].kind, expected[i].kind);
        EXPECT_EQ(found[i].rect, expected[i].rect);
        EXPECT_EQ(found[i].text, expected[i].text);
    }
}

// A terminal window as a screenshot shows it: a title bar right above the
// first line, the lines one under the other without a gap, in a monospaced
// font one character to a cell, and a shell's cursor block waiting under the
// last line.
struct TerminalWindow {
    QImage image;
    std::vector<QPoint> digits; // the middle of each digit's cell
};

TerminalWindow terminalWindow(const QStringList& lines, int pixels, bool lightOnDark)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(pixels);
    font.setStyleHint(QFont::Monospace);
    const QFontMetrics metrics(font);
    const int cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const int line = metrics.ascent() + metrics.descent();
    constexpr int kTitle = 20;
    TerminalWindow window;
    window.image = QImage(64 * cell, kTitle + 2 + (int(lines.size()) + 3) * line, QImage::Format_RGB32);
    const QColor ink = lightOnDark ? QColor(Qt::white) : QColor(Qt::black);
    window.image.fill(lightOnDark ? QColor(Qt::black) : QColor(Qt::white));
    QPainter painter(&window.image);
    painter.fillRect(QRect(0, 0, window.image.width(), kTitle), QColor(132, 160, 200));
    painter.setFont(font);
    painter.setPen(ink);
    const int left = 3;
    int top = kTitle + 2;
    for (const QString& text : lines) {
        for (qsizetype k = 0; k < text.size(); ++k) {
            if (text[k] == QLatin1Char(' '))
                continue;
            painter.drawText(QPoint(left + int(k) * cell, top + metrics.ascent()), QString(text[k]));
            if (text[k].isDigit())
                window.digits.emplace_back(left + int(k) * cell + cell / 2, top + line / 2);
        }
        top += line;
    }
    painter.fillRect(QRect(left, top, cell, line), ink);
    return window;
}

} // namespace

TEST(RedactionDetectorGeometry, CoverRectGrowsClipsAndExpandsToWholePixels)
{
    const QSize image(100, 50);
    // Fractional edges grow outwards: 10.4 to 20.2 becomes 10 to 21.
    EXPECT_EQ(RedactionDetector::coverRect(QRectF(10.4, 5.5, 9.8, 10.0), 0, 0, image), QRect(10, 5, 11, 11));
    // Margins on each side.
    EXPECT_EQ(RedactionDetector::coverRect(QRectF(20, 20, 10, 10), 1.5, 2, image), QRect(18, 18, 14, 14));
    // At the border the margin is lost on that side only.
    EXPECT_EQ(RedactionDetector::coverRect(QRectF(0, 40, 10, 10), 3, 3, image), QRect(0, 37, 13, 13));
    // Nothing of it inside the image: empty.
    EXPECT_TRUE(RedactionDetector::coverRect(QRectF(200, 10, 5, 5), 1, 1, image).isEmpty());
}

TEST(RedactionDetectorGeometry, NormalisedBoxesTurnIntoTopLeftPixels)
{
    // Bottom-left origin, y up, to top-left pixels.
    EXPECT_EQ(RedactionDetector::pixelBox(QRectF(0.1, 0.0, 0.5, 0.25), QSize(200, 100)), QRectF(20, 75, 100, 25));
    EXPECT_EQ(RedactionDetector::pixelBox(QRectF(0, 0.75, 1, 0.25), QSize(200, 100)), QRectF(0, 0, 200, 25));
}

TEST(RedactionDetectorDedupe, KeepsTheFirstOfOneKindOverlappingByMoreThanHalf)
{
    const Detection upper = detection(SensitiveKind::face, QRect(0, 0, 10, 10));
    const Detection lowerCopy = detection(SensitiveKind::face, QRect(0, 4, 10, 10)); // 60 % of 100
    const Detection half = detection(SensitiveKind::face, QRect(0, 5, 10, 10)); // exactly 50 %
    const Detection otherKind = detection(SensitiveKind::email, QRect(0, 0, 10, 10)); // same place, other kind
    const Detection inside = detection(SensitiveKind::face, QRect(2, 2, 4, 4)); // all of the smaller one

    EXPECT_EQ(RedactionDetector::dedupe({upper, lowerCopy}), (std::vector<Detection>{upper}));
    EXPECT_EQ(RedactionDetector::dedupe({upper, half}), (std::vector<Detection>{upper, half}));
    EXPECT_EQ(RedactionDetector::dedupe({upper, otherKind}), (std::vector<Detection>{upper, otherKind}));
    EXPECT_EQ(RedactionDetector::dedupe({upper, inside, lowerCopy}), (std::vector<Detection>{upper}));
}

TEST(RedactionDetectorEngines, AnImageWithoutPixelsHasNothing)
{
    EXPECT_TRUE(RedactionDetector::detectInTiles(QImage(), {}).empty());
    EXPECT_TRUE(RedactionDetector::detectInTiles(QImage(0, 500, QImage::Format_RGB32), {}).empty());
}

// The real recogniser and face detector on a rendered screenshot.
TEST(RedactionDetectorEngines, FindsEmailCardAddressAndFaceAndNothingElse)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    std::vector<test::PrintedLine> lines;
    QRect portraitRect;
    const QImage image = test::renderSensitiveScreenshot(&lines, &portraitRect);
    const std::vector<Detection> detections = test::await(RedactionDetector::detect(image, defaults));

    std::set<SensitiveKind> kinds;
    for (const Detection& found : detections)
        kinds.insert(found.kind);
    EXPECT_EQ(kinds,
              (std::set<SensitiveKind>{SensitiveKind::email, SensitiveKind::card, SensitiveKind::ipAddress,
                                       SensitiveKind::face}));
    EXPECT_EQ(detections.size(), 4u);

    QImage marked = image;
    QPainter painter(&marked);
    painter.setPen(QPen(Qt::red, 2));
    for (const Detection& found : detections) {
        painter.drawRect(found.rect);
        EXPECT_TRUE(image.rect().contains(found.rect)) << found.text.toStdString();
        if (found.kind == SensitiveKind::face) {
            EXPECT_TRUE(found.text.isEmpty());
            // The face with its margins, inside the placed portrait.
            EXPECT_TRUE(found.rect.intersects(portraitRect));
            EXPECT_GT(found.rect.width(), 40);
            continue;
        }
        // The recogniser may read the spaces between digit groups
        // differently; the characters themselves must be the printed ones.
        const auto withoutSpaces = [](QString text) { return text.remove(QLatin1Char(' ')); };
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const test::PrintedLine& printed) {
            return !printed.part.isEmpty() && withoutSpaces(printed.part) == withoutSpaces(found.text);
        });
        if (line == lines.end()) {
            ADD_FAILURE() << "unexpected text " << found.text.toStdString();
            continue;
        }
        // The box covers the matched characters with a margin, not the whole
        // line: the label before them stays visible.
        const QRect expected = line->partRect.adjusted(4, 4, -4, -4);
        EXPECT_TRUE(found.rect.contains(expected)) << found.text.toStdString();
        EXPECT_GT(found.rect.left(), 60 + 20) << found.text.toStdString();
        EXPECT_LT(found.rect.width(), line->partRect.width() + 40) << found.text.toStdString();
    }
    painter.end();
    test::saveArtifact(marked, QStringLiteral("redaction-detections"));

    QLocale::setDefault(QLocale::system());
}

// Card numbers in groups of four on the first line of a terminal, under its
// title bar, and on the line above its cursor block: every one is found and
// hidden, at a few sizes, light on dark and dark on light.
TEST(RedactionDetectorEngines, FindsGroupedCardNumbersBetweenATerminalsTitleBarAndItsCursor)
{
    const QStringList lines = {QStringLiteral("Card: 4111 1111 1111 1111"), QStringLiteral("Visa 4012 8888 8888 1881")};
    const QStringList numbers = {QStringLiteral("4111111111111111"), QStringLiteral("4012888888881881")};
    for (const int pixels : {13, 15, 17}) {
        for (const bool lightOnDark : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1 px, %2")
                             .arg(pixels)
                             .arg(lightOnDark ? "light on dark" : "dark on light")
                             .toStdString());
            const TerminalWindow window = terminalWindow(lines, pixels, lightOnDark);
            const std::vector<Detection> detections = RedactionDetector::detectInTiles(window.image, {});
            QStringList cards;
            for (const Detection& found : detections) {
                if (found.kind == SensitiveKind::card)
                    cards << QString(found.text).remove(QLatin1Char(' '));
            }
            for (const QPoint& digit : window.digits) {
                EXPECT_TRUE(std::any_of(detections.begin(), detections.end(),
                                        [&](const Detection& found) { return found.rect.contains(digit); }))
                    << "the digit at " << digit.x() << ", " << digit.y() << " is left visible";
            }
            EXPECT_EQ(cards, numbers);
        }
    }
}

// After a capture the check for sensitive information and the history's
// indexing read the same screenshot, often at the same time, both with
// characters as they look: what the check hides, the search finds.
TEST(RedactionDetectorEngines, TheCheckAndTheIndexingOfOneCaptureSeeTheSameCharacters)
{
    const test::SensitiveScanSettings settings;
    const QImage image = test::renderSensitiveScreenshot();

    for (const bool checkFirst : {true, false}) {
        SCOPED_TRACE(checkFirst ? "check first" : "indexing first");
        // A reading kept from the round before must not decide this one.
        vision::releaseIdleResources();
        std::optional<QCoro::Task<std::vector<Detection>>> checking;
        std::optional<QCoro::Task<QString>> indexing;
        if (checkFirst)
            checking.emplace(RedactionDetector::detect(image, settings.defaults()));
        indexing.emplace(TextRecognizer::recognizeTiled(image));
        if (!checkFirst)
            checking.emplace(RedactionDetector::detect(image, settings.defaults()));
        const std::vector<Detection> detections = test::await(std::move(*checking));
        const QString text = test::await(std::move(*indexing));

        EXPECT_EQ(std::count_if(detections.begin(), detections.end(),
                                [](const Detection& found) { return found.kind != SensitiveKind::face; }),
                  3);
        for (const Detection& found : detections) {
            if (found.kind == SensitiveKind::face)
                continue;
            EXPECT_TRUE(text.contains(found.text)) << found.text.toStdString() << " not in\n" << text.toStdString();
        }
    }
}

// The check made of every new capture reads on one thread, a check the user
// waits for on every core: both find the same items in the same places.
TEST(RedactionDetectorEngines, ACheckOnOneThreadFindsWhatOneOnEveryCoreFinds)
{
    const test::SensitiveScanSettings settings;
    const QImage image = test::renderSensitiveScreenshot();
    std::vector<Detection> found[2];
    const vision::Priority priorities[] = {vision::Priority::userInitiated, vision::Priority::background};
    for (int i = 0; i < 2; ++i) {
        // Each reads the image itself, not the reading the other left.
        vision::releaseIdleResources();
        found[i] = test::await(RedactionDetector::detect(image, settings.defaults(), priorities[i]));
    }
    ASSERT_GE(found[0].size(), 4u);
    expectSameFindings(found[1], found[0]);
}

TEST(RedactionDetectorEngines, ReadsTheUsersOwnWords)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    ASSERT_EQ(CustomPattern::add(QStringLiteral("quarterly"), false, defaults), std::nullopt);

    const std::vector<Detection> detections =
        test::await(RedactionDetector::detect(test::renderSensitiveScreenshot(), defaults));
    const auto custom = std::count_if(detections.begin(), detections.end(), [](const Detection& found) {
        return found.kind == SensitiveKind::custom && found.text == QStringLiteral("Quarterly");
    });
    EXPECT_EQ(custom, 1);
}

// The face detector keeps the buffers of its largest search; after a large
// one it goes with the recognition engines when idle. Either way the next
// search finds what the last one did.
TEST(RedactionDetectorEngines, AfterAnIdleReleaseTheFaceDetectorFindsTheSameFaces)
{
    const QImage image = test::renderSensitiveScreenshot();
    const std::vector<vision::FaceObservation> before = vision::detectFaces(image);
    ASSERT_FALSE(before.empty()) << "no face in the portrait";

    vision::releaseIdleResources();
    const std::vector<vision::FaceObservation> after = vision::detectFaces(image);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].boundingBox, before[i].boundingBox);
}

// The scan reads its lines through the line network: where it leaves no
// stretch that looks like an item in doubt (an ordinary number read sure),
// it starts no engine that loads the recogniser's model, and what an idle
// release lets go of changes nothing it finds.
TEST(RedactionDetectorEngines, AScanStartsNoEngineWithAModelAndFindsTheSameAfterAnIdleRelease)
{
    const test::SensitiveScanSettings settings;
    const QImage image = test::renderSensitiveScreenshot();
    vision::releaseIdleResources();
    ASSERT_EQ(vision::startedModelEngineCount(), 0);
    const std::vector<Detection> first = test::await(RedactionDetector::detect(image, settings.defaults()));
    EXPECT_EQ(vision::startedModelEngineCount(), 0);

    vision::releaseIdleResources();
    const std::vector<Detection> again = test::await(RedactionDetector::detect(image, settings.defaults()));
    expectSameFindings(again, first);
}

struct GroupedCardCase {
    const char* family;
    int pixels;
    bool lightOnDark;
};

class GroupedCards : public testing::TestWithParam<GroupedCardCase> {};

// Card numbers in groups of four as a terminal shows them, in monospaced
// families whose zero is slashed or dotted and whose one has a long flag:
// each number is found whole.
TEST_P(GroupedCards, AreFoundInMonospacedFonts)
{
    const GroupedCardCase& style = GetParam();
    ASSERT_EQ(QFontInfo(QFont(QString::fromLatin1(style.family))).family(), QString::fromLatin1(style.family))
        << "the font is not installed";
    const QImage image =
        test::terminalLines(QString::fromLatin1(style.family), style.pixels, style.lightOnDark,
                            {QStringLiteral("Card: 4111 1111 1111 1111"), QStringLiteral("Visa 4012 8888 8888 1881")});
    std::set<QString> cards;
    for (const Detection& found : RedactionDetector::detectInImage(image, SensitiveTextMatcher::CustomPatternSet())) {
        if (found.kind == SensitiveKind::card)
            cards.insert(found.text);
    }
    EXPECT_EQ(cards, (std::set<QString>{QStringLiteral("4111 1111 1111 1111"), QStringLiteral("4012 8888 8888 1881")}));
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, GroupedCards,
    testing::Values(GroupedCardCase{"Inconsolata", 10, false}, GroupedCardCase{"Inconsolata", 10, true},
                    GroupedCardCase{"Inconsolata", 11, true}, GroupedCardCase{"Inconsolata", 12, false},
                    GroupedCardCase{"Inconsolata", 13, false}, GroupedCardCase{"Inconsolata", 16, false},
                    GroupedCardCase{"Inconsolata", 18, false}, GroupedCardCase{"Inconsolata", 18, true},
                    GroupedCardCase{"Fira Code", 10, true}, GroupedCardCase{"Fira Code", 12, false},
                    GroupedCardCase{"Fira Code", 14, true}));

// A page of text on a screen around it, whatever the screen's colour: the
// page is no block to take for a cursor and paint over.
TEST(RedactionDetectorEngines, FindsAnAddressOnAPageWhateverTheScreenAroundIt)
{
    const QImage page = test::printedText(QStringLiteral("jane@example.com"), QSize(1000, 300), 64);
    for (const QColor& around : {QColor(Qt::black), QColor(64, 64, 64), QColor(Qt::white)}) {
        SCOPED_TRACE(around.name().toStdString());
        QImage screen(1920, 1080, QImage::Format_RGB32);
        screen.fill(around);
        QPainter painter(&screen);
        painter.drawImage(QPoint(360, 260), page);
        painter.end();
        const std::vector<Detection> found = RedactionDetector::detectInTiles(screen, {});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.front().kind, SensitiveKind::email);
        EXPECT_TRUE(QRect(360, 260, 1000, 300).contains(found.front().rect));
    }
}

namespace {

// Whether the rectangles hide the ink of `box`: every pixel of it far from
// the ground, all but a faint fringe.
bool hidesInk(const std::vector<Detection>& detections, const QImage& image, const QRect& box, QRgb ground)
{
    int ink = 0;
    int hidden = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (std::abs(qGray(image.pixel(x, y)) - qGray(ground)) <= 48)
                continue;
            ++ink;
            hidden += std::any_of(detections.begin(), detections.end(),
                                  [&](const Detection& found) { return found.rect.contains(x, y); })
                ? 1
                : 0;
        }
    }
    return ink > 0 && hidden >= ink * 98 / 100;
}

} // namespace

namespace {

// An item shown in a terminal grab: what it is, and the character cells it
// takes (its row, its first column, its length).
struct GrabbedItem {
    SensitiveKind kind;
    QString text;
    int row;
    int column;
    int length;
};

// How a grabbed item must be found: as its own characters, or as any
// reading of its kind over it (one with characters the check misread).
enum class AsRead { itself, anyReading };

// Each item of `items` in the grab at `fixture` (character cells of `cell`
// pixels, the first line's top 3 pixels down and its first column one cell
// in, on a `ground` of that colour) is found and its ink hidden.
void expectEachItemFoundAndHidden(const char* fixture, QSize cell, QRgb ground, const std::vector<GrabbedItem>& items,
                                  AsRead asRead = AsRead::itself)
{
    const QImage grab(test::sourcePath(fixture));
    ASSERT_FALSE(grab.isNull()) << fixture;
    const std::vector<Detection> detections = RedactionDetector::detectInTiles(grab, {});
    for (const GrabbedItem& item : items) {
        SCOPED_TRACE(item.text.toStdString());
        const QRect box(cell.width() * (item.column + 1), 3 + item.row * cell.height(), item.length * cell.width(),
                        cell.height());
        EXPECT_TRUE(std::any_of(detections.begin(), detections.end(), [&](const Detection& found) {
            return found.kind == item.kind
                && (asRead == AsRead::itself ? found.text == item.text : found.rect.intersects(box));
        }));
        EXPECT_TRUE(hidesInk(detections, grab, box, ground));
    }
}

} // namespace

// A real terminal grab whose wide spaces cut grouped card numbers and a phone
// number into pieces: each item is found whole and its ink hidden.
TEST(RedactionDetectorEngines, FindsItemsThatWideSpacesCutIntoPieces)
{
    expectEachItemFoundAndHidden("tests/fixtures/terminal-sensitive.png", QSize(7, 13), qRgb(0, 0, 0),
                                 {
                                     {SensitiveKind::card, QStringLiteral("4111 1111 1111 1111"), 0, 6, 19},
                                     {SensitiveKind::card, QStringLiteral("4012 8888 8888 1881"), 1, 5, 19},
                                     {SensitiveKind::card, QStringLiteral("5555555555554444"), 2, 10, 16},
                                     {SensitiveKind::email, QStringLiteral("anna.berg@example.com"), 3, 5, 21},
                                     {SensitiveKind::phone, QStringLiteral("+44 20 7946 0958"), 4, 5, 16},
                                     {SensitiveKind::ipAddress, QStringLiteral("192.168.10.254"), 5, 7, 14},
                                 });
}

// A real terminal grab in which laying the lines out in blocks loses one
// line and misreads another that the lines found by their ink read right:
// every item is found and its ink hidden.
TEST(RedactionDetectorEngines, FindsItemsThatOneLayoutOfTheLinesLoses)
{
    expectEachItemFoundAndHidden("tests/fixtures/terminal-sensitive-lost-line.png", QSize(12, 20), qRgb(255, 255, 255),
                                 {
                                     {SensitiveKind::card, QStringLiteral("4012 8888 8888 1881"), 0, 5, 19},
                                     {SensitiveKind::card, QStringLiteral("5555555555554444"), 1, 10, 16},
                                     {SensitiveKind::email, QStringLiteral("anna.berg@example.com"), 2, 5, 21},
                                     {SensitiveKind::phone, QStringLiteral("+44 20 7946 0958"), 3, 5, 16},
                                     {SensitiveKind::ipAddress, QStringLiteral("192.168.10.254"), 4, 7, 14},
                                 });
}

// A real terminal grab in which the check reads the dots of an address as
// commas, which the reader found hardly likelier than dots, and a key with
// spaces between its characters: each item is found and its ink hidden.
TEST(RedactionDetectorEngines, FindsItemsWithMarksReadAsOthersOrSpacesBetweenTheirCharacters)
{
    expectEachItemFoundAndHidden(
        "tests/fixtures/terminal-sensitive-misread-marks.png", QSize(5, 11), qRgb(255, 255, 255),
        {
            {SensitiveKind::ipAddress, QStringLiteral("192.168.10.254"), 0, 7, 14},
            {SensitiveKind::apiKey, QStringLiteral("ghp_4kTz9QmW2xR7vLpN3sY8bD1fH6jC0aEuGiKo"), 1, 13, 40},
        },
        AsRead::anyReading);
}

// Addresses in a terminal whose dot the reader set apart by a space ("j
// .doe+invoices@…", "anna. berg@…"): a dot is narrow and stands in the
// middle of its cell, so the blank beside it is wide though the characters
// are neighbours. Each address is found whole, not from its dot on.
TEST(RedactionDetectorEngines, FindsAddressesWhoseDotTheReaderSetApart)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    struct Case {
        const char* family;
        const char* address;
    };
    for (const Case& c :
         {Case{"DejaVu Sans Mono", "j.doe+invoices@mail.example.org"}, Case{"Hack", "anna.berg@example.com"}}) {
        SCOPED_TRACE(c.family);
        const test::SensitiveScreen screen = test::sensitiveScreen(QString::fromLatin1(c.family), 11, false, true, 11);
        const std::vector<Detection> detections = test::await(RedactionDetector::detect(screen.image, defaults));
        QStringList addresses;
        for (const Detection& found : detections) {
            if (found.kind == SensitiveKind::email)
                addresses << found.text;
        }
        EXPECT_TRUE(addresses.contains(QString::fromLatin1(c.address))) << addresses.join(u' ').toStdString();
    }
}

// Card numbers whose digits the line recogniser misreads in small type (an
// "8" as a "6" or a "0"), failing the Luhn check, where the engines text
// capture reads with read them right: read again, each is found and its ink
// hidden.
TEST(RedactionDetectorEngines, FindsNumbersTheLineRecogniserMisreadsWhereTextCaptureReadsThemRight)
{
    struct Case {
        const char* family;
        int pixels;
        bool lightOnDark;
    };
    const QStringList lines = {
        QStringLiteral("Card: 4111 1111 1111 1111"),
        QStringLiteral("Visa 4012 8888 8888 1881"),
        QStringLiteral("paid with 5555555555554444 today"),
        QStringLiteral("amex 378282246310005"),
        QStringLiteral("card on file 5105 1051 0510 5100"),
        QStringLiteral("call +44 20 7946 0958 after 10"),
        QStringLiteral("tel. +1 415-555-2671"),
        QStringLiteral("export TOKEN=ghp_4kTz9QmW2xR7vLpN3sY8bD1fH6jC0aEuGiKo"),
        QStringLiteral("mail anna.berg@example.com"),
        QStringLiteral("server 192.168.10.254 is up"),
    };
    for (const Case& c : {Case{"Anonymous Pro", 10, false}, Case{"Anonymous Pro", 10, true},
                          Case{"Courier Prime", 9, true}, Case{"Fantasque Sans Mono", 8, true}}) {
        SCOPED_TRACE(testing::Message() << c.family << ", " << c.pixels << " px"
                                        << (c.lightOnDark ? ", light on dark" : ""));
        const QString family = QString::fromLatin1(c.family);
        ASSERT_EQ(QFontInfo(QFont(family)).family(), family) << "the font is not installed";
        QFont font(family);
        font.setPixelSize(c.pixels);
        const QFontMetrics metrics(font);
        const int cell = metrics.horizontalAdvance(QLatin1Char('M'));
        const int line = metrics.ascent() + metrics.descent();
        const QImage image = test::terminalLines(family, c.pixels, c.lightOnDark, lines);
        const std::vector<Detection> found = RedactionDetector::detectInImage(image, {});
        // The amex number: the fourth line from its sixth column, in cells
        // from the image's third column and second line.
        const QRect amex((2 + 5) * cell, (1 + 3) * line, 15 * cell, line);
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Detection& detection) {
            return detection.kind == SensitiveKind::card && detection.rect.intersects(amex);
        }));
        EXPECT_TRUE(hidesInk(found, image, amex, image.pixel(0, 0)));
    }
}

// An address whose "@" the line recogniser read as a letter
// ("billingashop.example.com") where text capture reads it right: read
// again, it is found and its ink hidden.
TEST(RedactionDetectorEngines, FindsAddressesWhoseAtTheLineRecogniserMisreads)
{
    const test::SensitiveScreen screen = test::sensitiveScreen(QStringLiteral("Fira Code"), 14, true, true, 15);
    const auto item = std::find_if(screen.items.begin(), screen.items.end(), [](const test::SensitiveItem& drawn) {
        return drawn.text == QLatin1String("billing@shop.example.com");
    });
    ASSERT_NE(item, screen.items.end());
    const std::vector<Detection> found = RedactionDetector::detectInTiles(screen.image, {});
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Detection& detection) {
        return detection.kind == SensitiveKind::email && detection.rect.intersects(item->box);
    }));
    EXPECT_TRUE(hidesInk(found, screen.image, item->box, screen.image.pixel(item->box.topLeft() - QPoint(2, 0))));
}

// A terminal of file listings, logs and tables, with dates, times, counts
// and names of files side by side, is checked through the line network
// alone: none of it looks like an item to read again, and no engine that
// loads the recogniser's model starts.
TEST(RedactionDetectorEngines, ATerminalOfListingsAndLogsStartsNoEngineWithAModel)
{
    for (const int variant : {21, 22, 23}) {
        SCOPED_TRACE(variant);
        const QImage image = test::terminalScreen(variant).image;
        vision::releaseIdleResources();
        ASSERT_EQ(vision::startedModelEngineCount(), 0);
        RedactionDetector::detectInTiles(image, {});
        EXPECT_EQ(vision::startedModelEngineCount(), 0);
    }
}

// Numbers and words that are no items stay shown, however small the text,
// in monospaced fonts and others: dates, times, prices, versions, numbers
// in groups of four that fail the Luhn check (with zeros the recogniser
// alone takes for sixes at some sizes), an order number of sixteen digits,
// and long words with digits whose spaces a proportional font keeps narrow.
TEST(RedactionDetectorEngines, LeavesOrdinaryNumbersShown)
{
    // Read with no region's phone numbers: in some regions a number in
    // groups that begins with a zero is written as a national one.
    struct NoRegion {
        NoRegion() { QLocale::setDefault(QLocale::c()); }
        ~NoRegion() { QLocale::setDefault(QLocale::system()); }
    } noRegion;
    const QStringList lines = {
        QStringLiteral("2024-07-27 15:10:42 build 1.20.3 ok"), //
        QStringLiteral("Total 1,200,100.50 due 12.08.2025"), //
        QStringLiteral("Order 4111 1111 1111 1112 shipped"), //
        QStringLiteral("Ref 3040 8259 9669 1475 and 7916 9200 1056 5336"), //
        QStringLiteral("Ref 5221 4230 4408 1161 and 0510 3004 1252 3119"), //
        QStringLiteral("Invoice 7203945518826301 paid"), //
        QStringLiteral("version 10.4.1 of 2023-11-30, pid 48213"), //
        QStringLiteral("configuration2024 environment42 dependencies7 requirements"), //
        QStringLiteral("install libfoo2 libbar3x wrapper9 toolchain12 fixtures4 now"),
    };
    const auto expectNothingHidden = [](const QImage& image) {
        QStringList hidden;
        for (const Detection& found : RedactionDetector::detectInImage(image, {}))
            hidden << found.text;
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QStringLiteral(" | ")).toStdString();
    };
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono"}) {
        for (const int pixels : {9, 10, 11, 12, 16}) {
            for (const bool lightOnDark : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << family << ", " << pixels << " px" << (lightOnDark ? ", light on dark" : ""));
                expectNothingHidden(test::terminalLines(QString::fromLatin1(family), pixels, lightOnDark, lines));
            }
        }
    }
    for (const int pixels : {9, 10, 11, 12, 14, 16}) {
        SCOPED_TRACE(testing::Message() << "printed, " << pixels << " px");
        expectNothingHidden(test::printedText(lines.join(QLatin1Char('\n')),
                                              QSize(pixels * 40, pixels * 2 * int(lines.size() + 1)), pixels));
    }
}
