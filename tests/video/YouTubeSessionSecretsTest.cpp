// SPDX-License-Identifier: GPL-3.0-or-later
// The YouTube client against a stand-in for Google's sign-in and YouTube's
// upload on 127.0.0.1 that checks every request as the real services do,
// with the secrets in the session's keyring. The test plays the browser:
// it takes the consent address the client opened, lets the stand-in
// approve or decline it, and sends the redirect (and stray requests) to
// the client's loopback listener.
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/keychain/Keychain.h"
#include "video/YouTubeSession.h"

#include "support/Await.h"
#include "support/FakeYouTubeServer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <malloc.h>

using namespace stillwick;
using namespace std::chrono_literals;
using test::FakeYouTubeServer;
using Step = FakeYouTubeServer::Step;

namespace {

// Both account names come from the session class itself, so the tests seed, clear and read the
// same keyring entries that the client uses.
const QString kSecretAccount = YouTubeSession::clientSecretAccount;
const QString kTokenAccount = YouTubeSession::refreshTokenAccount;

// What the session's keyring holds for an account, as another program on
// the desktop reads it.
QString secretTool(const QString& account)
{
    // Reading through a separate program shows what really reached the session's keyring. The text
    // is returned untrimmed, so stray whitespace stored with a secret shows up in a comparison,
    // and an account without an entry gives an empty string.
    QProcess tool;
    tool.start(
        QStringLiteral("secret-tool"),
        {QStringLiteral("lookup"), QStringLiteral("service"), Keychain::service(), QStringLiteral("account"), account});
    // The wait is limited to ten seconds and also fails when the tool can't be started. The
    // bracketed text then makes a check for an empty entry fail, where an empty result would have
    // passed as "nothing stored".
    if (!tool.waitForFinished(10000))
        return QStringLiteral("(secret-tool did not finish)");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The request line's target of an address.
QByteArray target(const QUrl& url)
{
    // The encoded form is plain ASCII, so the conversion to Latin-1 loses nothing and the escapes
    // reach the listener as they stood in the address.
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return path;
}

// Sends `request` to the port as a browser does and gives everything that
// came back until the other side closed; empty when nobody listens.
QByteArray exchange(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    // A normal close and a socket error both end the waits below. A refused connection raises the
    // error without ever connecting, so without that handler the first wait would have nothing to
    // end it.
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    test::waitUntil([&] { return closed || socket.state() == QAbstractSocket::ConnectedState; });
    // An empty answer therefore means that no connection came about, which the tests use as proof
    // that the listener is gone.
    if (socket.state() != QAbstractSocket::ConnectedState)
        return {};
    socket.write(request);
    test::waitUntil([&] { return closed; });
    // Bytes may still sit in the socket's buffer when the close is noticed, so they are added to
    // what readyRead collected.
    return received + socket.readAll();
}

// The address must carry an explicit port, since QUrl::port() gives -1 without one. The request
// asks for keep-alive as browsers do, yet exchange() waits for the close, so the listener has to
// end the connection itself after answering.
QByteArray browserGet(const QUrl& url)
{
    return exchange(quint16(url.port()),
                    "GET " + target(url) + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(url.port())
                        + "\r\nAccept: text/html\r\nConnection: keep-alive\r\n\r\n");
}

// The page of an answer, after checking that its length is the page's.
QByteArray pageOf(const QByteArray& answer)
{
    // The blank line ends the headers, and the page starts four bytes after it. Anything but a 200
    // answer comes back as bracketed text with the raw answer in it, which can't be mistaken for a
    // page.
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (end < 0 || !answer.startsWith("HTTP/1.1 200 OK\r\n"))
        return "(no answer: " + answer + ")";
    const QByteArray page = answer.mid(end + 4);
    if (!answer.left(end).contains("Content-Length: " + QByteArray::number(page.size())))
        return "(wrong length: " + answer + ")";
    return page;
}

// Compares the end of the page, so the message has to be the last thing in the body. The bracketed
// texts of pageOf() and consent() end differently and make this false, so a failed exchange fails
// the check as well.
bool says(const QByteArray& answer, const char* message)
{
    return pageOf(answer).endsWith(QByteArray(message) + "</body></html>");
}

// Runs the task to its end and gives the YouTubeError it threw, or nothing when it succeeded; a
// result value is dropped. Other exceptions, such as a KeychainError, pass through to the caller.
template <typename T> std::optional<YouTubeError> failureOf(QCoro::Task<T> task)
{
    try {
        test::await(std::move(task));
    } catch (const YouTubeError& error) {
        return error;
    }
    return std::nullopt;
}

// A movie-sized file of random bytes.
QString randomFile(const QString& path, qint64 size)
{
    // An empty path is returned when the file can't be created. Random content means that a lost,
    // repeated or swapped part changes the hash that the upload test compares.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray block(1 << 16, Qt::Uninitialized);
    // Whole blocks of 65536 bytes are counted even when the last write is shorter, which is what
    // ends the loop. For 3 MiB + 17 bytes that is 48 full blocks and then one write of 17 bytes.
    for (qint64 written = 0; written < size; written += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }
    return path;
}

QByteArray sha256(const QString& path)
{
    // The file is hashed as a stream. When it can't be read the result is empty, which can't equal
    // a real digest of 32 bytes.
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

class YouTubeSessionSecrets : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // server to talk to.
        ASSERT_TRUE(m_server.listening());
        // A run that was broken off may have left its secrets behind, and a leftover token would
        // count as a sign-in.
        forget();
        m_defaults.setString(SettingsKey::youtubeClientID, m_server.clientID());
        m_defaults.setString(YouTubeSession::testServerKey, m_server.address().toString());
        m_session = makeSession(YouTubeSecrets::keychain());
    }
    void TearDown() override { forget(); }

    // Also runs when nothing is stored, as at the start of most tests, so it relies on removing a
    // missing entry being harmless.
    static void forget()
    {
        Keychain::remove(kSecretAccount);
        Keychain::remove(kTokenAccount);
    }

    // Replaces no stored state: a session made in the middle of a test finds the same settings and
    // keyring entries as the one before. The sign-in waits 300 seconds by default, long enough not
    // to end while a test plays the browser, and empty request time-outs leave the client's own
    // values in place.
    std::unique_ptr<YouTubeSession> makeSession(YouTubeSecrets secrets, std::chrono::milliseconds timeout = 300s,
                                                YouTubeSession::Services::Timeouts requestTimeouts = {})
    {
        YouTubeSession::Services services;
        services.defaults = &m_defaults;
        services.network = &m_network;
        services.secrets = std::move(secrets);
        // No browser starts; the address is only recorded. consent() and listenerPort() work on
        // the latest one, so they are useful only after connect() has opened a page.
        services.openURL = [this](const QUrl& url) { m_opened.push_back(url); };
        services.signInTimeout = timeout;
        services.timeouts = requestTimeouts;
        return std::make_unique<YouTubeSession>(std::move(services));
    }

    // The client secret stored, and a sign-in the stand-in knows.
    void signedIn()
    {
        Keychain::save(m_server.clientSecret(), kSecretAccount);
        m_token = m_server.issueRefreshToken();
        Keychain::save(m_token, kTokenAccount);
    }

    // The browser on the consent page the client opened last: the user
    // approves (or declines) and the browser follows the redirect to the
    // client's listener. Gives the listener's answer.
    QByteArray consent(bool approve = true)
    {
        // Both failures come back as bracketed text, so says() turns false and the test fails
        // there instead of following an address that doesn't exist.
        if (m_opened.empty())
            return "(no consent page was opened)";
        // Declining leads to a redirect too, and the browser follows it in the same way. The page
        // can be answered again afterwards, which lets a test decline first and then approve.
        const std::optional<QUrl> redirect = m_server.consent(m_opened.back(), approve);
        if (!redirect)
            return "(the consent page refused: " + m_server.problems().join(QLatin1Char('\n')).toUtf8() + ")";
        return browserGet(*redirect);
    }

    // Gives 0 while no page has been opened; tests assert that the port is above 0 before they use
    // it.
    quint16 listenerPort() const { return m_opened.empty() ? 0 : quint16(redirectOf(m_opened.back()).port()); }
    static QUrl redirectOf(const QUrl& consent)
    {
        return QUrl(QUrlQuery(consent).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    }

    FakeYouTubeServer m_server;
    QTemporaryDir m_folder;
    UserDefaults m_defaults{m_folder.filePath(QStringLiteral("defaults.json"))};
    QNetworkAccessManager m_network;
    // Declared after the settings and the network manager, whose addresses it is given. Members
    // are destroyed in reverse order, so the session goes before both.
    std::unique_ptr<YouTubeSession> m_session;
    std::vector<QUrl> m_opened;
    QString m_token;
};

// --- Sign-in -------------------------------------------------------------------

TEST_F(YouTubeSessionSecrets, SignInWaitsThroughStrayRequestsAndKeepsTheTokenInTheKeyring)
{
    // Capturing starts before the secret is handed over, so the search of the log further down
    // covers the whole life of both secrets.
    test::LogCapture log;
    m_session->setClientSecret(QStringLiteral("  ") + m_server.clientSecret() + QStringLiteral(" \n"));
    EXPECT_EQ(secretTool(kSecretAccount), m_server.clientSecret()) << "stored trimmed";
    EXPECT_FALSE(m_session->isConnected());

    // The task runs at once up to its first wait and is then kept here without being awaited. By
    // that time the listener is up and the page is opened, which is why the next lines can check
    // both straight away.
    QCoro::Task<void> signingIn = m_session->connect();
    ASSERT_EQ(m_opened.size(), 1u) << "the browser was not opened";
    const quint16 port = listenerPort();
    ASSERT_GT(port, 0);
    EXPECT_EQ(redirectOf(m_opened.back()).toString(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    const QString state = QUrlQuery(m_opened.back()).queryItemValue(QStringLiteral("state"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(state)
                    .hasMatch())
        << state.toStdString();

    // Every stray request gets the failure page, and the wait goes on.
    const QByteArray host = "\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n";
    EXPECT_TRUE(
        says(exchange(port, "GET /favicon.ico HTTP/1.1" + host), "Something went wrong. You can close this tab."));
    // The path is right, but the state isn't the one sent with the consent address, so the code
    // that comes with it must not be exchanged.
    EXPECT_TRUE(says(exchange(port, "GET /?state=0000&code=forged HTTP/1.1" + host),
                     "Something went wrong. You can close this tab."));
    // This one carries the right state and a code, and still fails because it is a POST: a
    // redirect arrives as a GET.
    EXPECT_TRUE(says(exchange(port, "POST /?state=" + state.toLatin1() + "&code=posted HTTP/1.1" + host),
                     "Something went wrong. You can close this tab."));
    // A refusal by the user is treated like a stray request and doesn't end the sign-in. The same
    // consent page can still be approved, as happens next.
    EXPECT_TRUE(says(consent(false), "Something went wrong. You can close this tab."));
    EXPECT_TRUE(m_opened.size() == 1 && !m_session->isConnected());

    // The user approves: the page says so and the token exchange proves the
    // key the challenge was made from.
    EXPECT_TRUE(says(consent(), "Stillwick is signed in. You can close this tab."));
    test::await(std::move(signingIn));
    // Exactly one exchange shows that none of the earlier requests, forged code included, reached
    // the token endpoint.
    EXPECT_EQ(m_server.requests(Step::token).size(), 1u);
    // The verifier sent with the exchange is turned into a challenge again and compared with the
    // one in the consent address, so both must come from the same key.
    EXPECT_EQ(YouTubeSession::ProofKey::challengeFor(m_server.lastVerifier()), m_server.lastChallenge());
    EXPECT_TRUE(m_server.problems().isEmpty()) << m_server.problems().join(QLatin1Char('\n')).toStdString();

    const QString stored = secretTool(kTokenAccount);
    EXPECT_TRUE(m_server.isGoodRefreshToken(stored)) << stored.toStdString();
    EXPECT_TRUE(m_session->isConnected());
    EXPECT_TRUE(log.contains(QStringLiteral("Signed in to YouTube")));
    // The secrets are nowhere but in the keyring.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(stored) || line.contains(m_server.clientSecret())) << line.toStdString();
    }
    // The settings file is searched as raw bytes, so a secret would be found whatever key it had
    // been written under.
    QFile defaults(m_defaults.filePath());
    const QByteArray settings = defaults.open(QIODevice::ReadOnly) ? defaults.readAll() : QByteArray();
    EXPECT_FALSE(settings.contains(stored.toUtf8()) || settings.contains("GOCSPX"));

    // The listener is gone with the sign-in.
    EXPECT_EQ(exchange(port, "GET /?state=" + state.toLatin1() + "&code=late HTTP/1.1" + host), QByteArray());
}

TEST_F(YouTubeSessionSecrets, SignInWithoutAGoodRedirectEndsAtTheTimeOut)
{
    // A short limit takes the place of the 300 seconds. It has to be set through a new session,
    // because the limit is handed over when the session is made.
    m_session = makeSession(YouTubeSecrets::keychain(), 1s);
    Keychain::save(m_server.clientSecret(), kSecretAccount);
    QCoro::Task<void> signingIn = m_session->connect();
    const quint16 port = listenerPort();
    ASSERT_GT(port, 0);
    EXPECT_TRUE(says(consent(false), "Something went wrong. You can close this tab."));
    const std::optional<YouTubeError> error = failureOf(std::move(signingIn));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), QStringLiteral("The sign-in timed out."));
    // Running out of time while waiting for the user counts as refused, unlike a request that gets
    // no answer, which the stalled cases below expect as a network error.
    EXPECT_EQ(error->kind(), YouTubeError::Kind::refused);
    EXPECT_TRUE(m_server.requests(Step::token).empty());
    EXPECT_FALSE(m_session->isConnected());
    EXPECT_EQ(browserGet(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))), QByteArray()) << "still listening";
}

TEST_F(YouTubeSessionSecrets, SignInNeedsTheClientFirst)
{
    // The client ID is set by SetUp() and the secret is missing; the second half swaps this, with
    // the secret stored and the ID empty. Either gap must end connect() before a page is opened.
    std::optional<YouTubeError> error = failureOf(m_session->connect());
    EXPECT_EQ(error, YouTubeError::notConfigured());
    Keychain::save(m_server.clientSecret(), kSecretAccount);
    m_defaults.setString(SettingsKey::youtubeClientID, QString());
    error = failureOf(m_session->connect());
    EXPECT_EQ(error, YouTubeError::notConfigured());
    EXPECT_TRUE(m_opened.empty());
}

// One scripted answer of the token endpoint, as status and body, with the text of the error that
// connect() must then fail with.
struct TokenCase {
    const char* name;
    int status;
    const char* body;
    const char* message;
};

class YouTubeSignInAnswer : public YouTubeSessionSecrets, public testing::WithParamInterface<TokenCase> {};

// Whatever the token endpoint says short of two tokens, nothing is stored
// and an earlier sign-in stays as it was.
TEST_P(YouTubeSignInAnswer, WithoutBothTokensNothingIsStored)
{
    const TokenCase& c = GetParam();
    signedIn();
    m_server.script(Step::token, {c.status, c.body, {}});
    QCoro::Task<void> signingIn = m_session->connect();
    // The page already reports success here, because the listener answers as soon as the redirect
    // is good and before the token exchange has a result. The failure shows only in the awaited
    // task.
    EXPECT_TRUE(says(consent(), "Stillwick is signed in. You can close this tab."));
    const std::optional<YouTubeError> error = failureOf(std::move(signingIn));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, YouTubeError::refused(QString::fromUtf8(c.message)));
    // The token that signedIn() stored is still there, so a failed attempt doesn't cost the user
    // the sign-in they had.
    EXPECT_EQ(secretTool(kTokenAccount), m_token);
}

// The first two cases answer 200, yet a missing refresh token and an empty one both count as none.
// Google's own description is passed on when there is one, and a body that isn't JSON falls back
// to the general message.
INSTANTIATE_TEST_SUITE_P(
    Answers, YouTubeSignInAnswer,
    testing::Values(
        TokenCase{"AccessTokenOnly", 200, R"({"access_token":"ya29.x","expires_in":3599,"token_type":"Bearer"})",
                  "Google didn't send a token back."},
        TokenCase{"EmptyRefreshToken", 200, R"({"access_token":"ya29.x","refresh_token":""})",
                  "Google didn't send a token back."},
        TokenCase{"Refused", 400, R"({"error":"invalid_grant","error_description":"Bad Request"})", "Bad Request"},
        TokenCase{"ProxyPage", 502, "<html>Bad Gateway</html>", "Google didn't send a token back."}),
    [](const testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

TEST_F(YouTubeSessionSecrets, AKeyringThatRefusesIsTheSignInsFailureAndTheEarlierSecretsStay)
{
    signedIn();
    YouTubeSecrets refusing = YouTubeSecrets::keychain();
    // Only saving is replaced. Reading still goes to the real keyring, so the session sees the
    // earlier sign-in and gets as far as storing the new token.
    refusing.save = [](const QString&, const QString&) {
        throw Keychain::KeychainError(QStringLiteral("The keyring refused: it is read-only."));
    };
    m_session = makeSession(refusing);

    QCoro::Task<void> signingIn = m_session->connect();
    EXPECT_TRUE(says(consent(), "Stillwick is signed in. You can close this tab."));
    // failureOf() isn't used, since it catches just YouTubeError. The keyring's error has to
    // arrive as its own type with its text unchanged.
    try {
        test::await(std::move(signingIn));
        ADD_FAILURE() << "a sign-in whose token could not be kept counted as done";
    } catch (const Keychain::KeychainError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("The keyring refused: it is read-only."));
    }
    EXPECT_EQ(secretTool(kTokenAccount), m_token);

    EXPECT_THROW(m_session->setClientSecret(QStringLiteral("GOCSPX-new")), Keychain::KeychainError);
    EXPECT_EQ(secretTool(kSecretAccount), m_server.clientSecret());
}

// --- Token refresh ---------------------------------------------------------------

struct RefreshCase {
    const char* name;
    std::optional<FakeYouTubeServer::Reply> reply; // none: the stand-in's own verdict
    bool revokeFirst;
    const char* message;
    bool keepsSignIn;
};

class YouTubeRefresh : public YouTubeSessionSecrets, public testing::WithParamInterface<RefreshCase> {};

// Signing out takes both the status 400 and the error invalid_grant. The same body with status 503
// keeps the sign-in, and so do 401 with invalid_client, 429 and 500, because none of those says
// that the token itself is dead.
TEST_P(YouTubeRefresh, OnlyGooglesInvalidGrantSignsOut)
{
    const RefreshCase& c = GetParam();
    signedIn();
    if (c.revokeFirst) {
        // Revoked elsewhere, as from the account's security page.
        QNetworkRequest revoke(QUrl(m_server.address().toString() + QStringLiteral("/revoke")));
        // The request goes out past the session, whose signOut() would also clear the keyring.
        // This way the client still holds the token and learns of the revocation from its next
        // refresh.
        revoke.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        std::unique_ptr<QNetworkReply> reply(
            m_network.post(revoke, YouTubeSession::formBody({{QStringLiteral("token"), m_token}})));
        ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
        ASSERT_FALSE(m_server.isGoodRefreshToken(m_token));
    }
    if (c.reply)
        m_server.script(Step::token, *c.reply);
    const std::optional<YouTubeError> error = failureOf(m_session->refreshAccessToken(m_token));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, YouTubeError::refused(QString::fromUtf8(c.message)));
    EXPECT_EQ(m_session->isConnected(), c.keepsSignIn);
    EXPECT_EQ(secretTool(kTokenAccount), c.keepsSignIn ? m_token : QString());
}

// Without a description the error code itself becomes the message, as in "invalid_grant", and a
// page that isn't JSON gives the general one. The last case has the same body as the second and
// differs in its status alone.
INSTANTIATE_TEST_SUITE_P(
    Answers, YouTubeRefresh,
    testing::Values(
        RefreshCase{"Revoked", std::nullopt, true, "Token has been expired or revoked.", false},
        RefreshCase{"InvalidGrantWithoutWords", FakeYouTubeServer::Reply{400, R"({"error":"invalid_grant"})", {}},
                    false, "invalid_grant", false},
        RefreshCase{"ServerError", FakeYouTubeServer::Reply{500, "<html>Internal Server Error</html>", {}}, false,
                    "Google didn't send a token back.", true},
        RefreshCase{"RateLimited",
                    FakeYouTubeServer::Reply{
                        429, R"({"error":"rate_limit_exceeded","error_description":"Rate Limit Exceeded"})", {}},
                    false, "Rate Limit Exceeded", true},
        RefreshCase{
            "WrongClient",
            FakeYouTubeServer::Reply{401, R"({"error":"invalid_client","error_description":"Unauthorized"})", {}},
            false, "Unauthorized", true},
        RefreshCase{"InvalidGrantFromAProxy", FakeYouTubeServer::Reply{503, R"({"error":"invalid_grant"})", {}}, false,
                    "invalid_grant", true}),
    [](const testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

TEST_F(YouTubeSessionSecrets, RefreshGivesAFreshAccessTokenAndKeepsTheSignInWhenGoogleIsUnreachable)
{
    signedIn();
    const QString access = test::await(m_session->refreshAccessToken(m_token));
    EXPECT_TRUE(access.startsWith(QStringLiteral("ya29.")));
    EXPECT_TRUE(m_server.problems().isEmpty()) << m_server.problems().join(QLatin1Char('\n')).toStdString();

    // Nothing is expected to listen on port 1, so the connection is refused at once. The session
    // made in SetUp() picks up the new address without being rebuilt.
    m_defaults.setString(YouTubeSession::testServerKey, QStringLiteral("http://127.0.0.1:1"));
    const std::optional<YouTubeError> error = failureOf(m_session->refreshAccessToken(m_token));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), YouTubeError::Kind::network);
    // Only the beginning is compared, as the rest is the network layer's own wording.
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Couldn't reach YouTube: ")))
        << error->description().toStdString();
    EXPECT_EQ(secretTool(kTokenAccount), m_token);
}

// --- Sign-out ------------------------------------------------------------------------

TEST_F(YouTubeSessionSecrets, SignOutForgetsTheTokenHereAndAtGoogle)
{
    signedIn();
    test::await(m_session->signOut());
    EXPECT_EQ(secretTool(kTokenAccount), QString());
    EXPECT_EQ(secretTool(kSecretAccount), m_server.clientSecret()) << "the client stays for the next sign-in";
    EXPECT_FALSE(m_session->isConnected());
    ASSERT_EQ(m_server.requests(Step::revoke).size(), 1u);
    EXPECT_FALSE(m_server.isGoodRefreshToken(m_token));
    EXPECT_TRUE(m_server.problems().isEmpty()) << m_server.problems().join(QLatin1Char('\n')).toStdString();

    // Google out of reach: forgotten here all the same.
    signedIn();
    // The revocation can't get through now. signOut() must still finish without throwing, since an
    // exception would leave test::await and fail the test, and the token must be gone from the
    // keyring.
    m_defaults.setString(YouTubeSession::testServerKey, QStringLiteral("http://127.0.0.1:1"));
    test::await(m_session->signOut());
    EXPECT_EQ(secretTool(kTokenAccount), QString());
    EXPECT_FALSE(m_session->isConnected());
}

// --- Upload ------------------------------------------------------------------------

TEST_F(YouTubeSessionSecrets, UploadSendsTheDetailsAndTheWholeFile)
{
    signedIn();
    test::LogCapture log;
    // The size, 3145745 bytes, is no multiple of a usual block size, so a client that drops or
    // pads the last partial block is caught by the length and the hash.
    const QString movie = randomFile(m_folder.filePath(QStringLiteral("Demo.mp4")), 3 * 1024 * 1024 + 17);
    std::vector<double> progress;
    const YouTubeVideo details{QStringLiteral("Demo"), QString(), YouTubeVideo::Privacy::unlisted};
    const QUrl link = test::await(
        m_session->upload(QUrl::fromLocalFile(movie), details, [&](double fraction) { progress.push_back(fraction); }));

    EXPECT_TRUE(m_server.problems().isEmpty()) << m_server.problems().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(m_server.uploads().size(), 1u);
    const FakeYouTubeServer::Upload& upload = m_server.uploads().front();
    EXPECT_EQ(upload.title, QStringLiteral("Demo"));
    EXPECT_EQ(upload.description, QString());
    EXPECT_EQ(upload.privacyStatus, QStringLiteral("unlisted"));
    EXPECT_FALSE(upload.madeForKids);
    EXPECT_EQ(upload.receivedSize, QFileInfo(movie).size());
    EXPECT_EQ(upload.sha256, sha256(movie));
    EXPECT_EQ(link, QUrl(QStringLiteral("https://youtu.be/") + upload.id));
    // The first 0.05 marks the upload session as started and 1.0 the transfer as answered. Nothing
    // is reported in between, even for a file of 3 MiB.
    EXPECT_EQ(progress, (std::vector<double>{0.05, 1.0}));
    EXPECT_TRUE(log.contains(QStringLiteral("Uploaded to YouTube")));

    // The requests as sent.
    const std::vector<FakeYouTubeServer::Request> starts = m_server.requests(Step::uploadStart);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].headers.value("x-upload-content-length"), QByteArray::number(QFileInfo(movie).size()));
    EXPECT_EQ(starts[0].headers.value("x-upload-content-type"), "video/*");
    EXPECT_EQ(starts[0].headers.value("content-type"), "application/json; charset=UTF-8");
    const nlohmann::json body = nlohmann::json::parse(starts[0].body.toStdString());
    EXPECT_EQ(body["status"]["privacyStatus"], "unlisted");
    EXPECT_EQ(body["status"]["selfDeclaredMadeForKids"], false);
    EXPECT_EQ(body["snippet"]["description"], "");
    const std::vector<FakeYouTubeServer::Request> transfers = m_server.requests(Step::transfer);
    // The whole file travels in a single PUT, not in several pieces.
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].method, "PUT");
    EXPECT_EQ(transfers[0].headers.value("content-type"), "video/*");
    EXPECT_FALSE(transfers[0].headers.contains("authorization")) << "the session's address is the permission";
}

struct UploadCase {
    const char* name;
    Step step;
    FakeYouTubeServer::Reply reply;
    // The error's text; none: the upload succeeds with the scripted id.
    std::optional<const char*> message;
    // The fractions that must have been reported by the end, which show how far the upload got:
    // none when it couldn't start, 0.05 once the transfer began, and 1.0 after the transfer was
    // answered with success.
    std::vector<double> progress;
    // The reply names a session address on the stand-in.
    bool withLocation = false;
};

class YouTubeUploadAnswer : public YouTubeSessionSecrets, public testing::WithParamInterface<UploadCase> {};

TEST_P(YouTubeUploadAnswer, IsTakenOnlyAsYouTubeMeansIt)
{
    const UploadCase& c = GetParam();
    signedIn();
    const QString movie = randomFile(m_folder.filePath(QStringLiteral("Demo.mp4")), 40000);
    FakeYouTubeServer::Reply reply = c.reply;
    if (c.withLocation)
        reply.headers.emplace_back("Location",
                                   m_server.address().toEncoded() + "/upload/youtube/v3/videos?upload_id=anything");
    m_server.script(c.step, reply);
    std::vector<double> progress;
    const YouTubeVideo details{QStringLiteral("Demo"), QStringLiteral("First line\nsecond"),
                               YouTubeVideo::Privacy::public_};
    QUrl link;
    std::optional<YouTubeError> error;
    // Caught by hand instead of with failureOf(), which would drop the link that the successful
    // case has to compare.
    try {
        link = test::await(m_session->upload(QUrl::fromLocalFile(movie), details,
                                             [&](double fraction) { progress.push_back(fraction); }));
    } catch (const YouTubeError& failure) {
        error = failure;
    }
    if (c.message) {
        ASSERT_TRUE(error) << "accepted as " << link.toString().toStdString();
        EXPECT_EQ(*error, YouTubeError::refused(QString::fromUtf8(*c.message)));
    } else {
        ASSERT_FALSE(error) << error->description().toStdString();
        EXPECT_EQ(link, QUrl(QStringLiteral("https://youtu.be/abc123")));
    }
    EXPECT_EQ(progress, c.progress);
    if (c.step == Step::uploadStart) {
        EXPECT_TRUE(m_server.requests(Step::transfer).empty()) << "the file went out anyway";
    }
    // No refusal of an upload, not even a 403, touches the sign-in.
    EXPECT_TRUE(m_session->isConnected());
}

// Starting needs status 200 together with a usable Location: 201 with a good address is refused,
// and so is 200 with "not a url". The transfer also accepts 201, but needs an id that isn't empty.
// With an empty id the progress has already reached 1.0, because it is reported before the id is
// judged.
INSTANTIATE_TEST_SUITE_P(
    Answers, YouTubeUploadAnswer,
    testing::Values(
        UploadCase{"OkWithoutLocation", Step::uploadStart, {200, {}, {}}, "YouTube wouldn't start the upload.", {}},
        UploadCase{"OkWithoutLocationButAMessage",
                   Step::uploadStart,
                   {200, R"({"error":{"code":200,"message":"Try again later."}})", {}},
                   "Try again later.",
                   {}},
        UploadCase{"LocationNotAnAddress",
                   Step::uploadStart,
                   {200, {}, {{"Location", "not a url"}}},
                   "YouTube wouldn't start the upload.",
                   {}},
        UploadCase{
            "CreatedWithLocation", Step::uploadStart, {201, {}, {}}, "YouTube wouldn't start the upload.", {}, true},
        UploadCase{"Forbidden",
                   Step::uploadStart,
                   {403,
                    R"({"error":{"code":403,"message":"The user has exceeded the number of videos they may upload."}})",
                    {}},
                   "The user has exceeded the number of videos they may upload.",
                   {}},
        UploadCase{"TransferCreated", Step::transfer, {201, R"({"id":"abc123"})", {}}, std::nullopt, {0.05, 1.0}},
        UploadCase{"TransferEmptyID",
                   Step::transfer,
                   {200, R"({"id":""})", {}},
                   "YouTube didn't say which video it made.",
                   {0.05, 1.0}},
        UploadCase{
            "TransferNotJSON", Step::transfer, {200, "ok", {}}, "YouTube didn't say which video it made.", {0.05, 1.0}},
        UploadCase{"TransferFailed", Step::transfer, {500, {}, {}}, "The upload didn't finish.", {0.05}},
        UploadCase{"TransferRefused",
                   Step::transfer,
                   {400, R"({"error":{"code":400,"message":"The video is too long."}})", {}},
                   "The video is too long.",
                   {0.05}}),
    [](const testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); });

// --- Requests that get no answer ------------------------------------------------

struct StallCase {
    const char* name;
    // The request the stand-in keeps its answer back from.
    enum class Request { signIn, refresh, uploadStart, transfer } request;
    // Expected progress at the moment of the time-out: 0.05 when the transfer stalls, and nothing
    // for the requests before it.
    std::vector<double> progress;
};

class YouTubeStalled : public YouTubeSessionSecrets, public testing::WithParamInterface<StallCase> {};

// A request whose answer never comes fails as timed out, and the session
// goes on working: the reply is not let go of under its own time-out.
TEST_P(YouTubeStalled, FailsAtItsTimeOutAndTheSessionGoesOn)
{
    using Request = StallCase::Request;
    const StallCase& c = GetParam();
    // Only the stalled request gives up soon; the others wait as long as
    // they always do.
    YouTubeSession::Services::Timeouts timeouts;
    // Sign-in and refresh both wait on the token endpoint, so they share this step and its
    // time-out.
    Step step = Step::token;
    switch (c.request) {
    case Request::signIn:
    case Request::refresh:
        timeouts.token = 300ms;
        break;
    case Request::uploadStart:
        timeouts.uploadStart = 300ms;
        step = Step::uploadStart;
        break;
    case Request::transfer:
        timeouts.transfer = 300ms;
        step = Step::transfer;
        break;
    }
    // The time-outs are handed over when a session is made, so the one from SetUp() has to be
    // replaced.
    m_session = makeSession(YouTubeSecrets::keychain(), 300s, timeouts);
    // Freed memory is scribbled over meanwhile: a reply used after it was
    // let go of crashes the test instead of passing by luck.
    ASSERT_EQ(mallopt(M_PERTURB, 0xA5), 1);
    // The setting holds for the whole process, and the assertions below can leave the test early.
    // The guard switches it off on each way out, so later tests don't run with it.
    const auto unscribbled = qScopeGuard([] { mallopt(M_PERTURB, 0); });
    // The sign-in case begins without a token, so an empty keyring at the end proves that the late
    // answer stored nothing.
    if (c.request == Request::signIn)
        Keychain::save(m_server.clientSecret(), kSecretAccount);
    else
        signedIn();
    // Answers are held back before the request goes out. An upload refreshes its access token
    // first, and that still gets its answer when a later step is the one held.
    m_server.hold(step);

    std::vector<double> progress;
    std::optional<YouTubeError> error;
    switch (c.request) {
    case Request::signIn: {
        QCoro::Task<void> signingIn = m_session->connect();
        EXPECT_TRUE(says(consent(), "Stillwick is signed in. You can close this tab."));
        error = failureOf(std::move(signingIn));
        break;
    }
    case Request::refresh:
        error = failureOf(m_session->refreshAccessToken(m_token));
        break;
    case Request::uploadStart:
    case Request::transfer: {
        const QString movie = randomFile(m_folder.filePath(QStringLiteral("Demo.mp4")), 200000);
        const YouTubeVideo details{QStringLiteral("Demo"), QString(), YouTubeVideo::Privacy::private_};
        error = failureOf(m_session->upload(QUrl::fromLocalFile(movie), details,
                                            [&](double fraction) { progress.push_back(fraction); }));
        break;
    }
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, YouTubeError::network(QStringLiteral("The request timed out.")));
    EXPECT_EQ(progress, c.progress);
    // Without this a time-out would prove little, as it could also come from a request that was
    // never sent.
    ASSERT_TRUE(m_server.holds()) << "the request never reached the stand-in";

    // The late answer finds nobody waiting, and the next request goes
    // through; a time-out signs nobody out.
    m_server.release();
    if (c.request == Request::signIn) {
        EXPECT_FALSE(m_session->isConnected());
        EXPECT_EQ(secretTool(kTokenAccount), QString());
    } else {
        // The token is unchanged, and a refresh on the same session succeeds. For the refresh case
        // this is the very endpoint that stalled before.
        EXPECT_EQ(secretTool(kTokenAccount), m_token);
        EXPECT_TRUE(test::await(m_session->refreshAccessToken(m_token)).startsWith(QStringLiteral("ya29.")));
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, YouTubeStalled,
                         testing::Values(StallCase{"SignInToken", StallCase::Request::signIn, {}},
                                         StallCase{"Refresh", StallCase::Request::refresh, {}},
                                         StallCase{"UploadStart", StallCase::Request::uploadStart, {}},
                                         StallCase{"Transfer", StallCase::Request::transfer, {0.05}}),
                         [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

TEST_F(YouTubeSessionSecrets, UploadNeedsTheClientASignInAndAReadableFile)
{
    const QString movie = randomFile(m_folder.filePath(QStringLiteral("Demo.mp4")), 1000);
    const YouTubeVideo details{QStringLiteral("Demo"), QString(), YouTubeVideo::Privacy::private_};
    // Catches the common base class, since an unreadable file is reported as something other than
    // a YouTubeError. A success gives a bracketed text that matches no expected message. The empty
    // callback also shows that progress reporting is optional.
    auto uploadError = [&](const QString& path) -> QString {
        try {
            test::await(m_session->upload(QUrl::fromLocalFile(path), details, {}));
        } catch (const Error& error) {
            return error.description();
        }
        return QStringLiteral("(uploaded)");
    };
    // The conditions are met one at a time, and each call must name the first one still missing:
    // the client secret, then the sign-in. Neither attempt may send a request.
    EXPECT_EQ(uploadError(movie), YouTubeError::notConfigured().description());
    Keychain::save(m_server.clientSecret(), kSecretAccount);
    EXPECT_EQ(uploadError(movie), YouTubeError::notSignedIn().description());
    EXPECT_TRUE(m_server.requests().empty());

    signedIn();
    // The client and the sign-in are in place now, so the file is what stops the upload, and that
    // must happen before a session is started at YouTube.
    const QString missing = uploadError(m_folder.filePath(QStringLiteral("Gone.mp4")));
    EXPECT_TRUE(missing.startsWith(QStringLiteral("The file \"Gone.mp4\" couldn't be read"))) << missing.toStdString();
    EXPECT_TRUE(m_server.requests(Step::uploadStart).empty());

    // Revoked meanwhile: the refresh says so and the sign-in is gone.
    m_server.script(Step::token,
                    {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", {}});
    // The upload fails with the refresh's own message, and the invalid_grant also removes the
    // stored token, as it does for a refresh on its own.
    EXPECT_EQ(uploadError(movie), QStringLiteral("Token has been expired or revoked."));
    EXPECT_FALSE(m_session->isConnected());
    EXPECT_TRUE(m_server.requests(Step::uploadStart).empty());
}

} // namespace
