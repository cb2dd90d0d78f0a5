// SPDX-License-Identifier: GPL-3.0-or-later
// A recording to the user's channel with the resumable upload: one request
// that opens the upload session with the video's details, one that sends
// the file to the session's address. The file is read from disk as it goes
// out, so a long recording never has to fit in memory.
#include "video/YouTubeSession.h"

#include "foundation/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopedPointer>

#include <nlohmann/json.hpp>

#include <memory>

namespace stillwick {

namespace {

// Takes a local movie to its short link, with each step feeding the next: stored credentials give
// an access token, that token opens an upload session, and the session's address receives the
// file. The parsing helpers answer nothing for unusable input instead of throwing, and upload
// turns that into a YouTubeError. Both requests go through send, which hands back HTTP failures as
// ordinary answers, so upload must check each status itself before using the rest of the answer.
std::optional<QString> videoID(const QByteArray& body)
{
    // The final false turns parse exceptions off: an empty or malformed body comes back as a
    // discarded value, which the next check catches.
    const nlohmann::json document =
        nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    const auto id = document.find("id");
    if (id == document.end() || !id->is_string())
        return std::nullopt;
    return QString::fromStdString(id->get<std::string>());
}

// The upload session's address: an absolute web address, or nothing.
std::optional<QUrl> sessionAddress(const QByteArray& location)
{
    if (location.isEmpty())
        return std::nullopt;
    // Strict mode makes a malformed address invalid instead of repairing it. The host check below
    // is still needed, because a relative address such as "/upload?id=1" parses as valid.
    const QUrl url = QUrl::fromEncoded(location, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

} // namespace

QString YouTubeSession::privacyText(YouTubeVideo::Privacy privacy)
{
    // Unlisted shares the final return, so a value outside the enum also ends up unlisted, never
    // public. Leaving out a default label lets the compiler warn when an enumerator is added
    // without a case.
    switch (privacy) {
    case YouTubeVideo::Privacy::private_:
        return QStringLiteral("private");
    case YouTubeVideo::Privacy::unlisted:
        break;
    case YouTubeVideo::Privacy::public_:
        return QStringLiteral("public");
    }
    return QStringLiteral("unlisted");
}

std::optional<QUrl> YouTubeSession::shortLink(const QString& videoID)
{
    // Video ids are letters, digits, "-" and "_": anything else would make
    // the link name some other page.
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!idPattern.match(videoID).hasMatch())
        return std::nullopt;
    return QUrl(QStringLiteral("https://youtu.be/") + videoID);
}

std::pair<QNetworkRequest, QByteArray> YouTubeSession::uploadStartRequest(const YouTubeEndpoints& endpoints,
                                                                          const QString& accessToken,
                                                                          const YouTubeVideo& details, qint64 size)
{
    nlohmann::ordered_json body;
    // Each inner pair starts with a string, so nlohmann builds a JSON object here, not an array of
    // arrays.
    body["snippet"] = {{"title", details.title.toStdString()}, {"description", details.description.toStdString()}};
    body["status"] = {{"privacyStatus", privacyText(details.privacy).toStdString()},
                      {"selfDeclaredMadeForKids", false}};

    QNetworkRequest request(endpoints.upload);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setRawHeader("Content-Type", "application/json; charset=UTF-8");
    request.setRawHeader("X-Upload-Content-Type", "video/*");
    request.setRawHeader("X-Upload-Content-Length", QByteArray::number(size));
    return {request, QByteArray::fromStdString(body.dump())};
}

QCoro::Task<QUrl> YouTubeSession::upload(QUrl movie, YouTubeVideo details, std::function<void(double)> progress)
{
    const QUrl file = movie;
    const YouTubeVideo video = details;
    const std::function<void(double)> report = progress;

    // These checks come before any request, so a missing credential costs no network traffic. When
    // everything is missing, the caller gets notConfigured, not notSignedIn.
    if (!clientID() || !storedSecret(clientSecretAccount))
        throw YouTubeError::notConfigured();
    const std::optional<QString> refreshToken = storedSecret(refreshTokenAccount);
    if (!refreshToken)
        throw YouTubeError::notSignedIn();
    const YouTubeEndpoints endpoints = this->endpoints();
    const QString token = *refreshToken;
    QCoro::Task<QString> refreshing = refreshAccessToken(token);
    // A failed refresh throws out of upload here, before the file is opened.
    const QString accessToken = co_await refreshing;

    // The transfer's reply is let go of once the event loop is back, and
    // may read from the file until then: the file goes after it.
    const QScopedPointer<QFile, QScopedPointerDeleteLater> body(new QFile(file.toLocalFile()));
    // A URL that isn't a local file gives an empty path, so opening fails and it ends in this same
    // error.
    if (!body->open(QIODevice::ReadOnly)) {
        throw MessageError(QStringLiteral("The file \"%1\" couldn't be read: %2")
                               .arg(QFileInfo(file.toLocalFile()).fileName(), body->errorString()));
    }
    const qint64 size = body->size();

    auto [start, description] = uploadStartRequest(endpoints, accessToken, video, size);
    start.setTransferTimeout(int(m_services.timeouts.uploadStart.count()));
    const QByteArray post = QByteArrayLiteral("POST");
    QCoro::Task<Answer> starting = send(start, post, description);
    const Answer started = co_await starting;
    // Only a 200 with a usable Location opens a session. A 201, or a 200 without that header,
    // counts as a refusal.
    const std::optional<QUrl> session = started.status == 200 ? sessionAddress(started.location) : std::nullopt;
    if (!session) {
        qCWarning(log::YouTube) << "The upload wasn't started: answer" << started.status;
        throw YouTubeError::refused(
            errorMessage(started.body).value_or(QStringLiteral("YouTube wouldn't start the upload.")));
    }
    // The callback may be empty; calling an empty std::function would throw
    // std::bad_function_call.
    if (report)
        report(0.05);

    QNetworkRequest transfer(*session);
    transfer.setRawHeader("Content-Type", "video/*");
    // The same size went out in X-Upload-Content-Length, so both requests announce one length.
    transfer.setHeader(QNetworkRequest::ContentLengthHeader, size);
    // The limit covers a stall, not the whole transfer. Qt takes it as an int of milliseconds: the
    // default hour is 3,600,000, well within range.
    transfer.setTransferTimeout(int(m_services.timeouts.transfer.count()));
    transfer.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    const QByteArray put = QByteArrayLiteral("PUT");
    QCoro::Task<Answer> sending = send(transfer, put, QByteArray(), body.get());
    const Answer sent = co_await sending;
    // Any 2xx status counts as finished here, unlike the start request, which accepts nothing but
    // 200.
    if (sent.status < 200 || sent.status > 299) {
        qCWarning(log::YouTube) << "The upload didn't finish: answer" << sent.status;
        throw YouTubeError::refused(errorMessage(sent.body).value_or(QStringLiteral("The upload didn't finish.")));
    }
    // This comes before the link is checked, so a caller can see 1.0 and still get an exception.
    // Only the returned link means success.
    if (report)
        report(1.0);
    // A missing id becomes an empty string, which shortLink rejects because its pattern needs at
    // least one character. One check thus covers both absent and malformed ids.
    const std::optional<QUrl> link = shortLink(videoID(sent.body).value_or(QString()));
    if (!link)
        throw YouTubeError::refused(QStringLiteral("YouTube didn't say which video it made."));
    qCInfo(log::YouTube) << "Uploaded to YouTube";
    co_return *link;
}

} // namespace stillwick
