// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationStyle.h"
#include "foundation/UserDefaults.h"
#include "redaction/Redactor.h"
#include "support/Await.h"
#include "support/SensitiveImages.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace stillwick;
using Detection = RedactionDetector::Detection;

namespace {

// Stands in for the recogniser: it ignores the image and reports the given list. The list lives in
// the closure and not in the coroutine, so the returned function must outlive the task it starts.
Redactor::Detect finding(std::vector<Detection> found)
{
    // A copy each time: QCoro moves from an lvalue handed to co_return.
    return [found](const QImage&) -> QCoro::Task<std::vector<Detection>> { co_return std::vector<Detection>(found); };
}

Detection at(SensitiveKind kind, QRect rect)
{
    return {QUuid::createUuid(), kind, rect, QString()};
}

// The covers' black inside the rectangle; its corners are rounded by the cover's line
// width, so its outermost pixels are left out.
bool allBlack(const QImage& image, QRect outer)
{
    // For {10, 10, 100, 20} this checks x 11 to 108 and y 11 to 28. A rectangle left empty by the
    // trimming has no pixels to check and counts as black.
    const QRect rect = outer.adjusted(1, 1, -1, -1);
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (QColor(image.pixel(x, y)).rgb() != AnnotationColors::black.toQColor().rgb())
                return false;
        }
    }
    return true;
}

} // namespace

TEST(Redactor, NothingFoundGivesTheVeryImageBack)
{
    const QImage image = test::filledImage(300, 200, Qt::white);
    const auto [redacted, count] = test::await(Redactor::redact(image, RedactionStyle::blackBox, finding({})));
    EXPECT_EQ(count, 0);
    // QImage copies share their cache key until one of them is modified or detached, so equal keys
    // show that the pixels were never duplicated.
    EXPECT_EQ(redacted.cacheKey(), image.cacheKey()) << "not a copy";
}

TEST(Redactor, EveryFindingGetsItsCoverEvenInsideAnother)
{
    const QImage image = test::filledImage(300, 200, Qt::white);
    // The card lies wholly inside the e-mail address and the phone number has no width, so neither
    // adds black of its own. Only the count shows that they were not dropped.
    const std::vector<Detection> found{
        at(SensitiveKind::email, {10, 10, 100, 20}), at(SensitiveKind::face, {150, 50, 80, 80}),
        at(SensitiveKind::card, {20, 12, 30, 10}), at(SensitiveKind::phone, {200, 20, 0, 10})};
    const auto [redacted, count] = test::await(Redactor::redact(image, RedactionStyle::blackBox, finding(found)));
    EXPECT_EQ(count, 4) << "empty and overlapping findings are counted too";
    EXPECT_EQ(redacted.size(), image.size());
    EXPECT_TRUE(allBlack(redacted, {10, 10, 100, 20}));
    EXPECT_TRUE(allBlack(redacted, {150, 50, 80, 80}));
    EXPECT_EQ(QColor(redacted.pixel(5, 5)), QColor(Qt::white)) << "nothing outside the findings";
    // Between the two covers: the first ends at (109, 29) and the second begins at (150, 50).
    EXPECT_EQ(QColor(redacted.pixel(120, 40)), QColor(Qt::white));
}

TEST(Redactor, AFailedScanIsThrownNotAnUnredactedImage)
{
    const Redactor::Detect broken = [](const QImage&) -> QCoro::Task<std::vector<Detection>> {
        throw std::runtime_error("recogniser failed");
        // Never reached, but a co_ keyword is what makes the lambda a coroutine. Without it the
        // exception would leave the call itself instead of being kept in the task and thrown when
        // that is awaited.
        co_return {};
    };
    EXPECT_THROW(test::await(Redactor::redact(test::filledImage(50, 50, Qt::white), RedactionStyle::blur, broken)),
                 std::runtime_error);
}

// The real recogniser and face detector: what they find comes back black.
TEST(Redactor, BlacksOutWhatTheEnginesFind)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    // Set before either scan, so both run under the same locale whatever the machine uses.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    const QImage image = test::renderSensitiveScreenshot();
    // redact() returns only a picture and a count, so a separate scan of the same image with the
    // same settings supplies the rectangles to check. The test relies on both scans agreeing.
    const std::vector<Detection> found = test::await(RedactionDetector::detect(image, defaults));
    const auto [redacted, count] =
        test::await(Redactor::redact(image, RedactionStyle::blackBox, RedactionDetector::scanWith(defaults)));
    EXPECT_EQ(count, 4) << "an e-mail address, a card number, an IP address and a face";
    EXPECT_EQ(found.size(), 4u);
    for (const Detection& detection : found)
        EXPECT_TRUE(allBlack(redacted, detection.rect)) << detection.text.toStdString();
    test::saveArtifact(redacted, QStringLiteral("redaction-black-boxes"));

    // The default locale is shared by the whole process, so it is put back for later tests. The
    // checks above are all EXPECTs, so a failed one still gets here.
    QLocale::setDefault(QLocale::system());
}
