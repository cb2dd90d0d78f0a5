// SPDX-License-Identifier: GPL-3.0-or-later
// The countdown before timed captures, on a clock the test moves and a
// keyboard the test presses: what the card shows second by second, where it
// sits, and how Escape and a cancelled task end it.
#include "coordination/CountdownController.h"

#include "app/AppServices.h"
#include "coordination/CountdownView.h"
#include "shortcuts/HotKeyCenter.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// A keyboard whose presses the test makes.
class TestKeyboard final : public input::HotKeyBackend {
public:
    // What was asked for under one id, kept with its modifiers so that a test can check both the
    // key and that no modifier came with it.
    struct Grab {
        std::uint32_t keyCode;
        std::uint64_t modifiers;
    };

    bool install(PressedHandler pressed) override
    {
        // The stored handler doubles as the installed flag: isInstalled() turns true once a
        // callable handler has been moved in here.
        m_pressed = std::move(pressed);
        return true;
    }
    bool isInstalled() const override { return bool(m_pressed); }
    bool grab(std::uint32_t id, std::uint32_t keyCode, std::uint64_t modifierFlags) override
    {
        // Refusing returns before anything is recorded, so `grabs` holds only keys that were
        // granted. The flag is read on each call, so a test may set it after the controller has
        // been built.
        if (refuse)
            return false;
        grabs[id] = Grab{keyCode, modifierFlags};
        return true;
    }
    void ungrab(std::uint32_t id) override { grabs.erase(id); }

    // Presses the key, as the session would report it.
    bool press(std::uint32_t keyCode)
    {
        // Finds the id under which the key is held and reports that id, since the handler knows
        // ids and not key codes. With no holder it returns false, so asserting on the result also
        // proves that the key was grabbed.
        for (const auto& [id, grabbed] : grabs) {
            if (grabbed.keyCode == keyCode) {
                m_pressed(id);
                // Returns straight after the handler. The handler may lead to ungrab(), which
                // erases the entry this loop stands on, so the loop must not step on from it.
                return true;
            }
        }
        return false;
    }

    std::map<std::uint32_t, Grab> grabs;
    bool refuse = false;

private:
    PressedHandler m_pressed;
};

class CountdownControllerTest : public testing::Test {
protected:
    CountdownControllerTest()
    {
        auto backend = std::make_unique<TestKeyboard>();
        // The plain pointer is taken before ownership moves into the HotKeyCenter. It stays valid
        // for as long as `hotKeys` holds the backend.
        keyboard = backend.get();
        hotKeys = std::make_unique<HotKeyCenter>(std::move(backend));
        AppServices services;
        services.hotKeys = hotKeys.get();
        // The controller gets its waiting from outside. Here each wait goes to the manual clock,
        // so a countdown moves on only when a test advances that clock, and no real second passes.
        controller = std::make_unique<CountdownController>(
            [this](std::chrono::milliseconds duration, CancellationToken token) {
                return clock.sleep(duration, std::move(token));
            },
            services.countdownKeys());
    }
    // A countdown still waiting ends while its controller is alive.
    ~CountdownControllerTest() override { clock.finishAll(); }

    // Starts the countdown; `result` is set when it returns.
    void start(qint64 seconds, CancellationToken token = CancellationToken())
    {
        // Keeps the running task in the fixture, because the countdown goes on after start()
        // returns. Draining the events afterwards lets it get as far as its first wait, or to its
        // end when there is nothing to wait for.
        running =
            controller->run(seconds, QGuiApplication::primaryScreen(), std::move(token)).then([this](bool completed) {
                // `result` has three states: empty while the countdown runs, true when it ran out
                // and false when it was cancelled. Tests use the empty state to show that it has
                // not ended yet.
                result = completed;
            });
        test::drainEvents();
    }
    void tick()
    {
        // Advancing the clock ends the wait, and draining the events then lets the countdown act
        // on it. Without the second step a test would read the state from before the second ended.
        clock.advance(1s);
        test::drainEvents();
    }

    // Members are destroyed from the bottom up, so the task goes before the controller, the
    // controller before the hot keys and the clock last. The sleep function given to the
    // controller refers to this clock, so the clock has to outlive it.
    test::ManualClock clock;
    TestKeyboard* keyboard = nullptr;
    std::unique_ptr<HotKeyCenter> hotKeys;
    std::unique_ptr<CountdownController> controller;
    std::optional<QCoro::Task<void>> running;
    std::optional<bool> result;
};

} // namespace

TEST_F(CountdownControllerTest, LessThanOneSecondFinishesAtOnceWithoutACard)
{
    for (const qint64 seconds : {0, -1, -30}) {
        // Cleared in each pass, or the true left by the previous number of seconds would satisfy
        // the check for this one.
        result.reset();
        start(seconds);
        EXPECT_EQ(result, true) << seconds;
        EXPECT_EQ(controller->panel(), nullptr);
        EXPECT_TRUE(keyboard->grabs.empty());
        // No wait was requested at all, not even one of zero length.
        EXPECT_TRUE(clock.requested().empty());
        EXPECT_EQ(controller->status().remaining(), 0);
        // The total stays at 1 although no seconds were given, so remaining over total is 0 / 1
        // and not a division by zero.
        EXPECT_EQ(controller->status().total(), 1);
    }
}

TEST_F(CountdownControllerTest, ThreeSecondsShowThreeTwoOneThenFinish)
{
    start(3);
    EXPECT_EQ(controller->status().total(), 3);
    EXPECT_EQ(controller->status().remaining(), 3);
    ASSERT_NE(controller->panel(), nullptr);
    EXPECT_TRUE(controller->panel()->isVisible());
    // Escape alone, for the whole session.
    ASSERT_EQ(keyboard->grabs.size(), 1u);
    // Written as a number and not as escapeKeyCode, so that a change of the constant shows up
    // here. The other tests press whatever the constant says.
    EXPECT_EQ(keyboard->grabs.begin()->second.keyCode, 53u);
    EXPECT_EQ(keyboard->grabs.begin()->second.modifiers, 0u);

    std::vector<int> shown;
    // Reads the number before each tick, so the three passes see 3, 2 and 1. The third tick ends
    // the countdown, and a remaining 0 is not sampled.
    for (int second = 0; second < 3; ++second) {
        EXPECT_FALSE(result) << second;
        shown.push_back(controller->status().remaining());
        tick();
    }
    EXPECT_EQ(shown, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(result, true);
    EXPECT_EQ(controller->panel(), nullptr);
    // Escape belongs to the other applications again.
    EXPECT_TRUE(keyboard->grabs.empty());
    // Three waits of one second, not one of three: the number on the card and a pressed Escape are
    // dealt with at the end of each.
    EXPECT_EQ(clock.requested(), (std::vector<std::chrono::milliseconds>{1s, 1s, 1s}));
}

TEST_F(CountdownControllerTest, EscapeEndsTheCountdownWhenItsSecondIsOver)
{
    start(3);
    tick();
    ASSERT_EQ(controller->status().remaining(), 2);
    ASSERT_TRUE(keyboard->press(CountdownController::escapeKeyCode));
    test::drainEvents();
    // The card still shows 2 until that second ends.
    EXPECT_FALSE(result);
    EXPECT_NE(controller->panel(), nullptr);
    EXPECT_EQ(controller->status().remaining(), 2);
    // The press only marked the countdown as cancelled. This tick ends the second that was
    // running, and the countdown then stops with false where it would otherwise go on to 1.
    tick();
    EXPECT_EQ(result, false);
    EXPECT_EQ(controller->panel(), nullptr);
    EXPECT_TRUE(keyboard->grabs.empty());
}

TEST_F(CountdownControllerTest, EscapeInTheLastSecondStillCancels)
{
    start(1);
    ASSERT_TRUE(keyboard->press(CountdownController::escapeKeyCode));
    // With one second in total, the end of this wait is also the end of the countdown. The
    // cancellation must win over completion, or a capture would follow an Escape pressed in time.
    tick();
    EXPECT_EQ(result, false);
}

TEST_F(CountdownControllerTest, ACancelledTaskEndsTheCountdownWithoutACapture)
{
    CancellationToken token;
    start(5, token);
    tick();
    // Cancels through the test's own token; the controller holds another copy of it, and both
    // share one state. No tick follows: unlike Escape, a cancelled token ends the wait itself and
    // not only the next second.
    token.cancel();
    test::drainEvents();
    EXPECT_EQ(result, false);
    EXPECT_EQ(controller->panel(), nullptr);
    EXPECT_TRUE(keyboard->grabs.empty());
}

TEST_F(CountdownControllerTest, WithoutTheEscapeKeyTheCountdownStillRuns)
{
    // Set before start(), because Escape is grabbed when a countdown begins and not when the
    // controller is built.
    keyboard->refuse = true;
    start(2);
    EXPECT_FALSE(controller->hasCancelHotKey());
    tick();
    tick();
    EXPECT_EQ(result, true);
}

TEST_F(CountdownControllerTest, TheCardSitsTwentyFourInFromTheTopRightOfTheVisibleArea)
{
    // The frame is measured from the edges of the visible area: left is 1920 - 132 - 24 = 1764 and
    // top is 30 + 24 = 54. The second area starts at x = 1920, which shows that its own offset is
    // counted in: 3200 - 100 - 24 = 3076.
    EXPECT_EQ(CountdownController::panelFrame(QRect(0, 30, 1920, 1050), QSize(132, 150)),
              QRect(1920 - 132 - 24, 30 + 24, 132, 150));
    EXPECT_EQ(CountdownController::panelFrame(QRect(1920, 0, 1280, 1024), QSize(100, 100)),
              QRect(1920 + 1280 - 100 - 24, 24, 100, 100));

    start(3);
    ASSERT_NE(controller->panel(), nullptr);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(controller->panel()->geometry(),
              CountdownController::panelFrame(visible, controller->panel()->sizeHint()));
}

TEST_F(CountdownControllerTest, TheDefaultDelayIsThreeFiveOrTen)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    // Pairs of stored and read values. 3, 5 and 10 are kept; other numbers, zero, negative ones
    // and a missing entry read as 5.
    const std::vector<std::pair<std::optional<qint64>, int>> table{{3, 3}, {10, 10}, {5, 5},           {7, 5},
                                                                   {0, 5}, {-3, 5},  {std::nullopt, 5}};
    for (const auto& [stored, read] : table) {
        // The missing entry has to be removed explicitly, because the value written by the
        // previous row is still stored. The -999 below is only a label for that row in a failure
        // message.
        if (stored)
            defaults.setInteger(SettingsKey::captureTimerDelay, *stored);
        else
            defaults.remove(SettingsKey::captureTimerDelay);
        EXPECT_EQ(CountdownController::timerDelay(defaults), read) << stored.value_or(-999);
    }
}

TEST_F(CountdownControllerTest, TheCardShowsTheRingEmptyingAroundTheSeconds)
{
    CountdownStatus status;
    status.setTotal(3);
    status.setRemaining(3);
    CountdownView view(status);
    view.resize(view.sizeHint());
    const QColor accent = view.palette().color(QPalette::Highlight);
    // Colours count as equal when their channel differences add up to less than 40, which leaves
    // room for smoothed edges.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    };
    const int m = CountdownView::margin + CountdownView::padding;
    const QPointF centre(view.width() / 2.0, m + CountdownView::ringSize / 2.0);
    // The radius runs to the middle of the stroke, half a line width inside the ring's outer edge,
    // so sampled points fall on the line and not on its border.
    const double radius = (CountdownView::ringSize - CountdownView::lineWidth) / 2.0;
    // A point of the ring at `degrees` clockwise from twelve o'clock.
    auto ringPoint = [&](double degrees) {
        // The sine goes to x, and the cosine is subtracted from y because image rows count
        // downwards. At 90 degrees this gives the point `radius` to the right of the centre.
        const double radians = degrees * M_PI / 180.0;
        return QPoint(qRound(centre.x() + radius * std::sin(radians)), qRound(centre.y() - radius * std::cos(radians)));
    };

    const QImage full = view.grab().toImage();
    test::saveArtifact(full, QStringLiteral("countdown-3-of-3"));
    // 10 and 350 degrees lie on either side of the top, where the arc starts and ends, so a ring
    // that is not quite closed would be noticed.
    for (const double degrees : {10.0, 90.0, 180.0, 270.0, 350.0})
        EXPECT_TRUE(near(full.pixelColor(ringPoint(degrees)), accent)) << degrees;

    status.setRemaining(1);
    // Skips to the end of the ring's movement; otherwise the picture could catch it somewhere
    // between 3 / 3 and 1 / 3.
    view.finishAnimation();
    const QImage third = view.grab().toImage();
    test::saveArtifact(third, QStringLiteral("countdown-1-of-3"));
    EXPECT_NEAR(view.shownFraction(), 1.0 / 3.0, 1e-9);
    // One third of the ring, from the top clockwise; the rest is the track.
    EXPECT_TRUE(near(third.pixelColor(ringPoint(60)), accent));
    // One third of the ring is 120 degrees. 60 is the middle of that arc, while 180 and 300 lie
    // well beyond its end.
    EXPECT_FALSE(near(third.pixelColor(ringPoint(180)), accent));
    EXPECT_FALSE(near(third.pixelColor(ringPoint(300)), accent));
    // The number sits in the middle of the ring: dark strokes there.
    const QColor text = view.palette().color(QPalette::WindowText);
    // Searches a field 24 wide and 28 high around the centre and stops at the first pixel in the
    // text colour. It shows that something is written there, not which digit it is.
    bool hasDigit = false;
    for (int y = int(centre.y()) - 14; y < int(centre.y()) + 14 && !hasDigit; ++y) {
        for (int x = int(centre.x()) - 12; x < int(centre.x()) + 12 && !hasDigit; ++x)
            hasDigit = near(third.pixelColor(x, y), text);
    }
    EXPECT_TRUE(hasDigit);
}
