// SPDX-License-Identifier: GPL-3.0-or-later
// The application in front, as the window manager names it, and giving it
// the keyboard back, with real terminals under openbox.
#include "platform/workspace/Workspace.h"

#include "support/TestSupport.h"
#include "support/X11Input.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// The workspace the loader picks for this session: X11's.
workspace::Workspace& session()
{
    // Loaded on the first call and kept until the process ends, so the tests here all ask the same
    // object; the dereference needs loadWorkspace() to have returned one.
    static const std::unique_ptr<workspace::Workspace> loaded = workspace::loadWorkspace();
    return *loaded;
}

// Waits up to ten seconds for xdotool to end. A failed start or a timeout is not reported: the
// caller gets what was written so far, perhaps nothing, which toUInt() turns into 0.
QByteArray output(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput().trimmed();
}

// An xterm whose life is the object's: the constructor waits for its window, the destructor ends
// the process, so a scope decides when the window goes.
class Terminal {
public:
    explicit Terminal(const QString& title, int x)
    {
        m_process.start(
            QStringLiteral("xterm"),
            {QStringLiteral("-T"), title, QStringLiteral("-geometry"), QStringLiteral("60x10+%1+200").arg(x)});
        // With --sync the search waits until a window of that title exists. It prints one id a
        // line and the first is taken, so each title must belong to one terminal at a time.
        m_id = output({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), title})
                   .split('\n')
                   .first()
                   .toUInt();
    }
    ~Terminal()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    std::uint32_t id() const { return m_id; }
    qint64 processID() const { return m_process.processId(); }
    void activate() const
    {
        // Returns once the window is active, so a test can ask for the application in front right
        // after, without polling.
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_id)});
    }

private:
    QProcess m_process;
    std::uint32_t m_id = 0;
};

// Asked through xdotool and not the workspace, so that activate() is not checked by the code it
// belongs to.
std::uint32_t activeWindow()
{
    return output({QStringLiteral("getactivewindow")}).toUInt();
}

} // namespace

TEST(FrontmostApplicationX11, NamesTheActiveWindowsApplication)
{
    Terminal terminal(QStringLiteral("stillwick-front-a"), 100);
    terminal.activate();
    const std::optional<workspace::RunningApplication> front = session().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->windowID, terminal.id());
    EXPECT_EQ(front->processID, terminal.processID());
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("xterm"));
    EXPECT_EQ(front->localizedName, QStringLiteral("XTerm"));
}

TEST(FrontmostApplicationX11, OurOwnWindowCarriesTheAppsID)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("stillwick-own-window"));
    window.setGeometry(300, 300, 200, 120);
    window.show();
    const QString id = QString::number(window.winId());
    // The window may not be managed yet at the first try, so each round asks for activation again,
    // without --sync, and then looks who is in front.
    ASSERT_TRUE(test::waitUntil([&] {
        test::xdotool({QStringLiteral("windowactivate"), id});
        return session().frontmostApplication()
            && session().frontmostApplication()->processID == QCoreApplication::applicationPid();
    }));
    EXPECT_EQ(session().frontmostApplication()->bundleIdentifier, QStringLiteral(STILLWICK_APP_ID));
}

TEST(FrontmostApplicationX11, ActivatingGivesTheWindowTheKeyboardAgain)
{
    Terminal first(QStringLiteral("stillwick-front-first"), 100);
    Terminal second(QStringLiteral("stillwick-front-second"), 700);
    first.activate();
    const std::optional<workspace::RunningApplication> remembered = session().frontmostApplication();
    ASSERT_TRUE(remembered);
    // Takes the keyboard away from the first terminal; without this the last check would hold even
    // if activate() did nothing.
    second.activate();
    ASSERT_EQ(activeWindow(), second.id());

    EXPECT_TRUE(session().activate(*remembered));
    // Polled, as the window manager carries out an activation in its own time.
    EXPECT_TRUE(test::waitUntil([&] { return activeWindow() == first.id(); }));
}

TEST(FrontmostApplicationX11, AWindowThatIsGoneCannotBeActivated)
{
    // Outlives the terminal, so it still names the window after that is gone.
    std::optional<workspace::RunningApplication> remembered;
    {
        Terminal gone(QStringLiteral("stillwick-front-gone"), 100);
        gone.activate();
        remembered = session().frontmostApplication();
        ASSERT_TRUE(remembered);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !session().activate(*remembered); }));
}
