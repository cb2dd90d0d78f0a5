// SPDX-License-Identifier: GPL-3.0-or-later
// The Privacy tab's secrets on the session's keyring, as the app wires them:
// typed with blanks, stored trimmed in the keyring, the field emptied, and
// nothing of them in the settings file; and its YouTube sign-out, which
// Google hears of too.
#include "app/AppServices.h"
#include "app/SettingsWiring.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/keychain/Keychain.h"
#include "platform/workspace/PermissionsManager.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsView.h"
#include "support/FakeYouTubeServer.h"
#include "support/ScriptedPermissionSystem.h"
#include "support/SettingsWindowHelpers.h"
#include "support/QtPrinting.h"
#include "support/TestSupport.h"
#include "video/YouTubeSession.h"

#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// What `grep -c` counts of a text in a file.
QString grepCount(const QString& text, const QString& file)
{
    QProcess grep;
    grep.start(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("--"), text, file});
    grep.waitForFinished();
    return QString::fromUtf8(grep.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(SettingsSecrets, KeysTypedWithBlanksGoTrimmedToTheKeyringAndNowhereElse)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    PermissionsManager permissions(std::make_unique<test::ScriptedPermissionSystem>(), nullptr,
                                   UserDefaults::standard());
    AppServices app;
    app.defaults = &defaults;
    SettingsView view(settingsServices(app, permissions));
    view.selectTab(SettingsTab::privacy);
    view.show();
    QWidget* privacy = view.page(SettingsTab::privacy);
    QTest::mouseClick(
        test::control<Form::Switch>(test::findRow(privacy, QStringLiteral("Describe captures with Claude"))),
        Qt::LeftButton);

    const QString key = QStringLiteral("sk-ant-api03-settings-test-key");
    auto* field = privacy->findChild<QLineEdit*>(QStringLiteral("apiKeyField"));
    QTest::keyClicks(field, QStringLiteral("   ") + key + QStringLiteral("  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(Keychain::read(SettingsModel::apiKeyAccount), key);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(view.model().apiKeyMessage(), QStringLiteral("Key saved to your keyring."));

    const QString secret = QStringLiteral("GOCSPX-settings-test-secret");
    auto* secretField = privacy->findChild<QLineEdit*>(QStringLiteral("youTubeSecretField"));
    QTest::keyClicks(secretField, QStringLiteral(" ") + secret + QStringLiteral("\t"));
    QTest::mouseClick(test::control<QPushButton>(test::findRow(privacy, QStringLiteral("Client secret"))),
                      Qt::LeftButton);
    EXPECT_EQ(Keychain::read(SettingsModel::youTubeSecretAccount), secret);
    EXPECT_EQ(secretField->text(), QString());

    // The settings file holds what was switched on, not the secrets.
    EXPECT_TRUE(defaults.boolForKey(SettingsKey::smartTagsEnabled));
    EXPECT_EQ(grepCount(key, defaults.filePath()), QStringLiteral("0"));
    EXPECT_EQ(grepCount(secret, defaults.filePath()), QStringLiteral("0"));

    // Saving nothing removes the key.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(Keychain::read(SettingsModel::apiKeyAccount), std::nullopt);
    EXPECT_EQ(view.model().apiKeyMessage(), QStringLiteral("The key was removed."));
    Keychain::remove(SettingsModel::youTubeSecretAccount);
}

TEST(SettingsSecrets, SignOutForgetsTheYouTubeSignInHereAndAtGoogle)
{
    test::FakeYouTubeServer google;
    ASSERT_TRUE(google.listening());
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    defaults.setString(SettingsKey::youtubeClientID, google.clientID());
    defaults.setString(YouTubeSession::testServerKey, google.address().toString());
    Keychain::save(google.clientSecret(), SettingsModel::youTubeSecretAccount);
    const QString token = google.issueRefreshToken();
    Keychain::save(token, SettingsModel::youTubeTokenAccount);

    QNetworkAccessManager network;
    YouTubeSession::Services account;
    account.defaults = &defaults;
    account.network = &network;
    account.secrets = YouTubeSecrets::keychain();
    YouTubeSession youTube(std::move(account));
    PermissionsManager permissions(std::make_unique<test::ScriptedPermissionSystem>(), nullptr,
                                   UserDefaults::standard());
    AppServices app;
    app.defaults = &defaults;
    SettingsView view(settingsServices(app, permissions, &youTube));
    view.selectTab(SettingsTab::privacy);
    view.show();
    QWidget* privacy = view.page(SettingsTab::privacy);
    ASSERT_TRUE(view.model().youTubeSignedIn());

    QTest::mouseClick(test::control<QPushButton>(test::findRow(privacy, QStringLiteral("YouTube"))), Qt::LeftButton);
    EXPECT_FALSE(view.model().youTubeSignedIn());
    EXPECT_EQ(Keychain::read(SettingsModel::youTubeTokenAccount), std::nullopt);
    EXPECT_EQ(Keychain::read(SettingsModel::youTubeSecretAccount), google.clientSecret())
        << "kept for the next sign-in";
    EXPECT_EQ(test::visibleRowTitles(test::findSection(privacy, QStringLiteral("YouTube"))),
              (QStringList{"Client id", "Client secret", "Sign in"}));
    // A copy of the token kept elsewhere is worth nothing now.
    EXPECT_TRUE(test::waitUntil([&] { return !google.isGoodRefreshToken(token); })) << "Google still honours it";
    EXPECT_EQ(google.requests(test::FakeYouTubeServer::Step::revoke).size(), 1u);
    EXPECT_TRUE(google.problems().isEmpty()) << google.problems().join(QLatin1Char('\n')).toStdString();
    Keychain::remove(SettingsModel::youTubeSecretAccount);
}
