// SPDX-License-Identifier: GPL-3.0-or-later
// The quick access controller without a display: card sizes and stacking,
// the close timer and its settings, and what every card action does with the
// services it is given.
#include "quickaccess/QuickAccessController.h"
#include "capture/CaptureStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "quickaccess/ThumbnailSettings.h"

#include "support/ManualClock.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;
using Control = QuickAccessView::Control;

namespace {

// Drives the quick access cards on a clock that the tests move by hand, with services that are
// lambdas recording their calls. A test shows a capture through the fixture, waits until the card
// has slid into place, and then clicks a control or advances the clock. What follows is read from
// the controller's entries, the panels' geometry and the recorded calls. Waiting for events and
// advancing the clock are separate things: slides need the event loop, the close delay needs the
// clock. The sizes and settings are checked first, without a controller.
Capture makeCapture(const QString& path, Capture::Kind kind = Capture::Kind::screenshot)
{
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.kind = kind;
    capture.fileURL = QUrl::fromLocalFile(path);
    capture.createdAt = QDateTime::currentDateTime();
    capture.context.pixelWidth = 1920;
    capture.context.pixelHeight = 1080;
    capture.context.scaleFactor = 2;
    return capture;
}

// The small coroutines here give a service's result in the form the controller awaits. Parameters
// are taken by value, so the coroutine holds its own copy and a test may change its variable
// afterwards.
QCoro::Task<std::optional<QString>> answer(std::optional<QString> result)
{
    co_return result;
}

QCoro::Task<bool> answerBool(bool result)
{
    co_return result;
}

QCoro::Task<void> done()
{
    co_return;
}

QCoro::Task<int> findings(int count)
{
    // A negative count stands for a scan that fails. Thrown inside the coroutine, the exception is
    // kept in the task and comes out where the task is awaited, not where the service is called.
    if (count < 0)
        throw std::runtime_error("the scan failed");
    co_return count;
}

// Holds one controller with its own settings file and clock for each test. Tests that need more
// services copy the current ones, fill in theirs and set them again, which keeps the clock and the
// toast list connected.
class QuickAccessControllerTest : public testing::Test {
protected:
    QuickAccessControllerTest()
        : m_controller(
            [this] {
                QuickAccessController::Services services;
                // Puts the manual clock in place of real waiting: a close delay passes when a test
                // advances the clock, however long the test itself takes.
                services.sleep = [this](std::chrono::milliseconds duration, CancellationToken token) {
                    return m_clock.sleep(duration, std::move(token));
                };
                services.showToast = [this](const QString& title, const std::optional<QString>& detail,
                                            const QString& symbol) {
                    // Joins title, detail and symbol with bars so that one comparison covers the
                    // whole toast. A missing detail leaves its place empty.
                    m_toasts.push_back(title + QLatin1Char('|') + detail.value_or(QString()) + QLatin1Char('|')
                                       + symbol);
                };
                return services;
            }(),
            m_defaults)
    {
    }

    // Five seconds, unlike the ten used when nothing is stored, so a card that ignored the setting
    // would ask the clock for another delay.
    void SetUp() override { m_defaults.setInteger(SettingsKey::thumbnailCloseAfterSeconds, 5); }

    // Adds a card and waits until it is on screen and has slid into place.
    std::shared_ptr<QuickAccessController::Entry> showCard(const Capture& capture, QSize pixels = QSize(1920, 1080))
    {
        // The null is the captured screen, so the card goes to the primary one, and 2 is the
        // image's scale. A new entry goes to the front of the list, which is where it is fetched
        // from next.
        m_controller.show(capture, test::sampleImage(pixels), nullptr, 2);
        const auto entry = m_controller.entries().front();
        EXPECT_TRUE(test::waitUntil([&] { return entry->isShown; }));
        settle();
        return entry;
    }

    // Until no card is sliding any more.
    void settle()
    {
        // The result is not checked here. If the cards do not arrive in time, the geometry
        // comparisons in the test fail and show the rectangles.
        test::waitUntil([&] {
            // Worked out anew at each poll, since closing a card changes the frames of the others
            // while they slide.
            const std::vector<QRect> frames = expectedFrames();
            for (std::size_t i = 0; i < frames.size(); ++i) {
                if (m_controller.entries()[i]->panel->geometry() != frames[i])
                    return false;
            }
            return true;
        });
    }

    std::vector<QRect> expectedFrames() const
    {
        std::vector<QSize> sizes;
        for (const auto& entry : m_controller.entries())
            sizes.push_back(entry->panel->size());
        // These frames come from the controller's own stacking function, so reaching them proves
        // that the slide is over and not that the places are right. The stacking test compares
        // with written-out numbers for that.
        return QuickAccessController::stackFrames(QGuiApplication::primaryScreen()->availableGeometry(), sizes);
    }

    static void click(const std::shared_ptr<QuickAccessController::Entry>& entry, Control control)
    {
        QuickAccessView* view = entry->view;
        // Pointer events are not simulated for this: hovering is set directly, before the controls
        // are listed. It stays on after the click, so the close timer is held until a test ends
        // the hovering.
        view->setHovering(true, false);
        for (const auto& item : view->visibleControls()) {
            if (item.control == control) {
                QTest::mouseClick(view, Qt::LeftButton, {}, item.rect.center().toPoint());
                return;
            }
        }
        // A missing control marks the test as failed but does not stop it, so later expectations
        // may fail as a consequence.
        ADD_FAILURE() << "no such control " << int(control);
    }

    // The order of these members matters. The settings file lies in the folder and the controller
    // is built with the settings, so both come first; being last, the controller is also destroyed
    // first, while the clock and toast list its services use still exist.
    test::ManualClock m_clock;
    std::vector<QString> m_toasts;
    QTemporaryDir m_folder;
    UserDefaults m_defaults{m_folder.filePath(QStringLiteral("defaults.json"))};
    QuickAccessController m_controller;
};

} // namespace

TEST(QuickAccessCardSize, IsTwoHundredTwentyWideAndAsTallAsTheImageWithinNinetyToTwoHundredSixty)
{
    // The height is 220 * height / width, rounded and then held between 90 and 260. For 1920 by
    // 1080 that is 123.75, so 124; 3000 by 200 gives about 15 and is raised to 90; 200 by 3000
    // gives 3300 and is cut to 260.
    const std::pair<QSize, int> cases[] = {
        {QSize(1920, 1080), 124}, // 123.75
        {QSize(5120, 2880), 124}, {QSize(1000, 1000), 220}, {QSize(3000, 200), 90}, // very wide
        {QSize(200, 3000), 260}, // very tall
        {QSize(0, 50), 260}, // no width counts as one pixel
        {QSize(440, 300), 150},
    };
    for (const auto& [pixels, height] : cases)
        EXPECT_EQ(QuickAccessController::panelHeight(pixels), height) << pixels.width() << "x" << pixels.height();
}

TEST(ThumbnailSettings, CloseDelayAndDisplayFallBackToTheirDefaults)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    struct Delay {
        const char* what;
        std::optional<QVariant> stored;
        int seconds;
    };
    // Just whole numbers count. A string of digits or a fraction is treated like an absent value
    // and gives 10, while a negative number is a valid way to say never and becomes 0.
    const Delay delays[] = {
        {"absent", std::nullopt, 10},
        {"0 means never", QVariant(qint64(0)), 0},
        {"a whole number", QVariant(qint64(7)), 7},
        {"negative means never too", QVariant(qint64(-3)), 0},
        {"a string", QVariant(QStringLiteral("7")), 10},
        {"a fraction", QVariant(2.5), 10},
    };
    for (const Delay& delay : delays) {
        if (delay.stored)
            defaults.set(SettingsKey::thumbnailCloseAfterSeconds, *delay.stored);
        else
            defaults.remove(SettingsKey::thumbnailCloseAfterSeconds);
        EXPECT_EQ(ThumbnailSettings::closeDelay(defaults), delay.seconds) << delay.what;
    }

    // An unknown word falls back to the captured display, as an absent value does.
    const std::pair<std::optional<QString>, ThumbnailDisplay> displays[] = {
        {std::nullopt, ThumbnailDisplay::captured},
        {QStringLiteral("pointer"), ThumbnailDisplay::pointer},
        {QStringLiteral("main"), ThumbnailDisplay::main},
        {QStringLiteral("elsewhere"), ThumbnailDisplay::captured},
    };
    for (const auto& [stored, display] : displays) {
        if (stored)
            defaults.setString(SettingsKey::thumbnailDisplay, *stored);
        else
            defaults.remove(SettingsKey::thumbnailDisplay);
        EXPECT_EQ(ThumbnailSettings::current(defaults), display)
            << stored.value_or(QStringLiteral("absent")).toStdString();
    }
    // Without a captured screen, or with the pointer on none, the primary one.
    QScreen* primary = QGuiApplication::primaryScreen();
    EXPECT_EQ(ThumbnailSettings::screen(ThumbnailDisplay::captured, nullptr), primary);
    EXPECT_EQ(ThumbnailSettings::screen(ThumbnailDisplay::main, nullptr), QGuiApplication::screens().first());
    // Where the pointer is depends on the machine, so the test asks for some screen and not for a
    // certain one.
    EXPECT_NE(ThumbnailSettings::screen(ThumbnailDisplay::pointer, nullptr), nullptr);
}

TEST_F(QuickAccessControllerTest, CardsStackUpFromTheBottomLeftAndClosingOneClosesTheGap)
{
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const auto first = showCard(makeCapture(QStringLiteral("/p/one.png")));
    const auto second = showCard(makeCapture(QStringLiteral("/p/two.png")), QSize(1000, 1000));
    const auto third = showCard(makeCapture(QStringLiteral("/p/three.png")));
    ASSERT_EQ(m_controller.entries().size(), 3u);
    EXPECT_EQ(m_controller.entries()[0], third);
    EXPECT_EQ(m_controller.entries()[2], first);

    // The first coordinate below the visible area. QRect's own bottom() is one less, which is also
    // why 1 is added where two cards are compared below.
    const int bottom = visible.y() + visible.height();
    // The margin to the screen edges is 16 and the gap between cards 12. The square image makes
    // the middle card 220 high, so a stack that assumed equal heights would fail.
    EXPECT_EQ(third->panel->geometry(), QRect(visible.x() + 16, bottom - 16 - 124, 220, 124));
    EXPECT_EQ(second->panel->geometry(), QRect(visible.x() + 16, bottom - 16 - 124 - 12 - 220, 220, 220));
    EXPECT_EQ(first->panel->geometry().bottom() + 1, second->panel->geometry().top() - 12);
    EXPECT_TRUE(first->panel->isVisible());

    click(second, Control::close);
    EXPECT_EQ(m_controller.entries().size(), 2u);
    // The closed card's panel may be gone or merely hidden; both are accepted, so the pointer is
    // tested before it is used.
    EXPECT_FALSE(second->panel && second->panel->isVisible());
    settle();
    EXPECT_EQ(first->panel->geometry(), QRect(visible.x() + 16, bottom - 16 - 124 - 12 - 124, 220, 124));
}

TEST_F(QuickAccessControllerTest, ACardClosesAfterTheDelayUnlessThePointerRestsOnIt)
{
    const auto card = showCard(makeCapture(QStringLiteral("/p/one.png")));
    EXPECT_EQ(m_clock.requested(), std::vector{5000ms});
    // One millisecond short of the delay the card must still be there, and the next one closes it.
    // This pins the limit from both sides.
    m_clock.advance(4999ms);
    EXPECT_EQ(m_controller.entries().size(), 1u);
    m_clock.advance(1ms);
    EXPECT_TRUE(m_controller.entries().empty());

    const auto held = showCard(makeCapture(QStringLiteral("/p/two.png")));
    held->view->setHovering(true, false);
    m_clock.advance(60s);
    EXPECT_EQ(m_controller.entries().size(), 1u);
    // Leaving starts the full delay again.
    held->view->setHovering(false, false);
    // The request is for the whole 5000 ms again, not for what was left when the pointer came.
    EXPECT_EQ(m_clock.requested().back(), 5000ms);
    m_clock.advance(4s);
    EXPECT_EQ(m_controller.entries().size(), 1u);
    m_clock.advance(1s);
    EXPECT_TRUE(m_controller.entries().empty());

    // Below one second: no timer at all.
    m_defaults.setInteger(SettingsKey::thumbnailCloseAfterSeconds, 0);
    // The delay is read when a card is shown, so the changed setting applies to the existing
    // controller. An unchanged number of requests proves that no sleep was started, which a card
    // that merely stays open would not.
    const std::size_t asked = m_clock.requested().size();
    showCard(makeCapture(QStringLiteral("/p/three.png")));
    EXPECT_EQ(m_clock.requested().size(), asked);
    EXPECT_EQ(m_controller.entries().size(), 1u);
}

TEST_F(QuickAccessControllerTest, TrashForgetsTheCaptureOrKeepsTheCardAndSaysWhy)
{
    // What the trash service answers: a text is the reason it failed, and no value means success.
    // The service reads it at each call, so the test switches from failure to success by changing
    // it between two clicks.
    std::optional<QString> outcome;
    std::vector<QString> trashed;
    std::vector<Capture> forgotten;
    std::vector<Capture> sidecarsRemoved;
    QuickAccessController::Services services = m_controller.services();
    services.moveToTrash = [&](QString path) {
        trashed.push_back(path);
        return answer(outcome);
    };
    services.removeFromHistory = [&](const Capture& capture) { forgotten.push_back(capture); };
    services.removeSidecar = [&](const Capture& capture) { sidecarsRemoved.push_back(capture); };
    m_controller.setServices(services);

    const Capture kept = makeCapture(QStringLiteral("/p/Stillwick 2024-05-01 at 10.00.00.png"));
    const auto card = showCard(kept);
    outcome = QStringLiteral("Operation not permitted");
    click(card, Control::trash);
    // The card awaits the service, so the toast may come after the click has returned. The wait
    // also makes the checks that nothing was forgotten meaningful, as the failure has been handled
    // by then.
    ASSERT_TRUE(test::waitUntil([&] { return !m_toasts.empty(); }));
    EXPECT_EQ(m_toasts.back(),
              QStringLiteral("Couldn't move to Trash|Stillwick 2024-05-01 at 10.00.00.png: Operation "
                             "not permitted|exclamationmark.triangle.fill"));
    EXPECT_EQ(m_controller.entries().size(), 1u);
    EXPECT_TRUE(card->panel->isVisible());
    EXPECT_TRUE(forgotten.empty());
    EXPECT_TRUE(sidecarsRemoved.empty());

    outcome.reset();
    click(card, Control::trash);
    ASSERT_TRUE(test::waitUntil([&] { return m_controller.entries().empty(); }));
    // Round brackets make two equal paths: the failed attempt and the repeated one asked for the
    // same file.
    EXPECT_EQ(trashed, (std::vector<QString>(2, kept.fileURL.toLocalFile())));
    ASSERT_EQ(forgotten.size(), 1u);
    EXPECT_EQ(forgotten.front(), kept);
    ASSERT_EQ(sidecarsRemoved.size(), 1u);
    // Still the toast of the failure; a successful move says nothing.
    EXPECT_EQ(m_toasts.size(), 1u);
}

TEST_F(QuickAccessControllerTest, EachActionReachesItsServiceAndClosesTheCardWhenItShould)
{
    std::vector<std::pair<Capture, bool>> opened;
    std::vector<Capture> persisted;
    std::vector<QString> shown;
    struct Pin {
        QImage image;
        double scale;
        QScreen* screen;
    };
    std::vector<Pin> pinned;
    std::vector<QWidget*> shareAnchors;
    // The copy service's answer decides about the card: false keeps it, true closes it.
    bool copyProceeds = false;
    int copies = 0;
    QuickAccessController::Services services = m_controller.services();
    services.open = [&](const Capture& capture, bool review) { opened.emplace_back(capture, review); };
    services.persist = [&](const Capture& capture) -> std::optional<Capture> {
        persisted.push_back(capture);
        return capture;
    };
    services.showInFolder = [&](const QString& path) { shown.push_back(path); };
    services.pin = [&](const QImage& image, double scale, QScreen* screen) {
        pinned.push_back({image, scale, screen});
    };
    services.share = [&](Capture, QPointer<QWidget> anchor) {
        shareAnchors.push_back(anchor);
        return done();
    };
    services.copy = [&](Capture) {
        ++copies;
        return answerBool(copyProceeds);
    };
    m_controller.setServices(services);

    // Copy that the check before sharing stops leaves the card.
    auto card = showCard(makeCapture(QStringLiteral("/p/a.png")));
    click(card, Control::copy);
    // Nothing is expected to change, so there is no condition to wait for. The pause gives a wrong
    // close time to happen.
    test::processEventsFor(20ms);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(m_controller.entries().size(), 1u);
    copyProceeds = true;
    click(card, Control::copy);
    ASSERT_TRUE(test::waitUntil([&] { return m_controller.entries().empty(); }));

    // Annotate and the badge open the editor, plainly and in review.
    const Capture annotated = makeCapture(QStringLiteral("/p/b.png"));
    click(showCard(annotated), Control::open);
    EXPECT_TRUE(m_controller.entries().empty());
    card = showCard(makeCapture(QStringLiteral("/p/c.png")));
    // The badge can be clicked once there are findings. The count is set by hand because this test
    // has no scan service.
    card->status->setSensitiveCount(2);
    click(card, Control::sensitiveBadge);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], std::make_pair(annotated, false));
    EXPECT_TRUE(opened[1].second);

    // Folder shows a saved file; Save keeps an unsaved one.
    const Capture saved = makeCapture(QStringLiteral("/p/d.png"));
    click(showCard(saved), Control::showInFolder);
    EXPECT_EQ(shown, std::vector<QString>{saved.fileURL.toLocalFile()});
    // A capture counts as unsaved by the folder its file is in, so this path has to start with the
    // store's own directory.
    const Capture unsaved =
        makeCapture(CaptureStore::unsavedDirectory().toLocalFile() + QStringLiteral("/Stillwick 2024.png"));
    card = showCard(unsaved);
    EXPECT_EQ(card->view->isUnsaved(), true);
    click(card, Control::showInFolder);
    EXPECT_EQ(persisted, std::vector<Capture>{unsaved});
    // The same control now saves: the folder service keeps its one call from the saved card.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(m_controller.entries().empty());

    // Pin takes the card's own image at the card's scale (the file, which
    // does not even exist here, is not read again), goes to the cards'
    // screen and closes the card.
    const QImage shot = test::sampleImage(QSize(640, 400));
    // Shown without the helper, which would make its own image and use scale 2. The test needs
    // this image to compare with, and a scale of 3 to tell it from the usual one.
    m_controller.show(makeCapture(QStringLiteral("/p/e.png")), shot, nullptr, 3);
    card = m_controller.entries().front();
    ASSERT_TRUE(test::waitUntil([&] { return card->isShown; }));
    settle();
    click(card, Control::pin);
    ASSERT_EQ(pinned.size(), 1u);
    // Equal cache keys mean that both QImage objects share the same data. A scaled or reloaded
    // picture would have another key, even with equal pixels.
    EXPECT_EQ(pinned[0].image.cacheKey(), shot.cacheKey());
    EXPECT_EQ(pinned[0].scale, 3);
    EXPECT_EQ(pinned[0].screen, m_controller.screen());
    EXPECT_TRUE(m_controller.entries().empty());

    // Share opens beside the card, which stays a full delay from then on.
    card = showCard(makeCapture(QStringLiteral("/p/f.png")));
    m_clock.advance(3s);
    click(card, Control::share);
    ASSERT_EQ(shareAnchors.size(), 1u);
    EXPECT_EQ(shareAnchors[0], card->panel.data());
    // The click has left the card hovering, which would hold it open by itself. After this the
    // clock reaches 7 seconds since the card came, past its first delay of 5, and the card is
    // still there.
    card->view->setHovering(false, false);
    m_clock.advance(4s);
    EXPECT_EQ(m_controller.entries().size(), 1u);
}

TEST_F(QuickAccessControllerTest, AScreenshotIsScannedAndTaggedAndARecordingIsNot)
{
    int scanResult = 1;
    int scans = 0;
    std::vector<Capture> tagged;
    QuickAccessController::Services services = m_controller.services();
    services.detectSensitiveInfo = [&](QImage image) {
        ++scans;
        // The card keeps a reduced picture, so the scan has to be given the full one before or
        // apart from that.
        EXPECT_EQ(image.size(), QSize(1920, 1080)) << "the scan reads the whole capture";
        return findings(scanResult);
    };
    services.requestSmartTags = [&](const Capture& capture, const QImage&) { tagged.push_back(capture); };
    m_controller.setServices(services);

    auto card = showCard(makeCapture(QStringLiteral("/p/a.png")));
    EXPECT_TRUE(test::waitUntil([&] { return card->status->sensitiveCount() == 1; }));
    EXPECT_EQ(tagged.size(), 1u);

    // The count must stay 0 when the scan throws. That the tags reach 2 further down shows that
    // they are asked for despite the failure.
    scanResult = -1; // the scan throws
    card = showCard(makeCapture(QStringLiteral("/p/b.png")));
    EXPECT_EQ(card->status->sensitiveCount(), 0);

    showCard(makeCapture(QStringLiteral("/p/c.mp4"), Capture::Kind::recording));
    // Both numbers are as they were after the second screenshot: the recording was neither scanned
    // nor tagged.
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(tagged.size(), 2u);

    // With the check switched off only the tags are asked for.
    m_defaults.setBool(SettingsKey::checkCapturesForSensitiveInfo, false);
    // Were the scan still run, its call would show in the count of scans, which stays at 2.
    scanResult = 3;
    showCard(makeCapture(QStringLiteral("/p/d.png")));
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(tagged.size(), 3u);
}

TEST_F(QuickAccessControllerTest, AFindingKeepsTheCardAFullDelayFromWhenTheBadgeShows)
{
    // A result the test supplies when it likes, so that the scan can end at a chosen time on the
    // manual clock.
    Completion<int> scan;
    QuickAccessController::Services services = m_controller.services();
    // A coroutine lambda reaches its captures through the lambda object, so that object has to
    // live for as long as the coroutine uses them.
    services.detectSensitiveInfo = [&](QImage) -> QCoro::Task<int> { co_return co_await scan; };
    m_controller.setServices(services);

    showCard(makeCapture(QStringLiteral("/p/a.png")));
    m_clock.advance(4s);
    scan.resolve(1);
    // Lets the waiting scan go on and the badge appear before the clock moves; otherwise the old
    // delay could run out first. The finding comes at 4 seconds and the new delay ends at 9, so
    // the card is there at 8 and gone at 9.
    test::drainEvents();
    m_clock.advance(4s);
    EXPECT_EQ(m_controller.entries().size(), 1u);
    m_clock.advance(1s);
    EXPECT_TRUE(m_controller.entries().empty());
}

TEST_F(QuickAccessControllerTest, TheCardHoldsOnlyAScaledDownImage)
{
    const auto card = showCard(makeCapture(QStringLiteral("/p/big.png")), QSize(5120, 2880));
    const QSize kept = card->view->image().size();
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    // The picture covers an area of 210 by 114 and does not just fit into it: 5120 by 2880 at a
    // width of 210 is about 118 high. Fitting would give a height of 114 and a width of about 203.
    // The screen's pixel ratio multiplies both.
    EXPECT_EQ(kept.width(), qRound(210 * ratio));
    EXPECT_GE(kept.height(), qRound(114 * ratio));
    EXPECT_LE(kept.height(), qRound(120 * ratio));
    EXPECT_EQ(QuickAccessController::thumbnail(QImage(100, 50, QImage::Format_RGB32), QSize(210, 114)).size(),
              QSize(100, 50))
        << "a small image is not enlarged";
}

TEST_F(QuickAccessControllerTest, ASwipeSlidesTheCardAwayAndTheOthersCloseUp)
{
    const auto older = showCard(makeCapture(QStringLiteral("/p/a.png")));
    const auto newer = showCard(makeCapture(QStringLiteral("/p/b.png")));
    const QRect bottom = newer->panel->geometry();
    // The panel can be deleted while the test waits, so it is held by a pointer that turns null.
    // The wait for the slide accepts that too, as a fast slide may be over before it is seen.
    QPointer<SwipeHostingView> panel = newer->panel;
    // Calls the panel's handler directly, so what a swipe leads to is tested here and not how one
    // is recognised.
    panel->onSwipeAway();
    // Out to the left, fading.
    EXPECT_TRUE(test::waitUntil([&] { return !panel || panel->x() < bottom.x() - 100; }));
    ASSERT_TRUE(test::waitUntil([&] { return m_controller.entries().size() == 1; }));
    settle();
    // Both cards have the same size, so the older one must take exactly the rectangle the swiped
    // one had.
    EXPECT_EQ(older->panel->geometry(), bottom);
    // The fade belongs to the card that leaves; the one that moves down stays opaque.
    EXPECT_EQ(older->panel->windowOpacity(), 1.0);
}
