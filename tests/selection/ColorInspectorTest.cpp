// SPDX-License-Identifier: GPL-3.0-or-later
// The "Color" panel: what it shows for a colour and for a comparison, its
// buttons, its size and place, rendered for a person to look at.
#include "selection/ColorInspectorController.h"
#include "selection/ColorInspectorView.h"

#include "foundation/Async.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/TestSupport.h"
#include "ui/HoverTitleHost.h"

#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Checks a colour panel through its controller, by reading labels, clicking buttons and looking at
// what reaches the clipboard and the settings. Calling show sets the text colour and brings up the
// panel. The compare button then hides the panel, runs the function given to setPick, and shows
// the panel again with a contrast section if a background came back. Picks finish through the
// event loop, so a test waits for the panel or for the model's background before it reads the
// comparison. Model, view and settings are shared for the length of a test, and the settings live
// in a temporary folder.
const SRGBColor navy{0x1A / 255.0, 0x2B / 255.0, 0x3C / 255.0};
const SRGBColor black{0, 0, 0};
const SRGBColor white{1, 1, 1};

// The completion is a by-value parameter and so is kept in the coroutine's frame. A coroutine
// lambda that captured it would depend on the lambda object staying alive until the pick ends.
QCoro::Task<std::optional<SRGBColor>> pickedLater(Completion<std::optional<SRGBColor>> picked)
{
    co_return co_await picked;
}

class ColorInspector : public testing::Test {
protected:
    // The members are built in the order they are declared, folder, settings, controller, and each
    // needs the one before it.
    ColorInspector() : defaults(folder.filePath(QStringLiteral("defaults.json"))), controller(defaults) {}

    // Gives the text of a label found by object name, or "(hidden)" if it is absent or hidden
    // inside the panel. Visibility is taken relative to the panel, so a hidden panel does not by
    // itself make its labels count as hidden.
    QString text(const char* name) const
    {
        const QLabel* label = controller.panel()->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisibleTo(controller.panel()) ? label->text() : QStringLiteral("(hidden)");
    }
    // The row labels are named "format." plus the format's raw value. The temporary string lives
    // until the call returns, so passing its pointer is fine.
    QString formatText(ColorFormat format) const { return text(("format." + rawValue(format).toStdString()).c_str()); }
    // Looks through all labels by their text and skips hidden ones, since a caption can stay in
    // the tree while it is not shown.
    bool showsCaption(const QString& caption) const
    {
        for (const QLabel* label : controller.panel()->findChildren<QLabel*>()) {
            if (label->text() == caption && label->isVisibleTo(controller.panel()))
                return true;
        }
        return false;
    }
    ColorInspectorView& view() const { return *controller.view(); }
    // Reads the four badges in index order from their accessible names, the same words a screen
    // reader gets, and not from their colours.
    std::vector<bool> badges() const
    {
        std::vector<bool> passed;
        for (int i = 0; i < 4; ++i) {
            const QWidget* badge = controller.panel()->findChild<QWidget*>(QStringLiteral("badge.%1").arg(i));
            passed.push_back(badge->accessibleName().endsWith(QStringLiteral("passed")));
        }
        return passed;
    }
    QImage render() const { return controller.panel()->grab().toImage(); }

    QTemporaryDir folder;
    UserDefaults defaults;
    ColorInspectorController controller;
};

} // namespace

TEST_F(ColorInspector, ShowsThePickedColourInEveryFormat)
{
    controller.show(navy);
    ASSERT_TRUE(controller.panel());
    EXPECT_EQ(controller.panel()->windowTitle(), QStringLiteral("Color"));
    // Together with the window flag checked next, this keeps the panel from taking the focus from
    // the window the user is working in.
    EXPECT_TRUE(controller.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(controller.panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(showsCaption(QStringLiteral("Picked color")));
    EXPECT_EQ(text("hexTitle"), QStringLiteral("#1A2B3C"));
    EXPECT_EQ(formatText(ColorFormat::hex), QStringLiteral("#1A2B3C"));
    EXPECT_EQ(formatText(ColorFormat::rgb), QStringLiteral("rgb(26, 43, 60)"));
    // From 26, 43, 60: lightness is (60 + 26) / 510, about 17 percent, saturation is 34 / 86,
    // about 40 percent, and the hue is 60 * (4 - 17 / 34) = 210.
    EXPECT_EQ(formatText(ColorFormat::hsl), QStringLiteral("hsl(210 40% 17%)"));
    EXPECT_EQ(formatText(ColorFormat::oklch), QStringLiteral("oklch(28.3% 0.039 249.3)"));
    EXPECT_EQ(view().saveButton()->text(), QStringLiteral("Save #1A2B3C to Palette"));
    EXPECT_TRUE(view().compareButton()->isVisibleTo(controller.panel()));
    // With no background chosen there is nothing to compare, so the section exists but takes no
    // part in the layout.
    EXPECT_FALSE(view().contrastSection()->isVisibleTo(controller.panel()));
    EXPECT_EQ(controller.panel()->width(), ColorInspectorView::width);
    test::saveArtifact(render(), QStringLiteral("color-inspector"));

    // The copy buttons' hover titles, and a copy puts exactly the row's text
    // on the clipboard.
    EXPECT_EQ(view().copyButton(ColorFormat::oklch)->accessibleDescription(), QStringLiteral("Copy OKLCH"));
    view().copyButton(ColorFormat::hex)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("#1A2B3C"));
    EXPECT_TRUE(showsCaption(QStringLiteral("Copied #1A2B3C")));
    // A second copy must replace both the clipboard and the caption, not just add to the first.
    view().copyButton(ColorFormat::rgb)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("rgb(26, 43, 60)"));
    EXPECT_TRUE(showsCaption(QStringLiteral("Copied rgb(26, 43, 60)")));
}

TEST_F(ColorInspector, ComparesTextOnABackground)
{
    Completion<std::optional<SRGBColor>> picked;
    // The lambda holds a copy of the completion, and resolving the test's own copy below finishes
    // the pick. This keeps the pick open long enough to see the panel hidden.
    controller.setPick([picked] { return pickedLater(picked); });
    controller.show(black);
    // Measured before the comparison, as the base for the growth check further down.
    const int plainHeight = controller.panel()->height();
    view().compareButton()->click();
    // Checked straight after the click, with no event loop in between, so hiding must not wait for
    // the pick to start.
    EXPECT_FALSE(controller.panel()->isVisible()) << "hidden while the user picks";
    picked.resolve(white);
    ASSERT_TRUE(test::waitUntil([&] { return controller.panel()->isVisible(); }));

    EXPECT_TRUE(showsCaption(QStringLiteral("Text")));
    EXPECT_EQ(text("backgroundHex"), QStringLiteral("#FFFFFF"));
    // Black on white is the greatest possible ratio: (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_EQ(text("ratioText"), QStringLiteral("21.00:1"));
    EXPECT_EQ(badges(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(text("lcText"), QStringLiteral("Lc 106.0"));
    EXPECT_EQ(text("verdictText"), QStringLiteral("Good for body text and small text."));
    EXPECT_FALSE(view().compareButton()->isVisibleTo(controller.panel()));
    EXPECT_GT(controller.panel()->height(), plainHeight) << "the panel fits its taller content";
    const QImage comparison = render();
    test::saveArtifact(comparison, QStringLiteral("color-inspector-comparison"));
    // The sample shows black "Aa" on white.
    const QWidget* sample = view().contrastSection()->findChild<QWidget*>(QStringLiteral("sample"));
    // Six pixels into the sample's corner lies its background, clear of the letters.
    const QPoint corner = sample->mapTo(controller.panel(), QPoint(6, 6));
    // The grabbed image is in device pixels, so the point is scaled by the image's own ratio
    // first.
    EXPECT_EQ(comparison.pixelColor(corner * comparison.devicePixelRatio()).rgb(), QColor(Qt::white).rgb());

    view().swapButton()->click();
    EXPECT_EQ(text("hexTitle"), QStringLiteral("#FFFFFF"));
    EXPECT_TRUE(showsCaption(QStringLiteral("Text")));
    // The ratio ignores which colour is the text, so a swap keeps it. The Lc value does not: it
    // turns negative for light text on dark, and its size changes from 106.0 to 107.9.
    EXPECT_EQ(text("ratioText"), QStringLiteral("21.00:1"));
    EXPECT_EQ(text("lcText"), QStringLiteral("Lc -107.9"));

    // #777777 on white: only AA Large passes.
    controller.show(*SRGBColor::fromHex(QStringLiteral("#777777")));
    controller.setPick([]() -> QCoro::Task<std::optional<SRGBColor>> { co_return white; });
    view().compareButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return controller.panel()->isVisible(); }));
    // The ratio is about 4.478 and is cut to 4.47, not rounded to 4.48. A value just under 4.5
    // thus cannot be made to look closer to passing.
    EXPECT_EQ(text("ratioText"), QStringLiteral("4.47:1"));
    // At 4.47 the ratio clears the 3 needed for AA Large but misses the 4.5 needed for AA and AAA
    // Large, and the 7 for AAA.
    EXPECT_EQ(badges(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(text("lcText"), QStringLiteral("Lc 71.1"));
    EXPECT_EQ(text("verdictText"), QStringLiteral("OK for large or bold text (24 px, or 16 px bold)."));
}

TEST_F(ColorInspector, ANewPickStartsOverInTheSamePanel)
{
    controller.setPick([]() -> QCoro::Task<std::optional<SRGBColor>> { co_return white; });
    controller.show(navy);
    // Kept as a plain pointer so that later shows can be checked to reuse this very widget.
    QWidget* panel = controller.panel();
    const int plainHeight = panel->height();
    view().compareButton()->click();
    // Waits for the model, since the background is what the next show has to clear.
    ASSERT_TRUE(test::waitUntil([&] { return controller.model().background().has_value(); }));
    panel->move(panel->pos() + QPoint(-50, 30));
    const QPoint moved = panel->pos();

    controller.show(black);
    EXPECT_EQ(controller.panel(), panel);
    EXPECT_EQ(panel->pos(), moved) << "a later show leaves it where the user put it";
    EXPECT_FALSE(controller.model().background());
    EXPECT_TRUE(showsCaption(QStringLiteral("Picked color")));
    // The contrast section is gone again, so the panel must shrink back and not keep the taller
    // size.
    EXPECT_EQ(panel->height(), plainHeight);

    // A cancelled pick brings the panel back unchanged.
    controller.setPick([]() -> QCoro::Task<std::optional<SRGBColor>> { co_return std::nullopt; });
    view().compareButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return panel->isVisible(); }));
    // The compare button is hidden during a comparison, so seeing it means that no background was
    // set.
    EXPECT_TRUE(view().compareButton()->isVisibleTo(panel));

    // Closing only hides: the next show brings back the same panel.
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    controller.show(navy);
    EXPECT_EQ(controller.panel(), panel);
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(ColorInspector, ThePanelIsAsTallAsItsContentWhenItShows)
{
    // Whatever the event loop does once the panel is up may not change its
    // height: it was fitted to its content before it showed.
    const auto settledHeight = [&] {
        // Runs the event loop for a while so that any late layout pass would show up as a
        // different height.
        test::processEventsFor(std::chrono::milliseconds(100));
        return controller.panel()->height();
    };
    controller.setPick([]() -> QCoro::Task<std::optional<SRGBColor>> { co_return white; });
    controller.show(navy);
    EXPECT_EQ(controller.panel()->height(), settledHeight());

    // The contrast section is filled while the panel is hidden.
    view().compareButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return controller.model().background().has_value(); }));
    // Stored before settledHeight runs the event loop, so the two heights come from before and
    // after it.
    const int shown = controller.panel()->height();
    EXPECT_EQ(shown, settledHeight());

    // A view made for the same state is just as tall.
    ColorInspectorModel model;
    model.setText(navy);
    model.setBackground(white);
    ColorInspectorView fresh(model, {}, defaults);
    // This view is never shown, so nothing else would size it to its content before the height is
    // read.
    fresh.adjustSize();
    EXPECT_EQ(fresh.height(), shown);
}

TEST_F(ColorInspector, SavingKeepsTheColourInThePalette)
{
    controller.setPick([]() -> QCoro::Task<std::optional<SRGBColor>> { co_return white; });
    controller.show(navy);
    // Copying first puts up the copied caption, so there is something for the save to clear.
    view().copyButton(ColorFormat::hex)->click();
    view().saveButton()->click();
    // The palette is stored as a list of hex strings, and one save adds exactly one entry.
    EXPECT_EQ(defaults.stringArrayForKey(SettingsKey::savedColors), QStringList{QStringLiteral("#1A2B3C")});
    EXPECT_TRUE(showsCaption(QStringLiteral("Saved. It's in the editor's palette.")));
    EXPECT_FALSE(showsCaption(QStringLiteral("Copied #1A2B3C"))) << "saving clears the copied caption";

    // The caption belongs to the colour: a swap hides it, swapping back
    // shows it again.
    view().compareButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return controller.model().background().has_value(); }));
    // Adding a background leaves the text colour alone, so the saved caption still applies.
    EXPECT_TRUE(showsCaption(QStringLiteral("Saved. It's in the editor's palette.")));
    view().swapButton()->click();
    EXPECT_FALSE(showsCaption(QStringLiteral("Saved. It's in the editor's palette.")));
    // The button saves the text colour, which is white after the swap.
    EXPECT_EQ(view().saveButton()->text(), QStringLiteral("Save #FFFFFF to Palette"));
    view().swapButton()->click();
    EXPECT_TRUE(showsCaption(QStringLiteral("Saved. It's in the editor's palette.")));
}

TEST_F(ColorInspector, FirstShowIsNearTheTopRightOfTheScreen)
{
    controller.show(navy);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // The panel starts 340 points left of the right edge and 20 below the top of the area that
    // docks leave free. The edge is x plus width, because QRect's right() is one less.
    EXPECT_EQ(controller.panel()->pos(), QPoint(visible.x() + visible.width() - 340, visible.y() + 20));
}

TEST_F(ColorInspector, SmallButtonsShowTheirTitlesAfterAPause)
{
    controller.show(navy);
    controller.setPick([]() -> QCoro::Task<std::optional<SRGBColor>> { co_return white; });
    view().compareButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return controller.panel()->isVisible(); }));
    // The host that draws hover titles is found from the view, so the button itself does not have
    // to expose it.
    HoverTitleHost* host = HoverTitleHost::find(&view());
    ASSERT_TRUE(host);
    QToolButton* swap = view().swapButton();
    // The enter event is sent by hand, so the title does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(swap, &enter);
    EXPECT_FALSE(host->center().item()) << "not at once";
    ASSERT_TRUE(test::waitUntil([&] { return host->center().item().has_value(); }));
    EXPECT_EQ(host->center().item()->title, QStringLiteral("Swap text and background"));
    // Trailing: the bubble ends with the button, or 6 points inside the panel.
    const QRectF bubble = host->bubbleRect(*host->center().item());
    // The button's bottom edge is mapped into the view, and the bubble must begin at or below it
    // so that it does not cover the button.
    EXPECT_GE(bubble.top(), swap->mapTo(&view(), QPoint(0, swap->height())).y());
    EXPECT_LE(bubble.right(), host->width());
    // Gives the bubble time to be drawn before the picture is saved.
    test::processEventsFor(std::chrono::milliseconds(200));
    test::saveArtifact(controller.panel()->grab().toImage(), QStringLiteral("color-inspector-hover-title"));
}
