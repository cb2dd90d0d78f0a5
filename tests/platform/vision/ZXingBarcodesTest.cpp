// SPDX-License-Identifier: GPL-3.0-or-later
// Codes as screens show them, among text on a 4K screen: small and very
// large, turned a quarter, of the common symbologies; each is read.
#include "platform/vision/ZXingBarcodes.h"

#include "support/TestSupport.h"
#include "support/TextImages.h"

#include <QPainter>
#include <QTransform>

#include <ZXing/BarcodeFormat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// A light screen of text lines, as an editor or a browser shows.
QImage textScreen()
{
    QImage screen(3840, 2160, QImage::Format_RGB32);
    screen.fill(QColor(250, 250, 248));
    QPainter painter(&screen);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 44));
    for (int y = 24; y < screen.height(); y += 22)
        painter.drawText(16, y,
                         QStringLiteral("Order 4711 ships on Monday; the receipt is attached below. ").repeated(6));
    return screen;
}

struct CodeCase {
    const char* name;
    ZXing::BarcodeFormat format;
    QString payload;
    QSize size;
    int turn; // degrees
};

class ScreenCodes : public testing::TestWithParam<CodeCase> {};

TEST_P(ScreenCodes, AreReadWhereverTheyStand)
{
    const CodeCase& code = GetParam();
    QImage image = test::makeBarcode(code.format, code.payload, code.size, 10);
    if (code.turn != 0)
        image = image.transformed(QTransform().rotate(code.turn));
    QImage screen = textScreen();
    {
        // On a ground of its own, as a page or a window shows a code.
        QPainter painter(&screen);
        const QRect place(screen.width() - image.width() - 120, 60, image.width(), image.height());
        painter.fillRect(place.adjusted(-30, -30, 30, 30), Qt::white);
        painter.drawImage(place, image);
    }
    test::saveArtifact(screen.scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                       QStringLiteral("screen-code-%1").arg(QLatin1String(code.name)));

    std::vector<QString> payloads;
    for (const vision::BarcodeObservation& found : vision::readBarcodes(screen))
        payloads.push_back(found.payloadStringValue.value_or(QString()));
    EXPECT_THAT(payloads, testing::ElementsAre(code.payload));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ScreenCodes,
    testing::Values(
        CodeCase{"small_qr", ZXing::BarcodeFormat::QRCode, QStringLiteral("https://example.org/s"), QSize(70, 70), 0},
        CodeCase{"screen_filling_qr", ZXing::BarcodeFormat::QRCode,
                 QStringLiteral("https://example.org/a-code-as-tall-as-the-screen"), QSize(2000, 2000), 0},
        CodeCase{"turned_code128", ZXing::BarcodeFormat::Code128, QStringLiteral("STILLWICK-128"), QSize(420, 90), 90},
        CodeCase{"ean13", ZXing::BarcodeFormat::EAN13, QStringLiteral("4006381333931"), QSize(300, 110), 0}),
    [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

} // namespace
