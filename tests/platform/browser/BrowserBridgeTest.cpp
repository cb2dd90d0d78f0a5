// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/BrowserBridge.h"

#include "platform/browser/NativeMessageReader.h"
#include "support/BuildPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <variant>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace stillwick;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// stillwick-browser-host with this test standing in for the browser on its
// stdin and stdout.
class Host {
public:
    Host()
    {
        m_process.setProgram(stillwick::test::binaryPath("stillwick-browser-host"));
        // Chromium browsers start a native messaging host with the calling extension's origin as
        // its first argument.
        m_process.setArguments({QStringLiteral("chrome-extension://dleleghodhgmkennmjngpohngigjemjj/")});
        // Standard output carries length-prefixed messages, and a stray line of error output among
        // them would break the framing.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        // The process id exists only once the process has started, and tests compare it with the
        // one the bridge reports.
        m_process.waitForStarted();
    }
    // Ends the host the way a browser does, by closing its input, and kills it only if it is still
    // there after three seconds. The last wait lets the killed process be collected before
    // QProcess is destroyed.
    ~Host()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    qint64 processId() const { return m_process.processId(); }
    QProcess& process() { return m_process; }

    // Gives the next whole message, or nothing once the time is up.
    std::optional<json> readMessage(std::chrono::milliseconds timeout = 5s)
    {
        std::optional<QByteArray> payload;
        test::waitUntil(
            [&] {
                // Bytes beyond the first message stay in the reader, so two messages that arrive
                // together come out in two calls.
                m_reader.append(m_process.readAllStandardOutput());
                payload = m_reader.next();
                return payload.has_value();
            },
            timeout);
        if (!payload)
            return std::nullopt;
        return json::parse(payload->toStdString());
    }
    void writeMessage(const json& message)
    {
        m_process.write(NativeMessageReader::frame(QByteArray::fromStdString(message.dump())));
    }

private:
    QProcess m_process;
    NativeMessageReader m_reader;
};

using FailureKind = BrowserBridge::Failure::Kind;

// Awaits a request and gives its answer or how it failed.
std::variant<json, FailureKind> outcome(QCoro::Task<json> request)
{
    // The task is a parameter and not a capture: a coroutine keeps its parameters in its own
    // frame, while captures belong to the lambda object.
    auto wrapped = [](QCoro::Task<json> task) -> QCoro::Task<std::variant<json, FailureKind>> {
        try {
            co_return co_await std::move(task);
        } catch (const BrowserBridge::Failure& failure) {
            // Only the bridge's own failures become values; another exception passes through
            // waitFor and fails the test.
            co_return failure.kind();
        }
    };
    return QCoro::waitFor(wrapped(std::move(request)));
}

class BrowserBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        // Access for the owner alone, as the bridge listens only in a private folder.
        QFile::setPermissions(m_runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        // The bridge derives its socket path from this variable and the host inherits it, so both
        // meet in the test's own folder. It has to be set before either starts.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void TearDown() override
    {
        // Closes the socket while its folder and the variable are still in place.
        m_bridge.close();
        qputenv("XDG_RUNTIME_DIR", m_previousRuntime);
    }

    // Waits for exactly this many, so 0 waits until the last peer is gone.
    bool waitForConnections(qsizetype count)
    {
        return test::waitUntil([&] { return m_bridge.connections().size() == count; });
    }

    QTemporaryDir m_runtime;
    QByteArray m_previousRuntime;
    BrowserBridge m_bridge;
};

} // namespace

TEST_F(BrowserBridgeTest, RelaysRequestsAndAnswersThroughTheHost)
{
    ASSERT_TRUE(m_bridge.listen());
    EXPECT_TRUE(m_bridge.socketPath().startsWith(m_runtime.path()));
    Host host;
    ASSERT_TRUE(waitForConnections(1));

    const BrowserBridge::Connection connection = m_bridge.connections().first();
    EXPECT_EQ(connection.hostProcessID, host.processId());
    // This test is no browser: the connection is known but matches none.
    EXPECT_TRUE(connection.applicationId.isEmpty());
    EXPECT_EQ(m_bridge.connectionFor(QStringLiteral("chromium")), std::nullopt);

    QSignalSpy sent(&m_bridge, &BrowserBridge::requestSent);
    // Both requests are under way before either is answered, so the bridge has to tell the answers
    // apart.
    auto first = m_bridge.request(connection.id, json{{"type", "pages"}});
    auto second = m_bridge.request(connection.id, json{{"type", "script"}, {"name", "page-inspect"}});
    // Checked without returning to the event loop: a request goes out when request() is called,
    // not when its task is awaited.
    ASSERT_EQ(sent.count(), 2);
    EXPECT_EQ(sent.at(0).at(1).toString(), QStringLiteral("pages"));

    const auto firstRequest = host.readMessage();
    const auto secondRequest = host.readMessage();
    ASSERT_TRUE(firstRequest && secondRequest);
    EXPECT_EQ((*firstRequest)["type"], "pages");
    // The caller gave no id; the bridge adds one to each request, and an answer has to repeat it.
    EXPECT_NE((*firstRequest)["id"], (*secondRequest)["id"]);

    // Answers may come in any order; each reaches its own request.
    host.writeMessage(json{{"id", (*secondRequest)["id"]}, {"result", "second"}});
    host.writeMessage(json{{"id", (*firstRequest)["id"]}, {"result", "Docs\thttp://127.0.0.1/docs\n"}});
    // The second answer was written first and has to wait with its own task. The tab and the line
    // break have to survive the framing and JSON on the way.
    EXPECT_EQ(QCoro::waitFor(std::move(first))["result"], "Docs\thttp://127.0.0.1/docs\n");
    EXPECT_EQ(QCoro::waitFor(std::move(second))["result"], "second");
}

TEST_F(BrowserBridgeTest, ARequestWithoutAnswerTimesOutAndALateAnswerIsIgnored)
{
    ASSERT_TRUE(m_bridge.listen());
    Host host;
    ASSERT_TRUE(waitForConnections(1));
    const int id = m_bridge.connections().first().id;

    auto unanswered = m_bridge.request(id, json{{"type", "pages"}}, 100ms);
    // Read before the time is up, because the late answer below needs this request's id.
    const auto request = host.readMessage();
    ASSERT_TRUE(request);
    EXPECT_EQ(outcome(std::move(unanswered)), (std::variant<json, FailureKind>(FailureKind::timedOut)));
    // Its request has already failed, so no task is left to take this answer.
    host.writeMessage(json{{"id", (*request)["id"]}, {"result", "late"}});

    // Shows both that the connection outlived the timeout and that the late answer was not handed
    // to the next request.
    auto next = m_bridge.request(id, json{{"type", "pages"}});
    const auto nextRequest = host.readMessage();
    ASSERT_TRUE(nextRequest);
    host.writeMessage(json{{"id", (*nextRequest)["id"]}, {"result", "on time"}});
    EXPECT_EQ(outcome(std::move(next)),
              (std::variant<json, FailureKind>(json{{"id", (*nextRequest)["id"]}, {"result", "on time"}})));

    // An id that belongs to no connection fails the request at once and needs no peer.
    EXPECT_EQ(outcome(m_bridge.request(id + 100, json{{"type", "pages"}})),
              (std::variant<json, FailureKind>(FailureKind::notConnected)));
}

TEST_F(BrowserBridgeTest, TheHostWaitsForTheAppAndFollowsItsRestarts)
{
    Host host; // started before the app listens, as when the browser starts first
    // Long enough for the host to find nobody listening; it has to keep trying and not exit.
    test::processEventsFor(700ms);
    ASSERT_TRUE(m_bridge.listen());
    ASSERT_TRUE(waitForConnections(1));

    auto pending = m_bridge.request(m_bridge.connections().first().id, json{{"type", "pages"}});
    // The request has reached the host before the bridge closes, so it is really waiting for an
    // answer.
    ASSERT_TRUE(host.readMessage());
    m_bridge.close();
    // Closing the bridge ends the waiting request as disconnected, so its caller is not left until
    // the time limit.
    EXPECT_EQ(outcome(std::move(pending)), (std::variant<json, FailureKind>(FailureKind::disconnected)));
    EXPECT_TRUE(m_bridge.connections().isEmpty());

    ASSERT_TRUE(m_bridge.listen());
    ASSERT_TRUE(waitForConnections(1));
    // The same process id shows that the host came back by itself and was not started anew.
    EXPECT_EQ(m_bridge.connections().first().hostProcessID, host.processId());
    EXPECT_EQ(host.process().state(), QProcess::Running);
}

TEST_F(BrowserBridgeTest, TheHostEndsWhenTheBrowserClosesItsInput)
{
    ASSERT_TRUE(m_bridge.listen());
    Host host;
    ASSERT_TRUE(waitForConnections(1));
    // The end of its input is how a native messaging host learns that the browser is done with it.
    host.process().closeWriteChannel();
    ASSERT_TRUE(test::waitUntil([&] { return host.process().state() == QProcess::NotRunning; }));
    EXPECT_EQ(host.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.process().exitCode(), 0);
    EXPECT_TRUE(waitForConnections(0));
}

TEST_F(BrowserBridgeTest, DropsAPeerThatDoesNotSpeakNativeMessaging)
{
    ASSERT_TRUE(m_bridge.listen());
    QLocalSocket peer;
    peer.connectToServer(m_bridge.socketPath());
    ASSERT_TRUE(peer.waitForConnected(2000));
    // A peer counts as connected before it has sent anything, so the drop to 0 below is caused by
    // what it writes.
    ASSERT_TRUE(waitForConnections(1));
    peer.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n"); // its first four bytes are an absurd length
    peer.flush();
    // Read as a little-endian length, "GET " is 542,393,671 bytes, so the bridge hangs up and does
    // not wait for that much.
    EXPECT_TRUE(waitForConnections(0));
}

TEST_F(BrowserBridgeTest, ListensOnlyInAPrivateFolderAndOnlyOnce)
{
    // A folder reached through a link could be swapped under us.
    QTemporaryDir elsewhere;
    // The link lies inside the private folder but leads out of it, so the whole path has to be
    // checked and not just where it starts.
    const QString link = m_runtime.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(elsewhere.path(), link));
    EXPECT_FALSE(m_bridge.listen(link + QStringLiteral("/browser-bridge")));
    EXPECT_FALSE(m_bridge.isListening());

    ASSERT_TRUE(m_bridge.listen());
    // Finds the same default path through the variable, so it meets a socket that is in use and
    // has to leave it alone.
    BrowserBridge second;
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(m_bridge.isListening());

    // A socket left behind by an instance that crashed is taken over.
    const QString path = m_bridge.socketPath();
    m_bridge.close();
    // A plain file is enough to stand in the way of the new socket.
    QFile leftover(path);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    EXPECT_TRUE(second.listen());
}

namespace {

// A connection of another program of this user that sends nothing.
int silentPeer(const QString& socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    // Zeroed first, because the copy below brings no terminator. The path has to fit into sun_path
    // with one byte to spare.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    // A plain blocking socket connects without the event loop, so the tests can open many peers
    // before the bridge gets to run.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // The caller sees -1 whether the socket could not be made or could not be connected.
        return -1;
    }
    return fd;
}

} // namespace

TEST_F(BrowserBridgeTest, TurnsAwayTheCrowdAndClosesConnectionsThatSayNothing)
{
    ASSERT_TRUE(m_bridge.listen());
    std::vector<int> silent;
    for (int i = 0; i < 40; ++i)
        silent.push_back(silentPeer(m_bridge.socketPath()));
    // Only now does the bridge get to run and accept or refuse the connections that queued up.
    test::processEventsFor(500ms);
    EXPECT_LE(m_bridge.connections().size(), qsizetype(BrowserBridge::maximumPeers));
    // None of them greeted within the time limit.
    EXPECT_TRUE(waitForConnections(0));
    // Kept open until here, so the count fell because the bridge hung up and not because the peers
    // left.
    for (const int fd : silent)
        ::close(fd);

    // A host greets at once and stays.
    Host host;
    ASSERT_TRUE(waitForConnections(1));
    // Runs half a second past the time limit, which would have ended a connection that had not
    // greeted.
    test::processEventsFor(BrowserBridge::defaultTimeLimit + 500ms);
    EXPECT_EQ(m_bridge.connections().size(), 1);
}

TEST_F(BrowserBridgeTest, KeepsListeningAfterRunningOutOfFileDescriptors)
{
    ASSERT_TRUE(m_bridge.listen());
    // Room for one more descriptor only: the peer's end takes it, and the
    // bridge cannot take the connection.
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // dup() returns the lowest free number, which shows how far the table is filled without gaps.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit tight = saved;
    // The limit is one above the highest number allowed. If the lowest free one is 20, a limit of
    // 21 leaves 20 as the last to be had.
    tight.rlim_cur = rlim_t(lowestFree + 1);
    ::setrlimit(RLIMIT_NOFILE, &tight);
    // Connecting succeeds although the bridge has not accepted: the kernel puts the connection in
    // the queue of the listening socket.
    const int peer = silentPeer(m_bridge.socketPath());
    test::processEventsFor(300ms);
    // Kept for later, so that no check can leave the test while the tight limit still holds for
    // the whole process.
    const bool listeningWhileOut = m_bridge.isListening();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_GE(peer, 0);
    ::close(peer);
    EXPECT_FALSE(listeningWhileOut) << "the test did not run the bridge out of descriptors";

    // Nobody calls listen() again: the bridge has to come back by itself once descriptors are
    // free.
    EXPECT_TRUE(test::waitUntil([&] { return m_bridge.isListening(); }));
    Host host;
    EXPECT_TRUE(waitForConnections(1));
}

TEST_F(BrowserBridgeTest, MessagesNestedDeeperThanOursAreIgnoredAndTheConnectionGoesOn)
{
    ASSERT_TRUE(m_bridge.listen());
    QLocalSocket peer;
    peer.connectToServer(m_bridge.socketPath());
    ASSERT_TRUE(peer.waitForConnected(2000));
    // The test plays the host here, because it has to send frames the real one would not. The
    // greeting keeps the bridge from closing the connection as silent.
    peer.write(NativeMessageReader::frame(QByteArrayLiteral("{\"type\":\"hello\"}")));
    ASSERT_TRUE(waitForConnections(1));

    auto pending = m_bridge.request(m_bridge.connections().first().id, json{{"type", "pages"}});
    NativeMessageReader reader;
    std::optional<QByteArray> request;
    ASSERT_TRUE(test::waitUntil([&] {
        reader.append(peer.readAll());
        request = reader.next();
        return request.has_value();
    }));
    const json id = json::parse(request->toStdString())["id"];
    // Correctly framed and valid JSON, so its depth of 2000 is the only reason to ignore it.
    peer.write(NativeMessageReader::frame(QByteArray(2000, '[') + QByteArray(2000, ']')));
    peer.write(NativeMessageReader::frame(QByteArray::fromStdString(json{{"id", id}, {"result", "ok"}}.dump())));
    // The answer came after the deep message on the same connection, so that message was skipped
    // and the stream stayed in step.
    EXPECT_EQ(outcome(std::move(pending)), (std::variant<json, FailureKind>(json{{"id", id}, {"result", "ok"}})));
    EXPECT_EQ(m_bridge.connections().size(), 1);

    // A length beyond what our messages need ends the connection unread.
    const std::uint32_t huge = 5u * 1024u * 1024u;
    QByteArray header(sizeof huge, Qt::Uninitialized);
    // Native messaging sends the length in the machine's own byte order, so the bytes are copied
    // as they are.
    std::memcpy(header.data(), &huge, sizeof huge);
    // Only the four bytes of the length are sent, so the bridge has to decide on them alone and
    // cannot wait for the content.
    peer.write(header);
    EXPECT_TRUE(waitForConnections(0));
}
