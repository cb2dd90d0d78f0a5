// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"
#include "video/YouTubeVideo.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QIODevice;
class QNetworkAccessManager;

namespace stillwick {

class UserDefaults;

// Why a YouTube sign-in, refresh or upload failed; the description is the
// text the user reads.
class YouTubeError : public Error {
public:
    enum class Kind { refused, network, notConfigured, notSignedIn };

    // Google's own explanation, or one of our fixed sentences.
    static YouTubeError refused(QString message) { return {Kind::refused, std::move(message)}; }
    // The transport's description of what went wrong.
    static YouTubeError network(QString message) { return {Kind::network, std::move(message)}; }
    static YouTubeError notConfigured() { return {Kind::notConfigured, {}}; }
    static YouTubeError notSignedIn() { return {Kind::notSignedIn, {}}; }

    Kind kind() const { return m_kind; }
    QString payload() const { return m_payload; }
    QString description() const override;
    bool operator==(const YouTubeError& other) const { return m_kind == other.m_kind && m_payload == other.m_payload; }

private:
    YouTubeError(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}
    Kind m_kind;
    QString m_payload;
};

// The addresses the sign-in and the upload talk to.
struct YouTubeEndpoints {
    QUrl authorization;
    QUrl token;
    QUrl revoke;
    // With its fixed query.
    QUrl upload;

    // Google's own.
    static YouTubeEndpoints google();
    // The same paths on a server of one's own on this machine, for trying
    // the exchange against a stand-in. Only a plain http address on the
    // loopback interface qualifies: the client secret and the tokens never
    // go anywhere but Google or this machine.
    static std::optional<YouTubeEndpoints> onThisMachine(const QUrl& server);
};

// Where the client secret and the refresh token are kept: the desktop's
// keyring in the app (the same accounts the settings window shows).
struct YouTubeSecrets {
    // The stored text; nothing when there is none or no keyring answers.
    std::function<std::optional<QString>(const QString& account)> read;
    // Replaces the account's text in one step; throws when the keyring
    // refuses, and the earlier text stays.
    std::function<void(const QString& value, const QString& account)> save;
    // Throws when the keyring cannot be reached; a missing item is no error.
    std::function<void(const QString& account)> remove;

    static YouTubeSecrets keychain();
};

// The user's own YouTube channel, reached through the user's own Google
// OAuth client ("Desktop app" type): the client id is a setting, the client
// secret and the refresh token live in the keyring. Signing in runs the
// installed-app authorization-code flow with a loopback redirect and a PKCE
// challenge; every upload first trades the refresh token for a fresh access
// token, then sends the movie with a resumable upload, streamed from disk.
// Holds no state of its own besides its services. Main thread; outlives the
// operations it starts.
class YouTubeSession : public YouTubeUploads {
public:
    struct Services {
        // Holds youtubeClientID (and the stand-in server's address).
        UserDefaults* defaults = nullptr;
        QNetworkAccessManager* network = nullptr;
        YouTubeSecrets secrets;
        // Opens the consent page in the user's browser.
        std::function<void(const QUrl&)> openURL;
        // How long the browser's redirect is awaited.
        std::chrono::milliseconds signInTimeout = std::chrono::seconds(300);
        // How long each kind of request may go without a byte moving
        // before it fails.
        struct Timeouts {
            std::chrono::milliseconds token = std::chrono::seconds(30);
            std::chrono::milliseconds uploadStart = std::chrono::seconds(30);
            std::chrono::milliseconds transfer = std::chrono::hours(1);
        } timeouts;
    };

    // The keyring accounts.
    static inline const QString clientSecretAccount = QStringLiteral("YouTube Client Secret");
    static inline const QString refreshTokenAccount = QStringLiteral("YouTube Refresh Token");
    // A setting that no window shows: the address of a stand-in server on
    // this machine ("http://127.0.0.1:<port>"), which then takes every
    // request in Google's place. Anything that is not such an address is
    // ignored.
    static inline const QString testServerKey = QStringLiteral("youtubeTestServer");

    explicit YouTubeSession(Services services);

    // The client id as stored (not trimmed); nothing when absent or empty.
    std::optional<QString> clientID() const;
    // Whether a client secret is stored.
    bool hasClientSecret() const;
    // Client id, client secret and refresh token are all there; nothing is
    // sent anywhere to find out.
    bool isConnected() const override;
    // Stores the secret trimmed of white space, or removes it when nothing
    // is left. Throws when the keyring refuses; the earlier secret stays.
    void setClientSecret(const QString& secret);

    // The sign-in: consent in the browser, the code back through the
    // loopback redirect, the refresh token into the keyring. Throws
    // YouTubeError, or the keyring's error when the new token cannot be
    // stored (the earlier one stays then).
    QCoro::Task<void> connect();
    // A fresh access token for `refreshToken`. Only Google's verdict that
    // the token is no longer good (invalid_grant) removes the stored one;
    // any other failure keeps it. Throws YouTubeError.
    QCoro::Task<QString> refreshAccessToken(QString refreshToken);
    // Forgets the sign-in here, then asks Google to revoke the token as well
    // (a failed revocation is only logged). The token is gone from the
    // keyring before the call first waits, so a caller may show the
    // signed-out state at once. Throws the keyring's error when the token
    // could not be removed here.
    QCoro::Task<void> signOut();

    // Uploads `movie` with `details`: progress 0.05 when the file starts to
    // go, 1.0 when YouTube has taken it; gives the video's short link.
    // Throws YouTubeError, or the file's error when it cannot be read.
    QCoro::Task<QUrl> upload(QUrl movie, YouTubeVideo details, std::function<void(double)> progress) override;

    // Google's, or the stand-in's named by the setting above.
    YouTubeEndpoints endpoints() const;

    // --- Shared request operations ------------------------------------------
    struct Answer {
        int status = 0;
        QByteArray body;
        // The Location header as sent; empty when there was none.
        QByteArray location;
    };
    // Sends a request with `verb` and its body (or, when `device` is given,
    // the device's bytes, read as they go out). Any HTTP answer comes back,
    // whatever its status; no answer at all is YouTubeError::network.
    QCoro::Task<Answer> send(QNetworkRequest request, QByteArray verb, QByteArray body, QIODevice* device = nullptr);
    // Google's explanation in a failure's body: error.message or
    // error.error_description when `error` is an object, else the top-level
    // error_description or error text.
    static std::optional<QString> errorMessage(const QByteArray& body);

    // --- The pieces of the exchange -------------------------------------------
    // A PKCE verifier (43 characters of the unreserved alphabet from 32
    // random bytes) and its S256 challenge.
    struct ProofKey {
        QString verifier;
        QString challenge;
        static ProofKey make();
        static QString challengeFor(const QString& verifier);
    };
    using Fields = std::vector<std::pair<QString, QString>>;
    // A form body with every value percent-encoded on its own: a "+" or "&"
    // in a secret arrives as typed.
    static QByteArray formBody(const Fields& fields);
    // The consent page's address with its query in the fixed order.
    static QUrl authorizationURL(const YouTubeEndpoints& endpoints, const QString& clientID, const QUrl& redirect,
                                 const QString& state, const QString& challenge);
    // The resumable upload's first request and its JSON body.
    static std::pair<QNetworkRequest, QByteArray> uploadStartRequest(const YouTubeEndpoints& endpoints,
                                                                     const QString& accessToken,
                                                                     const YouTubeVideo& details, qint64 size);
    // YouTube's short link for a video id; nothing for an empty id or one
    // that is not an id.
    static std::optional<QUrl> shortLink(const QString& videoID);
    static QString privacyText(YouTubeVideo::Privacy privacy);

private:
    std::optional<QString> storedSecret(const QString& account) const;
    QNetworkRequest tokenRequest(const QUrl& url) const;

    Services m_services;
};

} // namespace stillwick
