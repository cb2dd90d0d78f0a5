// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnail cards and pinned images as a person meets them on the session's
// X server under openbox, with the app running: the app is built inside this
// test process from the objects main() builds (the bus service, then
// StillwickApp), captures go through its coordinator, and the pointer and
// keyboard come from xdotool. Window places and properties are read as
// another X client sees them (xdotool, xprop).
#include "app/AppHistory.h"
#include "app/AppModel.h"
#include "app/CommandRouter.h"
#include "app/MenuBarContent.h"
#include "app/StatusItem.h"
#include "app/StillwickApp.h"
#include "automation/ApplicationService.h"
#include "coordination/CaptureCoordinator.h"
#include "coordination/ScreenshotFlows.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "history/HistoryStore.h"
#include "quickaccess/PinnedImageController.h"
#include "quickaccess/PinnedImagePanel.h"
#include "quickaccess/QuickAccessController.h"
#include "ui/ToastController.h"
#include "ui/ToastView.h"

#include "support/AppProcess.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/UnwritableFolder.h"
#include "support/X11Input.h"
#include "support/X11Windows.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace stillwick;
using namespace std::chrono_literals;
using Entry = QuickAccessController::Entry;
using Control = QuickAccessView::Control;

namespace {

// Where xdotool says the window is.
std::optional<QRect> windowGeometry(WId window)
{
    // A nullopt stands for a failed xdotool run or for output that does not fit the pattern. A
    // comparison with a QRect is then false, so callers can poll with it directly.
    const std::optional<QString> out =
        test::toolOutput(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QString::number(window)});
    if (!out)
        return std::nullopt;
    // Position and Geometry stand on separate lines of the output, so the dot has to match line
    // breaks as well. The minus sign allows for a window that reaches past the left or top edge of
    // the screen.
    static const QRegularExpression pattern(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(*out);
    if (!match.hasMatch())
        return std::nullopt;
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                 match.captured(4).toInt());
}

// Returns what xprop prints for one property, or an empty string if the tool fails. The trimming
// matters to callers that test how the text ends, such as the check of the desktop number.
QString property(WId window, const QString& name)
{
    return test::toolOutput(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), name})
        .value_or(QString())
        .trimmed();
}

// Moves the real pointer to a place in screen coordinates. True means that xdotool exited with 0,
// not that a window has already handled the move, so callers wait for the effect.
bool pointerTo(QPoint at)
{
    return test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}) == 0;
}

// Moves first and clicks only if that worked, so that a failed move cannot click at the old place.
// Button 3 opens a context menu, and a repeat of 2 makes a double click.
bool clickAt(QPoint at, int button = 1, int repeat = 1)
{
    return pointerTo(at)
        && test::xdotool(
               {QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat), QString::number(button)})
        == 0;
}

// A normal window of this test under the pins, counting the clicks it gets.
class ClickTarget : public QWidget {
public:
    // QWidget passes a double click on to mousePressEvent by default, so a double click that lands
    // here counts as two presses.
    int presses = 0;
    // Modifier keys count too: Shift+4 arrives as a press of Shift and a press of 4 and adds two.
    int keys = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        ++keys;
        event->accept();
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x2E, 0x5E, 0x3A)); }
};

// The file manager's bus service, as the test's own: it notes each
// ShowItems call and answers it.
class FakeFileManager : public QDBusVirtualObject {
public:
    // One entry for each ShowItems call, holding the list of URIs from its first argument.
    QList<QStringList> shown;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves a message unhandled. The Ready calls that probe the bus monitor
        // end up here and so never appear in shown.
        if (message.interface() != QStringLiteral("org.freedesktop.FileManager1")
            || message.member() != QStringLiteral("ShowItems"))
            return false;
        shown.append(message.arguments().value(0).toStringList());
        // Without a reply, a caller that waits for an answer would sit until its timeout.
        connection.send(message.createReply());
        return true;
    }
};

// Runs the app in the test process and drives it from outside. SetUp fixes the settings but does
// not start anything, so a test can change a setting or prepare the desktop before it calls
// startApp. The accessors below go through m_app and are valid only after that call.
class QuickAccessX11 : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests hand window ids to xdotool and xprop, which means something only when Qt runs
        // on X11.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
        defaults.setBool(SettingsKey::copyToClipboard, false);
        // Zero keeps cards open until something closes them, so slow steps in a test do not lose
        // their card. The test of the timed closing sets its own value.
        defaults.setInteger(SettingsKey::thumbnailCloseAfterSeconds, 0);
        QApplication::setApplicationDisplayName(QStringLiteral("Stillwick"));
        QApplication::setDesktopFileName(Folders::appId());
        // Otherwise Qt would ask the application to quit when a test closes its last window.
        QApplication::setQuitOnLastWindowClosed(false);
        // Out of the way of the cards.
        pointerTo(QGuiApplication::primaryScreen()->geometry().center() - QPoint(0, 300));
    }

    void TearDown() override
    {
        // The app was given a plain pointer to the service, so it has to go first.
        m_app.reset();
        m_service.reset();
    }

    void startApp()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected());
        // The name is claimed before the app is built, in the order main() uses. A second instance
        // on the same session bus would make the claim fail.
        m_service = std::make_unique<ApplicationService>(bus);
        ASSERT_TRUE(m_service->claim()) << "another instance holds the bus name";
        m_app = std::make_unique<StillwickApp>(m_service.get());
    }

    QuickAccessController& quickAccess() const { return m_app->model().quickAccess(); }
    PinnedImageController& pins() const { return m_app->model().pinnedImages(); }
    CaptureCoordinator& coordinator() const { return m_app->model().coordinator(); }

    // A full-screen capture as the shortcut takes it; its card once the
    // card is mapped.
    std::shared_ptr<Entry> capture()
    {
        // The new card is recognised by the number of entries growing past this count. The newest
        // entry is at the front, so that is the one to take.
        const std::size_t before = quickAccess().entries().size();
        // The task is not awaited here; its progress is read from the entries and from the
        // coordinator.
        QCoro::Task<void> capturing = m_app->model().router().screenshots().captureFullscreen();
        Q_UNUSED(capturing);
        std::shared_ptr<Entry> entry;
        const bool shown = test::waitUntil(
            [&] {
                if (quickAccess().entries().size() <= before)
                    return false;
                entry = quickAccess().entries().front();
                // Being in the list is not enough: the panel must also be exposed, since callers
                // go on to point at it and ask X about it.
                return entry->isShown && entry->panel->windowHandle()->isExposed();
            },
            20s);
        // A function that returns a value cannot use ASSERT, so a failure is noted here and the
        // caller gets a null entry, which it has to check.
        EXPECT_TRUE(shown) << "no card after the capture";
        // The card can appear while the capture is still being wound up. Waiting for its end lets
        // a test call capture() several times in a row.
        EXPECT_TRUE(test::waitUntil([&] { return !coordinator().isCapturing(); }));
        // Once it has slid in.
        EXPECT_TRUE(cardsInPlace());
        return shown ? entry : nullptr;
    }

    // Waits until xdotool finds every card where the stack puts it.
    bool cardsInPlace(std::vector<QRect>* found = nullptr)
    {
        // Measures and reckons afresh at each poll, as cards may still be moving. Both lists
        // follow the order of the entries, newest first, and must agree as a whole. A window that
        // xdotool cannot read gives an empty rectangle, which matches no real place. The caller's
        // list keeps the last measurement even if the wait fails.
        return test::waitUntil([&] {
            std::vector<QSize> sizes;
            std::vector<QRect> places;
            for (const auto& entry : quickAccess().entries()) {
                sizes.push_back(entry->panel->size());
                places.push_back(windowGeometry(entry->panel->winId()).value_or(QRect()));
            }
            if (found)
                *found = places;
            return places
                == QuickAccessController::stackFrames(QGuiApplication::primaryScreen()->availableGeometry(), sizes);
        });
    }

    // The pointer onto the card, then a click on one of its controls.
    bool clickControl(const std::shared_ptr<Entry>& entry, Control control)
    {
        QWidget* panel = entry->panel;
        // In the middle, 8 above the lower edge. On a card 124 high that is y = 116, still on the
        // image but under the badge, which ends at 113.
        if (!pointerTo(panel->mapToGlobal(QPoint(panel->width() / 2, panel->height() - 8))))
            return false;
        // The controls exist only while the card is hovered, so asking for them sooner would give
        // a list without them.
        if (!test::waitUntil([&] { return entry->view->isHovering(); }))
            return false;
        test::processEventsFor(200ms); // the controls fade in
        // The rectangles are in the view's coordinates and have to be mapped to the screen for
        // xdotool. A control that this card does not offer ends in false.
        for (const auto& item : entry->view->visibleControls()) {
            if (item.control == control)
                return clickAt(entry->view->mapToGlobal(item.rect.center().toPoint()));
        }
        return false;
    }

    // Opens the tray menu with a click on the icon and goes through `path`
    // row by row with the pointer, clicking the last.
    void chooseFromTrayMenu(const QStringList& path)
    {
        QMenu* menu = m_app->menu().menu();
        // The icon as the tray host holds it.
        test::X11Windows x11;
        std::optional<QRect> icon;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // Looked up again at each poll, because the host may take the icon in some time
                // after the app has started.
                const std::vector<std::uint32_t> hosts = x11.withClass("trayer");
                for (const std::uint32_t window : x11.withClass(QApplication::applicationName().toUtf8())) {
                    const std::vector<std::uint32_t> chain = x11.ancestors(window);
                    // The app's other windows carry the same class. Only the icon has one of the
                    // host's windows among its ancestors, which tells it from cards and pins.
                    const bool inHost = std::any_of(chain.begin(), chain.end(), [&](std::uint32_t ancestor) {
                        return std::find(hosts.begin(), hosts.end(), ancestor) != hosts.end();
                    });
                    if (inHost && x11.isViewable(window))
                        icon = x11.rootGeometry(window);
                }
                return icon.has_value();
            },
            20s))
            << "the tray icon is not embedded";
        ASSERT_TRUE(clickAt(icon->center()));
        ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }, 10s)) << "the menu did not open";
        // For {"Last Capture", "Pin to Screen"} the first round rests the pointer on the row and
        // waits for its submenu, which becomes the menu searched next. The second round clicks.
        // Rows are found by their exact text, so a renamed menu item has to be renamed in the
        // tests too.
        for (qsizetype i = 0; i < path.size(); ++i) {
            QAction* row = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->text() == path[i])
                    row = action;
            }
            ASSERT_TRUE(row) << path[i].toStdString();
            ASSERT_TRUE(row->isEnabled()) << path[i].toStdString();
            const QPoint centre = menu->mapToGlobal(menu->actionGeometry(row).center());
            if (i + 1 < path.size()) {
                ASSERT_TRUE(row->menu());
                ASSERT_TRUE(pointerTo(centre));
                QMenu* submenu = row->menu();
                ASSERT_TRUE(test::waitUntil([&] { return submenu->isVisible(); })) << path[i].toStdString();
                menu = submenu;
            } else {
                ASSERT_TRUE(clickAt(centre));
            }
        }
        // Choosing a row closes the whole chain of menus. Waiting for that keeps an open menu from
        // catching the next click of the test.
        EXPECT_TRUE(test::waitUntil([&] { return !m_app->menu().menu()->isVisible(); }));
    }

    // A screenshot file as the last capture, so that the tray menu offers it.
    Capture lastCaptureOfFile(const QImage& image, double scale)
    {
        const QString folder = QDir::homePath() + QStringLiteral("/Pictures/Stillwick");
        QDir().mkpath(folder);
        Capture record;
        record.id = QUuid::createUuid();
        record.fileURL = QUrl::fromLocalFile(folder + QStringLiteral("/Stillwick 2024-05-01 at 10.00.00.png"));
        record.createdAt = QDateTime::currentDateTime();
        record.context.pixelWidth = image.width();
        record.context.pixelHeight = image.height();
        // Pixels divided by this factor give the size in points: 2880 × 1800 at 2 stands for 1440
        // × 900.
        record.context.scaleFactor = scale;
        EXPECT_TRUE(image.save(record.fileURL.toLocalFile()));
        // Skips the capture itself: the record is set directly and refers to the file just
        // written.
        coordinator().setLastCapture(record);
        return record;
    }

    // Declared before m_app, so that plain destruction also takes the app down before the service
    // it points to.
    std::unique_ptr<ApplicationService> m_service;
    std::unique_ptr<StillwickApp> m_app;
};

} // namespace

TEST_F(QuickAccessX11, ThreeCapturesStackUpAndClosingTheMiddleCardMovesTheTopOneDown)
{
    // Something on the screen for the cards to show.
    test::TestWindow::Options scene;
    scene.geometry = QRect(200, 150, 1400, 760);
    scene.pattern = true;
    test::TestWindow window(scene);
    startApp();
    const auto first = capture();
    const auto second = capture();
    const auto third = capture();
    // capture() gives a null entry when no card came up, and the rest of the test dereferences all
    // three.
    ASSERT_TRUE(first && second && third);
    std::vector<QRect> places;
    ASSERT_TRUE(cardsInPlace(&places)) << "cards are not where the stack puts them";

    // Newest lowest: 16 from the left and bottom of the work area, 12 apart.
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // A full-screen capture has the shape of the screen, so the three cards share this one height.
    const int height = QuickAccessController::panelHeight(QGuiApplication::primaryScreen()->size());
    // QRect::bottom() is the last row inside, so 1 is added to reach the edge. In a work area 1080
    // high from 0 that is 1079 + 1 = 1080, and the card ends 16 above it.
    EXPECT_EQ(places[0], QRect(visible.x() + 16, visible.bottom() + 1 - 16 - height, 220, height));
    EXPECT_EQ(places[1], places[0].translated(0, -(height + 12)));
    EXPECT_EQ(places[2], places[1].translated(0, -(height + 12)));
    test::saveArtifact(
        test::grabScreen(QRect(visible.x(), places[2].y() - 20, 280, visible.bottom() - places[2].y() + 20)),
        QStringLiteral("quickaccess-three-cards-x11"));

    // Unmanaged: the window manager neither frames nor focuses them.
    EXPECT_TRUE(
        test::toolOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(third->panel->winId())})
            .value_or(QString())
            .contains(QStringLiteral("Override Redirect State: yes")));

    // Kept from before the click, so that X can still be asked about the window when the card is
    // gone.
    const WId middle = second->panel->winId();
    ASSERT_TRUE(clickControl(second, Control::close));
    ASSERT_TRUE(test::waitUntil([&] { return quickAccess().entries().size() == 2; }));
    // The top card slides down into the middle card's place.
    EXPECT_TRUE(test::waitUntil([&] { return windowGeometry(first->panel->winId()) == places[1]; }))
        << "the top card did not move down";
    // The newest card is the lowest and had nothing close beneath it, so it must not have moved.
    EXPECT_EQ(windowGeometry(third->panel->winId()), places[0]);
    test::X11Windows x11;
    EXPECT_FALSE(x11.isViewable(std::uint32_t(middle)));
}

TEST_F(QuickAccessX11, ThreeSidewaysWheelClicksOnACardSendItAway)
{
    startApp();
    const auto older = capture();
    const auto card = capture();
    ASSERT_TRUE(older && card);
    // Noted while the newer card still holds the lowest place; this is where the older one has to
    // end up.
    const QRect bottom = card->panel->geometry();
    ASSERT_TRUE(pointerTo(bottom.center()));
    ASSERT_TRUE(test::waitUntil([&] { return card->view->isHovering(); }));
    // Two clicks of the tilted wheel are not enough; after a pause the
    // gesture starts again.
    ASSERT_EQ(test::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                             QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("7")}),
              0);
    // Long enough for the two clicks to be forgotten, and for a card sent away by mistake to be
    // missing from the count below.
    test::processEventsFor(400ms);
    ASSERT_EQ(quickAccess().entries().size(), 2u);
    // Button 7 scrolled right; button 6 scrolls left. If the first two clicks still counted, three
    // the other way would leave a balance of one, so the card goes only if the gesture really
    // began again.
    ASSERT_EQ(test::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                             QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("6")}),
              0);
    ASSERT_TRUE(test::waitUntil([&] { return quickAccess().entries().size() == 1; })) << "the card was not sent away";
    EXPECT_EQ(quickAccess().entries().front(), older);
    // The other card closes the gap.
    EXPECT_TRUE(test::waitUntil([&] { return windowGeometry(older->panel->winId()) == bottom; }));
}

TEST_F(QuickAccessX11, ACardClosesAfterFiveSecondsUnlessThePointerRestsOnIt)
{
    UserDefaults::standard().setInteger(SettingsKey::thumbnailCloseAfterSeconds, 5);
    startApp();
    test::X11Windows x11;

    QElapsedTimer shownFor;
    // Each card that is shown restarts this timer, so the first card's time has to be read before
    // the second capture.
    QObject::connect(&quickAccess(), &QuickAccessController::cardShown, [&] { shownFor.start(); });
    const auto card = capture();
    ASSERT_TRUE(card);
    // The id outlives the card, and X can be asked about it once the panel has closed.
    const auto window = std::uint32_t(card->panel->winId());
    ASSERT_TRUE(x11.isViewable(window));
    ASSERT_TRUE(test::waitUntil([&] { return !x11.isViewable(window); }, 10s));
    // Its five seconds (counted from a moment before the card says it is
    // shown); a busy machine may see it go later.
    EXPECT_GE(shownFor.elapsed(), 4700);
    EXPECT_LT(shownFor.elapsed(), 6500);

    // The pointer on the card holds it; leaving gives it five more seconds.
    const auto held = capture();
    ASSERT_TRUE(held);
    const auto heldWindow = std::uint32_t(held->panel->winId());
    ASSERT_TRUE(pointerTo(held->panel->geometry().center()));
    ASSERT_TRUE(test::waitUntil([&] { return held->view->isHovering(); }));
    // Longer than the five seconds of the setting, so a count that kept running under the pointer
    // would have closed the card by now.
    test::processEventsFor(6500ms);
    EXPECT_TRUE(x11.isViewable(heldWindow)) << "the card under the pointer closed";
    QElapsedTimer left;
    ASSERT_TRUE(pointerTo(QGuiApplication::primaryScreen()->geometry().center()));
    // Started after the pointer has been moved off. The count must begin anew at that moment: time
    // spent under the pointer would otherwise make the card close at once.
    left.start();
    ASSERT_TRUE(test::waitUntil([&] { return !x11.isViewable(heldWindow); }, 10s));
    EXPECT_GE(left.elapsed(), 4700);
    EXPECT_LT(left.elapsed(), 6500);
}

TEST_F(QuickAccessX11, WithZeroSecondsACardStays)
{
    startApp();
    const auto card = capture();
    ASSERT_TRUE(card);
    // Longer than the ten seconds a card stays when nothing is set.
    test::processEventsFor(11s);
    test::X11Windows x11;
    EXPECT_TRUE(x11.isViewable(std::uint32_t(card->panel->winId())));
    EXPECT_EQ(quickAccess().entries().size(), 1u);
}

TEST_F(QuickAccessX11, TrashMovesTheFileIntoTheTrashAndForgetsTheCapture)
{
    startApp();
    const auto card = capture();
    ASSERT_TRUE(card);
    const QString path = card->capture.fileURL.toLocalFile();
    const QString name = QFileInfo(path).fileName();
    // Without this the wait for the file to vanish would pass for a file that was never written.
    ASSERT_TRUE(QFileInfo::exists(path));
    ASSERT_EQ(appHistory().store.captures().size(), 1u);

    ASSERT_TRUE(clickControl(card, Control::trash));
    ASSERT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(path); }));
    // The freedesktop.org trash keeps the file itself under files and a record of the same name,
    // ending in .trashinfo, under info.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/") + name));
    QFile info(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << info.fileName().toStdString();
    const QString record = QString::fromUtf8(info.readAll());
    EXPECT_TRUE(record.startsWith(QStringLiteral("[Trash Info]"))) << record.toStdString();
    EXPECT_TRUE(record.contains(QStringLiteral("DeletionDate="))) << record.toStdString();
    // The path as it was, escaped or (as Qt writes it) not.
    EXPECT_TRUE(record.contains(QStringLiteral("\nPath=") + path + QLatin1Char('\n'))
                || record.contains(QStringLiteral("\nPath=") + QString::fromUtf8(QUrl::toPercentEncoding(path, "/"))))
        << record.toStdString();
    // The history and the card may follow the file with a delay, so both are waited for.
    EXPECT_TRUE(test::waitUntil([&] { return appHistory().store.captures().empty(); }));
    EXPECT_TRUE(test::waitUntil([&] { return quickAccess().entries().empty(); }));
}

TEST_F(QuickAccessX11, AFailedTrashKeepsTheCardAndSaysWhy)
{
    startApp();
    const auto card = capture();
    ASSERT_TRUE(card);
    const QString path = card->capture.fileURL.toLocalFile();
    const QString folder = QFileInfo(path).absolutePath();
    // Taking a file out of a folder needs write permission on the folder, so this makes the move
    // to the trash fail while the file stays readable.
    ASSERT_TRUE(test::makeUnwritable(folder));

    // This result and the next are stored and asserted only after makeWritable. An ASSERT here
    // would leave the test at once with the folder still locked.
    const bool clicked = clickControl(card, Control::trash);
    const bool toasted = test::waitUntil([] {
        auto* toast = qobject_cast<ToastView*>(ToastController::shared().panel());
        return toast && toast->isVisible() && toast->title() == QStringLiteral("Couldn't move to Trash");
    });
    // Gives a card that is wrongly removed after the failure time to go, so the checks below would
    // notice.
    test::processEventsFor(500ms);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    test::saveArtifact(test::grabScreen(QRect(visible.x(), visible.bottom() - 300, visible.width(), 300)),
                       QStringLiteral("quickaccess-trash-failed-x11"));
    test::makeWritable(folder);

    ASSERT_TRUE(clicked);
    ASSERT_TRUE(toasted) << "no failure toast";
    auto* toast = qobject_cast<ToastView*>(ToastController::shared().panel());
    // The detail begins with the file name and a colon; the reason after them is printed on
    // failure but not compared.
    EXPECT_TRUE(toast->detail().value_or(QString()).startsWith(QFileInfo(path).fileName() + QStringLiteral(": ")))
        << toast->detail().value_or(QString()).toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(quickAccess().entries().size(), 1u);
    test::X11Windows x11;
    EXPECT_TRUE(x11.isViewable(std::uint32_t(card->panel->winId())));
    EXPECT_EQ(appHistory().store.captures().size(), 1u);
}

TEST_F(QuickAccessX11, APinFromTheTrayMenuFloatsTakesKeysLetsClicksThroughAndUnlocks)
{
    // A 1440 × 900 work area: a dock reserves the rest of the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect before = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect work(before.x(), before.y(), 1440, 900);
    test::TestWindow::Options dock;
    dock.geometry = QRect(screen.right() - 20, screen.bottom() - 20, 10, 10);
    dock.type = QStringLiteral("dock");
    // The strut holds what the dock reserves at the left, top, right and bottom. On a 1920 × 1080
    // screen at the origin that is 0, 0, 1919 - 1439 = 480 and 1079 - 899 = 180. The dock's own
    // window is just 10 by 10.
    dock.strut = QMargins(work.x(), work.y(), screen.right() - work.right(), screen.bottom() - work.bottom());
    test::TestWindow panelOfTheDesktop(dock);
    // The window manager has to work out the new area and Qt has to hear of it. A pin made sooner
    // would be centred on the old one.
    ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::primaryScreen()->availableGeometry() == work; }))
        << "the work area did not shrink to 1440x900";

    ClickTarget beneath;
    // 1240 by 700 and centred, so it lies under the whole pin of 864 by 540, and still under the
    // pin's centre after the drag below.
    beneath.setGeometry(work.adjusted(100, 100, -100, -100));
    beneath.show();
    ASSERT_TRUE(test::waitUntil([&] { return beneath.windowHandle()->isExposed(); }));

    startApp();
    // At a scale of 2 this is as large as the work area, 1440 × 900. The 864 × 540 expected below
    // is 60 % of it in both directions.
    lastCaptureOfFile(test::sampleImage(QSize(2880, 1800)), 2);
    chooseFromTrayMenu({QStringLiteral("Last Capture"), QStringLiteral("Pin to Screen")});
    ASSERT_TRUE(test::waitUntil([&] { return pins().panels().size() == 1; }, 10s)) << "nothing was pinned";
    // A plain pointer to a panel the controller holds. It is used only until the double click at
    // the end closes the pin; from then on the test looks at the list of panels.
    PinnedImagePanel* pin = pins().panels().front();
    ASSERT_TRUE(test::waitUntil([&] { return pin->windowHandle()->isExposed(); }));
    const WId window = pin->winId();

    // 864 × 540, centred on the work area, above other windows, on every
    // desktop.
    const QRect expected(work.center().x() + 1 - 432, work.center().y() + 1 - 270, 864, 540);
    // With the work area at the origin, center() is (719, 449), so the pin belongs at 719 + 1 -
    // 432 = 288 and 449 + 1 - 270 = 180.
    EXPECT_TRUE(test::waitUntil([&] { return windowGeometry(window) == expected; }))
        << "the pin is at " << windowGeometry(window).value_or(QRect()).x() << ","
        << windowGeometry(window).value_or(QRect()).y() << " " << windowGeometry(window).value_or(QRect()).width()
        << "x" << windowGeometry(window).value_or(QRect()).height();
    EXPECT_TRUE(property(window, QStringLiteral("_NET_WM_STATE")).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    EXPECT_TRUE(test::waitUntil([&] {
        // 4294967295 is 0xFFFFFFFF, the value by which a window asks to be on all desktops.
        return property(window, QStringLiteral("_NET_WM_DESKTOP")).endsWith(QStringLiteral("= 4294967295"));
    })) << property(window, QStringLiteral("_NET_WM_DESKTOP")).toStdString();
    test::processEventsFor(300ms);
    test::saveArtifact(test::grabScreen(expected.adjusted(-20, -20, 20, 20)), QStringLiteral("quickaccess-pin-x11"));

    // "5" makes it half opaque.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == pin; })) << "the pin has no keyboard";
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("5")}), 0);
    ASSERT_TRUE(test::waitUntil(
        [&] { return property(window, QStringLiteral("_NET_WM_WINDOW_OPACITY")).contains(QStringLiteral("= ")); }));
    // The property is a 32-bit number in which 4294967295 means fully opaque, so one half is about
    // 2147483648.
    const QString opacity = property(window, QStringLiteral("_NET_WM_WINDOW_OPACITY"));
    const double value = opacity.section(QStringLiteral("= "), 1).toDouble();
    EXPECT_NEAR(value / 4294967295.0, 0.5, 0.001) << opacity.toStdString();
    // With Shift held the digit keys type "&" and the like; they still set
    // the opacity.
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("shift+7")}), 0);
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(pin->windowOpacity() - 0.7) < 0.005; }))
        << "Shift+7 left the opacity at " << pin->windowOpacity();

    // Locked through its menu, a click on it reaches the window beneath.
    ASSERT_TRUE(clickAt(expected.center(), 3));
    QMenu* menu = nullptr;
    // The menu belongs to this process, so Qt can name it as the active popup, and its rows can be
    // found without reading the screen.
    ASSERT_TRUE(test::waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    }));
    QAction* lock = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Lock (Click-Through)"))
            lock = action;
    }
    ASSERT_TRUE(lock);
    ASSERT_TRUE(clickAt(menu->mapToGlobal(menu->actionGeometry(lock).center())));
    ASSERT_TRUE(test::waitUntil([&] { return pin->isLocked(); }));
    // It had the keyboard when it was locked, and gives it up: the keys go
    // to the window that had them before. Escape, the arrows and the digits
    // leave the pin as it is.
    EXPECT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() != pin->windowHandle(); }))
        << "the locked pin kept the keyboard";
    // Taken after the focus has left the pin, so that the count covers just the keys sent below.
    const int keysBefore = beneath.keys;
    for (const QString& key : {QStringLiteral("Escape"), QStringLiteral("Left"), QStringLiteral("Down"),
                               QStringLiteral("3"), QStringLiteral("shift+4")})
        ASSERT_EQ(test::xdotool({QStringLiteral("key"), key}), 0);
    // At least five, not exactly: the Shift of Shift+4 arrives as a key press of its own.
    EXPECT_TRUE(test::waitUntil([&] { return beneath.keys >= keysBefore + 5; }))
        << "the window beneath got " << beneath.keys - keysBefore << " of the 5 keys";
    // A pause in which a key that did reach the pin would show: Escape could have closed it, and a
    // digit would have changed the 0.7.
    test::processEventsFor(200ms);
    EXPECT_EQ(pins().panels().size(), 1u);
    EXPECT_TRUE(pin->isVisible());
    EXPECT_NEAR(pin->windowOpacity(), 0.7, 0.005);
    const int pressesBefore = beneath.presses;
    ASSERT_TRUE(clickAt(expected.center()));
    // Exactly one more press: the click passes through once, and the pin does not move because of
    // it.
    EXPECT_TRUE(test::waitUntil([&] { return beneath.presses == pressesBefore + 1; }))
        << "the click did not go through the locked pin";
    EXPECT_EQ(windowGeometry(window), expected);

    // Unlock All in the tray menu makes it take clicks again: it follows a
    // drag, and a double click closes it.
    chooseFromTrayMenu({QStringLiteral("Pinned Screenshots"), QStringLiteral("Unlock All")});
    ASSERT_TRUE(test::waitUntil([&] { return !pin->isLocked(); }));
    test::processEventsFor(200ms);
    // The baseline for the last line of the test: neither the drag nor the double click may reach
    // the window beneath once the pin is unlocked.
    const int pressesUnlocked = beneath.presses;
    // A hand's drag: this process's event loop runs between the steps.
    ASSERT_TRUE(pointerTo(expected.center()));
    ASSERT_EQ(test::xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}), 0);
    // Each step is an offset from the starting point, not from the step before, so the pointer
    // ends 120 to the right and 60 down.
    for (const QPoint step : {QPoint(10, 5), QPoint(40, 20), QPoint(80, 40), QPoint(120, 60)}) {
        test::processEventsFor(150ms);
        ASSERT_TRUE(pointerTo(expected.center() + step));
    }
    test::processEventsFor(300ms);
    ASSERT_EQ(test::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}), 0);
    std::optional<QRect> moved;
    EXPECT_TRUE(test::waitUntil([&] {
        moved = windowGeometry(window);
        // Half of the pointer's way is enough, since the start of a drag may be used up before the
        // window begins to follow.
        return moved && moved->x() > expected.x() + 60 && moved->y() > expected.y() + 30;
    })) << "the pin did not follow the drag";
    ASSERT_TRUE(moved);
    // The pin is clicked where it was last measured, because the old centre may no longer be its
    // middle.
    ASSERT_TRUE(clickAt(moved->center(), 1, 2));
    EXPECT_TRUE(test::waitUntil([&] { return pins().panels().empty(); })) << "the unlocked pin did not take the clicks";
    EXPECT_EQ(beneath.presses, pressesUnlocked);
}

TEST_F(QuickAccessX11, ShowInFolderFromTheTrayAsksTheFileManagerOnTheBus)
{
    // The file manager's name on the private bus, held by this test.
    QDBusConnection fileManagerBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager"));
    ASSERT_TRUE(fileManagerBus.isConnected());
    FakeFileManager fileManager;
    // The object is registered before the name is taken, so that whoever finds the name also finds
    // something to answer there.
    ASSERT_TRUE(fileManagerBus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(fileManagerBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    // And a look at what goes over the bus.
    QProcess monitor;
    monitor.start(
        QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"), QStringLiteral("type='method_call',interface='org.freedesktop.FileManager1'")});
    ASSERT_TRUE(monitor.waitForStarted());
    // It watches once it sees a call of ours.
    QByteArray seen;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // A started process is not yet a watching one, so a harmless call is repeated until
            // the monitor prints it. NoBlock matters because the fake lives in this same process:
            // waiting here for its answer would hold up the thread that has to give it.
            QDBusConnection::sessionBus().call(
                QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("Ready")),
                QDBus::NoBlock);
            // Output arrives in pieces, so it is gathered and searched as a whole; a match could
            // otherwise be split between two reads.
            seen += monitor.readAllStandardOutput();
            return seen.contains("member=Ready");
        },
        10s))
        << "dbus-monitor does not watch the bus";

    startApp();
    const Capture last = lastCaptureOfFile(test::sampleImage(QSize(640, 400)), 1);
    chooseFromTrayMenu({QStringLiteral("Last Capture"), QStringLiteral("Show in Folder")});
    ASSERT_TRUE(test::waitUntil([&] { return !fileManager.shown.isEmpty(); }, 10s)) << "no ShowItems call arrived";
    // The file name contains spaces, which go over the bus as %20:
    // Stillwick%202024-05-01%20at%2010.00.00.png.
    const QString uri = last.fileURL.toString(QUrl::FullyEncoded);
    EXPECT_EQ(fileManager.shown.front(), QStringList{uri});

    // The result is not checked here. If the wait runs out, the expectations below fail and print
    // what the monitor did see.
    test::waitUntil([&] {
        seen += monitor.readAllStandardOutput();
        return seen.contains("member=ShowItems") && seen.contains(uri.toUtf8());
    });
    monitor.terminate();
    monitor.waitForFinished(3000);
    EXPECT_TRUE(seen.contains("interface=org.freedesktop.FileManager1; member=ShowItems")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("string \"" + uri.toUtf8() + "\"")) << seen.toStdString();
    // Gives the name back and closes the named connection, so that a later test does not find this
    // file manager still on the bus.
    fileManagerBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
}
