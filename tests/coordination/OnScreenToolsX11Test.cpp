// SPDX-License-Identifier: GPL-3.0-or-later
// Colour pick, measuring and the all-in-one toolbar end to end on the
// session's X server with the app running: hot keys and links start them,
// xdotool plays the user on helper windows of known colours, and the results
// are looked for where a user finds them: the clipboard (xclip), the
// inspector, the toast, the save folder, the window that has the keyboard.
// What the app's windows show is compared with the same windows drawn here.
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "selection/AllInOneToolbar.h"
#include "selection/ColorInspectorView.h"
#include "ui/HoverTitleHost.h"
#include "ui/ToastView.h"

#include "support/AppProcess.h"
#include "support/Desktop.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/X11Input.h"
#include "support/X11Windows.h"

#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Channels run from 0 to 1 here. The bytes are 26, 43 and 60, the numbers expected later in the
// copied RGB text.
const SRGBColor navy{0x1A / 255.0, 0x2B / 255.0, 0x3C / 255.0};

// The app's shown window with exactly this title.
std::optional<std::uint32_t> shownWindowNamed(const QString& title)
{
    // xdotool reads the name as a regular expression. The anchors keep longer titles from
    // matching, and a title with special characters would have to be escaped first.
    const QList<QByteArray> ids = test::programOutput(QStringLiteral("xdotool"),
                                                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                       QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)})
                                      .split('\n');
    for (const QByteArray& id : ids) {
        // With no match the output is empty, and splitting it still yields one empty entry, which
        // is skipped. With several matches the first one listed is taken.
        if (!id.trimmed().isEmpty())
            return id.trimmed().toUInt();
    }
    return std::nullopt;
}

void click(QPoint at)
{
    // The pointer is moved first because the click carries no position of its own: it lands
    // wherever the pointer is.
    test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    test::xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// The share of pixels of two images of one size that agree within a few
// levels in every channel.
double agreement(const QImage& a, const QImage& b)
{
    // Pictures of different sizes count as no agreement at all. Turning away null pictures also
    // keeps the division at the end from dividing by zero.
    if (a.size() != b.size() || a.isNull())
        return 0;
    // Both are brought to one 32-bit format, so their rows can be read as QRgb values side by side
    // whatever format the pictures came in.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 same = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // Each comparison adds 0 or 1. A pixel counts only if red, green and blue each differ
            // by at most 6, so one channel that is off by 7 is enough to reject it.
            same += std::abs(qRed(p[col]) - qRed(q[col])) <= 6 && std::abs(qGreen(p[col]) - qGreen(q[col])) <= 6
                && std::abs(qBlue(p[col]) - qBlue(q[col])) <= 6;
        }
    }
    return double(same) / (double(x.width()) * x.height());
}

// The inspector's content as the app draws it for this model, drawn here.
struct InspectorDrawing {
    explicit InspectorDrawing(const std::function<void(ColorInspectorModel&)>& setUp)
        : defaults(folder.filePath(QStringLiteral("defaults.json")))
    {
        // The model is filled before the view is built on it, so the view starts out in the state
        // to be compared. `host` then owns the view, and `view` remains as a typed pointer to the
        // same widget.
        setUp(model);
        view = new ColorInspectorView(model, {}, defaults);
        host.reset(view);
        HoverTitleHost::install(view);
        host->adjustSize();
    }
    QImage image() const { return host->grab().toImage(); }
    // Where a part of it lies in the panel.
    QPoint centreOf(const QWidget* part) const { return part->mapTo(host.get(), part->rect().center()); }

    // The order matters both ways: the folder must exist before `defaults` is given a path in it,
    // and `host` comes last so that the view is destroyed before the model and defaults it was
    // built with.
    QTemporaryDir folder;
    UserDefaults defaults;
    ColorInspectorModel model;
    ColorInspectorView* view;
    std::unique_ptr<QWidget> host;
};

class OnScreenToolsX11 : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests below move real windows and send real keys through the X server, so another Qt
        // platform would make them meaningless.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(folder.isValid());
        UserDefaults& defaults = UserDefaults::standard();
        // Written before a test starts the app, so that it comes up with these settings: files
        // land in the test's folder, a picked colour is copied as oklch and a timed capture waits
        // 3 seconds.
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
        defaults.setString(SettingsKey::saveDirectory, folder.path());
        defaults.setString(SettingsKey::colorCopyFormat, QStringLiteral("oklch"));
        defaults.setInteger(SettingsKey::captureTimerDelay, 3);
        defaults.remove(SettingsKey::copyToClipboard);
    }

    int overlays() const
    {
        // Counts the app's viewable windows that cover the whole primary screen. Tests wait for 1
        // before they send input to an overlay and for 0 to know that it has gone.
        return windows.viewableCovering("stillwick-app", QGuiApplication::primaryScreen()->geometry());
    }

    // A window of one colour, in front and with the keyboard.
    static std::unique_ptr<test::TestWindow> helperWindow(const QString& title, QRect geometry, QColor color)
    {
        test::TestWindow::Options options;
        options.geometry = geometry;
        options.color = color;
        options.title = title;
        auto window = std::make_unique<test::TestWindow>(options);
        // With --sync the call comes back only once the window is active. Of several helper
        // windows, the one made last therefore ends up with the keyboard.
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->id())});
        return window;
    }

    // The all-in-one toolbar: the app's window 96 points below the top of the
    // screen, narrower than the screen.
    std::optional<QRect> toolbar() const
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The toolbar is recognised by its place. The exact top edge and a width below the
        // screen's tell it from an overlay, which covers the full width. A window without a
        // geometry is passed over.
        for (std::uint32_t window : windows.withClass("stillwick-app")) {
            const std::optional<QRect> frame = windows.rootGeometry(window);
            if (windows.isViewable(window) && frame && frame->top() == screen.top() + 96
                && frame->width() < screen.width())
                return frame;
        }
        return std::nullopt;
    }

    // A toast: the app's window centred at the bottom of the screen.
    std::optional<QRect> toast() const
    {
        const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
        for (std::uint32_t window : windows.withClass("stillwick-app")) {
            const std::optional<QRect> frame = windows.rootGeometry(window);
            // An overlay shares the toast's horizontal centre, so the height limit of 200 is what
            // rules it out. The bottom edge must also lie within the last 200 rows of the visible
            // area or below it.
            if (windows.isViewable(window) && frame && std::abs(frame->center().x() - visible.center().x()) <= 2
                && frame->bottom() > visible.bottom() - 200 && frame->height() < 200)
                return frame;
        }
        return std::nullopt;
    }

    // Builds a new QDir for each call, so polling sees files that have appeared since the last
    // look.
    QStringList saved() const { return QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    QTemporaryDir folder;
    test::X11Windows windows;
};

} // namespace

TEST_F(OnScreenToolsX11, PickCopiesTheColourAndTheInspectorComparesItWithAWhiteWindow)
{
    // The navy window is made second and so has the keyboard at the start. Its id is what later
    // checks compare with, to see that the inspector does not take the focus away.
    const auto white = helperWindow(QStringLiteral("stillwick-white"), QRect(700, 300, 300, 200), Qt::white);
    const auto source =
        helperWindow(QStringLiteral("stillwick-navy"), QRect(300, 300, 300, 200), QColor(0x1A, 0x2B, 0x3C));
    ASSERT_TRUE(test::waitUntil([&] { return test::activeWindow() == source->id(); }));
    // A known marker: any other text on the clipboard afterwards means that the pick has written
    // something.
    test::setClipboardText(QStringLiteral("before"));

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+c")}), 0);
    // The click must wait for the overlay; sent earlier, it would go to the helper window below
    // and pick nothing.
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1; })) << app.log().toStdString();
    // Inside the navy window, which covers x from 300 to 599 and y from 300 to 499.
    click(QPoint(450, 400));

    // Waits for any change and compares the text afterwards, so a wrong format fails at once and
    // shows the text that was copied.
    ASSERT_TRUE(test::waitUntil([&] { return test::clipboardText() != QStringLiteral("before"); }))
        << app.log().toStdString();
    EXPECT_EQ(test::clipboardText(), QStringLiteral("oklch(28.3% 0.039 249.3)"));
    std::optional<std::uint32_t> inspector;
    // The id is assigned inside the condition, so the value that ended the wait is the one used
    // below.
    ASSERT_TRUE(test::waitUntil([&] { return (inspector = shownWindowNamed(QStringLiteral("Color"))).has_value(); }))
        << app.log().toStdString();
    // The inspected application keeps the keyboard.
    EXPECT_TRUE(test::waitUntil([&] { return test::activeWindow() == source->id(); }));

    // It shows #1A2B3C, as this process draws it, near the top right.
    InspectorDrawing picked([](ColorInspectorModel& model) { model.setText(navy); });
    std::optional<QRect> client;
    // Waits for the size and not only for the window, since the window can be on screen before it
    // has its final size. Equal sizes also make positions taken from the local drawing valid in
    // the app's panel.
    ASSERT_TRUE(test::waitUntil([&] {
        client = windows.rootGeometry(*inspector);
        return client && client->size() == picked.host->size();
    })) << (client ? client->width() : 0)
        << "x" << (client ? client->height() : 0);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(client->left(), visible.right() - 340);
    EXPECT_LE(client->top(), visible.top() + 60);
    // Gives the panel time to finish painting before the screen is read.
    test::processEventsFor(300ms);
    const QImage shown = test::grabScreen(*client);
    test::saveArtifact(shown, QStringLiteral("color-inspector-on-screen"));
    EXPECT_GT(agreement(shown, picked.image()), 0.97);
    // A point 22 in from the swatch's corner, translated into panel coordinates. Unlike the
    // agreement above, the colour here must match exactly, because that one value is what the
    // inspector is for.
    const QPoint swatch =
        picked.view->findChild<QWidget*>(QStringLiteral("swatch"))->mapTo(picked.host.get(), QPoint(22, 22));
    EXPECT_EQ(shown.pixelColor(swatch).rgb(), QColor(0x1A, 0x2B, 0x3C).rgb());

    // Its RGB button copies the RGB text.
    click(client->topLeft() + picked.centreOf(picked.view->copyButton(ColorFormat::rgb)));
    ASSERT_TRUE(test::waitUntil([&] { return test::clipboardText() == QStringLiteral("rgb(26, 43, 60)"); }))
        << test::clipboardText().toStdString();
    EXPECT_EQ(test::activeWindow(), source->id());

    // Compare: the panel steps aside, a second pick on the white window
    // becomes the background, and the ratings show.
    click(client->topLeft() + picked.centreOf(picked.view->compareButton()));
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1; })) << app.log().toStdString();
    // The panel must be gone during the second pick, so that it neither covers the target nor
    // catches the click.
    EXPECT_FALSE(shownWindowNamed(QStringLiteral("Color")));
    click(QPoint(850, 400));
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 0 && shownWindowNamed(QStringLiteral("Color")); }));
    InspectorDrawing compared([](ColorInspectorModel& model) {
        model.setText(navy);
        model.setBackground(SRGBColor{1, 1, 1});
        // The RGB text was copied from this panel earlier, so the expected drawing needs the same
        // copied state to match.
        model.setCopied(QStringLiteral("rgb(26, 43, 60)"));
    });
    ASSERT_TRUE(test::waitUntil([&] {
        // The window is looked up by title again and not by its first id, so the check holds
        // whether the panel came back in the same window or in a new one.
        client = windows.rootGeometry(*shownWindowNamed(QStringLiteral("Color")));
        return client && client->size() == compared.host->size();
    }));
    test::processEventsFor(300ms);
    const QImage comparison = test::grabScreen(*client);
    test::saveArtifact(comparison, QStringLiteral("color-inspector-comparison-on-screen"));
    EXPECT_GT(agreement(comparison, compared.image()), 0.97);
    // Still the text from the RGB button: the second pick sets the background and leaves the
    // clipboard as it was.
    EXPECT_EQ(test::clipboardText(), QStringLiteral("rgb(26, 43, 60)")) << "the background is not copied";
}

TEST_F(OnScreenToolsX11, MeasuringABoxCopiesItsSizeAndEscapeLeavesTheClipboard)
{
    const auto backdrop =
        helperWindow(QStringLiteral("stillwick-backdrop"), QRect(200, 200, 900, 600), QColor(236, 236, 236));
    const auto button = helperWindow(QStringLiteral("stillwick-button"), QRect(500, 400, 40, 30), QColor(0, 122, 255));
    test::setClipboardText(QStringLiteral("before"));

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    // Esc: nothing copied, no toast.
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://measure")}));
    // An overlay can be visible before it holds the keyboard. Escape sent in between would go to a
    // helper window, and the measurement would stay open.
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1 && test::keyboardIsHeld(); })) << app.log().toStdString();
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 0; }));
    // That no toast appears cannot be waited for, so the test gives one half a second to show up
    // before it checks.
    test::processEventsFor(500ms);
    EXPECT_EQ(test::clipboardText(), QStringLiteral("before"));
    EXPECT_FALSE(toast());

    // A box over the 40 × 30 window, then Return.
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+m")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1; })) << app.log().toStdString();
    // From (500, 400) to (540, 430): 40 wide and 30 high, exactly the button window and exactly
    // the numbers expected on the clipboard.
    ASSERT_TRUE(test::dragWithPointer(QPoint(500, 400), QPoint(540, 430)));
    // The pointer rests beside the box: the box and its label stay drawn.
    test::xdotool({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("480")});
    test::processEventsFor(400ms);
    const QImage measuring = test::grabScreen(QRect(400, 320, 300, 200));
    test::saveArtifact(measuring, QStringLiteral("measurement-on-screen"));
    // The pink frame lies just inside the box, over the blue window.
    const QColor frame = measuring.pixelColor(500 - 400, 415 - 320);
    EXPECT_GT(frame.red(), 200) << frame.name().toStdString();
    EXPECT_LT(frame.green(), 120) << frame.name().toStdString();
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return test::clipboardText() == QStringLiteral("40 × 30 pt"); }))
        << test::clipboardText().toStdString() << app.log().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return overlays() == 0; }));

    // The toast says so: it is the toast this process draws for that text.
    std::optional<QRect> shown;
    ASSERT_TRUE(test::waitUntil([&] { return (shown = toast()).has_value(); }));
    ToastView expected(QStringLiteral("Copied 40 × 30 pt"), std::nullopt, QStringLiteral("ruler"), std::nullopt, {});
    expected.adjustSize();
    EXPECT_EQ(shown->size(), expected.size());
    // The outer padding and the corner radius are cut off on each side, so only the inner part of
    // the toast is compared.
    const int inset = FloatingPanel::outerPadding + FloatingPanel::cornerRadius;
    const QRect inner = QRect(QPoint(0, 0), expected.size()).adjusted(inset, inset, -inset, -inset);
    // The same cut as `inner`, but in screen coordinates, because this picture is taken from the
    // screen and the other from the widget itself.
    const QImage onScreen = test::grabScreen(shown->adjusted(inset, inset, -inset, -inset));
    test::saveArtifact(test::grabScreen(*shown), QStringLiteral("measurement-toast-on-screen"));
    EXPECT_GT(agreement(onScreen, expected.grab().toImage().copy(inner)), 0.95);
}

TEST_F(OnScreenToolsX11, TheTimerChipAndADragCountDownForThatArea)
{
    const auto front = helperWindow(QStringLiteral("stillwick-front"), QRect(700, 500, 300, 200), QColor(120, 60, 30));
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+a")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1 && toolbar(); })) << app.log().toStdString();
    const QRect bar = *toolbar();
    test::processEventsFor(400ms);
    test::saveArtifact(test::grabScreen(bar.adjusted(-200, -80, 200, 200)),
                       QStringLiteral("all-in-one-toolbar-on-screen"));

    AllInOneState state;
    AllInOneToolbar drawn(&state, {});
    // The click position below comes from the toolbar laid out in this process, so it is right
    // only if both toolbars have the same size.
    EXPECT_EQ(bar.size(), drawn.size());
    const QWidget* timer = drawn.findChild<QWidget*>(QStringLiteral("chip.timer"));
    // Maps the chip's centre into the toolbar and adds the place of the app's toolbar on the
    // screen.
    click(bar.topLeft() + timer->mapTo(&drawn, timer->rect().center()));
    // The keys are the overlay's again: the drag and the countdown follow.
    ASSERT_TRUE(test::dragWithPointer(QPoint(200, 150), QPoint(520, 390)));
    ASSERT_TRUE(test::waitUntil([&] { return test::countdownCard(windows).has_value(); })) << app.log().toStdString();
    EXPECT_FALSE(toolbar());
    EXPECT_TRUE(saved().isEmpty()) << "nothing before the countdown ends";
    // The countdown takes 3 seconds by the setting made in SetUp, hence a longer limit than for
    // the other waits.
    ASSERT_TRUE(test::waitUntil([&] { return saved().size() == 1; }, 10s)) << app.log().toStdString();
    // The drag ran from (200, 150) to (520, 390), which gives 320 by 240. A picture of the full
    // screen would fail here.
    EXPECT_EQ(QImage(folder.filePath(saved().first())).size(), QSize(320, 240));
}

TEST_F(OnScreenToolsX11, EscapeAfterAChipStillCancelsOnTheOverlay)
{
    const auto front =
        helperWindow(QStringLiteral("stillwick-keeps-keys"), QRect(700, 500, 300, 200), QColor(30, 90, 60));
    ASSERT_TRUE(test::waitUntil([&] { return test::activeWindow() == front->id(); }));
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+a")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1 && toolbar(); })) << app.log().toStdString();

    AllInOneState state;
    AllInOneToolbar drawn(&state, {});
    // Two chips, so that the second click happens after the first has already changed something.
    // The second name contains a multiplication sign, which is why the names are read as UTF-8.
    for (const char* name : {"chip.text", "chip.1920 × 1080 px"}) {
        const QWidget* chip = drawn.findChild<QWidget*>(QString::fromUtf8(name));
        // Asks for the toolbar's place in each pass, so a toolbar that moved after the first chip
        // is still hit.
        click(toolbar()->topLeft() + chip->mapTo(&drawn, chip->rect().center()));
        test::processEventsFor(200ms);
    }
    // The key goes to whatever holds the keyboard. If a clicked chip had kept it, the overlay
    // would stay and the next wait would run out.
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 0 && !toolbar(); }));
    EXPECT_TRUE(test::waitUntil([&] { return test::activeWindow() == front->id(); }));
    // A capture that was started by mistake gets a second to reach the folder before the test
    // concludes that there is none.
    test::processEventsFor(1s);
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_FALSE(app.log().contains(QStringLiteral("Capture failed"))) << app.log().toStdString();
}
