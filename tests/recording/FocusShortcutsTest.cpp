// SPDX-License-Identifier: GPL-3.0-or-later
// The Focus shortcuts: scripts in a folder of ours, listed for the settings
// and run when a recording starts and stops, each as a program of its own
// and never through a shell; a failing one is logged, a hanging one delays
// nothing, and a stored name can only name a file right inside the folder.
#include "recording/FocusShortcuts.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Narrows log.lines() to this category, so that messages from elsewhere cannot upset the exact
// comparisons below.
const QString kFocus = QStringLiteral("local.stillwick.Stillwick.Focus");

TEST(FocusShortcuts, ListingsSplitAtEveryLineBreakAndLoseTheirBlanks)
{
    struct Case {
        const char* name;
        QString text;
        QStringList names;
    };
    // Empty pieces are dropped, so CR LF gives no extra name between "d" and "e". Trimming touches
    // the ends only: the two blanks inside "Do  Not Disturb" both stay.
    const Case cases[] = {
        {"an empty line and blanks around a name, ended by CR LF",
         QStringLiteral("Focus On\n\n  Focus Off  \r\n"),
         {QStringLiteral("Focus On"), QStringLiteral("Focus Off")}},
        {"every kind of break",
         QStringLiteral("a\vb\fc\rd\r\ne\u0085f\u2028g\u2029h"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"),
          QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("h")}},
        {"tabs are blanks, inner blanks stay",
         QStringLiteral("\tDo  Not Disturb\t"),
         {QStringLiteral("Do  Not Disturb")}},
        {"nothing", QString(), {}},
        {"only blanks and breaks", QStringLiteral(" \n\t\r\n  "), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FocusShortcuts::parseListing(c.text), c.names) << c.name;
}

TEST(FocusShortcuts, ANameIsOneFileRightInsideTheFolder)
{
    struct Case {
        const char* name;
        bool ok;
    };
    // Only the exact names "." and ".." are refused for their dots, so "..x" passes. Blanks at the
    // ends are no reason to refuse a name, and any slash is.
    const Case cases[] = {
        {"Focus On", true}, {" Focus On ", true}, {"a.sh", true},  {"..x", true},  {"", false},
        {".", false},       {"..", false},        {"../x", false}, {"a/b", false}, {"/bin/sh", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FocusShortcuts::isFileName(QString::fromUtf8(c.name)), c.ok) << c.name;
    // Outside the table because a const char* ends at its first NUL. A QString can hold one, but a
    // system call would read the path only up to it and so open "a".
    EXPECT_FALSE(FocusShortcuts::isFileName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

// Scripts go into a subfolder, while the markers they write and the stored defaults lie beside it,
// so a marker can't turn up in a listing of the folder.
class FocusShortcutsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(folder()));
        m_defaults = std::make_unique<UserDefaults>(m_root.filePath(QStringLiteral("defaults.json")));
    }

    QString folder() const { return m_root.filePath(QStringLiteral("Shortcuts")); }
    QString marker(const QString& name) const { return m_root.filePath(name); }

    // An executable script in `where` (the folder unless given).
    void script(const QString& name, const QByteArray& body, const QString& where = {})
    {
        QFile file(QDir(where.isEmpty() ? folder() : where).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first line names the interpreter, which the system needs when the file is started
        // directly as a program.
        file.write("#!/bin/sh\n" + body + "\n");
        // Closing writes out the buffered body, and Linux refuses to execute a file that is still
        // open for writing.
        file.close();
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    // A script that writes its arguments, one a line, into a marker file.
    void markingScript(const QString& name, const QString& markerName, const QString& where = {})
    {
        // "$0" is the path the script was started by and "$@" its further arguments, so the marker
        // shows exactly how it was called. The marker's path stands in single quotes and must not
        // contain one itself.
        script(name,
               QByteArray("for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '") + marker(markerName).toUtf8()
                   + "'",
               where);
    }
    // Without a second argument stop is null and the stop key keeps whatever it held; the start
    // key is overwritten on each call.
    void turnOn(const QString& start, const QString& stop = {})
    {
        m_defaults->setBool(SettingsKey::focusWhileRecording, true);
        m_defaults->setString(SettingsKey::focusStartShortcut, start);
        if (!stop.isNull())
            m_defaults->setString(SettingsKey::focusStopShortcut, stop);
    }

    // Declared before m_defaults and so destroyed after it: the folder outlasts the defaults whose
    // file lies in it.
    QTemporaryDir m_root;
    std::unique_ptr<UserDefaults> m_defaults;
};

TEST_F(FocusShortcutsTest, TheListNamesTheExecutableScriptsThatReadBackAsThemselves)
{
    markingScript(QStringLiteral("Focus On"), QStringLiteral("on"));
    markingScript(QStringLiteral("Focus Off"), QStringLiteral("off"));
    // This name and the next are executable but would not survive parseListing(): " Padded " comes
    // back as "Padded", and "Two\nLines" as two names, neither of which is a file here.
    markingScript(QStringLiteral(" Padded "), QStringLiteral("padded"));
    markingScript(QStringLiteral("Two\nLines"), QStringLiteral("two"));
    markingScript(QStringLiteral(".hidden"), QStringLiteral("hidden"));
    QFile plain(QDir(folder()).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A folder normally has its executable bit set too, so that bit alone does not make an entry a
    // script.
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("a folder")));

    FocusShortcuts shortcuts(*m_defaults, folder());
    // The order is by name, not by creation: "Focus Off" was written second.
    EXPECT_EQ(shortcuts.list(), (QStringList{QStringLiteral("Focus Off"), QStringLiteral("Focus On")}));
    EXPECT_TRUE(FocusShortcuts(*m_defaults, m_root.filePath(QStringLiteral("missing"))).list().isEmpty());
}

TEST_F(FocusShortcutsTest, TheStartAndStopScriptsRunAsProgramsWithTheirNameAsOneArgument)
{
    // A shell would read this name as two commands and create a file called pwned. Started as a
    // program, it is one odd file name.
    markingScript(QStringLiteral("Focus On; touch pwned"), QStringLiteral("on"));
    markingScript(QStringLiteral("Focus Off"), QStringLiteral("off"));
    turnOn(QStringLiteral("Focus On; touch pwned"), QStringLiteral("Focus Off"));
    test::LogCapture log;
    FocusShortcuts shortcuts(*m_defaults, folder());

    shortcuts.recordingStarted();
    // recordingStarted() does not wait for the script, so the marker is opened only once this
    // message is there.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("Ran shortcut Focus On; touch pwned")); }))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    QFile on(marker(QStringLiteral("on")));
    ASSERT_TRUE(on.open(QIODevice::ReadOnly));
    // The script itself, by its path, and no other argument; no shell read
    // the name.
    EXPECT_EQ(QString::fromUtf8(on.readAll()), QDir(folder()).filePath(QStringLiteral("Focus On; touch pwned")) + '\n');
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(marker(QStringLiteral("off"))));

    shortcuts.recordingStopped();
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("Ran shortcut Focus Off")); }));
    EXPECT_TRUE(QFile::exists(marker(QStringLiteral("off"))));
    EXPECT_EQ(log.lines(kFocus, QtCriticalMsg), QStringList());
}

TEST_F(FocusShortcutsTest, FailuresAreLoggedAndStoredNamesNeverLeaveTheFolder)
{
    script(QStringLiteral("Focus On"), "echo 'something went wrong'; exit 1");
    // A script beside the folder: "../outside" must not reach it.
    markingScript(QStringLiteral("outside"), QStringLiteral("outside-ran"), m_root.path());

    struct Case {
        const char* name;
        QString stored;
    };
    // The third row matters because QDir::filePath() returns an absolute path unchanged, so
    // joining a stored name to the folder does not by itself keep it inside.
    const Case cases[] = {
        {"a script that exits 1", QStringLiteral("Focus On")},
        {"a name that climbs out of the folder", QStringLiteral("../outside")},
        {"a path of its own", m_root.filePath(QStringLiteral("outside"))},
        {"no such script", QStringLiteral("Focus Everything")},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        turnOn(c.stored);
        FocusShortcuts shortcuts(*m_defaults, folder());
        shortcuts.recordingStarted();
        const QString failed = QStringLiteral("Shortcut %1 failed").arg(c.stored);
        EXPECT_TRUE(test::waitUntil([&] { return log.contains(failed); }))
            << c.name << ": " << log.lines().join(QLatin1Char('\n')).toStdString();
        // Comparing the whole list also demands that a failure is reported once, with the stored
        // name as it stands.
        EXPECT_EQ(log.lines(kFocus, QtCriticalMsg), QStringList{failed}) << c.name;
    }
    // The log alone would not show that the outside script stayed unused; its missing marker does.
    EXPECT_FALSE(QFile::exists(marker(QStringLiteral("outside-ran"))));
}

TEST_F(FocusShortcutsTest, NothingRunsWhenTurnedOffOrWithoutAName)
{
    markingScript(QStringLiteral("Focus On"), QStringLiteral("on"));
    struct Case {
        const char* name;
        std::optional<bool> on;
        std::optional<QString> start;
    };
    const Case cases[] = {
        {"turned off, with a name", false, QStringLiteral("Focus On")},
        {"never turned on", std::nullopt, QStringLiteral("Focus On")},
        {"on, no name stored", true, std::nullopt},
        {"on, an empty name", true, QString(QLatin1String(""))},
    };
    for (const Case& c : cases) {
        // The rows share one UserDefaults, so each has to begin with the keys absent; nullopt then
        // means that nothing is stored.
        for (const QString& key :
             {SettingsKey::focusWhileRecording, SettingsKey::focusStartShortcut, SettingsKey::focusStopShortcut})
            m_defaults->remove(key);
        if (c.on)
            m_defaults->setBool(SettingsKey::focusWhileRecording, *c.on);
        if (c.start)
            m_defaults->setString(SettingsKey::focusStartShortcut, *c.start);
        test::LogCapture log;
        FocusShortcuts shortcuts(*m_defaults, folder());
        shortcuts.recordingStarted();
        shortcuts.recordingStopped();
        // Checked before events are processed, so a script that was started and ended quickly
        // could not slip by.
        EXPECT_EQ(shortcuts.runningCount(), 0) << c.name;
        // That nothing happens can only be seen by giving a wrongly started script time to leave
        // its marker or a message.
        test::processEventsFor(200ms);
        EXPECT_FALSE(QFile::exists(marker(QStringLiteral("on")))) << c.name;
        EXPECT_TRUE(log.lines(kFocus).isEmpty()) << c.name;
    }
}

TEST_F(FocusShortcutsTest, AStoredNameIsUsedAsItIsBlanksAndAll)
{
    // Both names exist, so trimming the stored one would run the other script without any failure
    // to show for it.
    markingScript(QStringLiteral(" Focus On "), QStringLiteral("padded"));
    markingScript(QStringLiteral("Focus On"), QStringLiteral("plain"));
    turnOn(QStringLiteral(" Focus On "));
    test::LogCapture log;
    FocusShortcuts shortcuts(*m_defaults, folder());
    shortcuts.recordingStarted();
    // The first of the two blanks belongs to the message, the second to the name.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("Ran shortcut  Focus On ")); }));
    EXPECT_TRUE(QFile::exists(marker(QStringLiteral("padded"))));
    EXPECT_FALSE(QFile::exists(marker(QStringLiteral("plain"))));
}

// Scripts run detached: one that hangs delays nothing, and what still runs
// when we go (the app quits) runs on to its end, so a stop script that turns
// Do Not Disturb off completes.
TEST_F(FocusShortcutsTest, AScriptThatHangsDelaysNothingAndRunsOnWhenWeGo)
{
    const QByteArray hanging = marker(QStringLiteral("on-pid")).toUtf8();
    // $$ is the shell's process id, and exec turns that same process into sleep. The stored id is
    // therefore the sleeping one, and killing it at the end leaves no child behind.
    script(QStringLiteral("Focus On"), "echo $$ > '" + hanging + "'; exec sleep 60");
    // Two seconds keep this script running past the destruction of shortcuts, so the marker can
    // only appear if it was left to finish.
    script(QStringLiteral("Focus Off"), "sleep 2; echo done > '" + marker(QStringLiteral("off-done")).toUtf8() + "'");
    turnOn(QStringLiteral("Focus On"), QStringLiteral("Focus Off"));
    QElapsedTimer timer;
    timer.start();
    {
        auto shortcuts = std::make_unique<FocusShortcuts>(*m_defaults, folder());
        shortcuts->recordingStarted();
        shortcuts->recordingStopped();
        // Waiting for either script would break this bound: one takes 60 seconds, the other at
        // least 2.
        EXPECT_LT(timer.elapsed(), 2000) << "starting the script waited for it";
        ASSERT_TRUE(test::waitUntil([&] { return shortcuts->runningCount() == 2; }));
        // The shell creates the file empty before echo fills it, so the size is checked and not
        // mere existence.
        ASSERT_TRUE(test::waitUntil([&] { return QFile(marker(QStringLiteral("on-pid"))).size() > 0; }));
    }
    // Gone with the app, without waiting out the scripts nor ending them.
    EXPECT_LT(timer.elapsed(), 10000);
    QFile pidFile(marker(QStringLiteral("on-pid")));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t onPid = pid_t(pidFile.readAll().trimmed().toLongLong());
    // Unreadable text converts to 0, and kill() with 0 signals the caller's whole process group,
    // so the SIGKILL below would hit the test itself.
    ASSERT_GT(onPid, 0);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(onPid, 0), 0) << "the hanging script was ended with us";
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(marker(QStringLiteral("off-done"))); }, 20s))
        << "the stop script was ended with us";
    ::kill(onPid, SIGKILL);
}

} // namespace
