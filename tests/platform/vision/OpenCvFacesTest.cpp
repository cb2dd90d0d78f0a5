// SPDX-License-Identifier: GPL-3.0-or-later
// Where faces are searched for: photographs, not text or window chrome; and
// faces on a text-filled screen are found all the same.
#include "platform/vision/OpenCvFaces.h"

#include "support/SensitiveImages.h"
#include "support/TextImages.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// A dark screen of monospaced text in the colours editors give code.
QImage codeScreen(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 32, 38));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(15);
    painter.setFont(font);
    const QColor inks[] = {QColor(220, 220, 220), QColor(206, 145, 90), QColor(95, 170, 230), QColor(150, 200, 95)};
    // Baselines stand 19 pixels apart for a 15 pixel font, so rows stay separate, and the row
    // number picks the ink in turn: row 5 takes inks[1].
    for (int y = 20, line = 0; y < size.height(); y += 19, ++line) {
        painter.setPen(inks[line % 4]);
        // The row number is filled in before the text is repeated, so all three copies in a row
        // carry the same number.
        painter.drawText(12, y,
                         QStringLiteral("    const QRect area = cell.adjusted(-margin, -margin, margin, margin); // %1")
                             .arg(line)
                             .repeated(3));
    }
    return image;
}

// Turns a box given in fractions of the image, measured from its bottom edge, into pixels from the
// top. With y 0.25 and height 0.5 in an image 1000 pixels high, the top is (1 - 0.25 - 0.5) * 1000
// = 250.
QRectF inPixels(const vision::FaceObservation& face, QSize size)
{
    const QRectF& box = face.boundingBox;
    return QRectF(box.x() * size.width(), (1 - box.y() - box.height()) * size.height(), box.width() * size.width(),
                  box.height() * size.height());
}

} // namespace

TEST(FaceSearch, TextAndWindowChromeAreNotSearched)
{
    EXPECT_TRUE(vision::faceSearchAreas(test::renderUiScreenshot(QStringLiteral("Quarterly report"), 2)).empty());
    EXPECT_TRUE(vision::faceSearchAreas(codeScreen(QSize(1920, 1080))).empty());
}

TEST(FaceSearch, FacesOnAScreenOfTextAreFoundInsideTheirPhotographs)
{
    QRect portraitRect;
    const QImage page = test::renderSensitiveScreenshot(nullptr, &portraitRect);
    const std::vector<QRect> areas = vision::faceSearchAreas(page);
    // One area has to hold the whole portrait; two that each cover half of it do not pass.
    EXPECT_TRUE(std::any_of(areas.begin(), areas.end(), [&](const QRect& area) { return area.contains(portraitRect); }))
        << "the portrait is not inside one searched area";

    // A 4K screen of code with the portrait at two sizes.
    QImage screen = codeScreen(QSize(3840, 2160));
    const std::vector<QRect> placed{QRect(300, 300, 360, 360), QRect(2800, 200, 700, 700)};
    {
        // The painter ends with this block, before the screen is searched.
        QPainter painter(&screen);
        for (const QRect& place : placed)
            painter.drawImage(place, test::portrait());
    }
    const std::vector<vision::FaceObservation> faces = vision::detectFaces(screen);
    // Two faces in all, and below exactly one inside each of two places that do not overlap, leave
    // no room for a face found in the code.
    ASSERT_EQ(faces.size(), placed.size());
    for (const QRect& place : placed) {
        EXPECT_EQ(
            std::count_if(faces.begin(), faces.end(),
                          [&](const auto& face) { return QRectF(place).contains(inPixels(face, screen.size())); }),
            1)
            << place.x() << "," << place.y();
    }
}
