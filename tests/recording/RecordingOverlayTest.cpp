// SPDX-License-Identifier: GPL-3.0-or-later
// The click and keystroke overlay with clicks and keys handed in: which
// settings make one, which clicks ripple and in what colour, which keys
// show, when typed text is held back, and how ripples and the pill look.
#include "recording/RecordingOverlay.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/input/AccessibleFocus.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Clicks and keys the test delivers itself.
struct HandedInput {
    // Both handlers are empty until the overlay subscribes through sources(), so bool(click) and
    // bool(key) tell a test whether that kind of input was asked for. Calling one delivers an
    // event synchronously, with no window system involved.
    std::function<void(RecordingOverlay::Button)> click;
    std::function<void(const KeyStroke&)> key;
    // The values from here down are the answers the sources give. They are read at the moment of
    // the question, so a test may change them after start(), between one event and the next.
    QPointF pointer;
    bool ownWindow = false;
    bool ownKeyboard = false;
    bool followTyping = false;
    RecordingOverlay::TypingContext typing;

    // Each lambda but the last holds this object's address, so a HandedInput must stay where it is
    // and outlive the overlay built from it. The tests declare it before the overlay, which makes
    // it the later of the two to be destroyed.
    RecordingOverlay::Sources sources(bool composited = true)
    {
        RecordingOverlay::Sources sources;
        sources.clicks = [this](std::function<void(RecordingOverlay::Button)> handler) {
            click = std::move(handler);
            // A non-null token stands in for the subscription. Dropping it does not empty the
            // stored handler, so bool(click) stays true after stop(); whether the overlay still
            // listens has to be asked of isListening().
            return std::make_shared<int>(0);
        };
        sources.keys = [this](std::function<void(const KeyStroke&)> handler, bool follow) {
            key = std::move(handler);
            // Keeps the second argument of the subscription, so a test can tell a plain key
            // subscription from one that also wants typing followed.
            followTyping = follow;
            return std::make_shared<int>(0);
        };
        sources.pointer = [this] { return pointer; };
        sources.isOwnWindow = [this](QPointF) { return ownWindow; };
        sources.ownWindowHasKeyboard = [this] { return ownKeyboard; };
        sources.typingContext = [this] { return typing; };
        sources.isCompositing = [composited] { return composited; };
        return sources;
    }
};

// Everything the safeguards ask for, in place: typed text may show.
RecordingOverlay::TypingContext clearToType()
{
    // The one state in which typed text may show. Tests start from it and spoil a single field, so
    // a refusal can be put down to that field alone.
    RecordingOverlay::TypingContext context;
    context.keyboardHeldElsewhere = false;
    context.focusFollowed = true;
    context.focusedRole = 61; // ATSPI_ROLE_TEXT
    // The number itself is arbitrary; what counts is that it equals the process of the window with
    // the keyboard on the next line. Changing just one of the two makes the context refuse.
    context.focusedProcess = 4242;
    context.keyboardWindowProcess = 4242;
    return context;
}

// A key press with no modifier set by the helper, which makes it typed text and not a shortcut.
// Both strings are the same because there is no modifier to ignore; a shortcut is made by altering
// the result.
KeyStroke letter(const QString& text)
{
    KeyStroke key;
    key.keyCode = 0;
    key.characters = text;
    key.charactersIgnoringModifiers = text;
    return key;
}

class RecordingOverlayTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    // Every call within one test opens the same file in that test's own temporary folder, so
    // stores made in different loop rounds share a path and the user's settings are not touched.
    UserDefaults defaults() { return UserDefaults(m_folder.filePath(QStringLiteral("defaults.json"))); }

    QTemporaryDir m_folder;
    // Placed away from the origin so that screen and panel coordinates differ: the screen point
    // (300, 200) is (100, 100) in the panel. With an area at (0, 0) a forgotten conversion would
    // go unnoticed.
    const QRectF m_area{200, 100, 400, 300};
};

TEST_F(RecordingOverlayTest, TheSettingsDecideWhetherThereIsOneAndWhatItListensTo)
{
    struct Case {
        const char* name;
        std::optional<bool> clicks;
        std::optional<QString> mode;
        bool made;
        bool listensToClicks;
        // Empty in the rows that expect no overlay. It is dereferenced below only after those rows
        // have been left with continue.
        std::optional<KeystrokeMode> keys;
    };
    const Case cases[] = {
        {"nothing stored: clicks only", std::nullopt, std::nullopt, true, true, KeystrokeMode::off},
        {"both off: no overlay", false, QStringLiteral("off"), false, false, std::nullopt},
        {"clicks off, keystrokes all", false, QStringLiteral("all"), true, false, KeystrokeMode::all},
        {"an unknown mode reads as off", false, QStringLiteral("everything"), false, false, std::nullopt},
        {"shortcuts", true, QStringLiteral("shortcuts"), true, true, KeystrokeMode::shortcuts},
    };
    for (const Case& c : cases) {
        UserDefaults store = defaults();
        // Both keys are cleared first because the rows share one file. A row whose optional is
        // empty then really tests the default and not what the row before it stored.
        store.remove(SettingsKey::recordingHighlightClicks);
        store.remove(SettingsKey::recordingKeystrokeMode);
        if (c.clicks)
            store.setBool(SettingsKey::recordingHighlightClicks, *c.clicks);
        if (c.mode)
            store.setString(SettingsKey::recordingKeystrokeMode, *c.mode);
        HandedInput input;
        std::unique_ptr<RecordingOverlay> overlay = RecordingOverlay::make(m_area, store, input.sources());
        // An assertion and not an expectation: if a row that should make an overlay gets null, the
        // test ends here, and the null check below is left for the rows that expect none.
        ASSERT_EQ(overlay != nullptr, c.made) << c.name;
        if (!overlay)
            continue;
        overlay->start();
        EXPECT_EQ(bool(input.click), c.listensToClicks) << c.name;
        EXPECT_EQ(bool(input.key), *c.keys != KeystrokeMode::off) << c.name;
        // Both keystroke modes subscribe to keys, but just "all" asks for typing to be followed.
        // In the "shortcuts" row the handler is set while this flag stays false.
        EXPECT_EQ(input.followTyping, *c.keys == KeystrokeMode::all) << c.name;
        EXPECT_EQ(overlay->panel()->geometry(), m_area.toRect()) << c.name;
        EXPECT_TRUE(overlay->panel()->isVisible()) << c.name;
        overlay->stop();
        EXPECT_FALSE(overlay->panel()->isVisible()) << c.name;
        EXPECT_FALSE(overlay->isListening()) << c.name;
    }
}

TEST_F(RecordingOverlayTest, ClicksRippleInsideTheAreaAndUpTo40PointsOutside)
{
    struct Case {
        const char* name;
        QPointF pointer;
        RecordingOverlay::Button button;
        bool ownWindow;
        // The screen point less the area's top left corner: (210, 390) gives (10, 290). A click in
        // the margin keeps its negative coordinate, so x = 165 becomes -35 and is not moved to the
        // edge. Empty means the click must leave no ripple.
        std::optional<QPointF> ripple; // in the panel
        bool blue;
    };
    const Case cases[] = {
        {"a right click inside: blue", QPointF(300, 200), RecordingOverlay::Button::right, false, QPointF(100, 100),
         true},
        {"a left click: amber", QPointF(210, 390), RecordingOverlay::Button::left, false, QPointF(10, 290), false},
        {"a middle click: amber", QPointF(500, 150), RecordingOverlay::Button::other, false, QPointF(300, 50), false},
        {"35 points left of the area: partly visible", QPointF(165, 200), RecordingOverlay::Button::left, false,
         QPointF(-35, 100), false},
        {"50 points below the area: none", QPointF(300, 450), RecordingOverlay::Button::right, false, std::nullopt,
         false},
        {"on one of our own windows: none", QPointF(300, 200), RecordingOverlay::Button::left, true, std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        HandedInput input;
        // Built directly, without the settings, with clicks on and keystrokes off. A new overlay
        // for each row starts with no ripples, so the count below belongs to this row's click.
        RecordingOverlay overlay(m_area, true, KeystrokeMode::off, input.sources());
        overlay.start();
        ASSERT_TRUE(input.click);
        // The click handler is told just the button. The position and whether the point is on one
        // of our windows are pulled from the sources, so both must be set before the click is
        // delivered.
        input.pointer = c.pointer;
        input.ownWindow = c.ownWindow;
        input.click(c.button);
        const std::vector<ClickRipple>& ripples = overlay.panel()->ripples();
        // Has to stop the test on a wrong count, since front() on an empty vector is undefined
        // behaviour.
        ASSERT_EQ(ripples.size(), c.ripple ? 1u : 0u) << c.name;
        if (c.ripple) {
            EXPECT_EQ(ripples.front().centre, *c.ripple) << c.name;
            EXPECT_EQ(ripples.front().rightClick, c.blue) << c.name;
        }
    }
}

TEST(RecordingOverlayTyping, TypedTextShowsOnlyWhenEverySafeguardAnswersThatItMay)
{
    using Context = RecordingOverlay::TypingContext;
    struct Case {
        const char* name;
        // Makes one departure from the clear context. The rows that reset an optional check that
        // "not known" is treated like a refusal: an unanswered question keeps the text hidden.
        std::function<void(Context&)> change;
        bool shows;
    };
    const Case cases[] = {
        {"everything known and clear", [](Context&) {}, true},
        {"another program holds the keyboard", [](Context& c) { c.keyboardHeldElsewhere = true; }, false},
        {"the keyboard's holder cannot be told", [](Context& c) { c.keyboardHeldElsewhere.reset(); }, false},
        {"no accessibility bus", [](Context& c) { c.focusFollowed = false; }, false},
        {"a password field has the focus", [](Context& c) { c.focusedRole = input::AccessibleFocus::passwordTextRole; },
         false},
        {"the focused object has not said what it is", [](Context& c) { c.focusedRole.reset(); }, false},
        {"the keys go to a window of another program than the focused object",
         [](Context& c) { c.keyboardWindowProcess = 1; }, false},
        {"the window with the keyboard names no process", [](Context& c) { c.keyboardWindowProcess.reset(); }, false},
        {"the focused object's process is not known", [](Context& c) { c.focusedProcess.reset(); }, false},
    };
    for (const Case& c : cases) {
        Context context = clearToType();
        c.change(context);
        EXPECT_EQ(RecordingOverlay::mayShowTypedText(context), c.shows) << c.name;
    }
}

TEST_F(RecordingOverlayTest, TypedTextIsHeldBackUnlessItMayShowButShortcutsAlwaysShow)
{
    HandedInput input;
    // Mode "all" is needed here, as it is the mode that shows typed letters at all. Clicks are
    // off, so nothing but the pill is involved.
    RecordingOverlay overlay(m_area, false, KeystrokeMode::all, input.sources());
    overlay.start();
    ASSERT_TRUE(input.key);

    input.typing = clearToType();
    for (const char* c : {"h", "i"})
        input.key(letter(QString::fromLatin1(c)));
    EXPECT_EQ(overlay.keystrokes().text(), QStringLiteral("hi"));

    // A password field: letters stay out, a shortcut still shows.
    input.typing.focusedRole = input::AccessibleFocus::passwordTextRole;
    // The held back letter neither joins the text nor clears it: the pill goes on saying "hi",
    // which was typed while it was allowed.
    input.key(letter(QStringLiteral("s")));
    EXPECT_EQ(overlay.keystrokes().text(), QStringLiteral("hi"));
    // With Ctrl held the characters are the control code 3, which cannot be shown. The label must
    // therefore come from charactersIgnoringModifiers, "c", written as a capital after the
    // modifier's name. The shortcut replaces "hi" and is not appended to it.
    KeyStroke copy = letter(QStringLiteral("\x03"));
    copy.keyCode = 8;
    copy.charactersIgnoringModifiers = QStringLiteral("c");
    copy.command = true;
    input.key(copy);
    EXPECT_EQ(overlay.keystrokes().text(), QStringLiteral("Ctrl+C"));

    // Keys that go to our own windows are not another program's input.
    input.typing = clearToType();
    // The typing context is clear again at this point, so the own-window answer is the sole reason
    // for the "x" to be dropped.
    input.ownKeyboard = true;
    input.key(letter(QStringLiteral("x")));
    EXPECT_EQ(overlay.keystrokes().text(), QStringLiteral("Ctrl+C"));
}

// The panel as it draws, over a grey page: a ripple of each colour and the
// pill, with and without a compositor.
QImage render(RecordingOverlayPanel& panel, bool composited)
{
    QImage page(panel.size(), QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor(128, 128, 128));
    // The panel is drawn on its own transparent layer first, so that the clip applied later cuts
    // what the panel drew and leaves the grey page whole.
    QImage layer(panel.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    // Drawn whole, then cut to the window's shape as the window system does
    // (rendered with its shape set, the widget draws nothing offscreen).
    const QRegion shape = panel.mask();
    // The shape must be copied before this call, since it is needed afterwards both as the clip
    // and to give the panel its mask back.
    panel.clearMask();
    panel.render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
    QPainter painter(&page);
    if (!composited) {
        panel.setMask(shape);
        painter.setClipRegion(shape);
    }
    painter.drawImage(0, 0, layer);
    painter.end();
    return page;
}

TEST_F(RecordingOverlayTest, RipplesAndThePillAsDrawn)
{
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "composited" : "without a compositor");
        // One hand-moved clock serves the model and the panel, both reading it by reference. Time
        // passes only where the test adds to it, and advance() follows each step to bring the
        // panel up to the new time.
        RecordingOverlayPanel::Clock::time_point now{};
        KeystrokeHUDModel keystrokes([&] { return now; });
        RecordingOverlayPanel panel(QRect(0, 0, 400, 300), &keystrokes, composited, [&] { return now; });
        // The centres are 200 points apart. A ripple's largest disc is (52 + 4) × 1.25 = 70 wide,
        // so these two reach x = 135 and x = 265 at most and leave the page bare at x = 200.
        panel.ripple(QPointF(100, 100), true);
        panel.ripple(QPointF(300, 100), false);
        keystrokes.show(QStringLiteral("hello"), true);
        // Half way through the ripples, the pill fully in.
        now += 400ms;
        panel.advance();
        EXPECT_DOUBLE_EQ(panel.pillAppearance(), 1.0);
        const QImage drawn = render(panel, composited);
        test::saveArtifact(drawn,
                           composited ? QStringLiteral("recording-overlay-composited")
                                      : QStringLiteral("recording-overlay-cut-out"));

        const QColor right = drawn.pixelColor(100, 100);
        EXPECT_GT(right.blue(), right.red() + 60) << "the right click's ripple is not blue";
        const QColor left = drawn.pixelColor(300, 100);
        EXPECT_GT(left.red(), left.blue() + 60) << "the left click's ripple is not amber";
        EXPECT_GT(left.green(), left.blue() + 40) << "the left click's ripple is not amber";
        // Between the ripples the page shows through.
        EXPECT_EQ(drawn.pixelColor(200, 100), QColor(128, 128, 128));

        // The pill: dark, 36 points above the bottom, centred, with white
        // text.
        const QRectF pill = panel.pillRect(QStringLiteral("hello"));
        EXPECT_NEAR(pill.bottom(), 300 - 36, 0.01);
        EXPECT_NEAR(pill.center().x(), 200, 0.01);
        // Taken at mid height, where a rounded end reaches furthest out, so 6 pixels in from the
        // left is already inside the pill.
        const QColor inside = drawn.pixelColor(int(pill.left()) + 6, int(pill.center().y()));
        EXPECT_LT(inside.value(), 60) << "the pill is not dark";
        // The grey page has the value 128 and the pill stays below 60, so pixels above 220 can
        // come just from the lettering. More than 100 of them are wanted, so that a few stray ones
        // don't pass for text.
        int white = 0;
        for (int x = int(pill.left()); x < int(pill.right()); ++x) {
            for (int y = int(pill.top()); y < int(pill.bottom()); ++y)
                white += drawn.pixelColor(x, y).value() > 220 ? 1 : 0;
        }
        EXPECT_GT(white, 100) << "no text in the pill";
        EXPECT_EQ(drawn.pixelColor(int(pill.left()) - 4, int(pill.center().y())), QColor(128, 128, 128));

        // Once the ripples are over and the pill has hidden, nothing shows.
        now += 2s;
        panel.advance();
        // Waits with the event loop running for the model to report itself hidden. The second that
        // is added afterwards lets the panel's own fading of the pill run out before it is asked
        // whether it still shows something.
        ASSERT_TRUE(test::waitUntil([&] { return !keystrokes.isVisible(); }));
        now += 1s;
        panel.advance();
        EXPECT_FALSE(panel.isShowingSomething());
        const QImage empty = render(panel, composited);
        EXPECT_EQ(empty.pixelColor(100, 100), QColor(128, 128, 128));
        EXPECT_EQ(empty.pixelColor(int(pill.center().x()), int(pill.center().y())), QColor(128, 128, 128));
    }
}

TEST_F(RecordingOverlayTest, ThePillStaysInsideANarrowAreaShowingTheEndOfItsText)
{
    // What the buffer makes of a long run of typing: "…" and its last 23.
    const QString typed = QStringLiteral("…abcdefghijklmnopqrstuvw");
    struct Case {
        const char* name;
        int width;
        QString text;
        // Whether the text fits the width. If not, it must be cut at its start, so that the latest
        // keys stay readable.
        bool whole;
    };
    const Case cases[] = {
        {"typing in a wide area", 900, typed, true},
        {"typing in a narrow area", 240, typed, false},
        {"a shortcut in a very narrow area", 100, QStringLiteral("Ctrl+Alt+Shift+K"), false},
    };
    for (const bool composited : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (composited ? ", composited" : ", without a compositor"));
            RecordingOverlayPanel::Clock::time_point now{};
            KeystrokeHUDModel keystrokes([&] { return now; });
            RecordingOverlayPanel panel(QRect(0, 0, c.width, 200), &keystrokes, composited, [&] { return now; });
            keystrokes.show(c.text, true);
            now += 400ms;
            panel.advance();

            // Both pillRect() and pillText() take the full text and do their own fitting, so the
            // test passes c.text to each and not the shortened string.
            const QRectF pill = panel.pillRect(c.text);
            EXPECT_GE(pill.left(), 0);
            EXPECT_LE(pill.right(), c.width);
            const QString shown = panel.pillText(c.text);
            if (c.whole) {
                EXPECT_EQ(shown, c.text);
            } else {
                EXPECT_LT(shown.size(), c.text.size()) << shown.toStdString();
                EXPECT_TRUE(shown.startsWith(QStringLiteral("…"))) << shown.toStdString();
                // mid(1) drops the ellipsis, and the rest must be an exact tail of the text. For
                // "Ctrl+Alt+Shift+K" a result such as "…ift+K" passes. The typed text has an
                // ellipsis of its own, and keeping that one as well would fail.
                EXPECT_TRUE(c.text.endsWith(shown.mid(1))) << shown.toStdString();
            }

            // Both rounded ends are drawn inside the area: the page shows at
            // the pill's outer corners, the pill just inside each end.
            const QImage drawn = render(panel, composited);
            if (c.width == 240)
                test::saveArtifact(drawn,
                                   composited ? QStringLiteral("recording-keystrokes-narrow-composited")
                                              : QStringLiteral("recording-keystrokes-narrow-cut-out"));
            // The outermost whole pixel columns of the pill: edges at 10.4 and 229.6 give 11 and
            // 228. The clamp keeps the columns within the image even if the pill touches the
            // area's edge.
            const int left = std::clamp(int(std::ceil(pill.left())), 0, c.width - 1);
            const int right = std::clamp(int(std::floor(pill.right())) - 1, 0, c.width - 1);
            const int top = int(std::ceil(pill.top()));
            const int middle = int(pill.center().y());
            // Above 100 means page grey (128) and below 60 means pill. The corner must be page
            // because the end is rounded; an end cut off by the area's edge would be dark up to
            // its corner.
            EXPECT_GT(drawn.pixelColor(left, top).value(), 100) << "the left end is cut";
            EXPECT_GT(drawn.pixelColor(right, top).value(), 100) << "the right end is cut";
            EXPECT_LT(drawn.pixelColor(left + 3, middle).value(), 60) << "no pill at its left end";
            EXPECT_LT(drawn.pixelColor(right - 3, middle).value(), 60) << "no pill at its right end";
        }
    }
}

TEST(ClickRipple, GrowsEasingOutAndFadesInItsLastPart)
{
    const ClickRipple ripple{QPointF(0, 0), false, ClickRipple::Clock::time_point{}};
    auto at = [&](std::chrono::milliseconds t) { return ripple.frame(ClickRipple::Clock::time_point{} + t); };
    EXPECT_DOUBLE_EQ(at(0ms).scale, 0.35);
    EXPECT_DOUBLE_EQ(at(0ms).opacity, 1.0);
    // The scale grows by 1.25 - 0.35 = 0.9 over 800 ms. Growing evenly it would stand at 0.575
    // after 200 ms; the bound checked next is 0.62, so an even growth fails.
    EXPECT_DOUBLE_EQ(at(800ms).scale, 1.25);
    EXPECT_DOUBLE_EQ(at(800ms).opacity, 0.0);
    // Easing out: past the half of its growth at a quarter of the time.
    EXPECT_GT(at(200ms).scale, 0.35 + 0.9 * 0.3);
    EXPECT_DOUBLE_EQ(at(200ms).opacity, 1.0);
    // With full opacity at 200 ms and under half at 700 ms, the fade has to fall in the later
    // part, and it must not be over before the ripple is.
    EXPECT_GT(at(700ms).opacity, 0.0);
    EXPECT_LT(at(700ms).opacity, 0.5);
    // The end counts as finished: at exactly 800 ms the ripple is already done, the same moment
    // its opacity reaches zero.
    EXPECT_TRUE(ripple.isFinished(ClickRipple::Clock::time_point{} + 800ms));
    // Its largest extent, ring included: 52 × 1.25 + the ring.
    EXPECT_NEAR(ripple.disc(at(800ms)).width(), (52 + 4) * 1.25, 1e-9);
}

} // namespace
