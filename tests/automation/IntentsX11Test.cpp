// SPDX-License-Identifier: GPL-3.0-or-later
// The app's actions for scripts, called the way a script calls them: gdbus
// against the built app on the session's X server and bus, while xdotool
// plays the user at the selection. Each answer is checked where another
// program finds it (the saved file, the text, the colour, the redacted copy,
// the recording), and the installed files that describe the interface and
// the launcher's actions are checked with the desktop's own tools.
#include "automation/AppIntents.h"
#include "automation/ApplicationService.h"
#include "automation/AutomationError.h"
#include "automation/IntentsAdaptor.h"
#include "automation/StillwickCommand.h"
#include "capture/Capture.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "history/SearchIndex.h"
#include "support/BuildPaths.h"
#include "support/ChildRun.h"
#include "support/Desktop.h"
#include "support/FileMode.h"
#include "support/MediaProbe.h"
#include "support/PrintedTerminal.h"
#include "support/RunningApp.h"
#include "support/SearchBounds.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/TextImages.h"
#include "support/X11Input.h"
#include "support/X11Windows.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Each test sets its stage first, with windows on the screen, files and stored settings, and only
// then starts the built app, so that the app reads them at its start. An IntentCall then sends one
// action in a child process and returns at once, which leaves the test free to wait for the
// selection overlay and to drag, click or press Escape. Only after that does the test wait for the
// answer and read it, as strings or as an error. The IntentsX11 fixture holds the check for the
// overlay, and small parsers turn gdbus text and introspection XML into comparable values. One
// test differs: it claims the bus name in its own process to see what callers get before the
// actions exist.
const QString kService = QStringLiteral("local.stillwick.Stillwick");
const QString kObject = QStringLiteral("/local/stillwick/Stillwick");

// A value for gdbus's command line: a GVariant text string, so that spaces
// and signs in a path stay part of it.
QString quoted(const QString& text)
{
    // Backslashes are doubled before quotes are escaped. In the other order a"b would first become
    // a\"b and then a\\"b, where the quote ends the string too early.
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The strings of a value gdbus printed, in order: ('/a b.png',) or
// (['/a', '/b'],), escapes undone.
QStringList printedStrings(const QString& printed)
{
    // This is no full reader of the format: it collects quoted runs and passes over brackets,
    // commas and type marks. An empty list, printed as (@as [],), therefore gives no strings at
    // all.
    QStringList strings;
    for (qsizetype i = 0; i < printed.size(); ++i) {
        // The quote that opened a string is remembered because gdbus changes to double quotes when
        // the text holds a single one. In "it's" the inner quote must not end the value.
        const QChar quote = printed[i];
        if (quote != QLatin1Char('\'') && quote != QLatin1Char('"'))
            continue;
        QString value;
        // Starts behind the opening quote and stops on the closing one, which the outer loop's own
        // step then passes. If the closing quote is absent, the text up to the end is taken as the
        // value.
        for (++i; i < printed.size() && printed[i] != quote; ++i) {
            if (printed[i] == QLatin1Char('\\') && i + 1 < printed.size()) {
                // A line break is printed as \n.
                ++i;
                value += printed[i] == QLatin1Char('n') ? QChar(u'\n') : printed[i];
                continue;
            }
            value += printed[i];
        }
        // An empty pair of quotes is appended too, as an empty string. The tests count the strings
        // to see how many values were answered, so none may drop out.
        strings.append(value);
    }
    return strings;
}

// One call of an action by gdbus, in a process of its own, so that the test
// can play the user while the call waits for its answer.
class IntentCall {
public:
    // Starts the call and does not wait for it. The arguments go to gdbus one by one with no shell
    // between; it takes a bare word such as area as a string, while paths and texts with blanks
    // should go through quoted().
    IntentCall(const QString& method, const QStringList& arguments = {})
    {
        m_process.setProcessEnvironment(test::RunningApp::environment());
        // The 120 seconds are gdbus's own limit for the answer. It lies above the longest wait in
        // these tests, 90 seconds, so that a late answer shows up as the test's failed wait with
        // the app's log beside it, not as a gdbus time-out.
        QStringList command{
            QStringLiteral("call"),          QStringLiteral("--session"),
            QStringLiteral("--timeout"),     QStringLiteral("120"),
            QStringLiteral("--dest"),        kService,
            QStringLiteral("--object-path"), kObject,
            QStringLiteral("--method"),      IntentsAdaptor::interfaceName() + QLatin1Char('.') + method};
        command += arguments;
        m_process.start(QStringLiteral("gdbus"), command);
    }
    ~IntentCall()
    {
        // A test that ends early at a failed ASSERT can leave its call waiting for a user who
        // never comes. The child is ended here with a bounded wait, as QProcess would otherwise
        // warn and wait longer in its own destructor.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Answered means that gdbus has ended, whether with a value or an error, so succeeded() or
    // failedWith() must still be asked. QProcess notices the end while events are handled, which
    // is why waitForAnswer() polls through test::waitUntil.
    bool isAnswered() const { return m_process.state() == QProcess::NotRunning; }
    bool waitForAnswer(std::chrono::milliseconds timeout = 60s)
    {
        return test::waitUntil([this] { return isAnswered(); }, timeout);
    }
    // False as long as the call is still waiting, as well as after an error. A test that expects a
    // refusal should wait for the answer first and then look at errors().
    bool succeeded()
    {
        return collect() && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    QStringList strings()
    {
        collect();
        return printedStrings(m_output);
    }
    QString output()
    {
        collect();
        return m_output;
    }
    QString errors()
    {
        collect();
        return m_errors;
    }
    // Whether the call failed with `name` and `text`, as gdbus reports it.
    bool failedWith(const QString& name, const QString& text)
    {
        // gdbus puts its own words before this part, so the text is searched for, not compared
        // whole. A call still under way counts as not failed: errors() is then empty and the
        // search finds nothing.
        return !succeeded() && errors().contains(QStringLiteral("GDBus.Error:%1: %2").arg(name, text));
    }

private:
    // Moves the output into the members once the process has ended. Reading from QProcess takes
    // the bytes away, so they are added to what was kept; that lets strings(), output() and
    // errors() be called repeatedly and in any order. Waiting for the end also means that a UTF-8
    // character is never decoded in halves.
    bool collect()
    {
        if (!isAnswered())
            return false;
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return true;
    }

    QProcess m_process;
    QString m_output;
    QString m_errors;
};

// The methods of an interface in introspection data: each with its
// arguments as "in s mode".
std::map<QString, QStringList> methodsOf(const QString& xml, const QString& interface)
{
    // Keyed by method name, so two descriptions compare equal even if they list the methods in a
    // different order. The order of the arguments still counts, as it is part of the call's
    // signature.
    std::map<QString, QStringList> methods;
    QXmlStreamReader reader(xml);
    bool inside = false;
    QString method;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QXmlStreamAttributes attributes = reader.attributes();
            // The flag is set anew at each interface, since one object's data lists several.
            // Naming a method in the map already creates its entry, so a method without arguments
            // is kept with an empty list, and the same assignment remembers which method the
            // arguments that follow belong to.
            if (reader.name() == QLatin1String("interface"))
                inside = attributes.value(QLatin1String("name")) == interface;
            else if (inside && reader.name() == QLatin1String("method"))
                methods[method = attributes.value(QLatin1String("name")).toString()];
            else if (inside && reader.name() == QLatin1String("arg")) {
                // In introspection data a method's argument without a direction is an input.
                // Filling that in makes a description that leaves the word out equal to one that
                // spells it.
                const QString direction = attributes.hasAttribute(QLatin1String("direction"))
                    ? attributes.value(QLatin1String("direction")).toString()
                    : QStringLiteral("in");
                methods[method].append(QStringLiteral("%1 %2 %3")
                                           .arg(direction, attributes.value(QLatin1String("type")),
                                                attributes.value(QLatin1String("name"))));
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("interface")) {
            inside = false;
        }
    }
    // The reader also reports its end after a syntax error, so the loop stops there. Without this
    // check a broken description would pass for one with fewer methods.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return methods;
}

// Where the app saves when no save folder is stored in the settings. Tests that store one must not
// look here.
QString capturesFolder()
{
    return Folders::pictures() + QStringLiteral("/Stillwick");
}

// Sorted by name, and empty when the folder does not exist yet, so it can be polled before the app
// has made the folder.
QStringList filesIn(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

// Common ground of the tests that need a real X screen: the onboarding mark and a view of the
// windows on the screen. It does not start the app, because many tests must store settings or
// write files before that.
class IntentsX11 : public testing::Test {
protected:
    void SetUp() override
    {
        // The pointer, the keys and the window checks all go through X11. On another Qt platform
        // the test's own windows would not be on the screen the app captures, so the test stops
        // here.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Stored before any test body runs, and so before an app is started that reads it; the
        // tests then meet the app as it is after onboarding.
        UserDefaults::standard().setBool(SettingsKey::didCompleteOnboarding, true);
    }

    // The overlay is recognised by its size: a viewable window of the app that covers the whole
    // primary screen. With `shown` false it waits for the opposite, that no such window is left.
    // It gives up after ten seconds and returns false.
    bool overlayShows(bool shown = true) const
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return test::waitUntil([&] { return (windows.viewableCovering("stillwick-app", screen) > 0) == shown; }, 10s);
    }

    test::X11Windows windows;
};

} // namespace

// Three descriptions of the interface are held against each other: the XML file as installed, what
// the running app lists, and the table written out below. A changed action has to be changed in
// all of them.
TEST_F(IntentsX11, TheInterfaceIsOnTheAppsObjectAsInstalledAndTheLauncherActionsValidate)
{
    // Installed as a package would install it.
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    // Installs from the finished build tree into a temporary prefix, so the checks see the files
    // at their packaged paths and the system's own folders stay untouched.
    install.start(
        QStringLiteral("cmake"),
        {QStringLiteral("--install"), stillwick::test::binaryPath(), QStringLiteral("--prefix"), prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    const QString desktopFile = prefix.filePath(QStringLiteral("share/applications/local.stillwick.Stillwick.desktop"));
    const QString interfaceFile =
        prefix.filePath(QStringLiteral("share/dbus-1/interfaces/local.stillwick.Stillwick.Intents.xml"));

    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {desktopFile});
    ASSERT_TRUE(validate.waitForFinished(20000));
    // Both output streams are joined so that a finding counts wherever the tool prints it.
    // Warnings do not fail the test; they only appear in the message when something else does.
    const QString findings = QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
    EXPECT_EQ(validate.exitCode(), 0) << findings.toStdString();
    EXPECT_FALSE(findings.contains(QStringLiteral("error:"))) << findings.toStdString();

    // Each action opens the link of its command: the three that take no
    // choice, in their order.
    QFile desktop(desktopFile);
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(desktop.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Actions=capture;text;color;")));
    std::vector<std::pair<QString, QString>> actions; // name, link
    for (const QString& line : lines) {
        // The main entry's Name and Exec come before the first action group, while the list is
        // still empty, and are passed over by that test. Within a group only the first plain Name=
        // counts; a translated Name[de]= does not have this beginning.
        if (line.startsWith(QStringLiteral("Name=")) && !actions.empty() && actions.back().first.isEmpty())
            actions.back().first = line.mid(5);
        else if (line.startsWith(QStringLiteral("[Desktop Action ")))
            actions.emplace_back();
        else if (line.startsWith(QStringLiteral("Exec=stillwick-app ")) && !actions.empty())
            actions.back().second = line.mid(QStringLiteral("Exec=stillwick-app ").size());
    }
    // Must stop the test on any other number, since the loop below uses the same index for the
    // three expected entries.
    ASSERT_EQ(actions.size(), 3u);
    const std::pair<QString, StillwickCommand> expected[] = {
        {QStringLiteral("Take Screenshot"), StillwickCommand::capture(StillwickCommand::CaptureMode::area)},
        {QStringLiteral("Capture Text"), StillwickCommand::text(TextFormat::plain)},
        {QStringLiteral("Pick Color"), StillwickCommand::pickColor()},
    };
    for (std::size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i].first, expected[i].first);
        // The link is read back into a command instead of being compared as text, so what counts
        // is what the app would do with it. Strict parsing makes a badly encoded link invalid
        // instead of repairing it.
        EXPECT_EQ(StillwickCommand::fromURL(QUrl(actions[i].second, QUrl::StrictMode)), expected[i].second)
            << actions[i].second.toStdString();
    }

    // The running app lists the interface beside org.freedesktop.Application,
    // with the methods the installed description gives.
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    QProcess introspect;
    introspect.setProcessEnvironment(test::RunningApp::environment());
    introspect.start(QStringLiteral("gdbus"),
                     {QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--dest"), kService,
                      QStringLiteral("--object-path"), kObject, QStringLiteral("--xml")});
    ASSERT_TRUE(introspect.waitForFinished(20000));
    ASSERT_EQ(introspect.exitCode(), 0) << introspect.readAllStandardError().toStdString();
    const QString listed = QString::fromUtf8(introspect.readAllStandardOutput());
    // Guards against the interface replacing the standard one: both must be found on the same
    // object.
    EXPECT_FALSE(methodsOf(listed, QStringLiteral("org.freedesktop.Application")).empty());
    QFile description(interfaceFile);
    ASSERT_TRUE(description.open(QIODevice::ReadOnly));
    const std::map<QString, QStringList> shipped =
        methodsOf(QString::fromUtf8(description.readAll()), IntentsAdaptor::interfaceName());
    const std::map<QString, QStringList> served = methodsOf(listed, IntentsAdaptor::interfaceName());
    EXPECT_EQ(served, shipped);
    // The contract with scripts, written out by hand on purpose: since the app and its installed
    // file could change together and still agree, only this table notices a renamed method or a
    // changed type. The recording action has an empty list as it takes and returns nothing.
    const std::map<QString, QStringList> methods{
        {QStringLiteral("TakeScreenshot"), {QStringLiteral("in s mode"), QStringLiteral("out s path")}},
        {QStringLiteral("CaptureText"), {QStringLiteral("in s format"), QStringLiteral("out s text")}},
        {QStringLiteral("PickColor"), {QStringLiteral("out s color")}},
        {QStringLiteral("FindCaptures"),
         {QStringLiteral("in s query"), QStringLiteral("in i limit"), QStringLiteral("out as paths")}},
        {QStringLiteral("RedactSensitiveInfo"),
         {QStringLiteral("in s image"), QStringLiteral("in s style"), QStringLiteral("out s path"),
          QStringLiteral("out s dialog")}},
        {QStringLiteral("StartOrStopRecording"), {}},
    };
    EXPECT_EQ(shipped, methods);

    // A choice that is none of the listed ones is refused, not guessed at.
    IntentCall wrongMode(QStringLiteral("TakeScreenshot"), {QStringLiteral("Area")});
    // Only the capital letter is wrong here: area in small letters is accepted in the next test,
    // so the names of the modes are matched exactly.
    ASSERT_TRUE(wrongMode.waitForAnswer());
    EXPECT_TRUE(wrongMode.errors().contains(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")))
        << wrongMode.errors().toStdString();
    // The query is a good one and a limit of 3 is accepted elsewhere, so it is the 101 that is
    // refused. It is not quietly cut down to a smaller number.
    IntentCall tooMany(QStringLiteral("FindCaptures"), {QStringLiteral("invoice"), QStringLiteral("101")});
    ASSERT_TRUE(tooMany.waitForAnswer());
    EXPECT_TRUE(tooMany.errors().contains(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")))
        << tooMany.errors().toStdString();
    // The refused screenshot must not have put up a selection, which would hold the screen with no
    // caller left to answer.
    EXPECT_EQ(windows.viewableCovering("stillwick-app", QGuiApplication::primaryScreen()->geometry()), 0);
}

TEST_F(IntentsX11, TakeScreenshotAnswersWithTheSavedFileOrThatNothingWasCaptured)
{
    test::TestWindow::Options scene;
    // The window spans x 250 to 749 and y 150 to 549. The drag further down, from 300,200 to
    // 700,500, lies wholly inside it, so the captured picture has one known colour.
    scene.geometry = QRect(250, 150, 500, 400);
    scene.color = QColor(0x20, 0x40, 0xC0);
    test::TestWindow window(scene);

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();

    IntentCall take(QStringLiteral("TakeScreenshot"), {QStringLiteral("area")});
    // The drag must not begin before this: without the overlay the pointer would act on the test's
    // window and the call would go on waiting.
    ASSERT_TRUE(overlayShows()) << app.log().toStdString();
    // The app answers others while this call waits for the user.
    IntentCall meanwhile(QStringLiteral("FindCaptures"), {QStringLiteral("nothing"), QStringLiteral("1")});
    ASSERT_TRUE(meanwhile.waitForAnswer(10s));
    EXPECT_TRUE(meanwhile.succeeded()) << meanwhile.errors().toStdString();
    // Checked after the second call was answered. Together the two show that the app was not
    // blocked, not merely that it answered one call after the other.
    EXPECT_FALSE(take.isAnswered());

    ASSERT_TRUE(test::dragWithPointer(QPoint(300, 200), QPoint(700, 500)));
    ASSERT_TRUE(take.waitForAnswer()) << app.log().toStdString();
    ASSERT_TRUE(take.succeeded()) << take.errors().toStdString();
    const QStringList answer = take.strings();
    ASSERT_EQ(answer.size(), 1) << take.output().toStdString();
    const QFileInfo saved(answer.front());
    EXPECT_EQ(saved.absolutePath(), capturesFolder());
    // The answered file must be the only one there, so one screenshot does not leave a second copy
    // behind.
    EXPECT_EQ(filesIn(capturesFolder(), QStringLiteral("*.png")), QStringList{saved.fileName()});
    const QImage image(saved.filePath());
    // 700 less 300 is 400 and 500 less 200 is 300. The pixel at 200,150 is the middle of the
    // selection, at 500,350 on the screen.
    EXPECT_EQ(image.size(), QSize(400, 300));
    EXPECT_EQ(image.pixelColor(200, 150), scene.color);

    // Escape ends the next selection: nothing was captured, although an
    // older capture exists.
    IntentCall cancelled(QStringLiteral("TakeScreenshot"), {QStringLiteral("window")});
    ASSERT_TRUE(overlayShows()) << app.log().toStdString();
    // A visible overlay does not have the keyboard yet. An Escape sent too early would go to
    // another window, and the selection would stay open until the call's time ran out.
    ASSERT_TRUE(test::waitUntil(test::keyboardIsHeld)) << "the selection never took the keyboard";
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    ASSERT_TRUE(cancelled.waitForAnswer()) << app.log().toStdString();
    // Name and text are taken from the error itself, so the test checks that the failure reaches
    // the caller whole and does not depend on its wording.
    const AutomationError nothing = AutomationError::cancelled();
    EXPECT_TRUE(cancelled.failedWith(IntentsAdaptor::errorName(nothing.kind()), nothing.description()))
        << cancelled.output().toStdString() << cancelled.errors().toStdString();
    // Still the one file of the first call: the cancelled selection neither added a file nor
    // removed the older one.
    EXPECT_EQ(filesIn(capturesFolder(), QStringLiteral("*.png")).size(), 1);
}

// Mounting a disk needs rights that an ordinary test run lacks. When the helper returns true, this
// process has nothing more to do; the body runs where the mount is possible and hidden from the
// rest of the system.
TEST_F(IntentsX11, TakeScreenshotThatCannotBeSavedAnswersWithWhyItFailed)
{
    // A save folder on a small disk of its own needs a mount namespace.
    if (test::rerunInMountNamespace())
        return;
    QTemporaryDir places;
    ASSERT_TRUE(places.isValid());
    // A folder under a plain file fails with ENOTDIR for every user, root included, whereas taking
    // away write permission would not stop root.
    const QString plainFile = places.filePath(QStringLiteral("plain-file"));
    {
        QFile file(plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A disk with no byte left.
    const QString fullDisk = places.filePath(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(fullDisk));
    // 256 KiB are filled after at most 64 blocks of 4096 bytes, so using up the space takes no
    // time.
    ASSERT_EQ(::mount("none", QFile::encodeName(fullDisk).constData(), "tmpfs", 0, "size=256k"), 0)
        << std::strerror(errno);
    {
        const int filler = ::open(QFile::encodeName(fullDisk + QStringLiteral("/filler")).constData(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(filler, 0) << std::strerror(errno);
        const QByteArray block(4096, 'x');
        // Writes until the disk refuses, and a short write simply goes on to the next round. The
        // errno of that refusal is checked before the file is closed, as closing may change it.
        while (::write(filler, block.constData(), std::size_t(block.size())) > 0) {}
        EXPECT_EQ(errno, ENOSPC);
        ::close(filler);
    }

    // What the caller is told and what the log says are kept apart because they can differ: for
    // the full disk the caller gets a general sentence, and only the log holds the system's
    // reason.
    struct Case {
        const char* name;
        QString folder;
        QString answer; // the failure's text
        QString logged; // why, in the app's log
    };
    const QString folderUnderFile = plainFile + QStringLiteral("/inside");
    // The system's wording depends on the language in use, so it is asked for here and not written
    // out.
    const QString notADirectory = QStringLiteral("The folder “%1” couldn't be created: %2")
                                      .arg(folderUnderFile, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    const Case cases[] = {
        {"a folder under a file", folderUnderFile, notADirectory, notADirectory},
        {"a full disk", fullDisk, QStringLiteral("The screenshot couldn't be saved."),
         QString::fromLocal8Bit(std::strerror(ENOSPC))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is stored before the app of this round is created. Each round has an app of
        // its own, which ends with the loop's body.
        UserDefaults::standard().setString(SettingsKey::saveDirectory, c.folder);
        test::RunningApp app;
        ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
        // The whole screen needs no selection, so there is no overlay to wait for and nothing to
        // drag.
        IntentCall take(QStringLiteral("TakeScreenshot"), {QStringLiteral("fullscreen")});
        ASSERT_TRUE(take.waitForAnswer()) << app.log().toStdString();
        EXPECT_TRUE(take.failedWith(QStringLiteral("org.freedesktop.DBus.Error.Failed"), c.answer))
            << take.output().toStdString() << take.errors().toStdString();
        EXPECT_TRUE(app.log().contains(c.logged)) << app.log().toStdString();
    }
    // The setting is taken back first, so nothing later saves to a folder that is about to go. The
    // disk is then unmounted while `places` still exists, because a folder with a disk mounted on
    // it cannot be removed with the rest.
    UserDefaults::standard().remove(SettingsKey::saveDirectory);
    ::umount(QFile::encodeName(fullDisk).constData());
}

TEST_F(IntentsX11, CaptureTextAnswersWithTheWordsOfTheSelectedWindow)
{
    const QRect place(400, 300, 700, 160);
    test::TestWindow::Options page;
    page.geometry = place;
    page.image = test::printedText(QStringLiteral("Quarterly report"), place.size(), 56);
    test::TestWindow source(page);

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    IntentCall read(QStringLiteral("CaptureText"), {QStringLiteral("text")});
    ASSERT_TRUE(overlayShows()) << app.log().toStdString();
    // Ten pixels are left out on each side, from 410,310 to 1089,449, so that neither the window's
    // edge nor the desktop behind it is read as text.
    ASSERT_TRUE(test::dragWithPointer(place.topLeft() + QPoint(10, 10), place.bottomRight() - QPoint(10, 10)));
    ASSERT_TRUE(read.waitForAnswer()) << app.log().toStdString();
    ASSERT_TRUE(read.succeeded()) << read.errors().toStdString();
    ASSERT_EQ(read.strings().size(), 1) << read.output().toStdString();
    EXPECT_EQ(read.strings().front().trimmed(), QStringLiteral("Quarterly report"));

    // An ended selection reads nothing.
    IntentCall ended(QStringLiteral("CaptureText"), {QStringLiteral("csv")});
    ASSERT_TRUE(overlayShows()) << app.log().toStdString();
    ASSERT_TRUE(test::waitUntil(test::keyboardIsHeld)) << "the selection never took the keyboard";
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    ASSERT_TRUE(ended.waitForAnswer()) << app.log().toStdString();
    // Other than for a screenshot, a selection ended by Escape is answered here with the error for
    // no text, not with the one for a cancelled capture.
    const AutomationError noText = AutomationError::noText();
    EXPECT_TRUE(ended.failedWith(IntentsAdaptor::errorName(noText.kind()), noText.description()))
        << ended.output().toStdString() << ended.errors().toStdString();
}

TEST_F(IntentsX11, PickColorAnswersInTheColourCopyFormat)
{
    // Stored before the app starts. The expected answer further down has the form of this setting.
    UserDefaults::standard().setString(SettingsKey::colorCopyFormat, QStringLiteral("rgb"));
    test::TestWindow::Options swatch;
    swatch.geometry = QRect(500, 350, 300, 200);
    swatch.color = QColor(0x1A, 0x2B, 0x3C);
    test::TestWindow window(swatch);
    // A known text is put on the clipboard first; only then can the last check tell that the app
    // left the clipboard alone.
    test::setClipboardText(QStringLiteral("before"));

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    IntentCall pick(QStringLiteral("PickColor"));
    ASSERT_TRUE(overlayShows()) << app.log().toStdString();
    // The overlay counts as shown once its window is viewable. The pause gives it time to settle
    // before the only click of this test, which would not be repeated if it were lost.
    test::processEventsFor(300ms);
    // The middle of the swatch: 500 plus half of 300, and 350 plus half of 200.
    ASSERT_TRUE(test::clickWithPointer(QPoint(650, 450)));
    ASSERT_TRUE(pick.waitForAnswer()) << app.log().toStdString();
    ASSERT_TRUE(pick.succeeded()) << pick.errors().toStdString();
    // The swatch's hexadecimal parts in decimal: 1A is 26, 2B is 43 and 3C is 60.
    EXPECT_EQ(pick.strings(), QStringList{QStringLiteral("rgb(26, 43, 60)")});
    // The colour is the answer only: not copied, no inspector.
    EXPECT_EQ(test::clipboardText(), QStringLiteral("before"));
}

TEST_F(IntentsX11, FindCapturesListsIndexHitsFirstAndOnlyFilesThatExist)
{
    // A history as an earlier run left it: three screenshots whose text the
    // index holds with "invoice", one without, and a recording of a window
    // titled with the word (recordings are not read for text).
    const QString folder = capturesFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString dataFolder = Folders::applicationSupport() + QStringLiteral("/local.stillwick.Stillwick");
    ASSERT_TRUE(Folders::ensurePrivate(dataFolder));
    struct Entry {
        QString name;
        QString text; // what the index holds of it; none for the recording
        std::optional<QString> windowTitle;
    };
    const Entry entries[] = {
        // Newest first, as the history keeps them.
        {QStringLiteral("Stillwick 2026-01-06 at 10.00.00.png"), QStringLiteral("holiday photos"), {}},
        {QStringLiteral("Stillwick 2026-01-05 at 10.00.00.mp4"), {}, QStringLiteral("Overdue Invoice – Editor")},
        {QStringLiteral("Stillwick 2026-01-04 at 10.00.00.png"), QStringLiteral("invoice 7 of 9"), {}},
        {QStringLiteral("Stillwick 2026-01-03 at 10.00.00.png"), QStringLiteral("Invoice 1043 invoice total"), {}},
        {QStringLiteral("Stillwick 2026-01-02 at 10.00.00.png"), QStringLiteral("the invoice for March"), {}},
    };
    nlohmann::ordered_json history = nlohmann::ordered_json::array();
    {
        // The index lives only in this block, so the database is closed before the app opens the
        // same file.
        SearchIndex index(dataFolder + QStringLiteral("/search.sqlite"));
        // Counts down from 6 with the entries, so each creation date agrees with the day in the
        // file's name and the list stays newest first.
        int day = 6;
        for (const Entry& entry : entries) {
            const QString path = folder + QLatin1Char('/') + entry.name;
            Capture capture;
            capture.id = QUuid::createUuid();
            capture.createdAt = QDateTime(QDate(2026, 1, day--), QTime(10, 0), QTimeZone::utc());
            capture.fileURL = QUrl::fromLocalFile(path);
            capture.context.windowTitle = entry.windowTitle;
            capture.context.sourceAppName = QStringLiteral("Editor");
            capture.context.pixelWidth = 200;
            capture.context.pixelHeight = 100;
            if (entry.name.endsWith(QStringLiteral(".mp4"))) {
                capture.kind = Capture::Kind::recording;
                QFile movie(path);
                ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
                // The bytes need not be a real movie: the search must find the recording by its
                // window title, and for that the file only has to exist.
                movie.write("not much of a movie");
            } else {
                QImage picture(200, 100, QImage::Format_RGB32);
                picture.fill(Qt::white);
                // The picture must be on the disk before its row is stored, because the row
                // carries the file's modification time. The store is waited for, so no row is
                // still on its way when the app starts.
                ASSERT_TRUE(picture.save(path, "PNG"));
                // Indexed already, with the file's own time: the app does not
                // read it again.
                index
                    .store(path, entry.text, entry.name, capture.context.sourceAppName, std::nullopt,
                           QFileInfo(path).lastModified())
                    .waitForFinished();
            }
            history.push_back(capture.toJson());
        }
    }
    QFile historyFile(dataFolder + QStringLiteral("/history.json"));
    ASSERT_TRUE(historyFile.open(QIODevice::WriteOnly));
    historyFile.write(QByteArray::fromStdString(history.dump(2)));
    historyFile.close();
    // Takes the place in `entries`: 1 is the recording, 2 the file deleted below, and 3 and 4 the
    // hits that remain.
    const auto pathOf = [&](int entry) { return folder + QLatin1Char('/') + entries[entry].name; };

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    // Deleted while the app runs: its index row and history entry remain.
    ASSERT_TRUE(QFile::remove(pathOf(2)));

    // Three are asked for and the index knows three, but one of those files is gone. It must not
    // use up a place: the two that exist come first and the recording fills the third.
    IntentCall three(QStringLiteral("FindCaptures"), {QStringLiteral("invoice"), QStringLiteral("3")});
    ASSERT_TRUE(three.waitForAnswer(20s)) << app.log().toStdString();
    ASSERT_TRUE(three.succeeded()) << three.errors().toStdString();
    const QStringList found = three.strings();
    ASSERT_EQ(found.size(), 3) << three.output().toStdString();
    // The two existing index hits in the index's order, then the recording
    // whose window title holds the word.
    EXPECT_EQ(QSet<QString>(found.begin(), found.begin() + 2), (QSet<QString>{pathOf(3), pathOf(4)}));
    // The recording is newer than both hits before it, 5 January against 3 and 2 January, so this
    // place shows that hits in the index go before titles and that the list is not sorted by date
    // alone.
    EXPECT_EQ(found[2], pathOf(1));

    // Capitals make no difference to the search, and a smaller limit cuts the same list short: the
    // one answer is the first of the three above.
    IntentCall one(QStringLiteral("FindCaptures"), {QStringLiteral("INVOICE"), QStringLiteral("1")});
    ASSERT_TRUE(one.waitForAnswer(20s));
    ASSERT_TRUE(one.succeeded()) << one.errors().toStdString();
    EXPECT_EQ(one.strings(), QStringList{found.front()});

    IntentCall none(QStringLiteral("FindCaptures"), {QStringLiteral("receipt"), QStringLiteral("10")});
    ASSERT_TRUE(none.waitForAnswer(20s));
    ASSERT_TRUE(none.succeeded()) << none.errors().toStdString();
    // Finding nothing is a success with an empty list, so a script can tell it from a failed
    // search.
    EXPECT_EQ(none.strings(), QStringList());

    // A text longer than any search is refused as a wrong argument; up to
    // the bounds it is searched as any other.
    for (const test::SearchBound& query : test::searchBounds()) {
        SCOPED_TRACE(query.name);
        // Quoted so that gdbus passes the text on as one string, whatever signs it holds.
        IntentCall call(QStringLiteral("FindCaptures"), {quoted(query.text), QStringLiteral("10")});
        ASSERT_TRUE(call.waitForAnswer(20s));
        if (!query.withinBounds) {
            EXPECT_TRUE(call.errors().contains(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")))
                << call.errors().toStdString();
        } else {
            ASSERT_TRUE(call.succeeded()) << call.errors().toStdString();
            const QStringList hits = call.strings();
            EXPECT_EQ(QSet<QString>(hits.begin(), hits.end()), (QSet<QString>{pathOf(3), pathOf(4)}));
        }
    }

    // A capture saved after those searches is found by its name.
    IntentCall take(QStringLiteral("TakeScreenshot"), {QStringLiteral("fullscreen")});
    ASSERT_TRUE(take.waitForAnswer()) << app.log().toStdString();
    ASSERT_TRUE(take.succeeded()) << take.errors().toStdString();
    ASSERT_EQ(take.strings().size(), 1) << take.output().toStdString();
    const QString saved = take.strings().front();
    IntentCall byName(QStringLiteral("FindCaptures"), {quoted(QFileInfo(saved).fileName()), QStringLiteral("10")});
    ASSERT_TRUE(byName.waitForAnswer(20s));
    ASSERT_TRUE(byName.succeeded()) << byName.errors().toStdString();
    // Only asked whether it is among the hits, since the other captures share words of its name.
    EXPECT_TRUE(byName.strings().contains(saved)) << byName.output().toStdString();
}

TEST_F(IntentsX11, RedactSensitiveInfoCoversTheAddressInAPrivateCopy)
{
    // A note with a harmless heading and an e-mail address under it.
    QImage note(900, 260, QImage::Format_RGB32);
    note.fill(Qt::white);
    // The two areas are named because the checks look at them apart: one must stay as drawn, the
    // other must be covered.
    const QRect heading(40, 30, 820, 80);
    const QRect address(40, 150, 820, 80);
    {
        QPainter painter(&note);
        test::usePrintFont(painter, 48);
        painter.drawText(heading, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Meeting notes"));
        painter.drawText(address, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("alice.cooper@example.com"));
    }
    QTemporaryDir fixtures;
    ASSERT_TRUE(fixtures.isValid());
    const QString source = fixtures.filePath(QStringLiteral("Team notes.png"));
    ASSERT_TRUE(note.save(source, "PNG"));
    const QString text = fixtures.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Write to alice.cooper@example.com\n");
    }

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    IntentCall redact(QStringLiteral("RedactSensitiveInfo"), {quoted(source), QStringLiteral("blackBox")});
    ASSERT_TRUE(redact.waitForAnswer(90s)) << app.log().toStdString();
    ASSERT_TRUE(redact.succeeded()) << redact.errors().toStdString();
    const QStringList answer = redact.strings();
    ASSERT_EQ(answer.size(), 2) << redact.output().toStdString();
    // One item, so the heading was not taken for something sensitive and the address was not
    // counted in pieces.
    EXPECT_EQ(answer[1], QStringLiteral("Hid 1 item."));
    const QFileInfo written(answer[0]);
    EXPECT_EQ(written.fileName(), QStringLiteral("Team notes (redacted).png"));
    // Only the owner may enter the folder. The next two lines add that the copy lies neither loose
    // in the shared temporary folder nor beside the picture it was made from.
    EXPECT_EQ(test::fileMode(written.absolutePath()), 0700);
    EXPECT_NE(QDir::cleanPath(written.absolutePath()), QDir::cleanPath(QDir::tempPath()));
    EXPECT_NE(written.absolutePath(), fixtures.path());

    const QImage redacted(written.filePath());
    // Stops on a different size, since the loops below read both pictures at the same coordinates.
    ASSERT_EQ(redacted.size(), note.size());
    test::saveArtifact(redacted, QStringLiteral("intents-redacted-note"));
    // The heading is as it was; the address is under a black box.
    int changedInHeading = 0;
    int darkInAddress = 0;
    // PNG loses nothing, so the heading can be held to the exact pixel and not one may differ.
    for (int y = heading.top(); y <= heading.bottom(); ++y) {
        for (int x = heading.left(); x <= heading.right(); ++x)
            changedInHeading += redacted.pixel(x, y) != note.pixel(x, y) ? 1 : 0;
    }
    // A strip where the address is printed: x 40 to 539 and y 174 to 203, which is 500 times 30 or
    // 15000 pixels. It is smaller than the whole line because the box need not reach beyond the
    // words.
    const QRect printed(address.left(), address.center().y() - 15, 500, 30);
    for (int y = printed.top(); y <= printed.bottom(); ++y) {
        for (int x = printed.left(); x <= printed.right(); ++x)
            darkInAddress += qGray(redacted.pixel(x, y)) < 60 ? 1 : 0;
    }
    EXPECT_EQ(changedInHeading, 0);
    // More than 13500 of the 15000 pixels must be dark. Black letters on white would darken only
    // part of the strip, so this tells a filled box from text that can still be read.
    EXPECT_GT(darkInAddress, printed.width() * printed.height() * 9 / 10);

    // The text file holds the same address, but the action takes pictures only and says so,
    // instead of answering with a copy in which nothing was hidden.
    IntentCall notAnImage(QStringLiteral("RedactSensitiveInfo"), {quoted(text), QStringLiteral("blur")});
    ASSERT_TRUE(notAnImage.waitForAnswer(20s));
    const AutomationError unreadable = AutomationError::unreadableImage();
    EXPECT_TRUE(notAnImage.failedWith(IntentsAdaptor::errorName(unreadable.kind()), unreadable.description()))
        << notAnImage.output().toStdString() << notAnImage.errors().toStdString();
}

// Callers that gave up and left the bus while their redactions waited for
// a turn: the redactions they queued do not run, and nothing of them is
// written; a caller that stays gets its copy as ever.
TEST_F(IntentsX11, RedactionsWhoseCallersLeftTheBusLeaveNoCopies)
{
    QImage note(900, 260, QImage::Format_RGB32);
    note.fill(Qt::white);
    {
        QPainter painter(&note);
        test::usePrintFont(painter, 48);
        painter.drawText(QRect(40, 150, 820, 80), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("alice.cooper@example.com"));
    }
    QTemporaryDir fixtures;
    ASSERT_TRUE(fixtures.isValid());
    const QString source = fixtures.filePath(QStringLiteral("Team notes.png"));
    ASSERT_TRUE(note.save(source, "PNG"));
    // A file of its own for each call, so that each drop is a line of its
    // own in the log.
    constexpr int leaving = 10;
    QStringList sources;
    for (int i = 0; i < leaving; ++i) {
        // Every copy shows the same address, so each queued redaction has real work to do.
        sources.append(fixtures.filePath(QStringLiteral("Notes %1.png").arg(i)));
        ASSERT_TRUE(QFile::copy(source, sources.back()));
    }

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    // Each copy gets a folder of its own in the app's temporary folder,
    // which the test session gives this process too.
    const QDir copies(Folders::temporary());
    // Folders that were there before are noted, so that only those made from here on are counted
    // as copies.
    const QStringList before = copies.entryList(QDir::Dirs | QDir::NoDotAndDotDot);

    {
        const QString name = QStringLiteral("leaving-caller");
        // A connection of its own name is a caller of its own on the bus. It can leave like a
        // script that ended, while the test's default connection stays.
        QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        ASSERT_TRUE(caller.isConnected());
        for (const QString& path : sources) {
            QDBusMessage redact = QDBusMessage::createMethodCall(kService, kObject, IntentsAdaptor::interfaceName(),
                                                                 QStringLiteral("RedactSensitiveInfo"));
            // Plain values, without quoted(): the message carries them with their types, and no
            // gdbus reads them from text.
            redact.setArguments({path, QStringLiteral("blackBox")});
            // The reply is not kept. Dropping the pending call does not take the request back; it
            // has been sent and the app has to deal with it.
            caller.asyncCall(redact, 120000);
        }
        // The app answers in order: once this comes back, every redaction
        // above has reached it and waits or runs.
        const QDBusMessage answered = caller.call(test::RunningApp::ping(), QDBus::Block, 20000);
        ASSERT_NE(answered.type(), QDBusMessage::InvalidMessage);
        // Qt closes a connection only when its last object is gone too. `caller` goes at the end
        // of this block, so the braces are what makes the caller leave before the next call is
        // queued.
        QDBusConnection::disconnectFromBus(name);
    }

    // Queued behind them: answered once they are gone or done.
    IntentCall staying(QStringLiteral("RedactSensitiveInfo"), {quoted(source), QStringLiteral("blackBox")});
    ASSERT_TRUE(staying.waitForAnswer(90s)) << app.log().toStdString();
    ASSERT_TRUE(staying.succeeded()) << staying.errors().toStdString();
    const QStringList answer = staying.strings();
    ASSERT_EQ(answer.size(), 2) << staying.output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(answer[0]));

    // Each redaction ends dropped or with a copy.
    auto made = [&] {
        // Read afresh at each call, as folders appear while the app works through its queue.
        QStringList folders = copies.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& old : before)
            folders.removeAll(old);
        return folders;
    };
    auto dropped = [&] { return int(app.log().count(QStringLiteral("was dropped: its caller left the bus"))); };
    // Eleven ends are waited for, the ten calls that left and the one that stayed. Counting before
    // all have ended would miss copies still to come, and the limits below would mean nothing.
    EXPECT_TRUE(test::waitUntil([&] { return dropped() + made().size() >= leaving + 1; }, 60s))
        << app.log().toStdString();
    // At most the ones under way when their callers left could have ended
    // first; not one that waited.
    EXPECT_LE(made().size(), 1 + AppIntents::redactionsAtOnce) << made().join(QLatin1Char(' ')).toStdString();
    // The other side of the same count. If two ran at once, for example, at most two of the ten
    // could finish, so there would be at least eight drops and at most three folders including the
    // one for the caller that stayed.
    EXPECT_GE(dropped(), leaving - AppIntents::redactionsAtOnce) << app.log().toStdString();
}

TEST_F(IntentsX11, StartOrStopRecordingAnswersAtOnceAndTheMovieLandsInTheSaveFolder)
{
    test::TestWindow::Options scene;
    scene.geometry = QRect(250, 150, 500, 400);
    scene.color = QColor(0x20, 0x40, 0xC0);
    // The content keeps moving, so the recorder sees changing pictures for as long as it runs.
    scene.animate = true;
    test::TestWindow moving(scene);

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    IntentCall start(QStringLiteral("StartOrStopRecording"));
    ASSERT_TRUE(start.waitForAnswer(10s));
    EXPECT_TRUE(start.succeeded()) << start.errors().toStdString();
    // Answered before anything was recorded: the user still chooses what.
    EXPECT_FALSE(app.log().contains(QStringLiteral("Recording started")));
    ASSERT_TRUE(overlayShows()) << app.log().toStdString();
    test::processEventsFor(300ms);
    ASSERT_TRUE(test::dragWithPointer(QPoint(300, 200), QPoint(700, 500)));
    // Parks the pointer outside the recorded area, which ends at 700,500, and outside the window.
    test::xdotool({QStringLiteral("mousemove"), QStringLiteral("1200"), QStringLiteral("900")});
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Recording started"), 10s)) << app.log().toStdString();
    // Twice the length asked for below, which leaves room for a slow start or stop of the
    // recorder.
    test::processEventsFor(2s);

    // The same action as before; which of the two it does depends on whether a recording is
    // running.
    IntentCall stop(QStringLiteral("StartOrStopRecording"));
    ASSERT_TRUE(stop.waitForAnswer(10s));
    EXPECT_TRUE(stop.succeeded()) << stop.errors().toStdString();
    QStringList movies;
    ASSERT_TRUE(
        test::waitUntil([&] { return !(movies = filesIn(capturesFolder(), QStringLiteral("*.mp4"))).isEmpty(); }, 60s))
        << app.log().toStdString();
    ASSERT_EQ(movies.size(), 1);
    const std::optional<test::MovieProbe> probe =
        test::MovieProbe::of(capturesFolder() + QLatin1Char('/') + movies.front());
    ASSERT_TRUE(probe) << movies.front().toStdString();
    const test::MovieProbe::Stream* video = probe->first(QStringLiteral("video"));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->size, QSize(400, 300));
    EXPECT_GT(probe->duration, 1.0);
    // Stopped, not started again: no selection waits.
    test::processEventsFor(500ms);
    EXPECT_EQ(windows.viewableCovering("stillwick-app", QGuiApplication::primaryScreen()->geometry()), 0);
}

TEST_F(IntentsX11, BeforeTheAppHasItsActionsEveryCallIsToldToTryAgain)
{
    // The object as it is on the bus from the first moment: its actions
    // arrive with the application model.
    ApplicationService service(QDBusConnection::sessionBus());
    ASSERT_TRUE(service.claim()) << "another instance holds the bus name";
    // A second connection, so that the calls travel over the bus as a script's would and are not
    // made within the service's own connection.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("script"));
    const AutomationError notReady = AutomationError::notReady();
    // One action with one argument, one with two and one with none. The limit is a number and not
    // text, because the types must fit the method's signature for the call to reach it.
    const std::pair<QString, QVariantList> calls[] = {
        {QStringLiteral("TakeScreenshot"), {QStringLiteral("area")}},
        {QStringLiteral("FindCaptures"), {QStringLiteral("invoice"), 3}},
        {QStringLiteral("StartOrStopRecording"), {}},
    };
    for (const auto& [method, arguments] : calls) {
        SCOPED_TRACE(method.toStdString());
        QDBusMessage message =
            QDBusMessage::createMethodCall(ApplicationService::serviceName(), ApplicationService::objectPath(),
                                           IntentsAdaptor::interfaceName(), method);
        message.setArguments(arguments);
        // Answered from this process's event loop: wait without blocking it.
        QDBusPendingCall pending = other.asyncCall(message);
        ASSERT_TRUE(test::waitUntil([&] { return pending.isFinished(); }));
        ASSERT_TRUE(pending.isError());
        EXPECT_EQ(pending.error().name(), IntentsAdaptor::errorName(notReady.kind()));
        // Written out in full, unlike the name before it: this is the sentence a script's user
        // reads, so a change of its wording is meant to be noticed.
        EXPECT_EQ(pending.error().message(), QStringLiteral("Stillwick isn't ready yet. Try again in a moment."));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("script"));
}

TEST_F(IntentsX11, CaptureTextReadsATableInATerminalWithItsOneCharacterColumns)
{
    // A table as `column -t` prints it, in a real xterm: a word column, a
    // one-digit column, a two-digit one, prices and another one-digit
    // column, the cursor hidden.
    const QStringList rows = {
        QStringLiteral("Name    N  Qt  Price  %"), QStringLiteral("omega   3  93  15.33  7"),
        QStringLiteral("kilo    8  55  21.26  1"), QStringLiteral("sierra  5  12   4.50  9"),
        QStringLiteral("tango   6  40  88.25  2"),
    };
    // Rows of 23 characters fit into 40 columns and five rows into eight lines, so the terminal
    // neither wraps nor scrolls the table.
    test::PrintedTerminal terminal({.title = QStringLiteral("stillwick-terminal-table"),
                                    .font = QStringLiteral("DejaVu Sans Mono"),
                                    .points = 12,
                                    .foreground = QStringLiteral("gray80"),
                                    .background = QStringLiteral("black"),
                                    .columns = 40,
                                    .lines = 8,
                                    .at = QPoint(300, 250)},
                                   rows);
    ASSERT_TRUE(terminal.waitUntilShown(windows)) << "the shell never printed the table";
    const QRect place = terminal.place();
    const int cell = terminal.cell();
    const int line = terminal.line();
    const QPoint text = terminal.text();
    test::saveArtifact(QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(place.adjusted(-40, -40, 40, 40)),
                       QStringLiteral("xterm-table"));
    // Brings each line down to single blanks, so sierra  5  12   4.50  9 becomes sierra 5 12 4.50
    // 9. The width of the gaps is left open; the cells, their order and the division into lines
    // are what is compared.
    const auto cellsOf = [](const QString& read) {
        QStringList lines;
        for (const QString& row : read.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << row.simplified();
        return lines;
    };

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    // The steps run in this order and stop at the first that fails. ASSERT cannot be used in a
    // function that returns a value, so a failure is recorded and an empty text returned, which
    // then also fails the comparison.
    const auto capture = [&](QPoint from, QPoint to) -> QString {
        IntentCall read(QStringLiteral("CaptureText"), {QStringLiteral("text")});
        if (!overlayShows() || !test::dragWithPointer(from, to) || !read.waitForAnswer() || !read.succeeded()
            || read.strings().size() != 1) {
            ADD_FAILURE() << read.output().toStdString() << read.errors().toStdString() << app.log().toStdString();
            return {};
        }
        return read.strings().front();
    };

    // The whole table with a margin that takes in the title bar above and
    // the desktop to the left.
    QStringList expected;
    for (const QString& row : rows)
        expected << row.simplified();
    // The right edge lies at 26 characters, three beyond the longest row, and the lower edge ten
    // pixels under the fifth row.
    EXPECT_EQ(cellsOf(capture(text - QPoint(20, 12), text + QPoint(26 * cell, 5 * line + 10))), expected);

    // Each one-digit column alone, a character's width either side.
    for (const int column : {8, 22}) {
        SCOPED_TRACE(column);
        // What the column holds, heading included: for column 8 that is N, 3, 8, 5 and 6, and for
        // column 22 it is %, 7, 1, 9 and 2.
        QStringList cells;
        for (const QString& row : rows)
            cells << row.mid(column, 1);
        // Three characters wide: for column 8 the selection takes in 7, 8 and 9, and the two outer
        // ones are blank in every row. A lone character per line gives the reader little to go by,
        // which makes this the hard case.
        EXPECT_EQ(
            cellsOf(capture(text + QPoint((column - 1) * cell, -2), text + QPoint((column + 2) * cell, 5 * line + 2))),
            cells);
    }
}

TEST_F(IntentsX11, CaptureTextCodeGivesBackCodeInATerminalLineForLine)
{
    // C as a terminal shows it (xterm, 15 pixels, the cursor hidden):
    // indentation of four to twelve spaces, single spaces between operators
    // and a semicolon or a brace ending each line.
    const QStringList lines = {
        QStringLiteral("int count_odd(const int *v, int n)"),
        QStringLiteral("{"),
        QStringLiteral("    int odd = 1;"),
        QStringLiteral("    for (int i = 1; i < n; i = i * 2) {"),
        QStringLiteral("        if (i % 2) {"),
        QStringLiteral("            odd += v[i] != 1;"),
        QStringLiteral("        }"),
        QStringLiteral("    }"),
        QStringLiteral("    return odd;"),
        QStringLiteral("}"),
    };
    // The longest line has 39 characters and there are ten lines, so 44 columns by 12 lines show
    // the code without wrapping or scrolling.
    test::PrintedTerminal terminal({.title = QStringLiteral("stillwick-terminal-code"),
                                    .font = QStringLiteral("DejaVu Sans Mono"),
                                    .points = 11,
                                    .foreground = QStringLiteral("black"),
                                    .background = QStringLiteral("white"),
                                    .columns = 44,
                                    .lines = 12,
                                    .at = QPoint(300, 250)},
                                   lines);
    ASSERT_TRUE(terminal.waitUntilShown(windows)) << "the shell never printed the code";
    const QRect place = terminal.place();
    const int cell = terminal.cell();
    const int line = terminal.line();
    const QPoint text = terminal.text();
    test::saveArtifact(QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(place.adjusted(-40, -40, 40, 40)),
                       QStringLiteral("xterm-code"));

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    IntentCall read(QStringLiteral("CaptureText"), {QStringLiteral("code")});
    ASSERT_TRUE(overlayShows());
    // Begins half a character and half a line outside the text, so that the first column is not
    // cut, and reaches 40 characters to the right, one more than the longest line.
    ASSERT_TRUE(test::dragWithPointer(text - QPoint(cell / 2, line / 2),
                                      text + QPoint(40 * cell, int(lines.size()) * line + line / 2)));
    ASSERT_TRUE(read.waitForAnswer()) << app.log().toStdString();
    ASSERT_TRUE(read.succeeded()) << read.errors().toStdString();
    ASSERT_EQ(read.strings().size(), 1);
    // Compared exactly, without trimming or joining blanks as for the table: indentation counts,
    // and there is no line break after the last brace.
    EXPECT_EQ(read.strings().front(), lines.join(QLatin1Char('\n')));
}
