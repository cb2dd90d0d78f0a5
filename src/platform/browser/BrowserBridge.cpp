// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/BrowserBridge.h"

#include "foundation/Async.h"
#include "foundation/Folders.h"
#include "foundation/JsonLimits.h"
#include "foundation/Log.h"
#include "platform/browser/BrowserProcesses.h"
#include "platform/browser/NativeMessageReader.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillwick {

// Serves a local socket to browser hosts and matches JSON requests to their answers by number. A
// connection passes accept(), which checks the peer's user and stores a Peer, then identified(),
// once a background lookup for its browser ends; from then on connections() lists it and request()
// can use it. Incoming bytes go through read(), a background parse and received(), which completes
// the waiting request. Callbacks that run later carry a peer id and look the Peer up again, since
// drop() may have removed it meanwhile. The background work touches no member of the bridge.
struct BrowserBridge::Peer {
    // One request awaiting its answer. The timer is a child of the bridge and this struct doesn't
    // delete it, so whoever erases an entry must delete its timer too.
    struct Pending {
        Completion<nlohmann::json> completion;
        QTimer* timer = nullptr;
    };

    int id = 0;
    // Reparented to the bridge in accept() and released by drop(); destroying the Peer alone
    // leaves the socket open.
    QLocalSocket* socket = nullptr;
    NativeMessageReader reader;
    // Whether a whole message came: the host greets as soon as it connects.
    bool hasSpoken = false;
    // Set once the browser lookup has ended, even when it found no browser.
    bool isIdentified = false;
    Connection connection;
    // Keyed by the number sent as "id" and expected back in the answer.
    std::map<qint64, Pending> pending;
};

namespace {

// The folder must be ours alone: the socket's own mode is not honoured by
// every system, the folder's is. It may exist already (the temporary folder
// lives below it) with the usual mode; a link or someone else's folder is
// never used.
bool preparePrivateFolder(const QString& folder)
{
    // lstat() looks at a link itself instead of following it, so a symbolic link fails the S_ISDIR
    // test below.
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (lstat(native.constData(), &info) != 0) {
        if (!Folders::ensure(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            || lstat(native.constData(), &info) != 0)
            return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    // 0077 covers the group and other bits: mode 0700 passes as it is, while 0755 leaves 0055 and
    // must first be narrowed by chmod().
    return (info.st_mode & 0077) == 0 || chmod(native.constData(), 0700) == 0;
}

struct PeerCredentials {
    uid_t uid;
    pid_t pid;
};

// The messages in these frames, each parsed only when it nests no deeper
// than ours do; anything else is left out (and logged by the caller).
std::vector<nlohmann::json> parseMessages(const std::vector<QByteArray>& payloads)
{
    std::vector<nlohmann::json> messages;
    messages.reserve(payloads.size());
    for (const QByteArray& payload : payloads) {
        if (!JsonLimits::withinDepth(payload)) {
            // A discarded value takes the refused payload's place. Malformed text gives the same
            // value below, so received() handles both with one test.
            messages.emplace_back(nlohmann::json::value_t::discarded);
            continue;
        }
        // The last argument turns exceptions off, so malformed text doesn't throw on the
        // background thread.
        messages.push_back(
            nlohmann::json::parse(payload.constData(), payload.constData() + payload.size(), nullptr, false));
    }
    return messages;
}

// The kernel recorded these credentials when the connection was made; the peer doesn't state them
// in a message. Without a value, accept() refuses the connection.
std::optional<PeerCredentials> credentialsOf(QLocalSocket* socket)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return PeerCredentials{credentials.uid, credentials.pid};
}

} // namespace

QString BrowserBridge::Failure::description() const
{
    switch (m_kind) {
    case Kind::notConnected:
        return QStringLiteral("The browser extension is not connected.");
    case Kind::disconnected:
        return QStringLiteral("The browser extension went away before it answered.");
    case Kind::timedOut:
        return QStringLiteral("The browser extension didn't answer in time.");
    }
    return {};
}

BrowserBridge::BrowserBridge(QObject* parent) : QObject(parent) {}

BrowserBridge::~BrowserBridge()
{
    // The peers must go while the members still exist: QObject deletes child sockets and timers
    // only after m_peers is destroyed.
    close();
}

BrowserBridge& BrowserBridge::shared()
{
    // The application object becomes the owner, so it must exist before the first call.
    static BrowserBridge* bridge = new BrowserBridge(QCoreApplication::instance());
    return *bridge;
}

bool BrowserBridge::listen(const QString& socketPath)
{
    // A repeated call starts over: the old server, its peers and their waiting requests go first,
    // even if this call then fails.
    close();
    const QString folder = QFileInfo(socketPath).absolutePath();
    if (!preparePrivateFolder(folder)) {
        qCWarning(log::BrowserBridge, "The folder %s is not private to this user; the browser bridge stays off.",
                  qUtf8Printable(folder));
        return false;
    }
    // A socket file doesn't tell whether anybody serves it, so this tries to connect, blocking for
    // up to 200 ms. Success means a living instance; otherwise the file has to go, because
    // listening on an occupied path fails.
    if (QFileInfo::exists(socketPath)) {
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        if (probe.waitForConnected(200)) {
            qCWarning(log::BrowserBridge, "Another instance already serves the browser bridge at %s.",
                      qUtf8Printable(socketPath));
            return false;
        }
        // Left behind by an instance that ended without cleaning up.
        QLocalServer::removeServer(socketPath);
    }
    // openServer() reads the path from the member, so it is set first and cleared again on
    // failure.
    m_socketPath = socketPath;
    if (!openServer()) {
        m_socketPath.clear();
        return false;
    }
    qCInfo(log::BrowserBridge, "Listening for the browser extension at %s", qUtf8Printable(socketPath));
    // The server closes its socket for good when accepting fails (out of
    // file descriptors); the bridge must outlive such a moment.
    m_watchdog = new QTimer(this);
    // A failed attempt to listen again is repeated at the next tick, a second later.
    m_watchdog->setInterval(1000);
    connect(m_watchdog, &QTimer::timeout, this, &BrowserBridge::keepListening);
    m_watchdog->start();
    return true;
}

bool BrowserBridge::openServer()
{
    // The new server replaces the old one only once it listens; after a failure m_server is
    // unchanged and the watchdog can try again. Callers come here with no server or with one that
    // has stopped listening.
    auto* server = new QLocalServer(this);
    if (!server->listen(m_socketPath)) {
        qCWarning(log::BrowserBridge, "The browser bridge cannot listen at %s: %s", qUtf8Printable(m_socketPath),
                  qUtf8Printable(server->errorString()));
        delete server;
        return false;
    }
    delete m_server;
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &BrowserBridge::accept);
    return true;
}

void BrowserBridge::keepListening()
{
    if (m_socketPath.isEmpty() || (m_server && m_server->isListening()))
        return;
    qCWarning(log::BrowserBridge, "The browser bridge stopped listening (%s); listening again.",
              m_server ? qUtf8Printable(m_server->errorString()) : "no socket");
    // Only our own socket can be at this path: the folder is ours alone.
    QLocalServer::removeServer(m_socketPath);
    openServer();
}

void BrowserBridge::close()
{
    delete m_watchdog;
    m_watchdog = nullptr;
    // drop() erases from m_peers, which would invalidate the iterator of a loop over the map, so
    // the ids are collected first.
    std::vector<int> ids;
    for (const auto& [id, peer] : m_peers)
        ids.push_back(id);
    for (const int id : ids)
        drop(id);
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_socketPath.clear();
}

bool BrowserBridge::isListening() const
{
    return m_server && m_server->isListening();
}

QList<BrowserBridge::Connection> BrowserBridge::connections() const
{
    // Peer ids count upwards, so the map's order is the order of connecting.
    QList<Connection> list;
    for (const auto& [id, peer] : m_peers) {
        if (peer->isIdentified)
            list.append(peer->connection);
    }
    return list;
}

std::optional<BrowserBridge::Connection> BrowserBridge::connectionFor(const QString& applicationId,
                                                                      std::optional<qint64> browserProcessID) const
{
    const QString wanted = BrowserProcesses::canonicalApplicationId(applicationId);
    std::optional<Connection> found;
    for (const auto& [id, peer] : m_peers) {
        // Without the isEmpty() test, an unrecognised browser would match a search for an empty
        // id.
        if (!peer->isIdentified || peer->connection.applicationId.isEmpty() || peer->connection.applicationId != wanted)
            continue;
        // A second instance of the same browser (another profile) must not
        // answer for a window it does not show.
        if (browserProcessID && peer->connection.browserProcessID != browserProcessID)
            continue;
        found = peer->connection; // the map is in connection order: keep the newest
    }
    return found;
}

void BrowserBridge::accept()
{
    // Empties the queue; a later signal for a socket already taken finds nothing and ends at once.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_peers.size() >= maximumPeers) {
            // Told once per crowd, not once per connection.
            if (!m_refusing)
                qCWarning(log::BrowserBridge, "Refusing browser bridge connections: %zu are open already.",
                          m_peers.size());
            // drop() clears this once a place is free, so the next crowd is logged again.
            m_refusing = true;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const auto credentials = credentialsOf(socket);
        if (!credentials || credentials->uid != getuid()) {
            qCWarning(log::BrowserBridge, "Refused a browser bridge connection from user %d.",
                      credentials ? static_cast<int>(credentials->uid) : -1);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto peer = std::make_unique<Peer>();
        // Ids are not handed out again after a drop, so a late callback for a gone peer finds
        // nothing instead of a newer connection.
        const int peerId = m_nextPeerId++;
        peer->id = peerId;
        peer->socket = socket;
        peer->connection.id = peerId;
        peer->connection.hostProcessID = credentials->pid;
        // The server is the parent of the sockets it hands out. Without this, replacing the server
        // in openServer() would delete the sockets of living peers.
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this, peerId] { read(peerId); });
        connect(socket, &QLocalSocket::disconnected, this, [this, peerId] { drop(peerId); });
        m_peers.emplace(peerId, std::move(peer));
        // This isn't cancelled when the peer goes earlier; the lookup by id then finds nothing.
        QTimer::singleShot(defaultTimeLimit, this, [this, peerId] { dropIfSilent(peerId); });

        // Finding the browser may walk every process's open files: keep it
        // off the main thread.
        const qint64 hostProcessID = credentials->pid;
        whenReady(runInBackground([hostProcessID] { return BrowserProcesses::browserOfHost(hostProcessID); }), this,
                  [this, peerId](std::optional<qint64> browserProcessID) { identified(peerId, browserProcessID); });
    }
}

void BrowserBridge::identified(int peerId, std::optional<qint64> browserProcessID)
{
    Peer* found = peer(peerId);
    if (!found)
        return;
    // Set without a result too: such a connection is listed and can be addressed by its id in
    // request(), but connectionFor() doesn't return it.
    found->isIdentified = true;
    found->connection.browserProcessID = browserProcessID;
    if (browserProcessID)
        found->connection.applicationId = BrowserProcesses::applicationIdOf(*browserProcessID).value_or(QString());
    if (found->connection.applicationId.isEmpty()) {
        qCWarning(log::BrowserBridge, "Host %lld connected for a browser Stillwick doesn't know.",
                  static_cast<long long>(found->connection.hostProcessID));
    } else {
        qCInfo(log::BrowserBridge, "%s (process %lld) connected through host %lld.",
               qUtf8Printable(found->connection.applicationId), static_cast<long long>(browserProcessID.value_or(0)),
               static_cast<long long>(found->connection.hostProcessID));
    }
    // Emitted once the fields are filled, so that listeners see a complete entry. A slot may close
    // the connection, so `found` must not be used afterwards; read() looks the peer up anew.
    Q_EMIT connectionsChanged();
    // Anything that arrived meanwhile is an answer to nothing yet, but keep
    // the stream in step.
    read(peerId);
}

void BrowserBridge::read(int peerId)
{
    Peer* found = peer(peerId);
    if (!found)
        return;
    // A socket read needn't end where a message ends, so the bytes gather in the reader and the
    // loop takes each message that is complete by now.
    found->reader.append(found->socket->readAll());
    std::vector<QByteArray> payloads;
    while (auto payload = found->reader.next())
        payloads.push_back(std::move(*payload));
    // Batches may finish parsing in another order than they came; that does no harm, as answers
    // are matched by id.
    if (!payloads.empty()) {
        // Any complete frame counts, even one that turns out not to be JSON.
        found->hasSpoken = true;
        // Parsed on the pool: the main thread only hands the answers on.
        whenReady(runInBackground([payloads = std::move(payloads)] { return parseMessages(payloads); }), this,
                  [this, peerId](const std::vector<nlohmann::json>& messages) { received(peerId, messages); });
    }
    if (found->reader.isBroken()) {
        qCWarning(log::BrowserBridge, "The browser host sent a message too large to be one of ours; dropped it.");
        // drop() can run inside this call and destroy the Peer, so nothing may use `found` after
        // it. Messages of the same read still being parsed then find no peer in received() and are
        // lost.
        found->socket->abort(); // disconnected → drop()
    }
}

void BrowserBridge::received(int peerId, const std::vector<nlohmann::json>& messages)
{
    for (const nlohmann::json& message : messages) {
        // The peer may have gone while the pool was parsing; drop() has then already failed its
        // requests.
        Peer* found = peer(peerId);
        if (!found)
            return;
        if (message.is_discarded()) {
            qCWarning(log::BrowserBridge,
                      "Ignored a message from the browser extension that is not JSON or nests "
                      "too deep.");
            continue;
        }
        // The host's greeting when it connects.
        if (message.is_object() && message.value("type", nlohmann::json()) == "hello" && !message.contains("id"))
            continue;
        // The order of the tests matters, since operator[] on a const object needs the key to
        // exist. An id of 7 passes; "7" and 7.0 don't, as the library keeps the latter as a float.
        if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer()) {
            qCWarning(log::BrowserBridge, "Ignored a message from the browser extension without a request id.");
            continue;
        }
        const auto pending = found->pending.find(message["id"].get<qint64>());
        if (pending == found->pending.end())
            continue; // answered too late: its request already timed out
        pending->second.completion.resolve(message);
        delete pending->second.timer;
        found->pending.erase(pending);
    }
}

void BrowserBridge::dropIfSilent(int peerId)
{
    // What arrived while the main thread was busy counts.
    read(peerId);
    // Looked up only after read(), which can itself lead to a drop when the stream is broken.
    Peer* found = peer(peerId);
    if (!found || found->hasSpoken)
        return;
    qCWarning(log::BrowserBridge, "Closed a browser bridge connection of process %lld that said nothing.",
              static_cast<long long>(found->connection.hostProcessID));
    drop(peerId);
}

void BrowserBridge::drop(int peerId)
{
    const auto it = m_peers.find(peerId);
    if (it == m_peers.end())
        return;
    // Taken out of the map first: the steps below can lead back here, and a second call for this
    // id then finds nothing. `gone` keeps the Peer alive until the end.
    std::unique_ptr<Peer> gone = std::move(it->second);
    m_peers.erase(it);
    for (auto& [requestId, pending] : gone->pending) {
        pending.completion.fail(Failure(Failure::Kind::disconnected));
        delete pending.timer;
    }
    // Disconnected before abort(), whose disconnected signal would otherwise call drop() again.
    gone->socket->disconnect(this);
    gone->socket->abort();
    // Not deleted directly, because this may be running inside a signal of that very socket.
    gone->socket->deleteLater();
    if (m_peers.size() < maximumPeers)
        m_refusing = false;
    // Only peers that identified() announced are reported as gone.
    if (gone->isIdentified) {
        qCInfo(log::BrowserBridge, "Host %lld went away.", static_cast<long long>(gone->connection.hostProcessID));
        Q_EMIT connectionsChanged();
    }
}

BrowserBridge::Peer* BrowserBridge::peer(int peerId) const
{
    const auto it = m_peers.find(peerId);
    return it == m_peers.end() ? nullptr : it->second.get();
}

// As this is a coroutine, `message` is taken by value to outlive the suspension, and a Failure
// reaches the caller when it awaits the task, not at the call.
QCoro::Task<nlohmann::json> BrowserBridge::request(int connectionId, nlohmann::json message,
                                                   std::chrono::milliseconds timeLimit)
{
    Peer* found = peer(connectionId);
    if (!found || !found->isIdentified)
        throw Failure(Failure::Kind::notConnected);

    // One counter serves all connections and doesn't go back, so a late answer can't be taken for
    // that of a newer request. An "id" set by the caller is overwritten.
    const qint64 requestId = m_nextRequestId++;
    message["id"] = requestId;
    // By default dump() throws on invalid UTF-8; `replace` writes the replacement character
    // instead.
    const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // No answer is read before control returns to the event loop, so the entry may be stored after
    // the write.
    found->socket->write(NativeMessageReader::frame(QByteArray::fromStdString(text)));

    Peer::Pending pending;
    pending.timer = new QTimer(this);
    pending.timer->setSingleShot(true);
    // Captures ids, not pointers: the peer or the entry can be gone when the time is up.
    connect(pending.timer, &QTimer::timeout, this, [this, connectionId, requestId] {
        Peer* owner = peer(connectionId);
        if (!owner)
            return;
        const auto it = owner->pending.find(requestId);
        if (it == owner->pending.end())
            return;
        it->second.completion.fail(Failure(Failure::Kind::timedOut));
        // The timer is still emitting the signal that runs this lambda, so it must not be deleted
        // on the spot.
        it->second.timer->deleteLater();
        owner->pending.erase(it);
    });
    pending.timer->start(timeLimit);
    // Copied before the entry moves into the map: the map's one is resolved or failed and then
    // erased, while this one is awaited.
    const Completion<nlohmann::json> completion = pending.completion;
    found->pending.emplace(requestId, std::move(pending));

    const QString type = message.contains("type") && message["type"].is_string()
        ? QString::fromStdString(message["type"].get<std::string>())
        : QString();
    // A slot may close the connection here; `completion` then carries the failure, and `found` is
    // no longer needed.
    Q_EMIT requestSent(connectionId, type);
    co_return co_await completion;
}

} // namespace stillwick
