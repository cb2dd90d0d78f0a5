// SPDX-License-Identifier: GPL-3.0-or-later
// What the history promises a user, end to end on the session's X server: a
// screenshot the app saves is listed by the shared history, written to
// history.json, and found by the words it shows.
//
// The app runs inside this test process, built from the objects main() builds
// (the bus service that holds the single-instance name, then StillwickApp), so
// that the app's history store and search index (appHistory()) can be asked
// directly rather than guessed at from files. The capture command reaches it
// the way a click on a link does: a second start of the built program hands
// the link over the session bus. The words are on a window of another process, since
// the app leaves its own windows out of its screenshots.
#include "app/AppHistory.h"
#include "app/StillwickApp.h"
#include "automation/ApplicationService.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryIndexer.h"
#include "history/HistoryStore.h"
#include "history/SearchIndex.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/FileMode.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/TextImages.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString historyFolder()
{
    return Folders::applicationSupport() + QStringLiteral("/local.stillwick.Stillwick");
}

const QRegularExpression upperCaseUuid(
    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

class SavedCaptureHistoryX11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(m_folder.isValid());
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setString(SettingsKey::saveDirectory, m_folder.path());
        for (const QString& key :
             {SettingsKey::saveToFolder, SettingsKey::copyToClipboard, SettingsKey::fullscreenAllDisplays,
              SettingsKey::imageFormat, SettingsKey::historyRetention})
            defaults.remove(key);
        // The everyday start: no welcome window.
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
        // As main() sets up the application object.
        QApplication::setApplicationDisplayName(QStringLiteral("Stillwick"));
        QApplication::setDesktopFileName(Folders::appId());
        QApplication::setQuitOnLastWindowClosed(false);
    }

    QTemporaryDir m_folder;
};

} // namespace

TEST_F(SavedCaptureHistoryX11, AScreenshotTheAppSavesIsListedStoredAndFoundByItsWords)
{
    test::TestWindow::Options page;
    page.geometry.moveTopLeft(QPoint(400, 300));
    // A document as a person would have it open: one large, dark heading.
    page.image = test::printedText(QStringLiteral("Invoice 2024"), QSize(820, 240), 96);
    // No title: the words must come from the pixels, not the window's name.
    test::TestWindow window(page);

    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    ApplicationService service(bus);
    ASSERT_TRUE(service.claim()) << "another instance holds the bus name";
    StillwickApp app(&service);
    HistoryStore& history = appHistory().store;
    ASSERT_TRUE(history.isLoaded());
    ASSERT_TRUE(history.captures().empty());

    ASSERT_TRUE(test::RunningApp::openInThisProcess({QStringLiteral("stillwick://capture/fullscreen")}));
    // One finished file, not the hidden one it is written through.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QStringList names = entries(m_folder.path());
            return names.size() == 1 && !names.first().startsWith(QLatin1Char('.'));
        },
        15s));
    const QString path = m_folder.filePath(entries(m_folder.path()).first());
    const QImage saved(path);
    ASSERT_FALSE(saved.isNull()) << path.toStdString();
    test::saveArtifact(saved, QStringLiteral("history-saved-invoice-capture"));
    const QUrl fileURL = QUrl::fromLocalFile(path);

    // Listed by the shared history, first and only.
    ASSERT_TRUE(test::waitUntil([&] { return !history.captures().empty(); }, 10s));
    ASSERT_EQ(history.captures().size(), 1u);
    const Capture listed = history.captures().front();
    EXPECT_EQ(listed.fileURL, fileURL);
    EXPECT_EQ(listed.kind, Capture::Kind::screenshot);
    EXPECT_FALSE(listed.summary.has_value());

    // Written to history.json, readable by the user alone.
    history.flush();
    const QString indexPath = historyFolder() + QStringLiteral("/history.json");
    EXPECT_EQ(history.indexPath(), indexPath);
    QFile file(indexPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << indexPath.toStdString();
    const QByteArray bytes = file.readAll();
    const nlohmann::json document = nlohmann::json::parse(bytes.toStdString(), nullptr, false);
    ASSERT_TRUE(document.is_array()) << bytes.toStdString();
    ASSERT_EQ(document.size(), 1u) << bytes.toStdString();
    const std::string encodedURL = fileURL.toEncoded().toStdString();
    int forThisFile = 0;
    for (const nlohmann::json& entry : document) {
        if (entry.is_object() && entry.value("fileURL", std::string()) == encodedURL)
            ++forThisFile;
    }
    EXPECT_EQ(forThisFile, 1) << bytes.toStdString();
    const nlohmann::json& entry = document.front();
    ASSERT_TRUE(entry.is_object());
    const QString id = QString::fromStdString(entry.value("id", std::string()));
    EXPECT_TRUE(upperCaseUuid.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(QUuid::fromString(id), listed.id);
    EXPECT_EQ(entry.value("kind", std::string()), "screenshot");
    EXPECT_FALSE(entry.contains("summary")) << bytes.toStdString();
    EXPECT_EQ(test::fileMode(indexPath), 0600);
    EXPECT_EQ(test::fileMode(historyFolder()), 0700);

    // Read by the indexer into the shared search index, and found there.
    // Recognising a whole screen takes a while; the worker says when it is done.
    HistoryIndexer& indexer = appHistory().indexer;
    ASSERT_EQ(history.indexer(), &indexer);
    ASSERT_TRUE(test::waitUntil([&] { return !indexer.isWorking() && indexer.pendingCount() == 0; }, 90s));
    SearchIndex& index = appHistory().searchIndex;
    EXPECT_EQ(index.path(), historyFolder() + QStringLiteral("/search.sqlite"));
    const std::vector<SearchHit> hits = index.search(QStringLiteral("invoi"), 10).result();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits.front().path, path);
    EXPECT_TRUE(hits.front().snippet.contains(QStringLiteral("[Invoice]"))) << hits.front().snippet.toStdString();
    EXPECT_TRUE(index.search(QStringLiteral("receipt"), 10).result().empty());
}
