// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/BrowserBridge.h"

#include "foundation/Async.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "platform/browser/BrowserProcesses.h"
#include "platform/browser/NativeMessageReader.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillwick {

struct BrowserBridge::Peer {
    struct Pending {
        Completion<nlohmann::json> completion;
        QTimer* timer = nullptr;
    };

    int id = 0;
    QLocalSocket* socket = nullptr;
    NativeMessageReader reader;
    bool isIdentified = false;
    Connection connection;
    std::map<qint64, Pending> pending;
};

namespace {

// The folder must be ours alone: the socket's own mode is not honoured by
// every system, the folder's is. It may exist already (the temporary folder
// lives below it) with the usual mode; a link or someone else's folder is
// never used.
bool preparePrivateFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat info { };
    if (lstat(native.constData(), &info) != 0) {
        if (!Folders::ensure(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            || lstat(native.constData(), &info) != 0)
            return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    return (info.st_mode & 0077) == 0 || chmod(native.constData(), 0700) == 0;
}

struct PeerCredentials {
    uid_t uid;
    pid_t pid;
};

std::optional<PeerCredentials> credentialsOf(QLocalSocket* socket)
{
    struct ucred credentials { };
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return PeerCredentials { credentials.uid, credentials.pid };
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

BrowserBridge::BrowserBridge(QObject* parent) : QObject(parent) { }

BrowserBridge::~BrowserBridge()
{
    close();
}

BrowserBridge& BrowserBridge::shared()
{
    static BrowserBridge* bridge = new BrowserBridge(QCoreApplication::instance());
    return *bridge;
}

bool BrowserBridge::listen(const QString& socketPath)
{
    close();
    const QString folder = QFileInfo(socketPath).absolutePath();
    if (!preparePrivateFolder(folder)) {
        qCWarning(log::BrowserBridge, "The folder %s is not private to this user; the browser bridge stays off.",
            qUtf8Printable(folder));
        return false;
    }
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
    m_server = new QLocalServer(this);
    if (!m_server->listen(socketPath)) {
        qCWarning(log::BrowserBridge, "The browser bridge cannot listen at %s: %s", qUtf8Printable(socketPath),
            qUtf8Printable(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_socketPath = socketPath;
    connect(m_server, &QLocalServer::newConnection, this, &BrowserBridge::accept);
    qCInfo(log::BrowserBridge, "Listening for the browser extension at %s", qUtf8Printable(socketPath));
    return true;
}

void BrowserBridge::close()
{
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
    QList<Connection> list;
    for (const auto& [id, peer] : m_peers) {
        if (peer->isIdentified)
            list.append(peer->connection);
    }
    return list;
}

std::optional<BrowserBridge::Connection> BrowserBridge::connectionFor(
    const QString& applicationId, std::optional<qint64> browserProcessID) const
{
    const QString wanted = BrowserProcesses::canonicalApplicationId(applicationId);
    std::optional<Connection> found;
    for (const auto& [id, peer] : m_peers) {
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
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        const auto credentials = credentialsOf(socket);
        if (!credentials || credentials->uid != getuid()) {
            qCWarning(log::BrowserBridge, "Refused a browser bridge connection from user %d.",
                credentials ? static_cast<int>(credentials->uid) : -1);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto peer = std::make_unique<Peer>();
        const int peerId = m_nextPeerId++;
        peer->id = peerId;
        peer->socket = socket;
        peer->connection.id = peerId;
        peer->connection.hostProcessID = credentials->pid;
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this, peerId] { read(peerId); });
        connect(socket, &QLocalSocket::disconnected, this, [this, peerId] { drop(peerId); });
        m_peers.emplace(peerId, std::move(peer));

        // Finding the browser may walk every process's open files: keep it
        // off the main thread.
        const qint64 hostProcessID = credentials->pid;
        auto* watcher = new QFutureWatcher<std::optional<qint64>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, peerId] {
            identified(peerId, watcher->result());
            watcher->deleteLater();
        });
        watcher->setFuture(
            QtConcurrent::run([hostProcessID] { return BrowserProcesses::browserOfHost(hostProcessID); }));
    }
}

void BrowserBridge::identified(int peerId, std::optional<qint64> browserProcessID)
{
    Peer* found = peer(peerId);
    if (!found)
        return;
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
    found->reader.append(found->socket->readAll());
    while (const auto payload = found->reader.next()) {
        const nlohmann::json message
            = nlohmann::json::parse(payload->constData(), payload->constData() + payload->size(), nullptr, false);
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
    if (found->reader.isBroken()) {
        qCWarning(log::BrowserBridge, "The browser host sent a message too large to be one of ours; dropped it.");
        found->socket->abort(); // disconnected → drop()
    }
}

void BrowserBridge::drop(int peerId)
{
    const auto it = m_peers.find(peerId);
    if (it == m_peers.end())
        return;
    std::unique_ptr<Peer> gone = std::move(it->second);
    m_peers.erase(it);
    for (auto& [requestId, pending] : gone->pending) {
        pending.completion.fail(Failure(Failure::Kind::disconnected));
        delete pending.timer;
    }
    gone->socket->disconnect(this);
    gone->socket->abort();
    gone->socket->deleteLater();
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

QCoro::Task<nlohmann::json> BrowserBridge::request(
    int connectionId, nlohmann::json message, std::chrono::milliseconds timeLimit)
{
    Peer* found = peer(connectionId);
    if (!found || !found->isIdentified)
        throw Failure(Failure::Kind::notConnected);

    const qint64 requestId = m_nextRequestId++;
    message["id"] = requestId;
    const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    found->socket->write(NativeMessageReader::frame(QByteArray::fromStdString(text)));

    Peer::Pending pending;
    pending.timer = new QTimer(this);
    pending.timer->setSingleShot(true);
    connect(pending.timer, &QTimer::timeout, this, [this, connectionId, requestId] {
        Peer* owner = peer(connectionId);
        if (!owner)
            return;
        const auto it = owner->pending.find(requestId);
        if (it == owner->pending.end())
            return;
        it->second.completion.fail(Failure(Failure::Kind::timedOut));
        it->second.timer->deleteLater();
        owner->pending.erase(it);
    });
    pending.timer->start(timeLimit);
    const Completion<nlohmann::json> completion = pending.completion;
    found->pending.emplace(requestId, std::move(pending));

    const QString type = message.contains("type") && message["type"].is_string()
        ? QString::fromStdString(message["type"].get<std::string>())
        : QString();
    Q_EMIT requestSent(connectionId, type);
    co_return co_await completion;
}

} // namespace stillwick
