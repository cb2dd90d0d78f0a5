// SPDX-License-Identifier: GPL-3.0-or-later
// stillwick: links from outside reach the running app over the session bus,
// the way the desktop opens them: xdg-open, the desktop file's scheme
// handler, a second start of the app that hands the link over and leaves.
#include "automation/ApplicationService.h"
#include "automation/StillwickCommand.h"
#include "support/AppProcess.h"
#include "support/BuildPaths.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

QString appPath()
{
    return stillwick::test::binaryPath("stillwick-app");
}

// Environment for programs started here: the test's own HOME and XDG
// folders, logs on stderr, and no desktop environment, so that xdg-open
// takes its generic way through mimeapps.list and the desktop file.
QProcessEnvironment sessionEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "BROWSER"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// Installs our desktop file for this test's user, pointing at the built
// app, and makes it the handler of stillwick: links.
void registerSchemeHandler()
{
    QFile source(stillwick::test::sourcePath("resources/local.stillwick.Stillwick.desktop"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QString entry = QString::fromUtf8(source.readAll());
    ASSERT_TRUE(entry.contains(QStringLiteral("\nExec=stillwick-app %u\n")));
    // The scheme comes first; the image types the editor opens follow it.
    ASSERT_TRUE(entry.contains(QStringLiteral("\nMimeType=x-scheme-handler/stillwick;")));
    entry.replace(QStringLiteral("\nExec=stillwick-app %u\n"), QStringLiteral("\nExec=%1 %u\n").arg(appPath()));

    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    QFile installed(applications + QStringLiteral("/local.stillwick.Stillwick.desktop"));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly | QIODevice::Truncate));
    installed.write(entry.toUtf8());
    installed.close();

    QProcess mime;
    mime.setProcessEnvironment(sessionEnvironment());
    mime.start(QStringLiteral("xdg-mime"),
               {QStringLiteral("default"), QStringLiteral("local.stillwick.Stillwick.desktop"),
                QStringLiteral("x-scheme-handler/stillwick")});
    ASSERT_TRUE(mime.waitForFinished(10000));
    ASSERT_EQ(mime.exitCode(), 0) << mime.readAllStandardError().toStdString();

    QProcess query;
    query.setProcessEnvironment(sessionEnvironment());
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/stillwick")});
    ASSERT_TRUE(query.waitForFinished(10000));
    ASSERT_EQ(query.readAllStandardOutput().trimmed(), QByteArray("local.stillwick.Stillwick.desktop"));
}

bool nameIsOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(ApplicationService::serviceName());
}

// A program run to its end: its exit code and what it wrote to stderr.
struct Finished {
    int exitCode = -1;
    QString errors;
};

Finished runToEnd(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(sessionEnvironment());
    process.start(program, arguments);
    Finished result;
    if (process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The first instance, its log collected as it runs.
class RunningApp {
public:
    explicit RunningApp(const QStringList& arguments = {})
    {
        m_process.setProcessEnvironment(sessionEnvironment());
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_log += QString::fromUtf8(m_process.readAllStandardError()); });
        m_process.start(appPath(), arguments);
    }
    ~RunningApp()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    bool waitUntilServing()
    {
        return test::waitUntil([] { return nameIsOwned(); }, 15s);
    }
    bool waitForLog(const QString& line)
    {
        return test::waitUntil([&] { return m_log.contains(line); }, 10s);
    }
    QString log() const { return m_log; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QString m_log;
};

class URLSchemeX11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus";
        ASSERT_FALSE(nameIsOwned()) << "another Stillwick holds the bus name";
    }
    void TearDown() override
    {
        // The app is gone with its name, for the next test.
        test::waitUntil([] { return !nameIsOwned(); });
    }
};

} // namespace

TEST_F(URLSchemeX11, XdgOpenHandsTheLinkToTheRunningInstance)
{
    registerSchemeHandler();
    RunningApp app;
    ASSERT_TRUE(app.waitUntilServing()) << app.log().toStdString();

    const Finished opened = runToEnd(QStringLiteral("xdg-open"), {QStringLiteral("stillwick://capture/window")});
    EXPECT_EQ(opened.exitCode, 0) << opened.errors.toStdString();
    EXPECT_TRUE(
        app.waitForLog(QStringLiteral("local.stillwick.Stillwick.Automation: Running stillwick://capture/window")))
        << app.log().toStdString();

    // An unknown link is logged as such (and beeped at); the opener still
    // hands it over successfully.
    const Finished unknown = runToEnd(QStringLiteral("xdg-open"), {QStringLiteral("stillwick://colour")});
    EXPECT_EQ(unknown.exitCode, 0) << unknown.errors.toStdString();
    EXPECT_TRUE(
        app.waitForLog(QStringLiteral("local.stillwick.Stillwick.Automation: Unknown link: stillwick://colour")))
        << app.log().toStdString();

    EXPECT_TRUE(app.isRunning());
    EXPECT_EQ(app.log().count(QStringLiteral("Running stillwick://")), 1);
}

TEST_F(URLSchemeX11, ASecondStartHandsOverItsLinksAndLeaves)
{
    RunningApp app;
    ASSERT_TRUE(app.waitUntilServing()) << app.log().toStdString();

    const Finished second =
        runToEnd(appPath(), {QStringLiteral("stillwick://timer?seconds=3"), QStringLiteral("stillwick://history")});
    EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Running stillwick://timer?seconds=3")));
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Running stillwick://history")));

    // Without links it leaves quietly too; the first one stays.
    EXPECT_EQ(runToEnd(appPath(), {}).exitCode, 0);
    EXPECT_TRUE(app.isRunning());
    EXPECT_TRUE(nameIsOwned());
}

TEST_F(URLSchemeX11, TheFirstStartRunsTheLinkItWasStartedWith)
{
    RunningApp app({QStringLiteral("stillwick://capture/fullscreen")});
    ASSERT_TRUE(app.waitUntilServing()) << app.log().toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Running stillwick://capture/fullscreen"))) << app.log().toStdString();
}

TEST_F(URLSchemeX11, TheServiceAnswersOpenOnTheSessionBus)
{
    // In process: the object behind the name takes the links of Open.
    ApplicationService service(QDBusConnection::sessionBus());
    QStringList received;
    service.setLinkHandler([&received](const QString& link) { received.append(link); });
    ASSERT_TRUE(service.claim());
    EXPECT_TRUE(nameIsOwned());

    // A second service on another connection cannot take the name.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    {
        ApplicationService second(other);
        EXPECT_FALSE(second.claim());
    }

    // Calls from that connection reach the first; ours are answered from
    // the event loop, so call without blocking it.
    QDBusMessage call =
        QDBusMessage::createMethodCall(ApplicationService::serviceName(), ApplicationService::objectPath(),
                                       ApplicationService::interfaceName(), QStringLiteral("Open"));
    call << QStringList{QStringLiteral("stillwick://record"), QStringLiteral("stillwick://measure")} << QVariantMap();
    QDBusPendingCall pending = other.asyncCall(call);
    ASSERT_TRUE(test::waitUntil([&] { return pending.isFinished(); }));
    EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
    EXPECT_EQ(received, (QStringList{QStringLiteral("stillwick://record"), QStringLiteral("stillwick://measure")}));
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

// Launchers activate a running application through the same interface: a
// start from a menu or dock (Activate) and a desktop action (ActivateAction),
// whose names are the commands of stillwick: links.
TEST_F(URLSchemeX11, LaunchersActivateTheRunningAppAndItsActions)
{
    ApplicationService service(QDBusConnection::sessionBus());
    QStringList links;
    int activations = 0;
    service.setLinkHandler([&links](const QString& link) { links.append(link); });
    service.setActivateHandler([&activations] { ++activations; });
    // As the app sets it: an action is a command of stillwick: links.
    service.setActionFilter(
        [](const QString& link) { return StillwickCommand::fromURL(QUrl(link, QUrl::StrictMode)).has_value(); });
    ASSERT_TRUE(service.claim());

    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("launcher"));
    const auto call = [&other](const QString& method, const QVariantList& arguments) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(ApplicationService::serviceName(), ApplicationService::objectPath(),
                                           ApplicationService::interfaceName(), method);
        message.setArguments(arguments);
        QDBusPendingCall pending = other.asyncCall(message);
        test::waitUntil([&] { return pending.isFinished(); });
        return pending;
    };
    const QDBusPendingCall activated = call(QStringLiteral("Activate"), {QVariantMap()});
    EXPECT_FALSE(activated.isError()) << activated.error().message().toStdString();
    EXPECT_EQ(activations, 1);

    const QDBusPendingCall action =
        call(QStringLiteral("ActivateAction"),
             {QStringLiteral("history"), QVariant::fromValue(QVariantList()), QVariantMap()});
    EXPECT_FALSE(action.isError()) << action.error().message().toStdString();
    const QDBusPendingCall unknown =
        call(QStringLiteral("ActivateAction"),
             {QStringLiteral("format-disk"), QVariant::fromValue(QVariantList()), QVariantMap()});
    EXPECT_TRUE(unknown.isError());
    EXPECT_EQ(unknown.error().type(), QDBusError::InvalidArgs);
    EXPECT_EQ(links, QStringList{QStringLiteral("stillwick://history")});
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
}

// The built app opens its menu where the pointer is when a launcher
// activates it.
TEST_F(URLSchemeX11, ActivatingTheRunningAppOpensItsMenu)
{
    test::AppProcess app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForTrayIcon());
    ASSERT_TRUE(test::waitUntil([] { return nameIsOwned(); }, 15s));
    const std::size_t before = app.popupWindows().size();
    QDBusMessage message =
        QDBusMessage::createMethodCall(ApplicationService::serviceName(), ApplicationService::objectPath(),
                                       ApplicationService::interfaceName(), QStringLiteral("Activate"));
    message << QVariantMap();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return app.popupWindows().size() > before; }, 10s)) << "no menu opened";
}

TEST_F(URLSchemeX11, ASecondStartHandsFilesOverAsFileURIsWithoutStartingTheApp)
{
    // Stands in for the running app: whatever reaches it came from the
    // second start, which must leave without becoming an app of its own.
    ApplicationService service(QDBusConnection::sessionBus());
    QStringList received;
    service.setLinkHandler([&received](const QString& link) { received.append(link); });
    // Files go to the documents' handler, after the links.
    service.setDocumentHandler([&received](const QList<QUrl>& files) {
        for (const QUrl& file : files)
            received.append(file.toString(QUrl::FullyEncoded));
    });
    ASSERT_TRUE(service.claim());

    QTemporaryDir folder;
    QFile picture(folder.path() + QStringLiteral("/Screen shot #1.png"));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.close();

    QProcess second;
    second.setProcessEnvironment(sessionEnvironment());
    second.setWorkingDirectory(folder.path());
    // A toolkit option's value is neither a link nor a file.
    second.start(appPath(),
                 {QStringLiteral("stillwick://capture/area"), QStringLiteral("Screen shot #1.png"),
                  QStringLiteral("-style"), QStringLiteral("Fusion")});
    ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 10s));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(received,
              (QStringList{QStringLiteral("stillwick://capture/area"),
                           QStringLiteral("file://%1/Screen%20shot%20%231.png").arg(folder.path())}));
}
