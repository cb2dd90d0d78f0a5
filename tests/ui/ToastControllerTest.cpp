// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ManualClock.h"
#include "ui/TextColumn.h"
#include "ui/ToastController.h"
#include "ui/ToastView.h"
#include "ui/WorkingModel.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Runs toasts and the working panel through a ToastController whose waits are served by a
// hand-moved clock, so timeouts are checked to the millisecond without real waiting. A test shows
// something, advances the clock and then looks at which panel the controller still holds. Toasts
// end by timeout, by replacement, by their button or by hide(), while the working panel stays
// until hideWorking(). The two panels are held separately and can be up together. The last test
// leaves the controller aside and measures the text layout directly.
class ToastControllerTest : public testing::Test {
protected:
    ToastControllerTest()
        : m_controller([this](std::chrono::milliseconds duration, CancellationToken token) {
              return m_clock.sleep(duration, std::move(token));
          })
    {
    }

    // The cast gives null both when there is no panel and when the panel is of another type, so a
    // test that needs the toast asserts non-null before using it.
    ToastView* toast() const { return qobject_cast<ToastView*>(m_controller.panel()); }

    // Must stay declared above the controller: members are destroyed in reverse order, so the
    // clock that the sleep callback reaches through this outlives the controller.
    test::ManualClock m_clock;
    ToastController m_controller;
};

} // namespace

TEST_F(ToastControllerTest, AToastGoesAfterTwoAndAHalfSecondsOrFiveWithAnAction)
{
    m_controller.show(QStringLiteral("Saved"), QStringLiteral("Stillwick 2024-05-01 at 10.00.00.png"),
                      QStringLiteral("tray.and.arrow.down.fill"));
    ASSERT_NE(toast(), nullptr);
    EXPECT_TRUE(toast()->isVisible());
    EXPECT_EQ(toast()->title(), QStringLiteral("Saved"));
    EXPECT_EQ(toast()->actionButton(), nullptr);
    // Comparing the whole list also proves that one toast asks for one sleep, not several.
    EXPECT_EQ(m_clock.requested(), std::vector{2500ms});
    // One millisecond short of the limit, then the last one: 2499 + 1 = 2500. Together the two
    // steps pin the exact moment the toast goes.
    m_clock.advance(2499ms);
    ASSERT_NE(toast(), nullptr);
    m_clock.advance(1ms);
    EXPECT_EQ(toast(), nullptr);

    m_controller.show(QStringLiteral("Uploaded to YouTube"), QStringLiteral("https://youtu.be/x"),
                      QStringLiteral("checkmark.circle.fill"), ToastController::Action{QStringLiteral("Open"), [] {}});
    ASSERT_NE(toast(), nullptr);
    EXPECT_EQ(m_clock.requested().back(), 5000ms);
    m_clock.advance(4999ms);
    ASSERT_NE(toast(), nullptr);
    m_clock.advance(1ms);
    EXPECT_EQ(toast(), nullptr);
}

TEST_F(ToastControllerTest, ANewerToastReplacesTheOldOneAndKeepsItsOwnTime)
{
    m_controller.show(QStringLiteral("First"), std::nullopt, QStringLiteral("checkmark.circle.fill"));
    // Replacing a toast may delete its view, so the test holds it through a QPointer, which turns
    // null where a raw pointer would dangle.
    QPointer<ToastView> first = toast();
    m_clock.advance(2000ms);
    m_controller.show(QStringLiteral("Second"), std::nullopt, QStringLiteral("checkmark.circle.fill"));
    QPointer<ToastView> second = toast();
    test::drainEvents();

    // At once exactly one toast: the second.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->title(), QStringLiteral("Second"));

    // The first one's time runs out: it must not take the second with it.
    m_clock.advance(1000ms);
    // The clock is now at 3000, past the first toast's end at 2500. The second began at 2000 and
    // is due at 4500, so the steps below stop at 4499 and then reach 4500.
    EXPECT_EQ(toast(), second.data());
    m_clock.advance(1499ms);
    EXPECT_EQ(toast(), second.data());
    m_clock.advance(1ms);
    EXPECT_EQ(toast(), nullptr);
    // Neither toast may leave a sleep waiting, including the one that was replaced before its time
    // ran out.
    EXPECT_EQ(m_clock.pending(), 0);
}

TEST_F(ToastControllerTest, TheButtonRunsTheActionOnceAndTheToastGoesAtOnce)
{
    int performed = 0;
    m_controller.show(QStringLiteral("Stillwick needs Screen Recording access"), QStringLiteral("Turn it on."),
                      QStringLiteral("exclamationmark.triangle.fill"),
                      ToastController::Action{QStringLiteral("Open Settings"), [&] {
                                                  ++performed;
                                                  // The action runs first: its toast is still there.
                                                  EXPECT_NE(toast(), nullptr);
                                              }});
    ASSERT_NE(toast(), nullptr);
    QPushButton* button = toast()->actionButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Open Settings"));
    // click() runs the connected slots before it returns, so the results can be checked at once.
    // The button belongs to the toast and must not be used after this.
    button->click();
    EXPECT_EQ(performed, 1);
    EXPECT_EQ(toast(), nullptr);

    // The timer is gone with it.
    EXPECT_EQ(m_clock.pending(), 0);
    m_clock.advance(10s);
    EXPECT_EQ(performed, 1);
}

TEST_F(ToastControllerTest, HidingWithNothingShownDoesNothing)
{
    m_controller.hide();
    m_controller.hideWorking();
    EXPECT_EQ(m_controller.panel(), nullptr);
    EXPECT_EQ(m_controller.workingPanel(), nullptr);

    m_controller.show(QStringLiteral("Saved"), std::nullopt, QStringLiteral("tray.and.arrow.down.fill"));
    m_controller.hide();
    m_controller.hide();
    EXPECT_EQ(m_controller.panel(), nullptr);
    // Longer than the 2500 ms a toast without an action gets, so a timer that outlived hide()
    // would have fired by now.
    m_clock.advance(3s);
    EXPECT_EQ(m_controller.panel(), nullptr);
}

TEST_F(ToastControllerTest, ToastsSitCentredSixtyFourAboveTheBottomOfTheVisibleArea)
{
    const QRect visible = FloatingPanel::visibleFrameUnderPointer();
    ASSERT_FALSE(visible.isEmpty());
    m_controller.show(QStringLiteral("Saved"), std::nullopt, QStringLiteral("tray.and.arrow.down.fill"));
    const QRect frame = m_controller.panel()->geometry();
    // Halving whole numbers drops the remainder, so an odd width can put the two centres one
    // apart.
    EXPECT_LE(std::abs((frame.x() + frame.width() / 2) - (visible.x() + visible.width() / 2)), 1);
    // Adds y and height because QRect::bottom() is one less than that sum. With a visible area
    // from 0 to 1080, the toast's lower edge lies at 1016.
    EXPECT_EQ(frame.y() + frame.height(), visible.y() + visible.height() - 64);

    m_controller.showWorking(QStringLiteral("Making GIF…"), std::nullopt);
    const QRect working = m_controller.workingPanel()->geometry();
    EXPECT_EQ(working.y() + working.height(), frame.y() + frame.height());
    // Both at once: neither hides the other.
    EXPECT_TRUE(m_controller.panel()->isVisible());
    EXPECT_TRUE(m_controller.workingPanel()->isVisible());
}

TEST_F(ToastControllerTest, TheWorkingPanelUpdatesItsTextsInPlace)
{
    WorkingModel& model = m_controller.working();
    // The spies are attached before the first showWorking() so that its changes are counted too.
    QSignalSpy titles(&model, &WorkingModel::titleChanged);
    QSignalSpy details(&model, &WorkingModel::detailChanged);

    m_controller.showWorking(QStringLiteral("Exporting video…"), QStringLiteral("Preparing"));
    QPointer<FloatingPanel> panel = m_controller.workingPanel();
    ASSERT_FALSE(panel.isNull());
    // Kept as the anchor for later: when new texts resize the panel, its bottom edge must not move
    // and its centre may shift by one at most through rounding.
    const QPoint bottomCentre(panel->geometry().center().x(), panel->geometry().bottom());

    m_controller.showWorking(QStringLiteral("Exporting video…"),
                             QStringLiteral("Encoding frame 120 of 300 at full size"));
    EXPECT_EQ(m_controller.workingPanel(), panel.data());
    EXPECT_EQ(titles.count(), 1); // the same title again tells no one
    // "Preparing" and then the frame count are two different details, hence two signals.
    EXPECT_EQ(details.count(), 2);

    // A job may write the model directly; the panel follows.
    model.setTitle(QStringLiteral("Uploading to YouTube…"));
    model.setDetail(std::nullopt);
    auto* column = panel->findChild<TextColumn*>();
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->title(), QStringLiteral("Uploading to YouTube…"));
    EXPECT_EQ(column->detail(), std::nullopt);
    EXPECT_LE(std::abs(panel->geometry().center().x() - bottomCentre.x()), 1);
    EXPECT_EQ(panel->geometry().bottom(), bottomCentre.y());

    m_controller.hideWorking();
    EXPECT_EQ(m_controller.workingPanel(), nullptr);
    // The texts of the last job stay until the next one writes its own.
    EXPECT_EQ(model.title(), QStringLiteral("Uploading to YouTube…"));
    m_controller.showWorking(QStringLiteral("Writing guide…"), std::nullopt);
    EXPECT_NE(m_controller.workingPanel(), nullptr);
}

// A job that can be stopped gets a Cancel button: pressed, it stops the job
// once and goes while the job winds down; a job shown without one, or the
// panel hidden, leaves no button.
TEST_F(ToastControllerTest, AJobThatCanBeStoppedOffersCancelOnce)
{
    int stopped = 0;
    m_controller.showWorking(QStringLiteral("Making the GIF"), std::nullopt, [&] { ++stopped; });
    auto* panel = qobject_cast<WorkingView*>(m_controller.workingPanel());
    ASSERT_NE(panel, nullptr);
    QPushButton* cancel = panel->cancelButton();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    // isVisibleTo() asks whether the button would show if the panel did, so the answer doesn't
    // depend on the panel being on screen.
    EXPECT_TRUE(cancel->isVisibleTo(panel));
    EXPECT_EQ(cancel->focusPolicy(), Qt::NoFocus);

    cancel->click();
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(cancel->isVisibleTo(panel));
    // A second cancel through the model, past the hidden button, must not run the callback again.
    m_controller.working().cancel();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(m_controller.workingPanel(), panel);

    // The next job's own texts, without a way to stop it.
    m_controller.showWorking(QStringLiteral("Making the GIF"), std::nullopt, [&] { ++stopped; });
    // A new callback brings the button back. The old pointer still serves because the panel is
    // reused, not rebuilt.
    EXPECT_TRUE(cancel->isVisibleTo(panel));
    m_controller.showWorking(QStringLiteral("Uploading to YouTube"), QStringLiteral("Demo"));
    EXPECT_FALSE(cancel->isVisibleTo(panel));
    m_controller.showWorking(QStringLiteral("Making the GIF"), std::nullopt, [&] { ++stopped; });
    m_controller.hideWorking();
    // Hiding drops the callback without calling it: the count stays at the 1 from the click.
    EXPECT_FALSE(m_controller.working().canCancel());
    EXPECT_EQ(stopped, 1);
}

TEST_F(ToastControllerTest, TextsWrapAt320AndTheDetailStopsAfterFourLines)
{
    // The argument is the most lines the detail may take; 0 means no limit.
    TextColumn narrow(4);
    narrow.setTexts(QStringLiteral("Saved"), std::nullopt);
    EXPECT_LT(narrow.sizeHint().width(), 320);

    TextColumn fourLines(4);
    fourLines.setTexts(QStringLiteral("Copied 6 lines with indentation"), QStringLiteral("a\nb\nc\nd"));
    TextColumn sixLines(4);
    sixLines.setTexts(QStringLiteral("Copied 6 lines with indentation"), QStringLiteral("a\nb\nc\nd\ne\nf"));
    // The titles are equal, so only the fifth and sixth detail lines could make a difference, and
    // they must add nothing.
    EXPECT_EQ(sixLines.sizeHint(), fourLines.sizeHint());

    // 45 characters repeated 20 times make 900 without a line break, so the limit has to count
    // wrapped lines and not just newlines.
    const QString longDetail = QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(20);
    TextColumn wrapped(4);
    wrapped.setTexts(QStringLiteral("Couldn't read text"), longDetail);
    EXPECT_EQ(wrapped.sizeHint().width(), 320);
    EXPECT_EQ(wrapped.sizeHint().height(), fourLines.sizeHint().height());

    // The working panel has no line limit.
    TextColumn unlimited(0);
    unlimited.setTexts(QStringLiteral("Copied 6 lines with indentation"), QStringLiteral("a\nb\nc\nd\ne\nf"));
    EXPECT_GT(unlimited.sizeHint().height(), fourLines.sizeHint().height());
}
