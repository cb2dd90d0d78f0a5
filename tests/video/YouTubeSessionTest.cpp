// SPDX-License-Identifier: GPL-3.0-or-later
// The YouTube client's pieces that need no network and no keyring: where
// Google's explanation of a failure is found, which browser requests the
// sign-in's loopback listener takes a code from, the page it answers with,
// how form values and the consent address are encoded, the PKCE proof, the
// upload's first request, the stand-in server setting, and the settings
// and secrets that make an account count as connected.
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "video/LoopbackListener.h"
#include "video/YouTubeSession.h"

#include "support/FakeYouTubeServer.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

using namespace stillwick;

namespace {

// `name` becomes the last part of the generated test's name, so within a suite it must be unique
// and hold only characters GoogleTest accepts there, which is why the names have no spaces.
struct MessageCase {
    const char* name;
    const char* body;
    // No value means the body has nothing that can be shown as an explanation, which is a
    // different result from an empty text.
    std::optional<const char*> message;
};

class YouTubeErrorMessage : public testing::TestWithParam<MessageCase> {};

// Each body goes through `errorMessage` as raw bytes, so malformed JSON and an empty reply are
// ordinary inputs that must give no value.
TEST_P(YouTubeErrorMessage, FindsGooglesExplanationWhereEachServicePutsIt)
{
    const MessageCase& c = GetParam();
    const std::optional<QString> found = YouTubeSession::errorMessage(QByteArray(c.body));
    // The two branches are needed because the expected text is a `const char*` and must become a
    // `QString` before it can be compared. In the second branch `found` is dereferenced only when
    // the check fails, and then it does hold a value.
    if (c.message)
        EXPECT_EQ(found, QString::fromUtf8(*c.message));
    else
        EXPECT_EQ(found, std::nullopt) << found->toStdString();
}

// The cases fix an order of preference. When `error` is an object, its `message` wins if it is
// text, then its own `error_description`, and the top level is not consulted. When `error` is
// anything else, a top-level `error_description` that is text wins, then `error` itself if it is a
// string. So `{"error":"invalid_client","error_description":4}` gives "invalid_client", and
// `{"error":42}` gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Bodies, YouTubeErrorMessage,
    testing::Values(
        MessageCase{"ApiErrorMessage", R"({"error":{"code":403,"message":"Quota exceeded.","errors":[]}})",
                    "Quota exceeded."},
        MessageCase{"ApiErrorDescriptionInside", R"({"error":{"error_description":"Inner words"}})", "Inner words"},
        MessageCase{"ApiMessageNotText", R"({"error":{"message":7,"error_description":"Inner words"}})", "Inner words"},
        MessageCase{"ApiErrorWithoutWords", R"({"error":{"code":500}})", std::nullopt},
        MessageCase{"ObjectErrorIgnoresTopLevel", R"({"error":{"code":500},"error_description":"outside"})",
                    std::nullopt},
        MessageCase{"OAuthDescription",
                    R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
                    "Token has been expired or revoked."},
        MessageCase{"OAuthCodeOnly", R"({"error":"invalid_grant"})", "invalid_grant"},
        MessageCase{"OAuthDescriptionNotText", R"({"error":"invalid_client","error_description":4})", "invalid_client"},
        MessageCase{"ErrorListFallsToDescription", R"({"error":["x"],"error_description":"listed"})", "listed"},
        MessageCase{"ErrorNumber", R"({"error":42})", std::nullopt}, MessageCase{"EmptyObject", "{}", std::nullopt},
        MessageCase{"TopLevelArray", R"(["error"])", std::nullopt},
        MessageCase{"ProxyPage", "<html><body>502 Bad Gateway</body></html>", std::nullopt},
        MessageCase{"Nothing", "", std::nullopt}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// The request is a `QByteArray` so that a case can be joined to the shared headers and can carry a
// byte that is not valid UTF-8.
struct RequestCase {
    const char* name;
    QByteArray request;
    std::optional<const char*> code;
};

class LoopbackRequest : public testing::TestWithParam<RequestCase> {};

// The expected state is "ABC-123" for the whole suite, so each case differs from a good redirect
// only in its own request text.
TEST_P(LoopbackRequest, OnlyARedirectWithTheStateGivesItsCode)
{
    const RequestCase& c = GetParam();
    const std::optional<QString> code = LoopbackListener::codeFromRequest(c.request, QStringLiteral("ABC-123"));
    if (c.code)
        EXPECT_EQ(code, QString::fromUtf8(*c.code));
    else
        EXPECT_EQ(code, std::nullopt) << code->toStdString();
}

// Starts with the line break that ends the request line and finishes with the blank line that ends
// the headers, so a case supplies only its first line. `GetLineInsideAPost`, `NoProtocol` and
// `Nothing` spell out their own bytes because they need another shape.
const QByteArray kHeaders = "\r\nHost: 127.0.0.1:41234\r\nUser-Agent: Browser\r\n\r\n";

// A code is percent-decoded, so "4%2F0AeanS0b" becomes "4/0AeanS0b", but a "+" is kept and does
// not turn into a space. If `state` appears twice the first one decides, and it must match
// exactly, letter case included. An empty code counts as no code.
INSTANTIATE_TEST_SUITE_P(
    Requests, LoopbackRequest,
    testing::Values(
        RequestCase{"Redirect",
                    "GET /?state=ABC-123&code=4%2F0AeanS0b&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fyoutube."
                    "upload HTTP/1.1"
                        + kHeaders,
                    "4/0AeanS0b"},
        RequestCase{"CodeBeforeState", "GET /?code=xyz&state=ABC-123 HTTP/1.1" + kHeaders, "xyz"},
        RequestCase{"PlusStaysAPlus", "GET /?state=ABC-123&code=a+b HTTP/1.1" + kHeaders, "a+b"},
        RequestCase{"FirstStateCounts", "GET /?state=ABC-123&state=other&code=x HTTP/1.1" + kHeaders, "x"},
        RequestCase{"FirstStateWrong", "GET /?state=other&state=ABC-123&code=x HTTP/1.1" + kHeaders, std::nullopt},
        RequestCase{"SiteIcon", "GET /favicon.ico HTTP/1.1" + kHeaders, std::nullopt},
        RequestCase{"WrongState", "GET /?state=ABC-124&code=x HTTP/1.1" + kHeaders, std::nullopt},
        RequestCase{"StateOtherCase", "GET /?state=abc-123&code=x HTTP/1.1" + kHeaders, std::nullopt},
        RequestCase{"StateWithoutValue", "GET /?state&code=x HTTP/1.1" + kHeaders, std::nullopt},
        RequestCase{"NoState", "GET /?code=x HTTP/1.1" + kHeaders, std::nullopt},
        RequestCase{"Declined", "GET /?error=access_denied&state=ABC-123 HTTP/1.1" + kHeaders, std::nullopt},
        RequestCase{"EmptyCode", "GET /?state=ABC-123&code= HTTP/1.1" + kHeaders, std::nullopt},
        RequestCase{"Post", "POST /?state=ABC-123&code=x HTTP/1.1" + kHeaders, std::nullopt},
        // A redirect line further down (a header, a body) is not the request.
        RequestCase{"GetLineInsideAPost",
                    "POST / HTTP/1.1\r\nContent-Length: 40\r\n\r\nGET /?state=ABC-123&code=x HTTP/1.1\r\n",
                    std::nullopt},
        RequestCase{"NoProtocol", "GET /?state=ABC-123&code=x\r\n\r\n", std::nullopt},
        RequestCase{"NotUtf8", QByteArray("GET /?state=ABC-123&code=x\xff HTTP/1.1") + kHeaders, std::nullopt},
        RequestCase{"Nothing", QByteArray(), std::nullopt}),
    [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST(LoopbackAnswer, IsOneCompleteResponseWhoseLengthIsItsPage)
{
    // Both outcomes share the status line and the headers checked below; only the sentence in the
    // page differs.
    for (const bool signedIn : {true, false}) {
        const QByteArray answer = LoopbackListener::answer(signedIn);
        const qsizetype end = answer.indexOf("\r\n\r\n");
        // Stops the test here when there is no blank line, because the split below would have no
        // meaning with a position of -1.
        ASSERT_GT(end, 0);
        const QByteArray head = answer.left(end);
        // The 4 skips the "\r\n\r\n" itself, so the page starts at its first byte.
        const QByteArray page = answer.mid(end + 4);
        EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_TRUE(head.contains("\r\nContent-Type: text/html; charset=utf-8"));
        // `page` holds bytes, so its size is the unit Content-Length uses. Counting characters
        // instead would give too small a number as soon as the page held non-ASCII text, and the
        // browser would cut the page short.
        EXPECT_TRUE(head.contains("\r\nContent-Length: " + QByteArray::number(page.size())));
        // `head` was cut before the blank line, so the last header has no line break after it
        // here.
        EXPECT_TRUE(head.endsWith("\r\nConnection: close"));
        EXPECT_TRUE(page.startsWith("<!DOCTYPE html><html><body"));
        EXPECT_TRUE(page.endsWith(signedIn ? "Stillwick is signed in. You can close this tab.</body></html>"
                                           : "Something went wrong. You can close this tab.</body></html>"));
    }
}

TEST(YouTubeForm, EveryValueArrivesAsTyped)
{
    // The value mixes the characters that have a meaning in a form with a non-ASCII letter. Its
    // "%20" is literal text: the percent sign must be escaped too, or the value would come back
    // with a space in that place.
    const QString awkward = QStringLiteral("GOCSPX-a+b&c=d/e f%20g~é?");
    const YouTubeSession::Fields fields{{QStringLiteral("client_secret"), awkward},
                                        {QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:5000")},
                                        {QStringLiteral("empty"), QString()}};
    const QByteArray body = YouTubeSession::formBody(fields);
    // Only the unreserved characters go as they are.
    EXPECT_FALSE(body.contains('+'));
    // Together with the check for "+", this leaves a percent escape as the way to send a space.
    EXPECT_FALSE(body.contains(' '));
    // Three fields need two separators. The "&" inside the secret would be a third if it went out
    // unescaped.
    EXPECT_EQ(body.count('&'), 2);
    const std::optional<std::map<QString, QString>> decoded = test::decodeForm(body);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->at(QStringLiteral("client_secret")), awkward);
    EXPECT_EQ(decoded->at(QStringLiteral("redirect_uri")), QStringLiteral("http://127.0.0.1:5000"));
    // `at` throws for a missing key, so this also proves that a field with a null value is still
    // sent, as an empty one. A null and an empty `QString` compare equal.
    EXPECT_EQ(decoded->at(QStringLiteral("empty")), QString());
}

TEST(YouTubeProofKey, ChallengeIsTheVerifiersSha256AndEachSignInHasItsOwn)
{
    // The worked example of the proof-key standard (RFC 7636, appendix B).
    EXPECT_EQ(YouTubeSession::ProofKey::challengeFor(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // Two are made so that the last check can tell a fresh verifier from a constant one.
    const YouTubeSession::ProofKey first = YouTubeSession::ProofKey::make();
    const YouTubeSession::ProofKey second = YouTubeSession::ProofKey::make();
    // 43 is the shortest verifier the standard accepts.
    EXPECT_EQ(first.verifier.size(), 43);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(first.verifier).hasMatch());
    // The server repeats this calculation on the verifier it receives later, so a challenge that
    // did not belong to its verifier would make the sign-in fail.
    EXPECT_EQ(first.challenge, YouTubeSession::ProofKey::challengeFor(first.verifier));
    EXPECT_NE(first.verifier, second.verifier);
}

TEST(YouTubeConsent, AddressCarriesTheFieldsInOrderWithTheChallenge)
{
    const YouTubeEndpoints google = YouTubeEndpoints::google();
    // The client id has a "+" on purpose: `QUrlQuery` leaves that character alone, while a form
    // decoder reads a bare one as a space. Only an address that carries it as "%2B" passes both
    // comparisons at the end.
    const QUrl url = YouTubeSession::authorizationURL(google, QStringLiteral("12+3.apps.googleusercontent.com"),
                                                      QUrl(QStringLiteral("http://127.0.0.1:40123")),
                                                      QStringLiteral("5F0C-STATE"), QStringLiteral("chal_lenge-1"));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("accounts.google.com"));
    EXPECT_EQ(url.path(), QStringLiteral("/o/oauth2/v2/auth"));
    // A list of pairs, not a map, so that the comparison covers the order and would also notice a
    // repeated or additional field.
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("client_id"), QStringLiteral("12+3.apps.googleusercontent.com")},
        {QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:40123")},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), QStringLiteral("https://www.googleapis.com/auth/youtube.upload")},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("state"), QStringLiteral("5F0C-STATE")},
        {QStringLiteral("code_challenge"), QStringLiteral("chal_lenge-1")},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    EXPECT_EQ(items, expected);
    // A server reading the address as a form gets the "+" back too.
    EXPECT_EQ(test::decodeForm(url.query(QUrl::FullyEncoded).toLatin1())->at(QStringLiteral("client_id")),
              QStringLiteral("12+3.apps.googleusercontent.com"));
}

TEST(YouTubeUploadStart, SendsTheDetailsWithTheFilesTypeAndSize)
{
    // The curly quotes make the title non-ASCII, and the null description has to arrive as an
    // empty string, not as a JSON null or a missing key.
    const YouTubeVideo video{QStringLiteral("Demo “take” 2"), QString(), YouTubeVideo::Privacy::unlisted};
    // The size does not fit in 32 bits, so a narrower integer anywhere on the way to the header
    // would change the number.
    const auto [request, body] = YouTubeSession::uploadStartRequest(YouTubeEndpoints::google(),
                                                                    QStringLiteral("ya29.token"), video, 1234567890123);
    EXPECT_EQ(request.url().toString(),
              QStringLiteral("https://www.googleapis.com/upload/youtube/v3/videos"
                             "?uploadType=resumable&part=snippet,status"));
    EXPECT_EQ(request.rawHeader("Authorization"), "Bearer ya29.token");
    EXPECT_EQ(request.rawHeader("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(request.rawHeader("X-Upload-Content-Type"), "video/*");
    EXPECT_EQ(request.rawHeader("X-Upload-Content-Length"), "1234567890123");
    // The title has no straight quote followed by a colon, so a match for that pattern could only
    // come from spacing after a key.
    EXPECT_FALSE(body.contains("\": ") || body.contains('\n')) << "not compact: " << body.toStdString();
    // Parsing first makes the comparison independent of key order, while a missing or additional
    // key still fails it.
    const nlohmann::json sent = nlohmann::json::parse(body.toStdString());
    const nlohmann::json expected = {
        {"snippet", {{"title", "Demo “take” 2"}, {"description", ""}}},
        {"status", {{"privacyStatus", "unlisted"}, {"selfDeclaredMadeForKids", false}}},
    };
    EXPECT_EQ(sent, expected);

    // "unlisted" is covered by the request above; these are the other two spellings. The
    // enumerators end in an underscore because the bare words are C++ keywords.
    EXPECT_EQ(YouTubeSession::privacyText(YouTubeVideo::Privacy::private_), QStringLiteral("private"));
    EXPECT_EQ(YouTubeSession::privacyText(YouTubeVideo::Privacy::public_), QStringLiteral("public"));
}

TEST(YouTubeShortLink, IsTheShortAddressEndingInTheID)
{
    EXPECT_EQ(YouTubeSession::shortLink(QStringLiteral("dQw4w9WgXcQ")),
              QUrl(QStringLiteral("https://youtu.be/dQw4w9WgXcQ")));
    // No link is given for an empty id, nor for one that would change the shape of the address:
    // "a?b" would turn into the path "a" with a query, and "a/b" into two path segments.
    EXPECT_EQ(YouTubeSession::shortLink(QString()), std::nullopt);
    EXPECT_EQ(YouTubeSession::shortLink(QStringLiteral("a?b")), std::nullopt);
    EXPECT_EQ(YouTubeSession::shortLink(QStringLiteral("a/b")), std::nullopt);
}

TEST(YouTubeErrorText, SaysWhatToDo)
{
    // Words that came from Google are shown unchanged, whereas a network failure gets a lead-in
    // that says what could not be reached.
    EXPECT_EQ(YouTubeError::refused(QStringLiteral("Google's words")).description(), QStringLiteral("Google's words"));
    EXPECT_EQ(YouTubeError::network(QStringLiteral("Connection refused")).description(),
              QStringLiteral("Couldn't reach YouTube: Connection refused"));
    EXPECT_EQ(YouTubeError::notConfigured().description(),
              QStringLiteral("Add your YouTube client id and secret in Settings ▸ Privacy first."));
    EXPECT_EQ(YouTubeError::notSignedIn().description(),
              QStringLiteral("Sign in to YouTube in Settings ▸ Privacy first."));
    // Equality takes in the kind of error as well as its text: both errors on the next line carry
    // "a" and still differ.
    EXPECT_EQ(YouTubeError::refused(QStringLiteral("a")), YouTubeError::refused(QStringLiteral("a")));
    EXPECT_FALSE(YouTubeError::refused(QStringLiteral("a")) == YouTubeError::network(QStringLiteral("a")));
}

// Secrets kept in memory, for the checks that need no keyring.
struct MemorySecrets {
    // Open to the tests, which put entries in and look at them without going through a session.
    std::map<QString, QString> items;
    // The three functions capture `this`, so this object must stay in place and outlive every
    // session that was given them.
    YouTubeSecrets secrets()
    {
        YouTubeSecrets made;
        made.read = [this](const QString& account) -> std::optional<QString> {
            const auto found = items.find(account);
            // The explicit `std::optional<QString>` is needed because the two arms of the
            // conditional must have a common type.
            return found == items.end() ? std::nullopt : std::optional<QString>(found->second);
        };
        // The value comes first and the account second. Saving again under the same account
        // replaces the old value.
        made.save = [this](const QString& value, const QString& account) { items[account] = value; };
        made.remove = [this](const QString& account) { items.erase(account); };
        return made;
    }
};

// GoogleTest builds a new fixture for each test, so settings and secrets start out empty every
// time.
class YouTubeAccount : public testing::Test {
protected:
    // Each call makes a new session over the same settings and secrets, so whatever a test stores
    // before or after the call is shared. The session must not outlive the fixture, whose members
    // it points to.
    YouTubeSession session()
    {
        YouTubeSession::Services services;
        services.defaults = &m_defaults;
        services.secrets = m_secrets.secrets();
        return YouTubeSession(services);
    }

    // Must be declared before `m_defaults`, whose path is taken from it. Members are destroyed in
    // reverse order, so the folder is removed last.
    QTemporaryDir m_folder;
    UserDefaults m_defaults{m_folder.filePath(QStringLiteral("defaults.json"))};
    MemorySecrets m_secrets;
};

TEST_F(YouTubeAccount, ConnectedNeedsTheClientIDTheSecretAndASignIn)
{
    // One session is used throughout, so the checks also show that it notices settings and secrets
    // changed after it was made.
    YouTubeSession account = session();
    EXPECT_EQ(account.clientID(), std::nullopt);
    // An empty id counts as none at all.
    m_defaults.setString(SettingsKey::youtubeClientID, QString());
    EXPECT_EQ(account.clientID(), std::nullopt);
    // Taken as typed, spaces and all.
    m_defaults.setString(SettingsKey::youtubeClientID, QStringLiteral(" 42.apps.googleusercontent.com "));
    EXPECT_EQ(account.clientID(), QStringLiteral(" 42.apps.googleusercontent.com "));
    EXPECT_FALSE(account.isConnected());

    // Unlike the client id, the secret is trimmed at both ends before it is saved.
    account.setClientSecret(QStringLiteral("  GOCSPX-secret \n"));
    EXPECT_EQ(m_secrets.items[YouTubeSession::clientSecretAccount], QStringLiteral("GOCSPX-secret"));
    EXPECT_TRUE(account.hasClientSecret());
    EXPECT_FALSE(account.isConnected());
    // Stands in for a completed sign-in by placing a refresh token straight into the store.
    m_secrets.items[YouTubeSession::refreshTokenAccount] = QStringLiteral("1//token");
    EXPECT_TRUE(account.isConnected());

    // Nothing but white space removes the secret, and with it the connection.
    account.setClientSecret(QStringLiteral(" \t\n"));
    // `count` is used because `operator[]` would itself create the entry whose absence is being
    // checked.
    EXPECT_FALSE(m_secrets.items.count(YouTubeSession::clientSecretAccount));
    EXPECT_FALSE(account.isConnected());
}

struct ServerCase {
    const char* name;
    const char* setting;
    bool taken;
};

// Adds only the parameter interface, because `YouTubeAccount` already derives from `testing::Test`
// and `TestWithParam` would bring in a second copy of that base.
class YouTubeTestServerSetting : public YouTubeAccount, public testing::WithParamInterface<ServerCase> {};

TEST_P(YouTubeTestServerSetting, OnlyALoopbackAddressReplacesGoogle)
{
    const ServerCase& c = GetParam();
    // Stored before the session is made, so the endpoints are worked out with the setting already
    // in place.
    m_defaults.setString(YouTubeSession::testServerKey, QString::fromUtf8(c.setting));
    const YouTubeEndpoints endpoints = session().endpoints();
    if (c.taken) {
        const QUrl server(QString::fromUtf8(c.setting));
        EXPECT_EQ(endpoints.token.host(), server.host());
        EXPECT_EQ(endpoints.token.port(), server.port());
        // The `LoopbackSlash` case relies on this: a setting that ends in "/" must still give
        // "/token" and not "//token".
        EXPECT_EQ(endpoints.token.path(), QStringLiteral("/token"));
        EXPECT_EQ(endpoints.revoke.path(), QStringLiteral("/revoke"));
        EXPECT_EQ(endpoints.authorization.path(), QStringLiteral("/o/oauth2/v2/auth"));
        EXPECT_EQ(endpoints.upload.path(), QStringLiteral("/upload/youtube/v3/videos"));
        // The query must survive the change of server, since the upload's first request depends on
        // it.
        EXPECT_EQ(endpoints.upload.query(), QStringLiteral("uploadType=resumable&part=snippet,status"));
    } else {
        // A setting that is turned down has no partial effect on these addresses: they are
        // Google's own, just as if nothing had been set.
        EXPECT_EQ(endpoints.token, QUrl(QStringLiteral("https://oauth2.googleapis.com/token")));
        EXPECT_EQ(endpoints.upload.host(), QStringLiteral("www.googleapis.com"));
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, YouTubeTestServerSetting,
                         testing::Values(ServerCase{"Loopback", "http://127.0.0.1:4123", true},
                                         ServerCase{"LoopbackSlash", "http://127.0.0.1:4123/", true},
                                         ServerCase{"LoopbackSix", "http://[::1]:4123", true},
                                         ServerCase{"Secure", "https://127.0.0.1:4123", false},
                                         ServerCase{"Name", "http://localhost:4123", false},
                                         ServerCase{"OtherMachine", "http://192.168.1.20:4123", false},
                                         ServerCase{"NoPort", "http://127.0.0.1", false},
                                         ServerCase{"WithUser", "http://me@127.0.0.1:4123", false},
                                         ServerCase{"WithPath", "http://127.0.0.1:4123/token", false},
                                         ServerCase{"Garbage", "not an address", false}),
                         [](const testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

} // namespace
