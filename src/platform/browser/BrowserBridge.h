// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"
#include "platform/browser/BrowserBridgeEndpoint.h"

#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace stillwick {

// The app's end of the browser extension bridge. Each browser running our
// extension starts one stillwick-browser-host, which connects to a Unix
// socket in the user's private runtime folder; the bridge accepts only
// peers of this user and tells which browser stands behind each host. The
// app then sends requests (JSON objects with an "id") and awaits the
// extension's answer carrying the same id. No network port is involved.
//
// Any program of this user can connect, so the bridge guards itself: it
// serves at most `maximumPeers` connections, closes one that has not sent
// its first message within the time limit (the host greets at once), refuses
// messages larger or deeper than ours ever are, reads them off the main
// thread, and listens again should its socket fail.
class BrowserBridge : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTimeLimit{2000};
    // One host per browser profile, with room to spare.
    static constexpr std::size_t maximumPeers = 32;

    // One browser with our extension, reached through its host.
    struct Connection {
        int id = 0;
        qint64 hostProcessID = 0;
        std::optional<qint64> browserProcessID;
        // The browser's canonical application id; empty when the browser
        // behind the host is not one we know.
        QString applicationId;
    };

    class Failure : public Error {
    public:
        enum class Kind { notConnected, disconnected, timedOut };
        explicit Failure(Kind kind) : m_kind(kind) {}
        Kind kind() const { return m_kind; }
        QString description() const override;

    private:
        Kind m_kind;
    };

    explicit BrowserBridge(QObject* parent = nullptr);
    ~BrowserBridge() override;

    // The application's bridge, made on first use on the main thread.
    static BrowserBridge& shared();

    // Starts listening. Refuses (false) when the socket's folder is not a
    // private folder of this user or another instance already listens there.
    bool listen(const QString& socketPath = BrowserBridgeEndpoint::socketPath());
    void close();
    bool isListening() const;
    QString socketPath() const { return m_socketPath; }

    // The identified connections, oldest first.
    QList<Connection> connections() const;

    // The connection for a browser (any of its application ids). When the
    // browser process showing the window is known, only that process's
    // connection fits; otherwise the newest connection of that browser.
    std::optional<Connection> connectionFor(const QString& applicationId,
                                            std::optional<qint64> browserProcessID = std::nullopt) const;

    // Sends `message` (an object; its "id" is set here) and gives the answer
    // object. Throws Failure when the connection is unknown, goes away
    // before answering or does not answer within `timeLimit`.
    QCoro::Task<nlohmann::json> request(int connectionId, nlohmann::json message,
                                        std::chrono::milliseconds timeLimit = defaultTimeLimit);

Q_SIGNALS:
    void connectionsChanged();
    // Every request as it leaves, with its "type".
    void requestSent(int connectionId, const QString& type);

private:
    struct Peer;

    bool openServer();
    // Listens again when the socket stopped (it does when accepting fails).
    void keepListening();
    void accept();
    void identified(int peerId, std::optional<qint64> browserProcessID);
    void read(int peerId);
    // The messages of one read, parsed off the main thread.
    void received(int peerId, const std::vector<nlohmann::json>& messages);
    // Closes the connection unless it has sent a message by now.
    void dropIfSilent(int peerId);
    void drop(int peerId);
    Peer* peer(int peerId) const;

    QLocalServer* m_server = nullptr;
    QTimer* m_watchdog = nullptr;
    QString m_socketPath;
    bool m_refusing = false;
    std::map<int, std::unique_ptr<Peer>> m_peers;
    int m_nextPeerId = 1;
    qint64 m_nextRequestId = 1;
};

} // namespace stillwick
