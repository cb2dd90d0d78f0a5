// SPDX-License-Identifier: GPL-3.0-or-later
// Luma frames, the offset search, the stitcher's bands and results, and its
// output, on frames made to order.
#include "scrolling/LumaFrame.h"
#include "scrolling/ScrollStitcher.h"

#include "support/ScrollFixturePage.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

using AddResult = ScrollStitcher::AddResult;

// A page whose every row is different: grey noise in 4-pixel cells.
QImage detailedPage(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The same seed gives the same noise on every run, so a failure can be repeated; different
    // seeds keep headers, footers and pages from matching each other.
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; x += 4) {
            // Greys run from 40 to 219, which leaves out pure black and white.
            const int grey = 40 + int(random.bounded(180));
            for (int i = x; i < std::min(x + 4, width); ++i)
                row[i] = qRgb(grey, grey, grey);
        }
    }
    return image;
}

QImage flat(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// `rows` of `source` from `top`, under `header` and above `footer`.
QImage frameOf(const QImage& source, int top, int rows, const QImage& header = {}, const QImage& footer = {})
{
    // A frame without a header or footer gets null images, which have height 0 and draw nothing.
    // The new image starts with undefined pixels, so the header and footer must be as wide as the
    // source and top + rows must stay inside it, or parts of the frame would be left unpainted.
    QImage frame(source.width(), header.height() + rows + footer.height(), QImage::Format_RGB32);
    QPainter painter(&frame);
    painter.drawImage(0, 0, header);
    painter.drawImage(QPoint(0, header.height()), source, QRect(0, top, source.width(), rows));
    painter.drawImage(0, header.height() + rows, footer);
    return frame;
}

} // namespace

// --- Luma frames ----------------------------------------------------------------------

TEST(LumaFrame, WidthDecidesWhetherAndHowAFrameIsReduced)
{
    struct Case {
        int width;
        bool reduced;
        int edgeWidth;
    };
    // Below 64 pixels there is less than one pixel for each of the 64 blocks, and no frame is
    // made. The edge width goes down to a multiple of 32, so 100 gives 96, and stops at 256, which
    // both 300 and 2400 get.
    for (const Case& c :
         {Case{63, false, 0}, Case{64, true, 64}, Case{100, true, 96}, Case{300, true, 256}, Case{2400, true, 256}}) {
        const std::optional<LumaFrame> frame = LumaFrame::make(flat(c.width, 10, Qt::gray));
        EXPECT_EQ(frame.has_value(), c.reduced) << c.width;
        if (!frame)
            continue;
        EXPECT_EQ(LumaFrame::edgeWidth(c.width), c.edgeWidth) << c.width;
        EXPECT_EQ(frame->signatures.size(), std::size_t(10 * 64));
        EXPECT_EQ(frame->edges.size(), std::size_t(10 * 32));
    }
    EXPECT_FALSE(LumaFrame::make(QImage()));
}

// With 128 columns a block is 2 pixels wide and each of the 32 edge segments covers 4 columns. The
// step from column 63 to 64 is counted in segment 63 / 4 = 15 with its full height of 255, and the
// total shows that no other segment has anything.
TEST(LumaFrame, SignaturesAreTheGreyOfEachBlockAndEdgesTheRowsChanges)
{
    // Left half black, right half white: one edge, in the middle segment.
    QImage image = flat(128, 2, Qt::black);
    // The temporary painter ends with this statement, so the drawing is finished before the image
    // is read.
    QPainter(&image).fillRect(64, 0, 64, 2, Qt::white);
    const LumaFrame frame = *LumaFrame::make(image);
    EXPECT_EQ(frame.signatureRow(1)[0], 0);
    EXPECT_EQ(frame.signatureRow(1)[63], 255);
    int total = 0;
    for (int s = 0; s < LumaFrame::segments; ++s)
        total += frame.edgeRow(0)[s];
    EXPECT_EQ(total, 255);
    EXPECT_EQ(frame.edgeRow(0)[15], 255); // between columns 63 and 64 of the 128-wide grey row
}

// Differences of 9 count as strong, in either direction. Three of them have a mean of only 27 /
// 64, about 0.42, so it is their number that makes the rows differ. A difference of 4 in all 64
// blocks is refused by the mean instead.
TEST(LumaFrame, RowsAreEqualWithTwoStrongDifferencesButNotThree)
{
    std::vector<std::uint8_t> a(64, 100);
    std::vector<std::uint8_t> b = a;
    b[3] = 109;
    b[40] = 91;
    EXPECT_TRUE(LumaFrame::rowsEqual(a, b, 0).equal);
    b[50] = 109;
    EXPECT_FALSE(LumaFrame::rowsEqual(a, b, 0).equal);
    // Small differences everywhere add up past a mean of 3.
    std::vector<std::uint8_t> c(64, 104);
    EXPECT_FALSE(LumaFrame::rowsEqual(a, c, 0).equal);
    EXPECT_DOUBLE_EQ(LumaFrame::rowsEqual(a, c, 0).meanDifference, 4.0);
}

// At 640 pixels a block is 10 wide, so the red stripe fills three blocks exactly and touches no
// neighbour. The row range excludes its end: 50 to 50 holds no rows and so no moving blocks.
TEST(LumaFrame, MovingColumnsAreTheBlocksThatChanged)
{
    const QImage before = detailedPage(640, 100, 1);
    // The two share their pixels until the painter writes to this one, which then gets its own
    // copy and leaves before as it was.
    QImage after = before;
    // Blocks 10…12 (pixels 100…129) change in every row.
    QPainter(&after).fillRect(100, 0, 30, 100, Qt::red);
    const LumaFrame a = *LumaFrame::make(before);
    const LumaFrame b = *LumaFrame::make(after);
    EXPECT_EQ(LumaFrame::movingColumns(a.signatures, b.signatures, 0, 100), (std::vector<int>{10, 11, 12}));
    EXPECT_TRUE(LumaFrame::movingColumns(a.signatures, b.signatures, 50, 50).empty());
}

// --- The offset search ---------------------------------------------------------------

TEST(OffsetSearch, BandsAndWindowsBoundTheOffsetsTried)
{
    struct Band {
        int band;
        int maxOffset;
    };
    // The values fit a band less an overlap of a sixth of it, but at least 24 rows: 600 - 100 =
    // 500, 1400 - 233 = 1167, and 143 - 24 = 119. A band of 24 rows leaves no offset to try.
    for (const Band& b : {Band{24, 0}, Band{25, 1}, Band{143, 119}, Band{144, 120}, Band{600, 500}, Band{1400, 1167}})
        EXPECT_EQ(ScrollStitcher::maxOffset(b.band), b.maxOffset) << b.band;

    using Window = ScrollStitcher::SearchWindow;
    // The fields are the lowest offset, the highest and the margin. The margin is 30 % of the
    // expected offset but at least 12, so 200 gives 60 and 30 gives 12. The window is cut to the
    // largest offset allowed, as with 250, and never starts below 1, as with 10 - 12.
    EXPECT_EQ(ScrollStitcher::searchWindow(30, 500), (Window{18, 42, 12}));
    EXPECT_EQ(ScrollStitcher::searchWindow(200, 500), (Window{140, 260, 60}));
    EXPECT_EQ(ScrollStitcher::searchWindow(200, 250), (Window{140, 250, 60}));
    EXPECT_EQ(ScrollStitcher::searchWindow(10, 500), (Window{1, 22, 12}));
    EXPECT_EQ(ScrollStitcher::searchWindow(60, 500), (Window{42, 78, 18}));
}

// The first frame stays at the top of the page and the second is taken further down, so the right
// answer is the number of rows moved. A band of 600 rows allows offsets up to 500, which is why
// 520 finds nothing. A refused search still reports its best candidate and score.
TEST(OffsetSearch, FindsTheMoveAndLooksBelowButNeverAboveTheExpectedWindow)
{
    const QImage page = detailedPage(640, 2000, 2);
    const LumaFrame old = *LumaFrame::make(frameOf(page, 0, 600));
    auto search = [&](int moved, std::optional<int> expected) {
        const LumaFrame current = *LumaFrame::make(frameOf(page, moved, 600));
        const std::vector<int> moving = LumaFrame::movingColumns(old.signatures, current.signatures, 0, 600);
        return ScrollStitcher::findOffset(old, current, 0, 600, moving, expected);
    };
    EXPECT_EQ(search(137, std::nullopt).accepted, 137);
    EXPECT_EQ(search(300, 290).accepted, 300);
    EXPECT_EQ(search(10, 60).accepted, 10); // below the window 42…78
    const ScrollStitcher::OffsetMatch above = search(80, 60); // above it: never tried
    EXPECT_FALSE(above.accepted);
    EXPECT_TRUE(above.best.has_value());
    EXPECT_LT(*above.score, 0.5);
    EXPECT_FALSE(search(520, std::nullopt).accepted); // more than the band less its overlap
}

TEST(OffsetSearch, AnExpectedOffsetThatIsOffStillGivesTheOffsetOfTheWholeWindow)
{
    // A page that repeats every 40 rows: every offset 20 rows past a
    // multiple of 40 matches as well as the true move of 300, and the
    // window's choice among them is its lowest, wherever the expected
    // offset points.
    const QImage tile = detailedPage(640, 40, 5);
    QImage repeating(640, 2000, QImage::Format_RGB32);
    {
        // The block ends the painter before the frames are cut from this image.
        QPainter painter(&repeating);
        for (int y = 0; y < repeating.height(); y += tile.height())
            painter.drawImage(0, y, tile);
    }
    const QImage random = detailedPage(640, 2000, 3);
    // The page is held by reference, so both pages have to outlive the list of cases.
    struct Case {
        const char* what;
        const QImage& page;
        int moved;
        int expected;
        std::optional<int> found;
    };
    // For the repeating page the answer is the lowest matching offset, 20 past a multiple of 40,
    // inside the window. An expected 260 has margin 78 and starts at 182, just past 180, so 220 is
    // found; an expected 340 starts at 238, just past 220, so it is 260.
    const Case cases[] = {
        {"as expected", random, 300, 300, 300},
        {"further than expected", random, 300, 250, 300}, // window 175…325
        {"not as far as expected", random, 300, 330, 300}, // window 231…429
        {"repeating, as expected", repeating, 300, 300, 220}, // window 210…390
        {"repeating, further", repeating, 300, 260, 220}, // window 182…338
        {"repeating, not as far", repeating, 300, 340, 260}, // window 238…442
    };
    for (const Case& test : cases) {
        const LumaFrame old = *LumaFrame::make(frameOf(test.page, 0, 600));
        const LumaFrame current = *LumaFrame::make(frameOf(test.page, test.moved, 600));
        const std::vector<int> moving = LumaFrame::movingColumns(old.signatures, current.signatures, 0, 600);
        const ScrollStitcher::OffsetMatch match =
            ScrollStitcher::findOffset(old, current, 0, 600, moving, test.expected);
        EXPECT_EQ(match.accepted, test.found) << test.what;
        EXPECT_EQ(match.best, test.found) << test.what;
        EXPECT_EQ(match.score, 1.0) << test.what;
    }
}

// --- Adding frames ---------------------------------------------------------------------

TEST(ScrollStitcher, FirstFrameUnreadableAndResizedFrames)
{
    ScrollStitcher stitcher;
    // A first frame that can't be read leaves the stitcher empty, and the next good frame is still
    // taken as the first.
    EXPECT_EQ(stitcher.add(flat(63, 100, Qt::gray), std::nullopt), AddResult::noMatch());
    EXPECT_EQ(stitcher.lastDiagnostics(), QStringLiteral("unreadable frame 63x100"));
    EXPECT_EQ(stitcher.height(), 0);
    EXPECT_FALSE(stitcher.image());

    const QImage page = detailedPage(320, 1000, 3);
    EXPECT_EQ(stitcher.add(frameOf(page, 0, 400), std::nullopt), AddResult::first());
    EXPECT_EQ(stitcher.lastDiagnostics(), QStringLiteral("first frame 320x400"));
    EXPECT_EQ(stitcher.height(), 400);

    EXPECT_EQ(stitcher.add(frameOf(page, 100, 300), std::nullopt), AddResult::noMatch());
    EXPECT_EQ(stitcher.lastDiagnostics(), QStringLiteral("size changed to 320x300"));
    // The reference stays: frames of the old size still match.
    EXPECT_EQ(stitcher.add(frameOf(page, 100, 400), std::nullopt), AddResult::appended(100));
}

TEST(ScrollStitcher, IdenticalFramesAndAChangedBandNearTheTopAreUnchanged)
{
    const QImage frame = detailedPage(320, 400, 4);
    ScrollStitcher stitcher;
    stitcher.add(frame, std::nullopt);
    EXPECT_EQ(stitcher.add(frame, std::nullopt), AddResult::unchanged());
    EXPECT_EQ(stitcher.lastDiagnostics(), QStringLiteral("identical"));

    // 80 changed rows starting at row 30 (a clock in a toolbar), all equal
    // below: still nothing moved.
    QImage ticking = frame;
    // Rows 30 to 109 change and the 290 rows under them stay equal. The diagnostics say identical,
    // as for two equal frames.
    QPainter(&ticking).drawImage(QPoint(0, 30), detailedPage(320, 80, 5));
    EXPECT_EQ(stitcher.add(ticking, std::nullopt), AddResult::unchanged());
    EXPECT_EQ(stitcher.lastDiagnostics(), QStringLiteral("identical"));
    EXPECT_EQ(stitcher.height(), 400);
}

// Rows exclude their end and blocks include it: rows 150 to 229 read {150, 230}, while pixels 100
// to 299, at 10 pixels a block, read {10, 29}. A change only three blocks wide counts as
// unchanged, however many rows it covers.
TEST(ScrollStitcher, ANarrowChangedBandIsAnInnerScrollAndThreeBlocksAreNothing)
{
    const QImage frame = detailedPage(640, 400, 6);
    ScrollStitcher stitcher;
    stitcher.add(frame, std::nullopt);

    // Rows 150…229 change in blocks 10…29: less than a quarter of the frame.
    QImage inner = frame;
    QPainter(&inner).drawImage(QPoint(100, 150), detailedPage(200, 80, 7));
    const AddResult result = stitcher.add(inner, std::nullopt);
    ASSERT_TRUE(result.isInnerScroll()) << qPrintable(result.description());
    EXPECT_EQ(std::get<AddResult::InnerScroll>(result.value).rows, (RowRange{150, 230}));
    EXPECT_EQ(stitcher.lastInnerScrollBlocks(), (BlockRange{10, 29}));
    EXPECT_TRUE(stitcher.lastDiagnostics().endsWith(QStringLiteral(", only rows 150..<230 moved")))
        << qPrintable(stitcher.lastDiagnostics());

    // Only blocks 10…12 change, over most of the rows.
    QImage narrow = frame;
    QPainter(&narrow).drawImage(QPoint(100, 50), detailedPage(30, 300, 8));
    EXPECT_EQ(stitcher.add(narrow, std::nullopt), AddResult::unchanged());
    EXPECT_TRUE(stitcher.lastDiagnostics().endsWith(QStringLiteral("moving blocks 3/64")))
        << qPrintable(stitcher.lastDiagnostics());
}

// The page really moves by 10 rows, but the equal header and footer leave a band of 24, for which
// maxOffset() gives 0. With no offset to try, the result is no match, and the diagnostics show
// none for both the offset and the matched rows.
TEST(ScrollStitcher, AShortMovingBandInASmallFrameNeverMatches)
{
    // 96 rows: a 40-row header, 24 moving rows, a 32-row footer.
    const QImage header = detailedPage(320, 40, 9);
    const QImage footer = detailedPage(320, 32, 10);
    const QImage page = detailedPage(320, 400, 11);
    ScrollStitcher stitcher;
    stitcher.add(frameOf(page, 0, 24, header, footer), std::nullopt);
    EXPECT_EQ(stitcher.add(frameOf(page, 10, 24, header, footer), std::nullopt), AddResult::noMatch());
    EXPECT_EQ(stitcher.lastDiagnostics(),
              QStringLiteral("static top 40 bottom 32, moving blocks 64/64, best offset none rows matched none"));
}

// The committed strip holds the 100 header rows and the 300 page rows that scrolled away, 400 in
// all. Pending are rows 100 to 999 of the newest frame, without its header, so the height is 400 +
// 900 = 1300. Leaving out the header there is what keeps it from appearing twice.
TEST(ScrollStitcher, AHeaderStaysOnceAndTheRowsUnderItAreCommitted)
{
    // Two 1000-row frames under a 100-row header, moved by 300 rows.
    const QImage header = detailedPage(640, 100, 12);
    const QImage page = detailedPage(640, 2000, 13);
    ScrollStitcher stitcher;
    stitcher.add(frameOf(page, 0, 900, header), std::nullopt);
    EXPECT_EQ(stitcher.height(), 1000);
    EXPECT_EQ(stitcher.add(frameOf(page, 300, 900, header), 300), AddResult::appended(300));
    ASSERT_EQ(stitcher.committed().size(), 1u);
    EXPECT_EQ(stitcher.committed().front().rowCount, 400);
    EXPECT_EQ(test::meanDifference(stitcher.stripImage(stitcher.committed().front()), frameOf(page, 0, 300, header)),
              0.0);
    EXPECT_EQ(stitcher.pending(), (RowRange{100, 1000}));
    EXPECT_EQ(stitcher.stickyTop(), 100);
    EXPECT_EQ(stitcher.height(), 1300);
    EXPECT_EQ(stitcher.lastOffset(), 300);

    const std::optional<QImage> image = stitcher.image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(640, 1300));
    EXPECT_EQ(test::meanDifference(*image, frameOf(page, 0, 1200, header)), 0.0);
}

// An image given out may share rows with the stitcher, so neither side may change what the other
// sees. The moves of 300, 20 and 580 bring the page to row 900, and 900 more rows in view make the
// 1800 compared at the end.
TEST(ScrollStitcher, AnImageTakenEarlyKeepsItsRowsAndItsOwnerMayDrawOnIt)
{
    const QImage header = detailedPage(640, 100, 22);
    const QImage page = detailedPage(640, 3000, 23);
    ScrollStitcher stitcher;
    stitcher.add(frameOf(page, 0, 900, header), std::nullopt);
    stitcher.add(frameOf(page, 300, 900, header), 300);
    QImage early = *stitcher.image();
    // copy() makes separate pixels at once. A plain assignment would share them, and the
    // comparison could miss a change.
    const QImage earlyCopy = early.copy();
    // A move without a commit changes only the reference rows, which the
    // early image also shows; then a commit.
    stitcher.add(frameOf(page, 320, 900, header), 20);
    stitcher.add(frameOf(page, 900, 900, header), 580);
    EXPECT_EQ(test::meanDifference(early, earlyCopy), 0.0);
    EXPECT_EQ(test::meanDifference(*stitcher.image(), frameOf(page, 0, 1800, header)), 0.0);
    // Drawing on an image the stitcher gave makes it a copy of its own.
    early.fill(Qt::red);
    EXPECT_EQ(test::meanDifference(*stitcher.image(), frameOf(page, 0, 1800, header)), 0.0);
}

TEST(ScrollStitcher, SmallOffsetsPaintNothingOver)
{
    const QImage page = detailedPage(640, 2000, 14);
    ScrollStitcher stitcher;
    stitcher.add(frameOf(page, 0, 600), std::nullopt);
    EXPECT_EQ(stitcher.add(frameOf(page, 20, 600), std::nullopt), AddResult::appended(20));
    EXPECT_TRUE(stitcher.pendingPinnedBlocks().empty());
    EXPECT_TRUE(stitcher.pendingBlankBlocks().empty());
}

// Both flat bands are ten blocks wide, but the first touches the left edge. The result is the
// middle of blocks 40 to 49 as a fraction of the width: (40 + 50) / 2 = 45, over 64. Without a
// frame or with an empty row range there is none, while a range that reaches past the frame is cut
// to it.
TEST(ScrollStitcher, StaticColumnBandPrefersABandAwayFromTheEdgesNextToTheBox)
{
    // Blocks 0…9 and 40…49 are flat over every row; the rest is noise.
    QImage frame = detailedPage(640, 200, 15);
    QPainter painter(&frame);
    painter.fillRect(0, 0, 100, 200, QColor(200, 200, 200));
    painter.fillRect(400, 0, 100, 200, QColor(90, 90, 90));
    painter.end();
    ScrollStitcher stitcher;
    EXPECT_FALSE(stitcher.staticColumnBand(RowRange{0, 100}, std::nullopt));
    stitcher.add(frame, std::nullopt);
    EXPECT_DOUBLE_EQ(*stitcher.staticColumnBand(RowRange{0, 100}, BlockRange{20, 30}), 45.0 / 64);
    EXPECT_FALSE(stitcher.staticColumnBand(RowRange{50, 50}, std::nullopt));
    EXPECT_DOUBLE_EQ(*stitcher.staticColumnBand(RowRange{-20, 5000}, std::nullopt), 45.0 / 64);
}

// --- The output ---------------------------------------------------------------------------

TEST(StitchedImage, FillRunsCoverTheMarginsButNotTheBlockNextToTheContent)
{
    // The end is left out, so range(0, 6) holds blocks 0 to 5.
    auto range = [](int from, int to) {
        std::set<int> blocks;
        for (int b = from; b < to; ++b)
            blocks.insert(b);
        return blocks;
    };
    using Run = ScrollStitcher::FillRun;
    // The first set holds the pinned blocks and the second the blank ones. A run excludes its end
    // and leaves out the block next to the content: blocks 0 to 5 give {0, 5}, so block 5 stays.
    // If the two sets together cover all 64 blocks there is no content, and nothing is filled.
    EXPECT_EQ(ScrollStitcher::fillRuns(range(0, 6), {}), (std::vector<Run>{{0, 5}}));
    EXPECT_TRUE(ScrollStitcher::fillRuns(range(0, 2), {}).empty());
    EXPECT_TRUE(ScrollStitcher::fillRuns({3}, range(0, 6)).empty()); // blank, only one pinned
    EXPECT_TRUE(ScrollStitcher::fillRuns(range(0, 40), range(40, 64)).empty());
    EXPECT_EQ(ScrollStitcher::fillRuns(range(60, 64), {}), (std::vector<Run>{{61, 64}}));
    EXPECT_EQ(ScrollStitcher::fillRuns(range(0, 4), range(58, 64)), (std::vector<Run>{{0, 3}}));
    // Blank blocks lengthen a margin that has enough pinned ones: 0 to 3 and 60 to 63 each lose
    // their innermost block. In the case above, the right margin is blank with nothing pinned and
    // gets no run.
    EXPECT_EQ(ScrollStitcher::fillRuns({0, 1, 62, 63}, {2, 3, 60, 61}), (std::vector<Run>{{0, 3}, {61, 64}}));
}

// Five bits a channel put 250 and 254 in the same bucket, since both give 31 when divided by 8.
// The green patch takes 100 pixels from the 254 half, which leaves 1948 against 2048 of 250, and
// the mean of 251.95 rounds to 252. An area outside the image has no colour.
TEST(StitchedImage, BackgroundColourIsTheMeanOfTheCommonestBucket)
{
    QImage image = flat(64, 64, QColor(250, 250, 250));
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 64, QColor(254, 254, 254)); // same RGB555 bucket
    painter.fillRect(0, 0, 10, 10, QColor(10, 200, 30));
    painter.end();
    const std::optional<QColor> colour = ScrollStitcher::backgroundColor(QRectF(0, 0, 64, 64), image);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->rgb(), qRgb(252, 252, 252));
    EXPECT_FALSE(ScrollStitcher::backgroundColor(QRectF(100, 100, 10, 10), image));
}

// The range excludes its end, so 3 to 10 gives 7 rows and 10 is still allowed in an image of 10
// rows. A range that reaches outside is refused and not shortened.
TEST(StitchedImage, CropRefusesEmptyAndOutsideRanges)
{
    const QImage image = flat(64, 10, Qt::gray);
    EXPECT_FALSE(ScrollStitcher::crop(image, 3, 3));
    EXPECT_FALSE(ScrollStitcher::crop(image, -1, 3));
    EXPECT_FALSE(ScrollStitcher::crop(image, 3, 11));
    EXPECT_EQ(ScrollStitcher::crop(image, 3, 10)->height(), 7);
}

// The fixture's page cut into frames as the window shows it while it
// scrolls, and put back together: pixel for pixel the page, with the header
// and footer once, and the floating button once, where it first was.
TEST(ScrollStitcherSimulator, FramesOfAScrollingWindowMakeThePageAgain)
{
    namespace fixture = test::scrollfixture;
    const QImage page = fixture::page();
    // The scroll position at which the window shows the end of the page.
    const int last = fixture::contentHeight - fixture::viewHeight;
    for (const int step : {480, 333, 200}) {
        ScrollStitcher stitcher;
        int previous = 0;
        // There is no condition because the loop ends in the middle: min() makes the final step
        // shorter, so top meets last exactly for every step size, and that frame is added before
        // the break. The expected offset is the distance really moved, which also covers the
        // shorter final step.
        for (int top = 0;; top = std::min(top + step, last)) {
            const AddResult result =
                stitcher.add(fixture::window(top), top == 0 ? std::nullopt : std::optional<int>(top - previous));
            ASSERT_TRUE(top == 0 ? result.isFirst() : result.isAppended())
                << step << " at " << top << ": " << qPrintable(result.description()) << " "
                << qPrintable(stitcher.lastDiagnostics());
            previous = top;
            if (top == last)
                break;
        }
        // The same position a second time must add nothing, or the height and the comparison below
        // would be off.
        EXPECT_EQ(stitcher.add(fixture::window(last), std::nullopt), AddResult::unchanged());
        const std::optional<QImage> image = stitcher.image();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->height(), stitcher.height());
        ASSERT_EQ(image->size(), page.size()) << step;
        EXPECT_EQ(test::meanDifference(*image, page), 0.0) << step;
        // The step is part of the name, so the three results don't overwrite each other.
        test::saveArtifact(*image, QStringLiteral("scrolling-simulator-%1").arg(step));
    }
}
