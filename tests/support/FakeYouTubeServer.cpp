// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FakeYouTubeServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

namespace stillwick::test {

namespace {

// A loopback HTTP server that plays the OAuth sign-in and the resumable upload of YouTube, with
// the refusals of its endpoints noted in m_problems. consent turns an authorization URL into the
// redirect a browser would be sent to and stores a single-use code; the token step trades that
// code for tokens, the upload start checks a token and opens a session, and the transfer closes
// it. Bytes arrive in read, which collects one request per connection and passes it to handle for
// routing and reply. Scripted and held replies let a test bend the outcome of a step.
const QString kScope = QStringLiteral("https://www.googleapis.com/auth/youtube.upload");
const QString kUploadPath = QStringLiteral("/upload/youtube/v3/videos");
// Bounds both one read of the head and the unfinished head: 65536 bytes without the closing blank
// line still wait, one more gets a 431.
constexpr qsizetype kMaximumHead = 64 * 1024;

// Base64url packs 3 bytes into 4 characters and the padding is dropped, so 30 bytes give 40
// characters and 8 give 11. The alphabet needs no percent-encoding in a URL query.
QString randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& byte : raw)
        byte = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray oauthError(const char* error, const char* description)
{
    nlohmann::json body{{"error", error}, {"error_description", description}};
    return QByteArray::fromStdString(body.dump());
}

// The code goes into the body as well as the status line, so callers pass the same number to
// refuse. json::array is spelled out because nlohmann may turn nested braces into an object, while
// errors has to be a list holding one object.
QByteArray apiError(int code, const char* reason, const QString& message)
{
    nlohmann::json body{
        {"error",
         {{"code", code},
          {"message", message.toStdString()},
          {"errors",
           nlohmann::json::array(
               {{{"message", message.toStdString()}, {"domain", "youtube.video"}, {"reason", reason}}})}}}};
    return QByteArray::fromStdString(body.dump());
}

// The S256 transform of PKCE: SHA-256 of the verifier, in unpadded base64url. The 32 digest bytes
// make 44 base64 characters including one padding sign, so the result has 43.
QString verifierChallenge(const QString& verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The test for < 128 is needed because isLetterOrNumber also accepts letters outside ASCII. Empty
// text passes, so callers check the length themselves.
bool isUnreservedText(const QString& text)
{
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.')
            && c != QLatin1Char('_') && c != QLatin1Char('~'))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::map<QString, QString>> decodeForm(const QByteArray& body)
{
    std::map<QString, QString> fields;
    if (body.isEmpty())
        return fields;
    for (QByteArray pair : body.split('&')) {
        // Plus signs become spaces before percent-decoding, so an encoded plus survives: 1+2%2B3
        // decodes to "1 2+3".
        pair.replace('+', ' ');
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(name));
        // Names are compared after decoding, so a and %61 count as a repeat. The caller gets
        // nullopt, which is distinct from the empty map of an empty body.
        if (fields.count(key))
            return std::nullopt;
        fields[key] = QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return fields;
}

// State of one request, kept between readyRead signals since head and body may come in pieces.
// answered ends the parsing for good: one connection carries one request, and later bytes are left
// unread. step stays empty for an address that stepOf does not know.
struct FakeYouTubeServer::Connection {
    QByteArray head;
    bool inBody = false;
    bool answered = false;
    qint64 remaining = 0;
    Request request;
    std::optional<Step> step;
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

FakeYouTubeServer::FakeYouTubeServer(QString clientID, QString clientSecret)
    : m_server(std::make_unique<QTcpServer>()), m_clientID(std::move(clientID)), m_clientSecret(std::move(clientSecret))
{
    // Port 0 lets the system pick a free port, which address() reads back. The address is
    // therefore useful only once listen has succeeded, which listening() tells.
    m_server->listen(QHostAddress::LocalHost, 0);
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] { accept(); });
}

FakeYouTubeServer::~FakeYouTubeServer()
{
    // The sockets are the server's children and go with it.
    m_connections.clear();
    m_server.reset();
}

bool FakeYouTubeServer::listening() const
{
    return m_server->isListening();
}

QUrl FakeYouTubeServer::address() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

void FakeYouTubeServer::script(Step step, Reply reply)
{
    m_scripted[step].push_back(std::move(reply));
}

std::vector<FakeYouTubeServer::Request> FakeYouTubeServer::requests(Step step) const
{
    std::vector<Request> found;
    for (const Request& request : m_requests)
        if (stepOf(request) == step)
            found.push_back(request);
    return found;
}

// The token is registered here, so the token endpoint honours it at once, whether it came out of a
// code exchange or straight from a caller.
QString FakeYouTubeServer::issueRefreshToken()
{
    const QString token = QStringLiteral("1//0g") + randomText(30);
    m_refreshTokens.insert(token);
    return token;
}

// --- The consent page ----------------------------------------------------------

std::optional<QUrl> FakeYouTubeServer::consent(const QUrl& authorization, bool approve)
{
    // Each failed check records why and yields nullopt, so nothing is redirected and no code is
    // issued.
    auto problem = [this](const QString& text) -> std::optional<QUrl> {
        m_problems << QStringLiteral("consent: ") + text;
        return std::nullopt;
    };
    if (authorization.scheme() != QLatin1String("http") || authorization.host() != QLatin1String("127.0.0.1")
        || authorization.port() != m_server->serverPort() || authorization.path() != QLatin1String("/o/oauth2/v2/auth"))
        return problem(QStringLiteral("not the authorization endpoint: ") + authorization.toString());
    const QUrlQuery query(authorization);
    std::map<QString, QString> fields;
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (fields.count(name))
            return problem(QStringLiteral("%1 given twice").arg(name));
        fields[name] = value;
    }
    // Reading a missing field through [] gives an empty string, which then fails the comparison
    // with a non-empty expected value, so no separate presence check is needed.
    if (fields[QStringLiteral("client_id")] != m_clientID)
        return problem(QStringLiteral("invalid_client: ") + fields[QStringLiteral("client_id")]);
    // port() is -1 when the URI names none, so a redirect without an explicit port is refused
    // below as well.
    const QUrl redirect(fields[QStringLiteral("redirect_uri")], QUrl::StrictMode);
    // A Desktop-app client may name any port of the loopback address.
    if (!redirect.isValid() || redirect.scheme() != QLatin1String("http")
        || redirect.host() != QLatin1String("127.0.0.1") || redirect.port() <= 0)
        return problem(QStringLiteral("redirect_uri_mismatch: ") + fields[QStringLiteral("redirect_uri")]);
    if (fields[QStringLiteral("response_type")] != QLatin1String("code"))
        return problem(QStringLiteral("unsupported response_type"));
    if (fields[QStringLiteral("scope")] != kScope)
        return problem(QStringLiteral("invalid scope: ") + fields[QStringLiteral("scope")]);
    if (fields[QStringLiteral("access_type")] != QLatin1String("offline"))
        return problem(QStringLiteral("access_type is not offline: no refresh token would come"));
    if (fields[QStringLiteral("prompt")] != QLatin1String("consent"))
        return problem(QStringLiteral("prompt is not consent: a second sign-in would get no refresh token"));
    const QString challenge = fields[QStringLiteral("code_challenge")];
    const QString method = fields[QStringLiteral("code_challenge_method")];
    if (method != QLatin1String("S256"))
        return problem(QStringLiteral("code_challenge_method is not S256: ") + method);
    if (challenge.size() != 43 || !isUnreservedText(challenge))
        return problem(QStringLiteral("invalid code_challenge: ") + challenge);
    if (!fields.count(QStringLiteral("state")) || fields[QStringLiteral("state")].isEmpty())
        return problem(QStringLiteral("no state"));
    // Set once the checks have passed but before approve is looked at, so a denied sign-in updates
    // it too.
    m_lastChallenge = challenge;

    QUrl next = redirect;
    // Values are percent-encoded by hand because the query is set as ready-made text below: the
    // slash in the code's 4/0A goes out as %2F.
    QString back =
        QStringLiteral("state=") + QString::fromLatin1(QUrl::toPercentEncoding(fields[QStringLiteral("state")]));
    // A denial still goes to the redirect address and carries the state, so the client can match
    // it to its own request; only a malformed authorization yields nullopt.
    if (!approve) {
        back += QStringLiteral("&error=access_denied");
    } else {
        const QString code = QStringLiteral("4/0A") + randomText(40);
        // The code remembers the redirect and the challenge it was issued for, and answerToken
        // compares both. The redirect is stored fully encoded, and the token request must repeat
        // exactly that text.
        m_codes[code] = Grant{redirect.toString(QUrl::FullyEncoded), challenge, method};
        back += QStringLiteral("&code=") + QString::fromLatin1(QUrl::toPercentEncoding(code))
            + QStringLiteral("&scope=") + QString::fromLatin1(QUrl::toPercentEncoding(kScope));
    }
    next.setQuery(back, QUrl::StrictMode);
    return next;
}

// --- Connections ---------------------------------------------------------------

void FakeYouTubeServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections[socket] = std::make_shared<Connection>();
        QObject::connect(socket, &QTcpSocket::readyRead, m_server.get(), [this, socket] { read(socket); });
        // With the entry erased, a later readyRead finds nothing and read returns. deleteLater is
        // needed because the socket is still emitting its signal at this point.
        QObject::connect(socket, &QTcpSocket::disconnected, m_server.get(), [this, socket] {
            m_connections.erase(socket);
            socket->deleteLater();
        });
    }
}

void FakeYouTubeServer::read(QTcpSocket* socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    // Holding a copy keeps the state alive if answering the request disconnects the socket and
    // erases the map entry while handle is still running.
    const std::shared_ptr<Connection> connection = found->second;
    while (!connection->answered && socket->bytesAvailable() > 0) {
        QByteArray leftover;
        if (!connection->inBody) {
            connection->head += socket->read(kMaximumHead);
            const qsizetype end = connection->head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (connection->head.size() > kMaximumHead) {
                    socket->write("HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n\r\n");
                    socket->disconnectFromHost();
                    connection->answered = true;
                }
                return;
            }
            Request& request = connection->request;
            // Splitting at LF leaves a CR at the end of a line, which trimmed() removes. value()
            // gives empty text where a request line has too few parts, so an absent target ends as
            // an unknown address instead of an index out of range.
            const QList<QByteArray> lines = connection->head.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // Names are stored in lower case, which is why lookups elsewhere use lower-case
                // names; values keep their case. A line with no colon, or with nothing before it,
                // is skipped.
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // Bytes after the blank line belong to the body and have already been taken from the
            // socket, so they must be used before reading on. The 4 skips the two CRLF pairs.
            leftover = connection->head.mid(end + 4);
            connection->head.clear();
            connection->inBody = true;
            if (request.headers.contains("transfer-encoding"))
                m_problems << QStringLiteral("a body without a length (Transfer-Encoding)");
            // A missing Content-Length counts as an empty body, so such a request is answered as
            // soon as its head is in.
            connection->remaining = request.headers.value("content-length", "0").toLongLong();
            connection->step = stepOf(request);
        }
        // With remaining at 0 this reads nothing, and the check at the end of the loop still calls
        // handle, which is how a request without a body gets its answer. A read from the socket is
        // capped at 1 MiB (1 << 20).
        QByteArray chunk =
            leftover.isEmpty() ? socket->read(std::min<qint64>(connection->remaining, 1 << 20)) : leftover;
        // Leftover may hold more than the declared length; dropping the surplus keeps remaining
        // from going below zero, where the check for 0 would miss it.
        if (chunk.size() > connection->remaining)
            chunk.truncate(connection->remaining);
        connection->remaining -= chunk.size();
        connection->request.bodySize += chunk.size();
        // A transfer keeps only its size and, with m_hashing set, its digest, so the video is not
        // held in memory and its request.body stays empty. The other steps need the body for
        // parsing.
        if (connection->step == Step::transfer) {
            if (m_hashing)
                connection->hash.addData(chunk);
        } else {
            connection->request.body += chunk;
        }
        if (connection->remaining == 0)
            handle(socket, *connection);
    }
}

// Only the path and the presence of upload_id count. The method is left to the endpoints, so a GET
// on the token path is still routed there and gets its 405.
std::optional<FakeYouTubeServer::Step> FakeYouTubeServer::stepOf(const Request& request) const
{
    const QUrl url(QString::fromLatin1(request.target));
    if (url.path() == QLatin1String("/token"))
        return Step::token;
    if (url.path() == QLatin1String("/revoke"))
        return Step::revoke;
    if (url.path() == kUploadPath)
        return QUrlQuery(url).hasQueryItem(QStringLiteral("upload_id")) ? Step::transfer : Step::uploadStart;
    return std::nullopt;
}

void FakeYouTubeServer::handle(QTcpSocket* socket, Connection& connection)
{
    connection.answered = true;
    const Request& request = connection.request;
    // Recorded before the endpoint's checks, so refused requests show up in requests() as well.
    m_requests.push_back(request);
    Reply reply;
    if (!connection.step) {
        reply = refuse(404, "Not Found", QStringLiteral("no such address: ") + QString::fromLatin1(request.target));
    } else {
        switch (*connection.step) {
        case Step::token:
            reply = answerToken(request);
            break;
        case Step::revoke:
            reply = answerRevoke(request);
            break;
        case Step::uploadStart:
            reply = answerUploadStart(request);
            break;
        case Step::transfer:
            reply = answerTransfer(request, connection);
            break;
        }
        // The endpoint has already run, so its effects stay even when a scripted reply replaces
        // the answer: a used code is gone, a token or upload is registered, a problem is noted.
        // Scripted replies are used up in order, one per request, and unknown addresses take none.
        if (std::deque<Reply>& scripted = m_scripted[*connection.step]; !scripted.empty()) {
            reply = scripted.front();
            scripted.pop_front();
        }
    }
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + " Answer\r\n";
    bool typed = false;
    for (const auto& [name, value] : reply.headers) {
        bytes += name + ": " + value + "\r\n";
        typed = typed || name.toLower() == "content-type";
    }
    if (!typed && !reply.body.isEmpty())
        bytes += "Content-Type: application/json; charset=UTF-8\r\n";
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    // erase returns 1 if the step was marked, so one mark holds one answer and is used up by it.
    // The request has been fully processed by then; only the bytes wait for release().
    if (connection.step && m_holding.erase(*connection.step)) {
        m_held.emplace_back(socket, bytes);
        return;
    }
    socket->write(bytes);
    socket->disconnectFromHost();
}

// Held answers go out in the order they were held, and the list is emptied so that a second call
// sends nothing twice.
void FakeYouTubeServer::release()
{
    for (auto& [socket, bytes] : m_held) {
        if (socket) {
            socket->write(bytes);
            socket->disconnectFromHost();
        }
    }
    m_held.clear();
}

// Keeps a test able to find the reason in m_problems even when the client hides the error. A
// scripted reply later replaces the answer, not the note.
FakeYouTubeServer::Reply FakeYouTubeServer::refuse(int status, QByteArray body, const QString& problem)
{
    m_problems << problem;
    return Reply{status, std::move(body), {}};
}

// --- Google's token and revoke endpoints -------------------------------------

FakeYouTubeServer::Reply FakeYouTubeServer::answerToken(const Request& request)
{
    if (request.method != "POST")
        return refuse(405, {}, QStringLiteral("token: method ") + QString::fromLatin1(request.method));
    if (request.headers.value("content-type").split(';').value(0).trimmed() != "application/x-www-form-urlencoded")
        return refuse(400, oauthError("invalid_request", "Invalid content type."),
                      QStringLiteral("token: content type ")
                          + QString::fromLatin1(request.headers.value("content-type")));
    const std::optional<std::map<QString, QString>> form = decodeForm(request.body);
    if (!form)
        return refuse(400, oauthError("invalid_request", "A parameter was given twice."),
                      QStringLiteral("token: repeated field"));
    // A copy, since [] inserts a missing field as empty. A test for presence therefore has to use
    // count before [] touches that name, as code_verifier does.
    std::map<QString, QString> fields = *form;
    if (fields[QStringLiteral("client_id")] != m_clientID)
        return refuse(401, oauthError("invalid_client", "The OAuth client was not found."),
                      QStringLiteral("token: client_id ") + fields[QStringLiteral("client_id")]);
    if (fields[QStringLiteral("client_secret")] != m_clientSecret)
        return refuse(401, oauthError("invalid_client", "Unauthorized"),
                      QStringLiteral("token: client_secret ") + fields[QStringLiteral("client_secret")]);

    const QString grant = fields[QStringLiteral("grant_type")];
    if (grant == QLatin1String("authorization_code")) {
        const QString code = fields[QStringLiteral("code")];
        const auto found = m_codes.find(code);
        if (found == m_codes.end())
            return refuse(400, oauthError("invalid_grant", "Malformed auth code."),
                          QStringLiteral("token: unknown or used code ") + code);
        const Grant issued = found->second;
        // A code is good once, whatever happens next.
        m_codes.erase(found);
        // From here on a failure costs the code: a retry with the right redirect or verifier is
        // answered as an unknown code.
        if (fields[QStringLiteral("redirect_uri")] != issued.redirect)
            return refuse(400, oauthError("redirect_uri_mismatch", "Bad Request"),
                          QStringLiteral("token: redirect_uri ") + fields[QStringLiteral("redirect_uri")]);
        if (!fields.count(QStringLiteral("code_verifier")))
            return refuse(400, oauthError("invalid_grant", "Missing code verifier."),
                          QStringLiteral("token: no code_verifier"));
        const QString verifier = fields[QStringLiteral("code_verifier")];
        // Stored before it is checked, so a rejected verifier is kept too.
        m_lastVerifier = verifier;
        // PKCE allows 43 to 128 unreserved characters. Beyond that form, hashing the verifier has
        // to give the very challenge stored with the code, which ties this request to the one that
        // went through consent.
        if (verifier.size() < 43 || verifier.size() > 128 || !isUnreservedText(verifier)
            || verifierChallenge(verifier) != issued.challenge)
            return refuse(400, oauthError("invalid_grant", "Invalid code verifier."),
                          QStringLiteral("token: code_verifier does not match the challenge"));
        const QString refresh = issueRefreshToken();
        const QString access = QStringLiteral("ya29.") + randomText(60);
        // The access token points to its refresh token, so that revoking either one can find the
        // whole set.
        m_accessTokens[access] = refresh;
        // expires_in is only reported: no time is stored with the token, so it stays good until it
        // is revoked.
        nlohmann::json body{{"access_token", access.toStdString()},
                            {"expires_in", 3599},
                            {"refresh_token", refresh.toStdString()},
                            {"scope", kScope.toStdString()},
                            {"token_type", "Bearer"}};
        return Reply{200, QByteArray::fromStdString(body.dump()), {}};
    }
    if (grant == QLatin1String("refresh_token")) {
        const QString refresh = fields[QStringLiteral("refresh_token")];
        if (!m_refreshTokens.count(refresh))
            return refuse(400, oauthError("invalid_grant", "Token has been expired or revoked."),
                          QStringLiteral("token: refresh with a revoked or unknown token"));
        // A refresh adds a further access token. Earlier ones stay valid, and the refresh token
        // itself is neither replaced nor sent back.
        const QString access = QStringLiteral("ya29.") + randomText(60);
        m_accessTokens[access] = refresh;
        nlohmann::json body{{"access_token", access.toStdString()},
                            {"expires_in", 3599},
                            {"scope", kScope.toStdString()},
                            {"token_type", "Bearer"}};
        return Reply{200, QByteArray::fromStdString(body.dump()), {}};
    }
    return refuse(400, oauthError("unsupported_grant_type", "Invalid grant_type: "),
                  QStringLiteral("token: grant_type ") + grant);
}

FakeYouTubeServer::Reply FakeYouTubeServer::answerRevoke(const Request& request)
{
    if (request.method != "POST")
        return refuse(405, {}, QStringLiteral("revoke: method ") + QString::fromLatin1(request.method));
    if (request.headers.value("content-type").split(';').value(0).trimmed() != "application/x-www-form-urlencoded")
        return refuse(400, oauthError("invalid_request", "Invalid content type."),
                      QStringLiteral("revoke: content type"));
    const std::optional<std::map<QString, QString>> form = decodeForm(request.body);
    if (!form || !form->count(QStringLiteral("token")))
        return refuse(400, oauthError("invalid_request", "Missing required parameter: token"),
                      QStringLiteral("revoke: no token"));
    const QString token = form->at(QStringLiteral("token"));
    // Accepts a refresh token or an access token; the latter is looked up to find the refresh
    // token it was issued under, so revoking one access token ends the others of that sign-in too.
    QString refresh = m_refreshTokens.count(token) ? token : QString();
    if (refresh.isEmpty() && m_accessTokens.count(token))
        refresh = m_accessTokens[token];
    if (refresh.isEmpty())
        return refuse(400, oauthError("invalid_token", "Token expired or revoked"),
                      QStringLiteral("revoke: unknown token"));
    m_refreshTokens.erase(refresh);
    // erase returns the next iterator, which replaces the one it invalidated. Access tokens of
    // other refresh tokens are kept.
    for (auto it = m_accessTokens.begin(); it != m_accessTokens.end();)
        it = it->second == refresh ? m_accessTokens.erase(it) : std::next(it);
    return Reply{200, "{}", {}};
}

// --- YouTube's resumable upload -----------------------------------------------

FakeYouTubeServer::Reply FakeYouTubeServer::answerUploadStart(const Request& request)
{
    const QUrlQuery query{QUrl(QString::fromLatin1(request.target))};
    if (request.method != "POST")
        return refuse(405, {}, QStringLiteral("upload: method ") + QString::fromLatin1(request.method));
    const QStringList parts = query.queryItemValue(QStringLiteral("part"), QUrl::FullyDecoded).split(QLatin1Char(','));
    if (query.queryItemValue(QStringLiteral("uploadType")) != QLatin1String("resumable")
        || !parts.contains(QStringLiteral("snippet")) || !parts.contains(QStringLiteral("status")))
        return refuse(400, apiError(400, "invalidParameter", QStringLiteral("Invalid upload query.")),
                      QStringLiteral("upload: query ") + QString::fromLatin1(request.target));
    const QByteArray authorization = request.headers.value("authorization");
    // mid(7) skips "Bearer " with its space. Any access token still in the map will do, so one
    // that has been revoked fails here.
    if (!authorization.startsWith("Bearer ") || !m_accessTokens.count(QString::fromLatin1(authorization.mid(7))))
        return refuse(401,
                      apiError(401, "authError",
                               QStringLiteral("Request is missing required authentication credential. Expected "
                                              "OAuth 2 access token, login cookie or other valid authentication "
                                              "credential.")),
                      QStringLiteral("upload: no good bearer token"));
    // Case is folded and spaces are removed, so "application/json; charset=UTF-8" matches the
    // first form.
    const QByteArray type = request.headers.value("content-type").toLower().replace(" ", "");
    if (type != "application/json;charset=utf-8" && type != "application/json")
        return refuse(400, apiError(400, "badContent", QStringLiteral("Unsupported content type.")),
                      QStringLiteral("upload: content type ") + QString::fromLatin1(type));
    if (!request.headers.value("x-upload-content-type").startsWith("video/"))
        return refuse(400, apiError(400, "invalidContentType", QStringLiteral("Media type not supported.")),
                      QStringLiteral("upload: X-Upload-Content-Type ")
                          + QString::fromLatin1(request.headers.value("x-upload-content-type")));
    bool numeric = false;
    const QByteArray declared = request.headers.value("x-upload-content-length");
    const qint64 size = declared.toLongLong(&numeric);
    // An absent header gives empty text, which is not numeric. The plus sign needs its own test
    // because toLongLong accepts it; a size of 0 is allowed.
    if (!numeric || size < 0 || declared.startsWith('+'))
        return refuse(400, apiError(400, "badRequest", QStringLiteral("Invalid X-Upload-Content-Length.")),
                      QStringLiteral("upload: X-Upload-Content-Length ") + QString::fromLatin1(declared));

    // With exceptions turned off, malformed JSON comes back as a discarded value instead of
    // throwing, so it can be answered with a 400.
    const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return refuse(400, apiError(400, "parseError", QStringLiteral("Parse Error")), QStringLiteral("upload: body"));
    Upload upload;
    const auto snippet = body.find("snippet");
    const auto status = body.find("status");
    if (snippet == body.end() || !snippet->is_object() || status == body.end() || !status->is_object())
        return refuse(400, apiError(400, "invalidVideoMetadata", QStringLiteral("The request metadata is invalid.")),
                      QStringLiteral("upload: no snippet or status"));
    const auto title = snippet->find("title");
    const auto description = snippet->find("description");
    // The order of the tests matters: get<std::string> runs only on a title that exists and is a
    // string. The limit of 100 counts UTF-16 units, so a character outside the basic plane, such
    // as most emoji, takes two.
    if (title == snippet->end() || !title->is_string() || title->get<std::string>().empty()
        || QString::fromStdString(title->get<std::string>()).size() > 100
        || QString::fromStdString(title->get<std::string>()).contains(QRegularExpression(QStringLiteral("[<>]"))))
        return refuse(
            400,
            apiError(400, "invalidTitle", QStringLiteral("The request metadata specifies an invalid video title.")),
            QStringLiteral("upload: title"));
    if (description != snippet->end() && !description->is_string())
        return refuse(400, apiError(400, "invalidDescription", QStringLiteral("Invalid description.")),
                      QStringLiteral("upload: description"));
    const auto privacy = status->find("privacyStatus");
    const auto kids = status->find("selfDeclaredMadeForKids");
    if (privacy == status->end() || !privacy->is_string()
        || !QStringList{QStringLiteral("private"), QStringLiteral("unlisted"), QStringLiteral("public")}.contains(
            QString::fromStdString(privacy->get<std::string>())))
        return refuse(400, apiError(400, "invalidPrivacyStatus", QStringLiteral("Invalid privacy status.")),
                      QStringLiteral("upload: privacyStatus"));
    if (kids != status->end() && !kids->is_boolean())
        return refuse(400, apiError(400, "invalidValue", QStringLiteral("Invalid value for selfDeclaredMadeForKids.")),
                      QStringLiteral("upload: selfDeclaredMadeForKids"));
    upload.title = QString::fromStdString(title->get<std::string>());
    upload.description =
        description != snippet->end() ? QString::fromStdString(description->get<std::string>()) : QString();
    upload.privacyStatus = QString::fromStdString(privacy->get<std::string>());
    // An absent selfDeclaredMadeForKids is recorded as true, so a client that means no has to say
    // so.
    upload.madeForKids = kids == status->end() || kids->get<bool>();
    upload.declaredSize = size;

    const QString id = randomText(18);
    // The session keeps the metadata and the declared size until the transfer arrives. m_uploads
    // gets nothing yet, so an upload that was only started does not appear there.
    m_sessions[id] = Pending{size, upload};
    QUrl session = address();
    session.setPath(kUploadPath);
    // The upload_id in this URL is what makes stepOf see a transfer and what finds the session
    // again, so the client has to use the Location value with its query.
    session.setQuery(QStringLiteral("uploadType=resumable&part=snippet,status&upload_id=") + id);
    return Reply{200, {}, {{"Location", session.toEncoded()}, {"X-GUploader-UploadID", id.toLatin1()}}};
}

FakeYouTubeServer::Reply FakeYouTubeServer::answerTransfer(const Request& request, const Connection& connection)
{
    const QString id = QUrlQuery(QUrl(QString::fromLatin1(request.target))).queryItemValue(QStringLiteral("upload_id"));
    const auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return refuse(404, apiError(404, "notFound", QStringLiteral("No such upload.")),
                      QStringLiteral("transfer: unknown upload_id"));
    // The refusals from here on leave the session in place, so the client may send the transfer
    // again to the same URL.
    if (request.method != "PUT" && request.method != "POST")
        return refuse(405, {}, QStringLiteral("transfer: method ") + QString::fromLatin1(request.method));
    if (!request.headers.value("content-type").startsWith("video/"))
        return refuse(400, apiError(400, "invalidContentType", QStringLiteral("Media type not supported.")),
                      QStringLiteral("transfer: content type ")
                          + QString::fromLatin1(request.headers.value("content-type")));
    // Compares the bytes received with the length declared at the upload start: 500 sent against
    // 600 declared gives a 400.
    if (request.bodySize != found->second.declaredSize)
        return refuse(400, apiError(400, "badRequest", QStringLiteral("Wrong length.")),
                      QStringLiteral("transfer: %1 bytes sent, %2 declared")
                          .arg(request.bodySize)
                          .arg(found->second.declaredSize));
    // Copied before the erase, which would invalidate found. With the session gone, a second
    // transfer to the same URL gets a 404.
    Upload upload = found->second.upload;
    m_sessions.erase(found);
    upload.id = randomText(8).left(11);
    upload.receivedSize = request.bodySize;
    // With hashing off the hash was not fed, so sha256 keeps its initial value instead of taking
    // the digest of no data.
    if (m_hashing)
        upload.sha256 = connection.hash.result();
    m_uploads.push_back(upload);
    nlohmann::json body{
        {"kind", "youtube#video"},
        {"id", upload.id.toStdString()},
        {"snippet", {{"title", upload.title.toStdString()}}},
        {"status", {{"uploadStatus", "uploaded"}, {"privacyStatus", upload.privacyStatus.toStdString()}}}};
    return Reply{200, QByteArray::fromStdString(body.dump()), {}};
}

} // namespace stillwick::test
