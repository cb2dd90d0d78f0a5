// SPDX-License-Identifier: GPL-3.0-or-later
// The built app's end of the browser bridge under hostile peers: any program
// of the user can connect to its socket and send what it likes.
#include "automation/ApplicationService.h"
#include "platform/browser/BrowserBridgeEndpoint.h"

#include "support/BuildPaths.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

int connectToBridge()
{
    const QByteArray path = QFile::encodeName(BrowserBridgeEndpoint::socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A full queue of connections waits this long for the app to take one.
    const timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// As a desktop session starts programs: a soft limit of 1024 open files.
void desktopFileLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// A link sent the way a second start sends it; the time until the app
// answered, or nothing when it did not.
std::optional<qint64> linkAnsweredInMs(const QString& link)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(ApplicationService::serviceName(), ApplicationService::objectPath(),
                                       ApplicationService::interfaceName(), QStringLiteral("Open"));
    call << QStringList{link} << QVariantMap();
    QElapsedTimer timer;
    timer.start();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return timer.elapsed();
}

class BrowserBridgeX11 : public testing::Test {
protected:
    void SetUp() override
    {
        // The test itself holds the connections it opens.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    static bool waitForSocket()
    {
        return test::waitUntil([] { return QFileInfo::exists(BrowserBridgeEndpoint::socketPath()); }, 10s);
    }
};

} // namespace

TEST_F(BrowserBridgeX11, ElevenHundredConnectionsLeaveTheBridgeAndTheAppWorking)
{
    test::RunningApp app(test::RunningApp::environment(), desktopFileLimit);
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    ASSERT_TRUE(waitForSocket());

    std::vector<int> peers;
    int refusedInARow = 0;
    QElapsedTimer connecting;
    connecting.start();
    for (int i = 0; i < 1100 && refusedInARow < 20 && connecting.elapsed() < 60000; ++i) {
        const int fd = connectToBridge();
        refusedInARow = fd >= 0 ? 0 : refusedInARow + 1;
        if (fd >= 0)
            peers.push_back(fd);
    }
    EXPECT_EQ(peers.size(), 1100u) << "the bridge stopped taking connections";
    test::processEventsFor(500ms);
    EXPECT_TRUE(app.isRunning()) << app.log().right(3000).toStdString();
    for (const int fd : peers)
        ::close(fd);
    ASSERT_TRUE(app.isRunning());

    // A browser's host still gets through, and the app still takes links.
    QProcess host;
    host.start(stillwick::test::binaryPath("stillwick-browser-host"),
               {QStringLiteral("chrome-extension://dleleghodhgmkennmjngpohngigjemjj/")});
    ASSERT_TRUE(host.waitForStarted());
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Host %1 connected").arg(host.processId()), 15s))
        << app.log().right(3000).toStdString();
    EXPECT_TRUE(linkAnsweredInMs(QStringLiteral("stillwick://nothing")).has_value());
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Unknown link: stillwick://nothing")));
    host.closeWriteChannel();
    host.waitForFinished(5000);
    // The crowd was turned away in one line, not one per connection.
    EXPECT_LE(app.log().count(QStringLiteral("Refusing browser bridge connections")), 3);
}

// A frame of 32 MB of "[" once took 2.5 GB and seven seconds of the main
// thread; a small frame nested as deep is refused just as cheaply.
TEST_F(BrowserBridgeX11, AHugeDeeplyNestedFrameCostsLittleMemoryAndNoWait)
{
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    ASSERT_TRUE(waitForSocket());
    ASSERT_TRUE(linkAnsweredInMs(QStringLiteral("stillwick://nothing")).has_value());
    const qint64 before = residentKiB(app.processID());
    ASSERT_GT(before, 0);

    for (const std::uint32_t size : {32u * 1024 * 1024, 3u * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const int fd = connectToBridge();
        ASSERT_GE(fd, 0);
        QByteArray frame(sizeof size, Qt::Uninitialized);
        std::memcpy(frame.data(), &size, sizeof size);
        frame.append(QByteArray(qsizetype(size), '['));
        // Written from a thread of its own: the app may stop reading at once.
        std::thread writer([fd, &frame] {
            qsizetype sent = 0;
            while (sent < frame.size()) {
                const ssize_t count =
                    ::send(fd, frame.constData() + sent, std::size_t(frame.size() - sent), MSG_NOSIGNAL);
                if (count <= 0)
                    break;
                sent += count;
            }
        });
        writer.join();
        const std::optional<qint64> answered = linkAnsweredInMs(QStringLiteral("stillwick://nothing"));
        ::close(fd);
        ASSERT_TRUE(answered.has_value());
        EXPECT_LT(*answered, 200) << "the link waited for the frame";
        test::processEventsFor(300ms);
        EXPECT_LT(residentKiB(app.processID()) - before, 100 * 1024);
    }
    EXPECT_TRUE(app.isRunning());
}
