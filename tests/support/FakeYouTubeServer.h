// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QUrl>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QTcpServer;

namespace stillwick::test {

// Google's OAuth endpoints (consent, token, revoke) and YouTube's resumable
// upload on 127.0.0.1, for one registered Desktop-app client. Every request
// is checked as the real services check it (method, headers, form or JSON
// body, client credentials, the code's redirect address and PKCE verifier,
// bearer tokens, declared and sent lengths) and refused the way they refuse
// it; each refusal is also written down in problems(), so a test can say
// that a client sent nothing the real server would have turned away. A test
// may script the next answer of a step out of turn. Bodies of uploads are
// counted and hashed as they arrive, never held. Lives on the thread that
// made it.
class FakeYouTubeServer {
public:
    enum class Step { token, revoke, uploadStart, transfer };

    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body; // empty for a transfer
        qint64 bodySize = 0;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
    };
    struct Upload {
        QString id;
        QString title;
        QString description;
        QString privacyStatus;
        bool madeForKids = true;
        qint64 declaredSize = 0;
        qint64 receivedSize = 0;
        QByteArray sha256; // when hashing
    };

    explicit FakeYouTubeServer(QString clientID = QStringLiteral("1234-fake.apps.googleusercontent.com"),
                               QString clientSecret = QStringLiteral("GOCSPX-fake+secret&=/"));
    ~FakeYouTubeServer();
    FakeYouTubeServer(const FakeYouTubeServer&) = delete;
    FakeYouTubeServer& operator=(const FakeYouTubeServer&) = delete;

    bool listening() const;
    // http://127.0.0.1:<port>
    QUrl address() const;
    QString clientID() const { return m_clientID; }
    QString clientSecret() const { return m_clientSecret; }

    // The consent page as the browser shows it for `authorization`: checks
    // the address as Google does and gives where the browser is sent next
    // (the redirect with a fresh code and the state, or with
    // error=access_denied when the user declines); nothing when the page
    // would show an error instead.
    std::optional<QUrl> consent(const QUrl& authorization, bool approve = true);

    // A refresh token it takes as a good sign-in, as if issued earlier.
    QString issueRefreshToken();
    bool isGoodRefreshToken(const QString& token) const { return m_refreshTokens.count(token) > 0; }
    // The code_challenge of the last consent.
    QString lastChallenge() const { return m_lastChallenge; }
    QString lastVerifier() const { return m_lastVerifier; }

    // The next request of `step` gets `reply` (after its body was read),
    // whatever the checks say.
    void script(Step step, Reply reply);
    // Keeps the next answer of `step` back until release().
    void hold(Step step) { m_holding.insert(step); }
    void release();
    // Answers are being kept back.
    bool holds() const { return !m_held.empty(); }

    // Upload bodies are hashed unless turned off (for speed).
    void setHashing(bool on) { m_hashing = on; }

    const std::vector<Request>& requests() const { return m_requests; }
    std::vector<Request> requests(Step step) const;
    const QStringList& problems() const { return m_problems; }
    const std::vector<Upload>& uploads() const { return m_uploads; }

private:
    struct Connection;

    void accept();
    void read(QTcpSocket* socket);
    void handle(QTcpSocket* socket, Connection& connection);
    std::optional<Step> stepOf(const Request& request) const;
    Reply answerToken(const Request& request);
    Reply answerRevoke(const Request& request);
    Reply answerUploadStart(const Request& request);
    Reply answerTransfer(const Request& request, const Connection& connection);
    Reply refuse(int status, QByteArray body, const QString& problem);

    std::unique_ptr<QTcpServer> m_server;
    QString m_clientID;
    QString m_clientSecret;
    bool m_hashing = true;
    std::map<QTcpSocket*, std::shared_ptr<Connection>> m_connections;

    struct Grant {
        QString redirect;
        QString challenge;
        QString method;
    };
    std::map<QString, Grant> m_codes;
    std::set<QString> m_refreshTokens;
    std::map<QString, QString> m_accessTokens; // access token → its refresh token
    struct Pending {
        qint64 declaredSize = 0;
        Upload upload;
    };
    std::map<QString, Pending> m_sessions;
    QString m_lastChallenge;
    QString m_lastVerifier;

    std::map<Step, std::deque<Reply>> m_scripted;
    std::set<Step> m_holding;
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held;
    std::vector<Request> m_requests;
    std::vector<Upload> m_uploads;
    QStringList m_problems;
};

// The form fields of an application/x-www-form-urlencoded body, decoded as
// a server decodes them ("+" is a space); nothing when a name repeats.
std::optional<std::map<QString, QString>> decodeForm(const QByteArray& body);

} // namespace stillwick::test
