// SPDX-License-Identifier: GPL-3.0-or-later
// The running app's scrolling capture over another program's window, as a
// user starts it: Ctrl+Alt+Shift+6, a dragged area over the window, and the
// app scrolling the window with wheel clicks until its page ends. Esc in
// the middle saves nothing, Return keeps what was stitched (that run started
// from the tray menu's Scrolling Capture), and afterwards the two keys
// belong to the window again.
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/AppProcess.h"
#include "support/ScrollFixturePage.h"
#include "support/ScrollFixtureWindow.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "support/X11Input.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;
namespace fixture = test::scrollfixture;

namespace {

QStringList capturesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

class ScrollingCaptureX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(m_folder.isValid());
        // Written to the settings file, where the app reads them at start.
        UserDefaults defaults(UserDefaults::standardFilePath());
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
        defaults.setString(SettingsKey::saveDirectory, m_folder.path());
        defaults.setString(SettingsKey::scrollingCaptureTarget, QStringLiteral("area"));
    }

    // The fixture's client area on the screen, once the window manager has
    // framed and placed it (the same place on two looks apart).
    QRect fixtureArea(const test::ScrollFixtureWindow& window)
    {
        std::optional<QRect> area;
        std::optional<QRect> previous;
        test::waitUntil(
            [&] {
                previous = area;
                area = m_app.x11().rootGeometry(window.id());
                if (area && area->size() == QSize(fixture::width, fixture::windowHeight) && area == previous)
                    return true;
                test::processEventsFor(300ms);
                return false;
            },
            10s);
        return area.value_or(QRect());
    }

    enum class Start { shortcut, trayMenu };

    // The shortcut or the tray menu's entry, the overlay, and a drag over
    // `area`.
    void startCapture(const QRect& area, Start start = Start::shortcut)
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        auto overlayShows = [&] {
            for (const std::uint32_t window : m_app.popupWindows()) {
                if (m_app.geometry(window) == screen && m_app.x11().isViewable(window))
                    return true;
            }
            return false;
        };
        if (start == Start::shortcut) {
            ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+6")}), 0);
            ASSERT_TRUE(test::waitUntil(overlayShows, 10s)) << "no overlay after Ctrl+Alt+Shift+6";
        } else {
            ASSERT_TRUE(m_app.chooseFromTrayMenu(QStringLiteral("Scrolling Capture")));
            ASSERT_TRUE(test::waitUntil(overlayShows, 10s)) << "no overlay after the tray menu's Scrolling Capture";
        }
        test::processEventsFor(300ms);
        const QPoint from = area.topLeft();
        const QPoint to = area.topLeft() + QPoint(area.width(), area.height());
        ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                                 QStringLiteral("mousedown"), QStringLiteral("1")}),
                  0);
        for (int step = 1; step <= 8; ++step) {
            test::xdotool({QStringLiteral("mousemove"), QString::number(from.x() + (to.x() - from.x()) * step / 8),
                           QString::number(from.y() + (to.y() - from.y()) * step / 8)});
            test::processEventsFor(20ms);
        }
        ASSERT_EQ(test::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}), 0);
    }

    // The one picture saved since `before`; waits for it.
    QString newCapture(const QStringList& before, std::chrono::milliseconds timeout)
    {
        QStringList added;
        test::waitUntil(
            [&] {
                added = capturesIn(m_folder.path());
                for (const QString& name : before)
                    added.removeAll(name);
                return !added.isEmpty();
            },
            timeout);
        return added.size() == 1 ? m_folder.filePath(added.front()) : QString();
    }

    bool inHistory(const QString& file) const
    {
        QFile history(qEnvironmentVariable("XDG_DATA_HOME")
                      + QStringLiteral("/local.stillwick.Stillwick/history.json"));
        if (!history.open(QIODevice::ReadOnly))
            return false;
        const nlohmann::json entries = nlohmann::json::parse(history.readAll().toStdString(), nullptr, false);
        if (!entries.is_array())
            return false;
        const std::string url = QUrl::fromLocalFile(file).toEncoded().toStdString();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const nlohmann::json& entry) { return entry.value("fileURL", std::string()) == url; });
    }

    QTemporaryDir m_folder;
    test::AppProcess m_app;
};

} // namespace

TEST_F(ScrollingCaptureX11Test, AutomaticScrollingCapturesTheWholePageAndEscAndReturnEndIt)
{
    test::ScrollFixtureWindow window(QPoint(120, 60));
    const QRect area = fixtureArea(window);
    ASSERT_FALSE(area.isEmpty()) << "the fixture window did not show at its size";
    ASSERT_TRUE(m_app.start());
    ASSERT_TRUE(m_app.waitForTrayIcon());

    // Automatic: the whole page, scrolled by the app, saved and in the history.
    QStringList before = capturesIn(m_folder.path());
    startCapture(area);
    ASSERT_FALSE(HasFatalFailure());
    test::waitUntil([&] { return window.scrollTop() > 0; }, 20s);
    test::saveArtifact(test::grabScreen(QGuiApplication::primaryScreen()->geometry()),
                       QStringLiteral("scrolling-x11-running"));
    const QString whole = newCapture(before, 180s);
    ASSERT_FALSE(whole.isEmpty()) << "no scrolling capture was saved";
    const QImage image = QImageReader(whole).read();
    test::saveArtifact(image, QStringLiteral("scrolling-x11-whole-page"));
    const QImage page = fixture::page();
    EXPECT_EQ(image.width(), page.width());
    EXPECT_NEAR(image.height(), page.height(), 2);
    EXPECT_LT(test::meanDifference(image, page), 1.0);
    EXPECT_LT(test::meanDifference(fixture::withoutInnerBox(image), fixture::withoutInnerBox(page)), 0.1);
    EXPECT_EQ(window.scrollTop(), fixture::contentHeight - fixture::viewHeight);
    EXPECT_TRUE(test::waitUntil([&] { return inHistory(whole); }, 10s)) << "not in the history";

    // Esc while it scrolls: nothing saved.
    window.scrollTo(0);
    test::processEventsFor(1s);
    before = capturesIn(m_folder.path());
    startCapture(area);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil([&] { return window.scrollTop() >= 1000; }, 60s)) << "the app did not scroll";
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    test::processEventsFor(4s);
    EXPECT_TRUE(newCapture(before, 1s).isEmpty()) << "Esc saved a capture";

    // Started from the tray, Return while it scrolls: what was stitched
    // until then.
    window.scrollTo(0);
    test::processEventsFor(1s);
    before = capturesIn(m_folder.path());
    startCapture(area, Start::trayMenu);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil([&] { return window.scrollTop() >= 1500; }, 60s)) << "the app did not scroll";
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    const QString early = newCapture(before, 30s);
    ASSERT_FALSE(early.isEmpty()) << "Return saved nothing";
    const QImage part = QImageReader(early).read();
    test::saveArtifact(part, QStringLiteral("scrolling-x11-return"));
    EXPECT_GT(part.height(), fixture::windowHeight);
    EXPECT_LT(part.height(), page.height());
    const int body = part.height() - fixture::footerHeight;
    // The rows so far, as the page has them (but for the box inside it,
    // which shows what it was scrolled to), then the footer.
    EXPECT_LT(test::meanDifference(fixture::withoutInnerBox(part.copy(0, 0, part.width(), body)),
                                   fixture::withoutInnerBox(page.copy(0, 0, page.width(), body))),
              0.1);
    EXPECT_LT(test::meanDifference(part.copy(0, body, part.width(), fixture::footerHeight), fixture::footer()), 1.0);

    // The keys are the window's again.
    test::processEventsFor(1s);
    ASSERT_EQ(test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.id())}),
              0);
    for (const auto& [key, name] : {std::pair{QStringLiteral("Return"), QStringLiteral("Return")},
                                    std::pair{QStringLiteral("Escape"), QStringLiteral("Esc")}}) {
        const int presses = window.keyPresses(name);
        ASSERT_EQ(test::xdotool({QStringLiteral("key"), key}), 0);
        EXPECT_TRUE(test::waitUntil([&] { return window.keyPresses(name) > presses; }, 10s))
            << qPrintable(key) << " is still taken";
    }

    EXPECT_EQ(m_app.terminate(), 0);
}
