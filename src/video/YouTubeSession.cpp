// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in side of the YouTube client and the request operations both
// sides share; the upload itself is in YouTubeUpload.cpp.
#include "video/YouTubeSession.h"

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/keychain/Keychain.h"
#include "video/LoopbackListener.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QScopedPointer>
#include <QUuid>

#include <qcoro/qcoronetworkreply.h>

#include <nlohmann/json.hpp>

#include <array>
#include <memory>

namespace stillwick {

namespace {

using Json = nlohmann::ordered_json;

// The one permission that authorizationURL() asks for. A changed scope needs a new sign-in,
// because a stored refresh token keeps what was granted with it.
const QString kScope = QStringLiteral("https://www.googleapis.com/auth/youtube.upload");

std::optional<Json> parseObject(const QByteArray& body)
{
    // The last argument turns exceptions off: malformed text comes back as a discarded value. Both
    // that and valid JSON that is no object, such as an array, give nothing, so callers handle a
    // proxy's HTML page like any other unusable answer.
    Json document = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    return document;
}

// The member's text; nothing when it is absent or not text.
std::optional<QString> text(const Json& object, const char* name)
{
    // The type is checked before the text is taken, because get() throws on a member of another
    // type, such as a number or an object.
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// The same member, counted only when it holds something.
std::optional<QString> nonEmptyText(const std::optional<Json>& object, const char* name)
{
    // Takes the result of parseObject() as it is, so an unreadable body and a missing member look
    // the same to the caller.
    if (!object)
        return std::nullopt;
    std::optional<QString> value = text(*object, name);
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

// Works on a copy of the server's URL, keeping its scheme, host and port and replacing the path.
QUrl withPath(const QUrl& server, const QString& path, const QString& query = {})
{
    QUrl url = server;
    url.setPath(path);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

} // namespace

QString YouTubeError::description() const
{
    // A refusal's text is given unchanged, while a network failure gets a lead-in. The case that
    // only breaks shares the final return.
    switch (m_kind) {
    case Kind::refused:
        return m_payload;
    case Kind::network:
        return QStringLiteral("Couldn't reach YouTube: ") + m_payload;
    case Kind::notConfigured:
        return QStringLiteral("Add your YouTube client id and secret in Settings ▸ Privacy first.");
    case Kind::notSignedIn:
        break;
    }
    return QStringLiteral("Sign in to YouTube in Settings ▸ Privacy first.");
}

// --- Endpoints and secrets -------------------------------------------------------

YouTubeEndpoints YouTubeEndpoints::google()
{
    YouTubeEndpoints endpoints;
    endpoints.authorization = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    endpoints.token = QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
    endpoints.revoke = QUrl(QStringLiteral("https://oauth2.googleapis.com/revoke"));
    // The query is part of this endpoint and is carried over when onThisMachine() builds the local
    // one.
    endpoints.upload = QUrl(
        QStringLiteral("https://www.googleapis.com/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status"));
    return endpoints;
}

std::optional<YouTubeEndpoints> YouTubeEndpoints::onThisMachine(const QUrl& server)
{
    // Only a bare server URL passes: http, an explicit port, and no user, query, fragment or path
    // beyond a slash. A URL without a port is refused, since port() then gives -1.
    if (!server.isValid() || server.scheme() != QLatin1String("http") || server.port() <= 0
        || !server.userInfo().isEmpty() || server.hasQuery() || server.hasFragment()
        || !(server.path().isEmpty() || server.path() == QLatin1String("/")))
        return std::nullopt;
    // An address, never a name: a name could be made to point elsewhere.
    const QHostAddress host(server.host());
    // Text that is not a numeric address, "localhost" included, parses to a null address and is
    // refused here.
    if (host.isNull() || !host.isLoopback())
        return std::nullopt;
    // The local endpoints use Google's own paths, so a local server sees requests at the same
    // places, such as /token for the token exchange.
    const YouTubeEndpoints google = YouTubeEndpoints::google();
    YouTubeEndpoints endpoints;
    endpoints.authorization = withPath(server, google.authorization.path());
    endpoints.token = withPath(server, google.token.path());
    endpoints.revoke = withPath(server, google.revoke.path());
    endpoints.upload = withPath(server, google.upload.path(), google.upload.query());
    return endpoints;
}

YouTubeSecrets YouTubeSecrets::keychain()
{
    // These functions let the keychain's errors through; the callers that must go on after a
    // failed removal catch them themselves.
    YouTubeSecrets secrets;
    secrets.read = [](const QString& account) { return Keychain::read(account); };
    secrets.save = [](const QString& value, const QString& account) { Keychain::save(value, account); };
    secrets.remove = [](const QString& account) { Keychain::remove(account); };
    return secrets;
}

// --- State -------------------------------------------------------------------------

YouTubeSession::YouTubeSession(Services services) : m_services(std::move(services)) {}

YouTubeEndpoints YouTubeSession::endpoints() const
{
    // The setting is read anew at each call. A value that is refused is logged and Google's
    // endpoints are used.
    if (m_services.defaults) {
        const QString server = m_services.defaults->stringForKey(testServerKey);
        if (!server.isEmpty()) {
            if (std::optional<YouTubeEndpoints> local = YouTubeEndpoints::onThisMachine(QUrl(server)))
                return *local;
            qCWarning(log::YouTube) << "Ignoring" << testServerKey << "that is not a loopback http address";
        }
    }
    return YouTubeEndpoints::google();
}

std::optional<QString> YouTubeSession::clientID() const
{
    if (!m_services.defaults)
        return std::nullopt;
    const QString stored = m_services.defaults->stringForKey(SettingsKey::youtubeClientID);
    // A missing settings store and an empty value both count as no client id.
    if (stored.isEmpty())
        return std::nullopt;
    return stored;
}

std::optional<QString> YouTubeSession::storedSecret(const QString& account) const
{
    if (!m_services.secrets.read)
        return std::nullopt;
    std::optional<QString> value = m_services.secrets.read(account);
    // An empty stored secret counts as none, so callers can test the optional alone.
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

bool YouTubeSession::hasClientSecret() const
{
    return storedSecret(clientSecretAccount).has_value();
}

bool YouTubeSession::isConnected() const
{
    // Looks only at what is stored here and asks nobody. A grant that Google has withdrawn still
    // counts as connected until refreshAccessToken() learns of it and removes the token.
    return clientID() && storedSecret(clientSecretAccount) && storedSecret(refreshTokenAccount);
}

void YouTubeSession::setClientSecret(const QString& secret)
{
    // A value copied with a trailing line break is saved without it, and one of nothing but
    // whitespace removes the secret. The refresh token is left alone, yet isConnected() turns
    // false once the secret is gone.
    const QString trimmed = secret.trimmed();
    if (trimmed.isEmpty())
        m_services.secrets.remove(clientSecretAccount);
    else
        m_services.secrets.save(trimmed, clientSecretAccount);
}

// --- Requests ------------------------------------------------------------------

QCoro::Task<YouTubeSession::Answer> YouTubeSession::send(QNetworkRequest request, QByteArray verb, QByteArray body,
                                                         QIODevice* device)
{
    // A redirect would carry a secret or a token to an address nobody
    // chose: none is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Let go of only once the event loop is back: a reply that times out
    // ends inside its own time-out handler, which goes on using it after
    // this resumes.
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(
        device ? m_services.network->sendCustomRequest(request, verb, device)
               : m_services.network->sendCustomRequest(request, verb, body));
    // Resumes when the reply has finished, with or without an error. A device given as the body
    // must stay open and alive until then, because the reply reads from it as it sends.
    co_await reply.get();
    // The status is present once a server has answered at all. So a 404, a 500 or an unfollowed
    // redirect is returned as an answer for the caller to judge, and only a request with no HTTP
    // answer throws.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // Our own time-out is the only thing that cancels a request.
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
            throw YouTubeError::network(QStringLiteral("The request timed out."));
        throw YouTubeError::network(reply->errorString());
    }
    Answer answer;
    answer.status = status.toInt();
    answer.body = reply->readAll();
    // Handed on unread; it is empty when the answer has no such header.
    answer.location = reply->rawHeader("Location");
    co_return answer;
}

// Finds the most readable text in either of two error shapes. {"error": {"message": "Quota"}}
// gives "Quota"; {"error": "invalid_grant", "error_description": "Expired"} gives "Expired", and
// without the description the code "invalid_grant" itself.
std::optional<QString> YouTubeSession::errorMessage(const QByteArray& body)
{
    const std::optional<Json> document = parseObject(body);
    if (!document)
        return std::nullopt;
    const auto error = document->find("error");
    // When the error is an object, only its own members are looked at, not those of the outer
    // document.
    if (error != document->end() && error->is_object()) {
        if (std::optional<QString> message = text(*error, "message"))
            return message;
        return text(*error, "error_description");
    }
    if (std::optional<QString> description = text(*document, "error_description"))
        return description;
    return text(*document, "error");
}

YouTubeSession::ProofKey YouTubeSession::ProofKey::make()
{
    // Eight words of 32 bits make 32 random bytes. In Base64 without padding that is 43
    // characters, the shortest verifier that PKCE allows, so fewer words would not do.
    std::array<quint32, 8> words{};
    // The system generator is the cryptographically secure one; a seeded generator would make the
    // verifier predictable.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words)));
    ProofKey key;
    key.verifier = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    key.challenge = challengeFor(key.verifier);
    return key;
}

QString YouTubeSession::ProofKey::challengeFor(const QString& verifier)
{
    // The hash is taken over the verifier's text, not over the random bytes behind it, because the
    // server repeats it on the text that connect() sends later. The URL form of Base64 without
    // padding is needed for the two to match.
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray YouTubeSession::formBody(const Fields& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Names and values are encoded separately, so a separator inside a value can't split it:
        // the fields a = "1 2" and b = "x&y" become "a=1%202&b=x%26y".
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

QUrl YouTubeSession::authorizationURL(const YouTubeEndpoints& endpoints, const QString& clientID, const QUrl& redirect,
                                      const QString& state, const QString& challenge)
{
    // Offline access asks for a refresh token, and forcing the consent page makes Google send one
    // even to a user who agreed before. connect() fails without that token.
    const Fields fields{
        {QStringLiteral("client_id"), clientID},
        {QStringLiteral("redirect_uri"), redirect.toString(QUrl::FullyEncoded)},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), kScope},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    QUrl url = endpoints.authorization;
    // The fields are already percent-encoded, so the query is set as finished text and an encoded
    // "&" within a value stays encoded.
    url.setQuery(QString::fromLatin1(formBody(fields)), QUrl::StrictMode);
    return url;
}

QNetworkRequest YouTubeSession::tokenRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // A stalled transfer is cancelled after this time, which send() reports as a time-out.
    request.setTransferTimeout(int(m_services.timeouts.token.count()));
    return request;
}

// --- Sign-in, refresh, sign-out ------------------------------------------------

QCoro::Task<void> YouTubeSession::connect()
{
    // The id and the secret are read once, before the browser opens, so the consent and the token
    // exchange use the same pair even if the settings change while the user is signing in.
    const std::optional<QString> clientID = this->clientID();
    const std::optional<QString> secret = storedSecret(clientSecretAccount);
    if (!clientID || !secret)
        throw YouTubeError::notConfigured();
    // Kept for the whole sign-in, so the code is exchanged at the same server that issued it.
    const YouTubeEndpoints endpoints = this->endpoints();
    // A fresh value for each attempt. It goes out with the consent URL and to the listener, which
    // ties the answer to this sign-in.
    const QString state = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const ProofKey proof = ProofKey::make();

    // Closed when the sign-in ends, however it ends.
    const std::unique_ptr<LoopbackListener> listener = LoopbackListener::open();
    // The port is known only once the listener is open, so it has to be opened before the URL is
    // built. The same redirect is repeated in the token exchange below, where OAuth requires it to
    // match.
    const QUrl redirect(QStringLiteral("http://127.0.0.1:%1").arg(listener->port()));
    const QUrl consent = authorizationURL(endpoints, *clientID, redirect, state, proof.challenge);
    if (m_services.openURL)
        m_services.openURL(consent);

    // The listener is already open when the browser starts, so a quick answer finds its port in
    // use by this sign-in.
    QCoro::Task<QString> waiting = listener->waitForCode(state, m_services.signInTimeout);
    const QString code = co_await waiting;

    // The verifier leaves the app only here. The consent URL carried just its hash, so the code
    // alone is not enough to get tokens.
    const Fields fields{
        {QStringLiteral("code"), code},
        {QStringLiteral("client_id"), *clientID},
        {QStringLiteral("client_secret"), *secret},
        {QStringLiteral("redirect_uri"), redirect.toString(QUrl::FullyEncoded)},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code_verifier"), proof.verifier},
    };
    const QNetworkRequest request = tokenRequest(endpoints.token);
    const QByteArray verb = QByteArrayLiteral("POST");
    const QByteArray body = formBody(fields);
    QCoro::Task<Answer> exchanging = send(request, verb, body);
    const Answer answer = co_await exchanging;

    const std::optional<Json> document = parseObject(answer.body);
    const std::optional<QString> accessToken = nonEmptyText(document, "access_token");
    const std::optional<QString> refreshToken = nonEmptyText(document, "refresh_token");
    // Judged by the tokens and not by the status. Both must be there: without the refresh token
    // the user would be signed in only until the access token ran out.
    if (!accessToken || !refreshToken) {
        qCWarning(log::YouTube) << "The sign-in's token answer" << answer.status << "had no tokens";
        throw YouTubeError::refused(
            errorMessage(answer.body).value_or(QStringLiteral("Google didn't send a token back.")));
    }
    // A keyring that refuses is the sign-in's failure: the earlier token
    // stays, and its error says why.
    m_services.secrets.save(*refreshToken, refreshTokenAccount);
    // The access token of this answer is not kept; a later one comes from refreshAccessToken().
    qCInfo(log::YouTube) << "Signed in to YouTube";
}

QCoro::Task<QString> YouTubeSession::refreshAccessToken(QString refreshToken)
{
    // The value is compared with the stored token after the wait, to see whether another sign-in
    // has taken its place.
    const QString token = refreshToken;
    const std::optional<QString> clientID = this->clientID();
    const std::optional<QString> secret = storedSecret(clientSecretAccount);
    if (!clientID || !secret)
        throw YouTubeError::notConfigured();
    const Fields fields{
        {QStringLiteral("refresh_token"), token},
        {QStringLiteral("client_id"), *clientID},
        {QStringLiteral("client_secret"), *secret},
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
    };
    // Endpoints are looked up again here, so a refresh follows the current server setting and not
    // the one in force at sign-in.
    const QNetworkRequest request = tokenRequest(endpoints().token);
    const QByteArray verb = QByteArrayLiteral("POST");
    const QByteArray body = formBody(fields);
    QCoro::Task<Answer> exchanging = send(request, verb, body);
    const Answer answer = co_await exchanging;

    const std::optional<Json> document = parseObject(answer.body);
    // An answer with a token is taken whatever its status. The stored refresh token is left as it
    // is.
    if (std::optional<QString> accessToken = nonEmptyText(document, "access_token"))
        co_return *accessToken;

    // Only Google's own verdict that the grant is gone signs the user out; a
    // server error, a rate limit or a proxy's page leaves the sign-in alone.
    const bool revoked = (answer.status == 400 || answer.status == 401) && document
        && text(*document, "error") == QStringLiteral("invalid_grant");
    if (revoked) {
        // Unless a new sign-in has replaced it meanwhile.
        if (storedSecret(refreshTokenAccount) == token) {
            // A keyring that fails here is only logged, so that the caller still gets the refusal,
            // which is what the user has to act on.
            try {
                m_services.secrets.remove(refreshTokenAccount);
            } catch (const Error& error) {
                qCWarning(log::YouTube).noquote() << "The revoked sign-in stays in the keyring:" << error.description();
            }
        }
        qCInfo(log::YouTube) << "Google no longer accepts the YouTube sign-in";
        throw YouTubeError::refused(errorMessage(answer.body).value_or(QStringLiteral("Sign in to YouTube again.")));
    }
    // The refresh token stays stored on this path, so a later attempt can succeed without a new
    // sign-in.
    qCWarning(log::YouTube) << "The token refresh was answered" << answer.status;
    throw YouTubeError::refused(errorMessage(answer.body).value_or(QStringLiteral("Google didn't send a token back.")));
}

QCoro::Task<void> YouTubeSession::signOut()
{
    // Read before the removal, since revoking needs the token's text afterwards.
    const std::optional<QString> token = storedSecret(refreshTokenAccount);
    // Holds a failed removal until the end. The revocation should still be tried then, and C++
    // doesn't allow co_await inside a catch block.
    std::exception_ptr forgetting;
    try {
        m_services.secrets.remove(refreshTokenAccount);
    } catch (...) {
        forgetting = std::current_exception();
    }
    // With no stored token there is nothing to revoke and no request is sent.
    if (token) {
        // Google forgets it too, so that a copy of it elsewhere is worth
        // nothing; the sign-out here does not wait on that.
        QNetworkRequest request = tokenRequest(endpoints().revoke);
        const QByteArray verb = QByteArrayLiteral("POST");
        const QByteArray body = formBody({{QStringLiteral("token"), *token}});
        try {
            QCoro::Task<Answer> revoking = send(request, verb, body);
            const Answer answer = co_await revoking;
            // Any other status is only logged, as is a network failure below: neither makes the
            // sign-out fail, because the local token has been dealt with by then.
            if (answer.status == 200)
                qCInfo(log::YouTube) << "Google revoked the YouTube sign-in";
            else
                qCWarning(log::YouTube).noquote()
                    << "Google kept the YouTube sign-in:"
                    << errorMessage(answer.body).value_or(QStringLiteral("answer %1").arg(answer.status));
        } catch (const Error& error) {
            qCWarning(log::YouTube).noquote() << "Couldn't revoke the YouTube sign-in:" << error.description();
        }
    }
    // The caller hears of a failed local removal only after Google has been asked. In that case
    // the token may still be stored, even if it was revoked.
    if (forgetting)
        std::rethrow_exception(forgetting);
}

} // namespace stillwick
