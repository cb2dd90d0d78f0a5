// SPDX-License-Identifier: GPL-3.0-or-later
// The welcome window: its rows for missing and granted permissions, the
// polling that notices a permission granted elsewhere, the shortcut lines,
// the login toggle, and finishing it.
#include "app/LoginItem.h"
#include "app/OnboardingController.h"
#include "app/OnboardingView.h"
#include "app/PermissionRow.h"
#include "platform/workspace/PermissionsManager.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "shortcuts/GlobalShortcut.h"
#include "support/ScriptedPermissionSystem.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace stillwick;
using test::ScriptedPermissionSystem;

namespace {

// Drives the welcome view with scripted permissions and checks its rows, shortcut lines, login
// toggle and closing. Most tests build it through view(), which turns its callbacks into counters
// and prepared answers in the fixture; one builds it without login callbacks to reach the real
// autostart entry, and one goes through OnboardingController. Permission changes are made in the
// scripted system and have to be noticed by the view's polling. buttonTitles lists nothing for a
// hidden actions area, and a widget counts as visible only when its window is shown, so a test
// shows the window before asking for titles.
QStringList buttonTitles(const PermissionRow* row)
{
    QStringList titles;
    if (!row->actionsArea()->isVisible())
        return titles;
    for (const QPushButton* button : row->actionsArea()->findChildren<QPushButton*>())
        titles << button->text();
    return titles;
}

// Finds a button by its exact title even when the actions area is hidden, unlike buttonTitles.
// Gives null when there is none.
QPushButton* button(const PermissionRow* row, const QString& title)
{
    for (QPushButton* candidate : row->actionsArea()->findChildren<QPushButton*>())
        if (candidate->text() == title)
            return candidate;
    return nullptr;
}

// Pixels of the image close to `colour`.
int pixelsNear(const QImage& image, const QColor& colour)
{
    // Close means less than 30 away in each of the three channels, which takes in softened edges.
    // For F0 8A 00, that is 240, 138, 0, a pixel of 215, 150, 20 counts, while one with green at
    // 170 is 32 away and doesn't.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30
                && std::abs(c.blue() - colour.blue()) < 30)
                ++count;
        }
    }
    return count;
}

class OnboardingViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        UserDefaults::setStandardForTesting(m_defaults.get());
        auto system = std::make_unique<ScriptedPermissionSystem>();
        m_system = system.get();
        // Both permissions are set to missing before the manager is made, so it never sees them
        // granted at the start.
        m_system->screen = false;
        m_system->accessibility = false;
        m_permissions = std::make_unique<PermissionsManager>(std::move(system), nullptr, UserDefaults::standard());
    }
    void TearDown() override
    {
        // The view was given a bare pointer to the manager, so it is destroyed while the manager
        // still exists.
        m_view.reset();
        UserDefaults::setStandardForTesting(nullptr);
        // One test writes the real autostart entry. Removing it here keeps a failure halfway
        // through from leaving it to later tests.
        QFile::remove(loginItemFilePath());
    }

    // The toggle has two separate sources here: m_loginAnswer is the reply to a request, empty for
    // success or a text for a refusal, and m_loginStatus is what the session reports. A request
    // doesn't change the status, so a test that wants an accepted change sets both.
    OnboardingView& view()
    {
        m_view = std::make_unique<OnboardingView>(
            m_permissions.get(), [this] { ++m_done; },
            [this](bool enabled) {
                m_loginRequests.push_back(enabled);
                return m_loginAnswer;
            },
            [this] { return m_loginStatus; }, [this] { ++m_relaunches; });
        return *m_view;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    ScriptedPermissionSystem* m_system = nullptr;
    std::unique_ptr<PermissionsManager> m_permissions;
    std::unique_ptr<OnboardingView> m_view;
    int m_done = 0;
    int m_relaunches = 0;
    std::vector<bool> m_loginRequests;
    std::optional<QString> m_loginAnswer;
    bool m_loginStatus = false;
};

} // namespace

TEST_F(OnboardingViewTest, OnAFirstLaunchTheMissingPermissionsOfferTheirButtons)
{
    OnboardingView& welcome = view();
    welcome.show();
    ASSERT_TRUE(test::waitUntil([&] { return welcome.isVisible(); }));

    const struct {
        PermissionRow* row;
        QString title;
        QString symbol;
        QColor colour;
        QStringList buttons;
    } rows[] = {
        {welcome.screenRecordingRow(),
         QStringLiteral("Screen Recording"),
         QStringLiteral("exclamationmark.circle.fill"),
         QColor(0xF0, 0x8A, 0x00),
         {QStringLiteral("Allow…"), QStringLiteral("Relaunch")}},
        {welcome.accessibilityRow(),
         QStringLiteral("Accessibility"),
         QStringLiteral("circle"),
         QColor(),
         {QStringLiteral("Allow…")}},
        {welcome.browsersRow(), QStringLiteral("Browsers"), QStringLiteral("info.circle"), QColor(), {}},
    };
    for (const auto& expected : rows) {
        EXPECT_EQ(expected.row->title(), expected.title);
        EXPECT_EQ(expected.row->symbolName(), expected.symbol) << expected.title.toStdString();
        // An invalid colour in the table means that the colour of that row isn't checked.
        if (expected.colour.isValid()) {
            EXPECT_EQ(expected.row->symbolColor(), expected.colour);
        }
        EXPECT_EQ(buttonTitles(expected.row), expected.buttons) << expected.title.toStdString();
    }
    EXPECT_EQ(welcome.screenRecordingRow()->detail(),
              QStringLiteral("Required for screenshots and recordings. After allowing it, relaunch Stillwick."));

    button(welcome.screenRecordingRow(), QStringLiteral("Allow…"))->click();
    EXPECT_EQ(m_system->screenRequests, 1);
    button(welcome.screenRecordingRow(), QStringLiteral("Relaunch"))->click();
    // The relaunch is just a counter in the fixture, so the click doesn't restart the test
    // program.
    EXPECT_EQ(m_relaunches, 1);

    const QImage image = welcome.grab().toImage();
    test::saveArtifact(image, QStringLiteral("welcome-window-permissions-missing"));
    EXPECT_GT(pixelsNear(image, QColor(0xF0, 0x8A, 0x00)), 40) << "the orange symbol of the missing permission";
}

TEST_F(OnboardingViewTest, APermissionGrantedElsewhereTurnsItsRowGreenWhileTheWindowIsShown)
{
    OnboardingView& welcome = view();
    welcome.show();
    ASSERT_TRUE(test::waitUntil([&] { return welcome.isPolling(); }));

    // The answers change behind the manager's back and refresh() isn't called, so the row can turn
    // green only through the view's own polling.
    m_system->screen = true;
    m_system->accessibility = true;
    ASSERT_TRUE(
        test::waitUntil([&] { return welcome.screenRecordingRow()->isGranted() == true; }, std::chrono::seconds(3)));
    EXPECT_EQ(welcome.screenRecordingRow()->symbolName(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(welcome.screenRecordingRow()->detail(), QStringLiteral("Stillwick can capture your screen."));
    EXPECT_TRUE(buttonTitles(welcome.screenRecordingRow()).isEmpty());
    // Read without a further wait: both answers changed before the first wait, so the poll that
    // brings one is expected to bring the other.
    EXPECT_EQ(welcome.accessibilityRow()->isGranted(), true);
    EXPECT_TRUE(buttonTitles(welcome.accessibilityRow()).isEmpty());

    const QImage image = welcome.grab().toImage();
    test::saveArtifact(image, QStringLiteral("welcome-window"));
    EXPECT_GT(pixelsNear(image, QColor(0x28, 0xA7, 0x45)), 80) << "two green checkmarks";
    // With both permissions granted, no trace of the orange warning may remain in the window.
    EXPECT_EQ(pixelsNear(image, QColor(0xF0, 0x8A, 0x00)), 0);

    // Hidden, it stops asking.
    welcome.hide();
    // Checked without processing events: hiding has to stop the polling at once.
    EXPECT_FALSE(welcome.isPolling());
}

TEST_F(OnboardingViewTest, TheShortcutLinesShowTheCurrentBindings)
{
    // Stored before the view is made, while the change to Capture Area below comes after, so both
    // the first reading and a later one are covered. The bits 0x40000 | 0x80000 read Super+Alt
    // here, where the tray menu shows them as Meta+Alt.
    setBinding(GlobalShortcut::recordScreen, ShortcutBinding{15, 0x40000 | 0x80000, QStringLiteral("R")},
               UserDefaults::standard());
    OnboardingView& welcome = view();
    using Line = std::pair<QString, QString>;
    EXPECT_EQ(welcome.shortcutLines(),
              (std::vector<Line>{
                  {QStringLiteral("Capture Area"), QStringLiteral("Ctrl+Alt+Shift+4")},
                  {QStringLiteral("Capture Window"), QStringLiteral("Ctrl+Alt+Shift+5")},
                  {QStringLiteral("Capture Text"), QStringLiteral("Ctrl+Alt+Shift+O")},
                  {QStringLiteral("Record Screen"), QStringLiteral("Super+Alt+R")},
                  {QStringLiteral("Show History"), QStringLiteral("Ctrl+Alt+Shift+H")},
              }));
    setBinding(GlobalShortcut::captureArea, ShortcutBinding{40, 0x100000, QStringLiteral("K")},
               UserDefaults::standard());
    EXPECT_EQ(welcome.shortcutLines().front().second, QStringLiteral("Ctrl+K"));
}

TEST_F(OnboardingViewTest, TheLoginToggleShowsWhatTheSessionWillReallyDo)
{
    m_loginStatus = false;
    OnboardingView& welcome = view();
    EXPECT_FALSE(welcome.launchAtLogin());
    EXPECT_TRUE(m_loginRequests.empty()) << "showing the view changes nothing";

    // Refused: the toggle falls back and the reason shows in orange.
    m_loginAnswer = QStringLiteral("Couldn't write the entry: disk full");
    // Clicks well to the left of the middle: for a toggle 240 wide the centre is at 119, and a
    // third of the width less gives 39.
    QTest::mouseClick(welcome.launchAtLoginToggle(), Qt::LeftButton, {},
                      welcome.launchAtLoginToggle()->rect().center()
                          - QPoint(welcome.launchAtLoginToggle()->width() / 3, 0));
    EXPECT_EQ(m_loginRequests, std::vector<bool>{true});
    // The status still says off, and the toggle goes by that rather than by the click.
    EXPECT_FALSE(welcome.launchAtLogin());
    EXPECT_EQ(welcome.loginMessage(), m_loginAnswer);

    // Accepted.
    m_loginAnswer.reset();
    m_loginStatus = true;
    welcome.launchAtLoginToggle()->click();
    // The second request is also true: the refusal had put the toggle back to off, so clicking
    // again asks to turn it on.
    EXPECT_EQ(m_loginRequests, (std::vector<bool>{true, true}));
    EXPECT_TRUE(welcome.launchAtLogin());
    EXPECT_EQ(welcome.loginMessage(), std::nullopt);
}

TEST_F(OnboardingViewTest, TurningTheLoginItemOnAndOffWritesAndRemovesTheAutostartEntry)
{
    // Without the login callbacks the view works on the real autostart entry. The window isn't
    // shown, as click() works on a hidden button too.
    OnboardingView welcome(m_permissions.get(), [] {});
    ASSERT_FALSE(QFile::exists(loginItemFilePath()));
    EXPECT_FALSE(welcome.launchAtLogin());

    welcome.launchAtLoginToggle()->click();
    EXPECT_TRUE(QFile::exists(loginItemFilePath()));
    EXPECT_TRUE(welcome.launchAtLogin());

    welcome.launchAtLoginToggle()->click();
    EXPECT_FALSE(QFile::exists(loginItemFilePath()));
    EXPECT_FALSE(welcome.launchAtLogin());
}

TEST_F(OnboardingViewTest, GetStartedOrReturnStoresTheFlagAndClosesTheOneWindow)
{
    OnboardingController controller;
    controller.show(m_permissions.get());
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return window->isVisible(); }));

    // The close button only hides it.
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Closing the window isn't finishing it, so the flag must stay unset. The controller isn't
    // handed a store; the flag is looked up in the one SetUp made standard.
    EXPECT_FALSE(m_defaults->boolForKey(SettingsKey::didCompleteOnboarding));

    // Shown again: the same window.
    controller.show(m_permissions.get());
    // The second call finds the window already visible and must not create another.
    controller.show(m_permissions.get());
    EXPECT_EQ(controller.window(), window);
    ASSERT_TRUE(test::waitUntil([&] { return window->isVisible(); }));

    // Return, wherever the focus is, means Get Started.
    auto* view = qobject_cast<OnboardingView*>(window);
    ASSERT_NE(view, nullptr);
    // A widget gets the keyboard focus only in an active window, so the window is activated before
    // the focus is set and waited for.
    view->activateWindow();
    view->launchAtLoginToggle()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == view->launchAtLoginToggle(); }));
    // Sent to the native window instead of a widget, so that Qt passes the key to whatever has the
    // focus, here the login toggle.
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(m_defaults->boolForKey(SettingsKey::didCompleteOnboarding));
    EXPECT_FALSE(window->isVisible());
}
