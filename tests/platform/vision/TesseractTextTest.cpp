// SPDX-License-Identifier: GPL-3.0-or-later
// How a page is cut for its layout and how its lines are shared out: every
// line read once, wherever it stands against the cuts, and a line repeated
// down the page read at each of its places.
#include "platform/vision/TesseractText.h"
#include "support/TextImages.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace stillwick::vision {

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 2160;

// A light pane and a dark one side by side, a divider between them running
// the whole height, and lines every 30 rows: at this pitch some stand
// across every even cut of the page into six bands, others just clear of
// it. Every fourth line of the light pane is the same closing line.
struct Page {
    QImage image;
    std::map<QString, int> drawn; // text → how often
    std::vector<int> repeatedBaselines;
};

Page drawPage()
{
    Page page;
    page.image = QImage(kWidth, kHeight, QImage::Format_RGB32);
    page.image.fill(QColor(250, 250, 248));
    QPainter painter(&page.image);
    painter.fillRect(QRect(kWidth / 2, 0, kWidth / 2, kHeight), QColor(28, 30, 34));
    painter.fillRect(QRect(kWidth / 2 - 2, 0, 2, kHeight), QColor(150, 150, 150));
    const QString repeated = QStringLiteral("return closing value;");
    int row = 0;
    for (int baseline = 40; baseline < kHeight - 10; baseline += 30, ++row) {
        const QString left =
            row % 4 == 3 ? repeated : QStringLiteral("Left entry %1 reads plainly").arg(row, 3, 10, QLatin1Char('0'));
        const QString right = QStringLiteral("Right entry %1 stays dark").arg(row, 3, 10, QLatin1Char('0'));
        test::usePrintFont(painter, 20);
        painter.drawText(QPoint(30, baseline), left);
        test::usePrintFont(painter, 20, QColor(220, 220, 214));
        painter.drawText(QPoint(kWidth / 2 + 30, baseline), right);
        ++page.drawn[left];
        ++page.drawn[right];
        if (left == repeated)
            page.repeatedBaselines.push_back(baseline);
    }
    return page;
}

} // namespace

TEST(TesseractText, EveryLineIsReadOnceWhereverTheBandsAreCutAndRepeatsAtEachPlace)
{
    const Page page = drawPage();
    const std::vector<RecognizedTextObservation> read = readText(page.image, false, 4, LineFinding::inkRuns);

    std::map<QString, int> found;
    std::vector<double> repeatedTops; // from the top, in pixels
    for (const RecognizedTextObservation& observation : read) {
        const QString text = observation.candidates.at(0).string;
        ++found[text];
        if (text == QStringLiteral("return closing value;"))
            repeatedTops.push_back((1.0 - observation.boundingBox.y() - observation.boundingBox.height()) * kHeight);
    }
    // Each line once: none lost where a band ends, none read twice by two
    // bands.
    int missing = 0;
    for (const auto& [text, count] : page.drawn) {
        if (found[text] != count) {
            ++missing;
            ADD_FAILURE() << text.toStdString() << ": drawn " << count << ", read " << found[text];
        }
    }
    EXPECT_EQ(missing, 0);

    // The repeated line stands where it was drawn each time, not where it was
    // first read.
    ASSERT_EQ(repeatedTops.size(), page.repeatedBaselines.size());
    std::sort(repeatedTops.begin(), repeatedTops.end());
    for (std::size_t i = 0; i < repeatedTops.size(); ++i)
        EXPECT_NEAR(repeatedTops[i], page.repeatedBaselines[i] - 16, 6) << "repeat " << i;
}

} // namespace stillwick::vision
