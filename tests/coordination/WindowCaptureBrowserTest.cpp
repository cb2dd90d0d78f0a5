// SPDX-License-Identifier: GPL-3.0-or-later
// A window screenshot of a real Chromium window through the application:
// the window-capture command, a click on the browser window in the
// frozen-screen overlay, and the address and title of the page it showed
// arriving afterwards in the capture's history entry and in the record the
// coordinator keeps, by way of our extension and host.
#include "app/AppHistory.h"
#include "app/AppModel.h"
#include "app/StillwickApp.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryStore.h"
#include "platform/browser/BrowserBridge.h"
#include "platform/browser/BrowserScripting.h"
#include "selection/SelectionWindow.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/BrowserTestSession.h"
#include "support/RunningApp.h"
#include "support/SelectionPanels.h"
#include "support/TestSupport.h"
#include "support/X11Input.h"
#include "support/X11Windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

QString historyPath()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/local.stillwick.Stillwick/history.json");
}

// The history entry of `file` as history.json holds it now.
std::optional<nlohmann::json> historyEntry(const QString& file)
{
    QFile history(historyPath());
    if (!history.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = history.readAll();
    const nlohmann::json document =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!document.is_array())
        return std::nullopt;
    const std::string url = QUrl::fromLocalFile(file).toEncoded().toStdString();
    for (const nlohmann::json& entry : document) {
        if (entry.is_object() && entry.value("fileURL", std::string()) == url)
            return entry;
    }
    return std::nullopt;
}

std::string text(const nlohmann::json& context, const char* key)
{
    const auto found = context.find(key);
    return found != context.end() && found->is_string() ? found->get<std::string>() : std::string("<absent>");
}

class WindowCaptureBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(m_folder.isValid());
        m_server.addPage(QStringLiteral("/inbox"), "<!doctype html><title>Inbox</title><p>3 new messages</p>");
        m_server.addPage(QStringLiteral("/docs"), "<!doctype html><title>Docs</title><p>Getting started</p>");
        // Written to the settings file, where the app reads them at start.
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setString(SettingsKey::saveDirectory, m_folder.path());
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
        defaults.remove(SettingsKey::saveToFolder);
        defaults.remove(SettingsKey::saveBrowserAddress);
    }

    void TearDown() override
    {
        // The model leaves its keys with the process's hot key centre when
        // it goes; let go of them for whatever runs next in this process.
        if (m_app)
            m_app->model().unregisterHotKeys();
        m_app.reset();
        m_chromium.reset();
        BrowserBridge::shared().close();
    }

    // Chromium with an Inbox window and a Docs window side by side, apart so
    // that a click finds the one it means; gives the Docs window.
    std::optional<WindowTarget> startChromium()
    {
        m_chromium = std::make_unique<test::ChromiumSession>();
        if (!m_chromium->start(m_server.url(QStringLiteral("/inbox"))))
            return std::nullopt;
        const auto inbox = m_chromium->waitForWindow(QStringLiteral("Inbox"), 60s);
        if (!inbox || !m_chromium->openWindow(m_server.url(QStringLiteral("/docs"))))
            return std::nullopt;
        const auto docs = m_chromium->waitForWindow(QStringLiteral("Docs"), 60s);
        if (!docs)
            return std::nullopt;
        place(inbox->windowID, QPoint(60, 120));
        place(docs->windowID, QPoint(980, 160));
        const bool apart = test::waitUntil(
            [&] {
                const auto inboxFrame = m_windows.rootGeometry(inbox->windowID);
                const auto docsFrame = m_windows.rootGeometry(docs->windowID);
                return inboxFrame && docsFrame && !inboxFrame->intersects(*docsFrame);
            },
            20s);
        if (!apart)
            return std::nullopt;
        return docs;
    }

    static void place(std::uint32_t window, QPoint position)
    {
        const QString id = QString::number(window);
        test::xdotool({QStringLiteral("windowsize"), id, QStringLiteral("760"), QStringLiteral("560")});
        test::xdotool({QStringLiteral("windowmove"), id, QString::number(position.x()), QString::number(position.y())});
    }

    // The overlay is up: point at the middle of the window and click it.
    void clickInOverlay(const WindowTarget& window)
    {
        const std::optional<QRect> frame = m_windows.rootGeometry(window.windowID);
        ASSERT_TRUE(frame);
        const QPoint middle = frame->center();
        ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QString::number(middle.x() - 20),
                                 QString::number(middle.y() - 20)}),
                  0);
        ASSERT_EQ(
            test::xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())}), 0);
        ASSERT_EQ(test::xdotool({QStringLiteral("click"), QStringLiteral("1")}), 0);
    }

    // The one picture saved into the captures folder; waits for it.
    QString savedCapture(std::chrono::milliseconds timeout = 20s) const
    {
        QStringList names;
        test::waitUntil(
            [&] {
                names = QDir(m_folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
                return !names.isEmpty();
            },
            timeout);
        return names.size() == 1 ? m_folder.filePath(names.first()) : QString();
    }

    // The app's objects in this process, as the app's start makes them.
    void startAppHere()
    {
        m_app = std::make_unique<StillwickApp>(nullptr);
        ASSERT_TRUE(BrowserBridge::shared().isListening());
        ASSERT_TRUE(appHistory().store.isLoaded());
    }

    // Until the extension in that browser window's process has reached the
    // bridge of this process.
    bool waitForExtension(const WindowTarget& window) const
    {
        return test::waitUntil(
            [&] { return BrowserBridge::shared().connectionFor(*window.bundleID, *window.processID).has_value(); },
            60s);
    }

    // The window-capture link, handed to the app as a link it was started
    // with, then a click on `window`; the record the coordinator made once
    // the flow has ended.
    std::optional<Capture> captureWithLink(const WindowTarget& window)
    {
        CaptureCoordinator& coordinator = m_app->model().coordinator();
        m_app->openLinks({QStringLiteral("stillwick://capture/window")});
        if (!test::waitUntil([] { return test::visibleSelectionPanels() == 1; }, 10s)) {
            ADD_FAILURE() << "no overlay after the window-capture link";
            return std::nullopt;
        }
        clickInOverlay(window);
        if (HasFatalFailure())
            return std::nullopt;
        if (!test::waitUntil([&] { return coordinator.lastCapture() && !coordinator.isCapturing(); }, 20s)) {
            ADD_FAILURE() << "no capture: " << coordinator.lastErrorMessage().value_or(QString()).toStdString();
            return std::nullopt;
        }
        return coordinator.lastCapture();
    }

    QTemporaryDir m_folder;
    // The app's bridge socket and the host that Chromium starts meet here:
    // every process started below inherits it.
    test::PrivateRuntimeFolder m_runtime;
    test::PageServer m_server;
    test::X11Windows m_windows;
    std::unique_ptr<test::ChromiumSession> m_chromium;
    std::unique_ptr<StillwickApp> m_app;
};

} // namespace

TEST_F(WindowCaptureBrowserTest, TheRunningAppsWindowCaptureKeepsTheDocsPageInTheHistoryEntry)
{
    const auto docs = startChromium();
    ASSERT_TRUE(docs);
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    // The extension's host reaches the app through the socket in the shared
    // runtime folder.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("(process %1) connected through host").arg(m_chromium->processId()), 60s))
        << app.log().toStdString();

    // The window-capture hot key.
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+5")}), 0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (std::uint32_t window : m_windows.withClass("stillwick-app")) {
                if (m_windows.isViewable(window) && m_windows.rootGeometry(window) == screen)
                    return true;
            }
            return false;
        },
        10s))
        << "no overlay after the hot key\n"
        << app.log().toStdString();
    clickInOverlay(*docs);

    const QString file = savedCapture();
    ASSERT_FALSE(file.isEmpty()) << app.log().toStdString();
    test::saveArtifact(QImage(file), QStringLiteral("window-capture-browser-docs"));
    // The entry is written with the save; the page follows within the
    // lookup's two seconds.
    std::optional<nlohmann::json> entry;
    const std::string address = m_server.url(QStringLiteral("/docs")).toEncoded().toStdString();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            entry = historyEntry(file);
            return entry && text((*entry)["context"], "sourceURL") == address;
        },
        10s))
        << (entry ? entry->dump() : std::string("no history entry")) << "\n"
        << app.log().toStdString();
    ASSERT_TRUE(entry);
    const nlohmann::json& context = (*entry)["context"];
    EXPECT_EQ(text(context, "windowTitle"), docs->title.value_or(QString()).toStdString());
    EXPECT_EQ(BrowserScripting::family(QString::fromStdString(text(context, "sourceBundleID"))),
              BrowserScripting::Family::chromium);
    EXPECT_FALSE(app.log().contains(QStringLiteral("Reading the page address failed"))) << app.log().toStdString();
}

TEST_F(WindowCaptureBrowserTest, TheCoordinatorsRecordAndTheHistoryEntryGetTheDocsPage)
{
    const auto docs = startChromium();
    ASSERT_TRUE(docs);
    startAppHere();
    ASSERT_TRUE(waitForExtension(*docs));
    QSignalSpy sent(&BrowserBridge::shared(), &BrowserBridge::requestSent);

    const std::optional<Capture> saved = captureWithLink(*docs);
    ASSERT_TRUE(saved);
    const QString file = saved->fileURL.toLocalFile();
    EXPECT_EQ(file, savedCapture());
    EXPECT_EQ(saved->context.windowTitle, docs->title);
    EXPECT_EQ(BrowserScripting::family(saved->context.sourceBundleID), BrowserScripting::Family::chromium);
    // One question to the browser, asked from the save step.
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.first().at(1).toString(), QStringLiteral("pages"));

    const QUrl address = m_server.url(QStringLiteral("/docs"));
    CaptureCoordinator& coordinator = m_app->model().coordinator();
    ASSERT_TRUE(test::waitUntil([&] { return coordinator.lastCapture()->context.sourceURL.has_value(); }, 10s));
    const Capture record = *coordinator.lastCapture();
    EXPECT_EQ(record.id, saved->id);
    EXPECT_EQ(record.context.sourceURL, address);
    EXPECT_EQ(record.context.windowTitle, docs->title);

    std::optional<nlohmann::json> entry;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            entry = historyEntry(file);
            return entry && (*entry)["context"].contains("sourceURL");
        },
        10s))
        << (entry ? entry->dump() : std::string("no history entry"));
    ASSERT_TRUE(entry);
    // The history holds exactly the record the coordinator holds.
    EXPECT_EQ(Capture::fromJson(*entry), record) << entry->dump();
    EXPECT_EQ(text((*entry)["context"], "sourceURL"), address.toEncoded().toStdString());
}

TEST_F(WindowCaptureBrowserTest, WithSavingAddressesOffTheBrowserIsNotAskedAndNoAddressIsKept)
{
    UserDefaults::standard().setBool(SettingsKey::saveBrowserAddress, false);
    const auto docs = startChromium();
    ASSERT_TRUE(docs);
    startAppHere();
    // Connected: a request could go out, and none must.
    ASSERT_TRUE(waitForExtension(*docs));
    QSignalSpy sent(&BrowserBridge::shared(), &BrowserBridge::requestSent);

    const std::optional<Capture> saved = captureWithLink(*docs);
    ASSERT_TRUE(saved);
    const QString file = saved->fileURL.toLocalFile();
    EXPECT_EQ(file, savedCapture());
    // The lookup decides in the save step itself whether to ask: by the end
    // of the flow a request would have left.
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(saved->context.windowTitle, docs->title);
    EXPECT_EQ(saved->context.sourceURL, std::nullopt);

    appHistory().store.flush();
    const std::optional<nlohmann::json> entry = historyEntry(file);
    ASSERT_TRUE(entry);
    EXPECT_EQ(text((*entry)["context"], "windowTitle"), docs->title.value_or(QString()).toStdString());
    EXPECT_FALSE((*entry)["context"].contains("sourceURL")) << entry->dump();
    EXPECT_EQ(m_app->model().coordinator().lastCapture(), saved);
}
