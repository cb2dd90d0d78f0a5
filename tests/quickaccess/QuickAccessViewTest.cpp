// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail card: which controls each kind of capture gets, where they
// lie, the sensitive badge, what dragging the card out offers, and how the
// card looks with and without the pointer on it.
#include "quickaccess/QuickAccessController.h"
#include "quickaccess/QuickAccessView.h"
#include "quickaccess/QuickAccessStatus.h"
#include "quickaccess/SwipeHostingView.h"

#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace stillwick;
using Control = QuickAccessView::Control;

namespace {

// Sets the callbacks that stand behind controls, since a control whose callback is empty comes out
// disabled. The hover callback is left unset, so a test that wants to watch hovering has to add
// its own.
QuickAccessView::Callbacks everyCallback()
{
    QuickAccessView::Callbacks callbacks;
    auto nothing = [] {};
    callbacks.onCopy = nothing;
    callbacks.onShowInFinder = nothing;
    callbacks.onOpen = nothing;
    callbacks.onTrash = nothing;
    callbacks.onShare = nothing;
    callbacks.onPin = nothing;
    callbacks.onClose = nothing;
    callbacks.onReviewSensitive = nothing;
    return callbacks;
}

// One row of the table below: the arguments for hoverControls, then the icons and button titles
// expected from them. Both lists are compared element by element, so their order is part of the
// expectation.
struct Card {
    const char* what;
    const char* file;
    bool isRecording;
    bool isUnsaved;
    std::vector<Control> icons;
    std::vector<QString> buttons;
};

// Splits the mixed list by title: an icon has an empty title, a text button does not. The order of
// the input is kept, which lets the callers compare positions as well as contents.
std::vector<Control> kinds(const std::vector<QuickAccessView::ControlItem>& items, bool icons)
{
    std::vector<Control> found;
    for (const auto& item : items) {
        // With icons true this takes the untitled items, with false the titled ones.
        if (item.title.isEmpty() == icons)
            found.push_back(item.control);
    }
    return found;
}

// The counterpart for the text buttons: gathers the titles that are not empty, again in the order
// of the input.
std::vector<QString> titles(const std::vector<QuickAccessView::ControlItem>& items)
{
    std::vector<QString> found;
    for (const auto& item : items) {
        if (!item.title.isEmpty())
            found.push_back(item.title);
    }
    return found;
}

// With the frame of 5 on each side taken off, the image area is 210 by 114 and runs from (5, 5) to
// (215, 119). The numbers in the tests below follow from this.
const QSizeF cardSize(220, 124);

} // namespace

TEST(QuickAccessView, EachKindOfCaptureGetsItsControls)
{
    // A recording has no pin, so close moves up from index 3 to index 2 there. Code that finds
    // close by its index is right for screenshots only.
    const std::vector<Control> withPin{Control::trash, Control::pin, Control::share, Control::close};
    const std::vector<Control> withoutPin{Control::trash, Control::share, Control::close};
    // The middle button depends on the kind of file: Annotate for a screenshot, Trim for a video,
    // Play for a GIF. The last one depends on isUnsaved alone: Save if set, otherwise Folder. The
    // m4v row joins a recording with the unsaved flag, and the MOV row has its suffix in capitals.
    const Card cards[] = {
        {"saved screenshot", "/p/Stillwick 2024.png", false, false, withPin, {"Copy", "Annotate", "Folder"}},
        {"unsaved screenshot", "/c/Unsaved/Stillwick 2024.png", false, true, withPin, {"Copy", "Annotate", "Save"}},
        {"mp4 recording", "/p/Stillwick 2024.mp4", true, false, withoutPin, {"Copy", "Trim", "Folder"}},
        {"MOV recording", "/p/Clip.MOV", true, false, withoutPin, {"Copy", "Trim", "Folder"}},
        {"m4v recording", "/p/Clip.m4v", true, true, withoutPin, {"Copy", "Trim", "Save"}},
        {"GIF recording", "/p/Stillwick 2024.gif", true, false, withoutPin, {"Copy", "Play", "Folder"}},
    };
    for (const Card& card : cards) {
        // Names the row in a failure message, because the same expectations run for each of them.
        SCOPED_TRACE(card.what);
        // The test creates none of these files, so the choice has to come from the file name and
        // the two flags.
        const auto controls = QuickAccessView::hoverControls(cardSize, QUrl::fromLocalFile(QLatin1String(card.file)),
                                                             card.isRecording, card.isUnsaved, everyCallback());
        EXPECT_EQ(kinds(controls, true), card.icons);
        std::vector<QString> expected;
        for (const QString& title : card.buttons)
            expected.push_back(title);
        EXPECT_EQ(titles(controls), expected);
    }
}

TEST(QuickAccessView, ControlsSitOnTheImageInTheirRowsAndShowTheirHelp)
{
    const auto controls = QuickAccessView::hoverControls(cardSize, QUrl::fromLocalFile(QStringLiteral("/p/a.png")),
                                                         false, false, everyCallback());
    // Four icons at indexes 0 to 3, then three text buttons at 4 to 6. This is an ASSERT because
    // the fixed indexes below would read past the end of a shorter list.
    ASSERT_EQ(controls.size(), 7u);
    const QRectF image = QRectF(QPointF(0, 0), cardSize).adjusted(5, 5, -5, -5);
    for (const auto& item : controls)
        EXPECT_TRUE(image.contains(item.rect)) << item.title.toStdString() << item.symbol.toStdString();
    // Icons: 22 points, 8 inside the image's top-left corner, close at the
    // far right.
    EXPECT_EQ(controls[0].rect, QRectF(13, 13, 22, 22));
    EXPECT_EQ(controls[3].control, Control::close);
    // QRectF::right() is x plus width, without the off-by-one of QRect, so close has to end at
    // exactly 215 - 8 = 207.
    EXPECT_EQ(controls[3].rect.right(), image.right() - 8);
    EXPECT_EQ(controls[0].toolTip, QStringLiteral("Move to Trash"));
    EXPECT_EQ(controls[1].toolTip, QStringLiteral("Pin to Screen"));
    EXPECT_EQ(controls[2].toolTip, QStringLiteral("Share"));
    EXPECT_EQ(controls[3].toolTip, QStringLiteral("Close"));
    // The text buttons: one row, in order, below the icons, centred.
    const qreal left = controls[4].rect.left() - image.left();
    // The free space on either side of the row, from the first button's left edge and the last
    // one's right edge. Equal margins mean a centred row, and a difference of up to one point is
    // accepted.
    const qreal right = image.right() - controls[6].rect.right();
    EXPECT_NEAR(left, right, 1.0);
    EXPECT_GT(controls[4].rect.top(), controls[0].rect.bottom());
    // Starts at the second button, as each is compared with the one before it. A button that ends
    // at 80 lets the next begin at 85.9 or later, so a gap a hair under 6 still passes.
    for (std::size_t i = 5; i < 7; ++i) {
        EXPECT_EQ(controls[i].rect.top(), controls[4].rect.top());
        EXPECT_GE(controls[i].rect.left(), controls[i - 1].rect.right() + 5.9);
    }

    // The smallest card still fits its buttons between the icons and the
    // bottom edge.
    const auto small = QuickAccessView::hoverControls(QSizeF(220, 90), QUrl::fromLocalFile(QStringLiteral("/p/a.png")),
                                                      false, true, everyCallback());
    // On a card 90 high the buttons must end by 90 - 5 - 8 = 77. Icons placed as above end at 13 +
    // 22 = 35, which leaves 42 points for the row.
    EXPECT_LE(small[6].rect.bottom(), 90 - 5 - 8);
    EXPECT_GE(small[4].rect.top(), small[0].rect.bottom());
}

TEST(QuickAccessView, AControlWithoutItsPartOfTheAppShowsDisabled)
{
    QuickAccessView::Callbacks callbacks = everyCallback();
    // An empty callback must not remove the control: it stays in the list with enabled false. The
    // loop also checks that the other controls are not disabled along with it.
    callbacks.onOpen = nullptr;
    callbacks.onShare = nullptr;
    const auto controls = QuickAccessView::hoverControls(cardSize, QUrl::fromLocalFile(QStringLiteral("/p/a.png")),
                                                         false, false, callbacks);
    for (const auto& item : controls) {
        const bool missing = item.control == Control::open || item.control == Control::share;
        EXPECT_EQ(item.enabled, !missing) << int(item.control);
    }
}

TEST(QuickAccessView, ControlsAreThereOnlyWhileThePointerIsAndTheBadgeLiesAboveThem)
{
    // Declared before the card, which is given its address, so that it is destroyed after the
    // card. The variables that the callbacks capture by reference come before the card for the
    // same reason.
    QuickAccessStatus status;
    int opened = 0;
    int reviewed = 0;
    std::vector<bool> hovers;
    QuickAccessView::Callbacks callbacks = everyCallback();
    callbacks.onOpen = [&] { ++opened; };
    callbacks.onReviewSensitive = [&] { ++reviewed; };
    callbacks.onHoverChanged = [&](bool hovering) { hovers.push_back(hovering); };
    QuickAccessView card(test::sampleImage(QSize(420, 236)), QUrl::fromLocalFile(QStringLiteral("/p/a.png")), false,
                         false, &status, callbacks);
    // The widget is never shown here, but the places of its controls follow from its size, and the
    // expectations below reckon with cardSize.
    card.resize(cardSize.toSize());

    EXPECT_TRUE(card.visibleControls().empty());
    card.setHovering(true, false);
    EXPECT_EQ(card.visibleControls().size(), 7u);
    EXPECT_EQ(hovers, std::vector<bool>{true});

    // One finding: "1 sensitive" in the bottom-left corner.
    status.setSensitiveCount(1);
    // The badge is added at the end of the list, so the indexes of the icons and buttons stay the
    // same with or without it.
    const QuickAccessView::ControlItem badge = card.visibleControls().back();
    EXPECT_EQ(badge.control, Control::sensitiveBadge);
    EXPECT_EQ(badge.title, QStringLiteral("1 sensitive"));
    EXPECT_EQ(badge.rect.left(), 5 + 6);
    // 124 - 5 - 6 = 113: the badge keeps 6 points from the image's edge inside the frame of 5, as
    // it does on the left at 11.
    EXPECT_EQ(badge.rect.bottom(), cardSize.height() - 5 - 6);
    EXPECT_EQ(QuickAccessView::badge(cardSize, 12, true).title, QStringLiteral("12 sensitive"));
    EXPECT_EQ(card.controlAt(badge.rect.center())->control, Control::sensitiveBadge);

    card.setHovering(false, false);
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
    // The count is still 1, so the badge stays when the pointer leaves while the seven hover
    // controls go.
    ASSERT_EQ(card.visibleControls().size(), 1u);
    // (24, 24) is the centre of the trash icon, 13 + 11 each way. Without the pointer on the card
    // a press there must find nothing.
    EXPECT_FALSE(card.controlAt(QPointF(24, 24)));
}

TEST(QuickAccessView, DraggingOutOffersTheFileAndItsPictureOrNothingForAMissingFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Stillwick 2024-05-01 at 10.00.00.png"));
    ASSERT_TRUE(test::sampleImage(QSize(64, 48)).save(path));
    // The bytes are read back from disk because the drag has to offer the file's own content, not
    // a fresh encoding of the picture.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    // The caller owns the returned object, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(QuickAccessView::dragData(QUrl::fromLocalFile(path)));
    EXPECT_TRUE(data->formats().contains(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(data->formats().contains(QStringLiteral("image/png")));
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_EQ(data->data(QStringLiteral("image/png")), bytes);

    std::unique_ptr<QMimeData> gone(
        QuickAccessView::dragData(QUrl::fromLocalFile(folder.filePath(QStringLiteral("x.png")))));
    // For a missing file the result is an object without formats, not a null pointer, so it can be
    // asked directly.
    EXPECT_TRUE(gone->formats().isEmpty());
}

TEST(QuickAccessView, RendersTheFramedImageAndDimsItUnderItsControls)
{
    // The card follows this object's changes, so it is declared before the panel that shows the
    // card and is destroyed after it.
    QuickAccessStatus status;
    // A bright picture, so that the dim layer shows.
    QImage picture(420, 236, QImage::Format_RGB32);
    picture.fill(QColor(250, 250, 250));
    QuickAccessView::Callbacks callbacks = everyCallback();
    auto* card = new QuickAccessView(test::sampleImage(QSize(420, 236)),
                                     QUrl::fromLocalFile(QStringLiteral("/p/a.png")), false, false, &status, callbacks);
    SwipeHostingView panel(card);
    panel.resize(cardSize.toSize());
    panel.show();
    // Brings running fades to their end, so that the picture taken next does not depend on timing.
    card->finishAnimations();

    // The pixel positions below equal card points only at a device pixel ratio of 1.
    const QImage plain = panel.grab().toImage();
    test::saveArtifact(plain, QStringLiteral("quickaccess-card"));
    // The light-blue frame, 5 points wide, and the image inside it.
    const QRgb frame = QColor::fromRgbF(0.62f, 0.84f, 1.0f).rgb();
    // Both points lie 2 pixels in from an edge, one on the left and one at the top, and so within
    // the frame of 5.
    EXPECT_EQ(plain.pixel(2, 60), frame);
    EXPECT_EQ(plain.pixel(110, 2), frame);

    // The bright picture is grabbed once before hovering, as the undimmed reference for the grab
    // that follows.
    card->setImage(picture);
    const QImage bright = panel.grab().toImage();
    card->setHovering(true, false);
    status.setSensitiveCount(3);
    card->finishAnimations();
    const QImage hovered = panel.grab().toImage();
    // Only for the saved artifact: the hovered image compared below has already been taken.
    card->setImage(test::sampleImage(QSize(420, 236)));
    test::saveArtifact(panel.grab().toImage(), QStringLiteral("quickaccess-card-hover"));

    // Where no control lies the image is dimmed to 60 %.
    const QPoint open(110, 40);
    EXPECT_EQ(bright.pixelColor(open), QColor(250, 250, 250));
    // 250 × 0.6 = 150, with 2 to spare for rounding in the blending.
    EXPECT_NEAR(hovered.pixelColor(open).red(), 150, 2);
    // The trash button: a dark circle with a white symbol in it.
    const auto controls = card->visibleControls();
    const QRect trash = controls[0].rect.toRect();
    // Four pixels in from the left at mid-height hits the circle beside its symbol. The limit of
    // 90 is well under the 150 of the dimmed picture, so the dimming alone cannot pass.
    EXPECT_LT(hovered.pixelColor(trash.left() + 4, trash.center().y()).red(), 90);
    int white = 0;
    // QRect's bottom and right are the last row and column inside it, hence <=. The dimmed picture
    // is at about 150 and cannot count as white.
    for (int y = trash.top(); y <= trash.bottom(); ++y)
        for (int x = trash.left(); x <= trash.right(); ++x)
            white += hovered.pixelColor(x, y).lightness() > 230;
    EXPECT_GT(white, 10);
    // The Copy button is a near-white capsule with dark text.
    const QRect copy = controls[4].rect.toRect();
    EXPECT_GT(hovered.pixelColor(copy.left() + 3, copy.center().y()).lightness(), 220);
    // The badge is orange.
    const QRect badge = controls.back().rect.toRect();
    const QColor orange = hovered.pixelColor(badge.left() + 3, badge.center().y());
    // The dimmed picture has about 150 in each channel and would fail both of these limits.
    EXPECT_GT(orange.red(), 200);
    EXPECT_LT(orange.blue(), 80);
}

// A wide, a square and a tall capture, each with findings: every control of
// the hovered card lies on the image, clear of the others, and a press on
// it reaches it; the badge never covers Copy.
TEST(QuickAccessView, EveryControlStaysOnTheCardAndUncoveredWhateverTheCaptureShape)
{
    const std::pair<const char*, QSize> shapes[] = {
        {"4x1", QSize(1600, 400)}, {"1x1", QSize(800, 800)}, {"1x4", QSize(400, 1600)}};
    for (const auto& [name, pixels] : shapes) {
        // Two digits make a longer badge text than one, which leaves less room beside the buttons.
        for (const int findings : {3, 12}) {
            SCOPED_TRACE(std::string(name) + " with " + std::to_string(findings) + " findings");
            QuickAccessStatus status;
            auto* card = new QuickAccessView(test::sampleImage(pixels), QUrl::fromLocalFile(QStringLiteral("/p/a.png")),
                                             false, true, &status, everyCallback());
            SwipeHostingView panel(card);
            // The size comes from the controller's own rule for the capture's shape, so a change
            // to that rule is tested here too.
            panel.resize(QuickAccessController::panelWidth, QuickAccessController::panelHeight(pixels));
            panel.show();
            card->setHovering(true, false);
            status.setSensitiveCount(findings);
            card->finishAnimations();
            if (findings == 3)
                test::saveArtifact(panel.grab().toImage(),
                                   QStringLiteral("quickaccess-card-%1").arg(QLatin1String(name)));

            const std::vector<QuickAccessView::ControlItem> controls = card->visibleControls();
            // Four icons, three text buttons and the badge.
            ASSERT_EQ(controls.size(), 8u);
            EXPECT_EQ(controls.back().control, Control::sensitiveBadge);
            const QRectF image = QRectF(QPointF(0, 0), QSizeF(card->size())).adjusted(5, 5, -5, -5);
            for (std::size_t i = 0; i < controls.size(); ++i) {
                const QuickAccessView::ControlItem& item = controls[i];
                SCOPED_TRACE(int(item.control));
                EXPECT_TRUE(image.contains(item.rect));
                // Comparing with the earlier items only covers each pair once. Rectangles that
                // merely share an edge do not count as intersecting.
                for (std::size_t j = 0; j < i; ++j)
                    EXPECT_FALSE(item.rect.intersects(controls[j].rect)) << "over " << int(controls[j].control);
                const std::optional<QuickAccessView::ControlItem> hit = card->controlAt(item.rect.center());
                ASSERT_TRUE(hit);
                EXPECT_EQ(hit->control, item.control);
            }
        }
    }
}
