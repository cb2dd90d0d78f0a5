// SPDX-License-Identifier: GPL-3.0-or-later
// What the built app guards against at start: settings files that would
// crash or stall it, a second instance on the same home folder from another
// session, folders made open to others by a permissive umask, and what a
// killed run left of its exports, project packages and trims.
#include "annotation/ProjectPackage.h"
#include "app/InstanceLock.h"
#include "capture/CaptureStore.h"
#include "foundation/Folders.h"
#include "foundation/PartialFile.h"
#include "foundation/UnfinishedFiles.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "video/VideoTrimmer.h"

#include "support/ChildRun.h"
#include "support/FileMode.h"
#include "support/QtPrinting.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

QString configFolder()
{
    return Folders::config() + QLatin1Char('/') + Folders::appId();
}

QStringList setAside()
{
    return QDir(configFolder()).entryList({QStringLiteral("defaults.json.corrupt-*")}, QDir::Files | QDir::System);
}

// A session bus of its own, as a second login of the same user has.
class OtherSessionBus {
public:
    OtherSessionBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--address=unix:path=%1/bus").arg(m_folder.path())});
        if (m_daemon.waitForStarted(5000))
            test::waitUntil([this] { return m_daemon.canReadLine(); }, 5s);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~OtherSessionBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QString address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
};

struct Finished {
    int exitCode = -1;
    QString errors;
};

Finished runSecondInstance(const QString& busAddress)
{
    QProcessEnvironment environment = test::RunningApp::environment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(test::RunningApp::path(), {});
    Finished result;
    if (!second.waitForFinished(20000)) {
        second.kill();
        second.waitForFinished(5000);
        return result;
    }
    if (second.exitStatus() == QProcess::NormalExit)
        result.exitCode = second.exitCode();
    result.errors = QString::fromUtf8(second.readAllStandardError());
    return result;
}

} // namespace

TEST(AppStartGuardsX11, SettingsThatCouldCrashOrStallTheAppAreSetAsideAndTheAppStarts)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
    };
    const Case cases[] = {
        {"nested 50,000 levels deep",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("{\"a\": " + QByteArray(50000, '[') + QByteArray(50000, ']') + "}");
         }},
        {"larger than any settings",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("{\"a\": \"" + QByteArray(8 * 1024 * 1024, 'x') + "\"}");
         }},
        {"a named pipe",
         [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(configFolder()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(configFolder()));
        c.make(UserDefaults::standardFilePath());
        test::RunningApp app;
        ASSERT_TRUE(app.waitUntilReady()) << app.log().left(2000).toStdString();
        EXPECT_TRUE(test::waitUntil([] { return setAside().size() == 1; }));
        EXPECT_TRUE(app.isRunning());
    }
}

TEST(AppStartGuardsX11, ASecondInstanceOfTheSameUserInAnotherSessionSaysSoAndEnds)
{
    test::RunningApp first;
    ASSERT_TRUE(first.waitUntilReady()) << first.log().toStdString();

    OtherSessionBus otherBus;
    ASSERT_FALSE(otherBus.address().isEmpty());
    for (const QString& bus : {otherBus.address(), QStringLiteral("unix:path=/nonexistent/bus")}) {
        SCOPED_TRACE(bus.toStdString());
        const Finished second = runSecondInstance(bus);
        EXPECT_EQ(second.exitCode, 1) << "the second instance ran on";
        EXPECT_TRUE(second.errors.contains(
            QStringLiteral("Stillwick is already running for this user in another session (process %1).")
                .arg(first.processID())))
            << second.errors.toStdString();
    }
    EXPECT_TRUE(first.isRunning());
    // The lock goes with the process that held it.
    first.process().terminate();
    ASSERT_TRUE(first.process().waitForFinished(10000));
    QString problem;
    EXPECT_TRUE(InstanceLock::acquire(InstanceLock::defaultPath(), &problem)) << problem.toStdString();
}

// Under umask 000 a plain mkdir gives rwxrwxrwx: anyone could read the
// settings or put files among the captures.
TEST(AppStartGuardsX11, FoldersTheAppMakesAreNotOpenToOthersUnderAPermissiveUmask)
{
    ASSERT_FALSE(QFileInfo::exists(Folders::config())) << "the test needs a home without these folders";
    ASSERT_FALSE(QFileInfo::exists(Folders::applicationSupport()));
    test::RunningApp app(test::RunningApp::environment(), [] { ::umask(0); });
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();

    // A capture into the captures folder, then one into the unsaved folder.
    const QString captures = CaptureStore::saveDirectory(UserDefaults::standard()).toLocalFile();
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://fullscreen")}));
    ASSERT_TRUE(test::waitUntil([&] { return !QDir(captures).entryList(QDir::Files).isEmpty(); }, 20s))
        << app.log().toStdString();
    UserDefaults(UserDefaults::standardFilePath()).setBool(SettingsKey::saveToFolder, false);
    const QString unsaved = CaptureStore::unsavedDirectory().toLocalFile();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::RunningApp::open({QStringLiteral("stillwick://fullscreen")});
            return test::waitUntil([&] { return !QDir(unsaved).entryList(QDir::Files).isEmpty(); }, 3s);
        },
        30s))
        << app.log().toStdString();

    const QString config = Folders::config();
    const QString data = Folders::applicationSupport();
    struct Expected {
        QString path;
        int mode;
    };
    const Expected expected[] = {
        {config, 0700},
        {configFolder(), 0700},
        {UserDefaults::standardFilePath(), 0600},
        {data + QLatin1Char('/') + Folders::appId(), 0700},
        {data, 0700},
        {Folders::caches() + QLatin1Char('/') + Folders::appId(), 0700},
        {unsaved, 0700},
        {captures, 0755},
        {QFileInfo(captures).absolutePath(), 0755},
    };
    for (const Expected& e : expected)
        EXPECT_EQ(test::fileMode(e.path), e.mode) << e.path.toStdString();
    const QString saved = captures + QLatin1Char('/') + QDir(captures).entryList(QDir::Files).first();
    EXPECT_EQ(test::fileMode(saved) & 0022, 0) << saved.toStdString();
}

// A run killed while an export, a project save and a trim were under way
// leaves their temporary files and folder beside what they were writing. The
// next start removes them, and leaves alone a hidden file of the same kind
// of name that no run of ours made, a file of the user's whose name is not
// one of ours and a folder under a name our exports give only files, even
// when a note names them.
TEST(AppStartGuardsX11, WhatAKilledRunLeftOfItsExportsAndPackagesGoesAtTheNextStart)
{
    const QString usersOwn = QStringLiteral("original-trimmed-notes.mp4");
    // A folder where exports leave files: not one of their leftovers.
    const QString folderOfAPartialName = QStringLiteral(".dir.0123456789ab.partial");
    if (test::isChildRun()) {
        // The run that is killed, writing where the test says.
        qputenv("XDG_DATA_HOME", qgetenv("STILLWICK_TEST_KILLED_DATA"));
        const QString into = qEnvironmentVariable("STILLWICK_TEST_KILLED_FOLDER");
        PartialFile gif(into + QStringLiteral("/Demo.gif"));
        QFile half(gif.path());
        ASSERT_TRUE(half.open(QIODevice::WriteOnly));
        half.write(QByteArray(64 * 1024, 'G'));
        half.close();
        ProjectPackage::Builder package(into + QStringLiteral("/Project.stillwick"));
        package.writeFile(QStringLiteral("project.json"), "{}");
        // A trim that had cut the recording's companions.
        using Companion = VideoTrimmer::PendingCompanion;
        Companion telemetry(Companion::Kind::telemetry, into);
        Companion original(Companion::Kind::original, into);
        for (const Companion* cut : {&telemetry, &original}) {
            QFile file(cut->path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(16 * 1024, 'T'));
        }
        UnfinishedFiles::Note misnoted(into + QLatin1Char('/') + usersOwn);
        UnfinishedFiles::Note folderNoted(into + QLatin1Char('/') + folderOfAPartialName);
        ::raise(SIGKILL);
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto entries = [&] {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    const test::ChildRun killed = test::runThisTestUnder(
        {QStringLiteral("env"), QStringLiteral("STILLWICK_TEST_KILLED_DATA=") + Folders::applicationSupport(),
         QStringLiteral("STILLWICK_TEST_KILLED_FOLDER=") + folder.path()});
    ASSERT_EQ(entries().size(), 4) << entries().join(QLatin1Char(' ')).toStdString() << "\n"
                                   << killed.output.toStdString();
    const QString someones = QStringLiteral(".Report.pdf.0123456789ab.partial");
    const QString inFolder = folderOfAPartialName + QStringLiteral("/keep.txt");
    ASSERT_TRUE(QDir(folder.path()).mkpath(folderOfAPartialName));
    for (const QString& name : {someones, usersOwn, inFolder}) {
        QFile theirs(folder.filePath(name));
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    }

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    const QStringList staying{someones, folderOfAPartialName, usersOwn};
    EXPECT_TRUE(test::waitUntil([&] { return entries() == staying; }, 20s))
        << entries().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(inFolder)));
}

// A note that is a named pipe held the start's clean-up in open() for ever,
// and the quit behind it: SIGTERM and SIGINT were no longer heard. The
// clean-up drops such a note, and the app quits as asked.
TEST(AppStartGuardsX11, ANamedPipeAmongTheNotesHoldsUpNeitherTheCleanUpNorTheQuit)
{
    ASSERT_TRUE(QDir().mkpath(UnfinishedFiles::notesFolder()));
    const QByteArray pipe = QFile::encodeName(UnfinishedFiles::notesFolder() + QStringLiteral("/planted.note"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    const auto pipeIsThere = [&] {
        struct stat info {};
        return ::lstat(pipe.constData(), &info) == 0;
    };

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !pipeIsThere(); })) << app.log().toStdString();
    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(10000)) << "the app did not quit";
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0) << app.log().toStdString();
}
