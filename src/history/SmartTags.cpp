// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/SmartTags.h"

#include "foundation/Log.h"
#include "foundation/preferences/StoredSettings.h"
#include "history/HistoryStore.h"
#include "platform/imageio/JpegEncoder.h"
#include "platform/keychain/Keychain.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QScopedPointer>

#include <qcoro/qcoronetworkreply.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>

namespace stillwick {

// Gets a sentence and tags for a screenshot from the Messages API and writes them to its history
// entry. The image is scaled down, encoded as JPEG and posted as base64 inside a JSON body; the
// answer is JSON whose text blocks hold a second JSON object, which is parsed and cleaned. The
// public coroutine entry points hand over to internal ones that take what they need from their
// reference arguments before first suspending. Failures travel as SummaryError up to
// describeAndApply, which logs them. When redaction is asked for, it runs before the request is
// built, and its failure ends the task.
QString SummaryError::description() const
{
    switch (m_kind) {
    case Kind::rejected:
        return m_payload;
    case Kind::network:
        return QStringLiteral("Couldn't reach the API: ") + m_payload;
    case Kind::notConfigured:
        return QStringLiteral("Add your Anthropic API key in Settings ▸ Privacy first.");
    case Kind::unreadable:
        break;
    }
    return QStringLiteral("The answer couldn't be read.");
}

namespace SmartTags {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kLongestSide = 1200;
constexpr int kJpegQuality = 70;
constexpr int kMaxTokens = 300;
// The prompt states this limit in words too, so change both together; cleanTags enforces it
// whatever the model answers.
constexpr int kMaxTags = 5;
constexpr int kMaxTagLength = 30;

// The keys "summary" and "tags" in the requested shape are the ones parseSummaryJSON looks up.
const QString& prompt()
{
    static const QString text = QStringLiteral(
        "Describe this screenshot for someone searching their own screenshot history later.\n"
        "Answer with JSON only, no other text, in this shape:\n"
        R"({"summary": "one sentence, at most 15 words", "tags": ["lowercase", "single words or short phrases"]})"
        "\n"
        "Use at most 5 tags naming what the capture is about (the app, the kind of content, the task).\n"
        "Don't include anything you are unsure about, and never invent names, numbers or addresses.");
    return text;
}

std::optional<Json> parseJson(const QByteArray& bytes)
{
    // The last argument turns exceptions off: malformed input comes back as a discarded value,
    // which the next test turns into nothing.
    Json document = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    return document;
}

QString reason(const std::exception& error)
{
    // Errors of the program's own carry a text meant for the user; other exceptions have just
    // what().
    if (const auto* ours = dynamic_cast<const Error*>(&error))
        return ours->description();
    return QString::fromUtf8(error.what());
}

} // namespace

bool smartTagsAvailable(const UserDefaults& defaults)
{
    // The setting is tested first, so the keyring is not read while the feature is off.
    return StoredSettings::smartTagsEnabled(defaults) && anthropicAPIKey().has_value();
}

bool redactBeforeSmartTags(const UserDefaults& defaults)
{
    return StoredSettings::smartTagsRedactFirst(defaults);
}

std::optional<QString> anthropicAPIKey()
{
    std::optional<QString> key = Keychain::read(apiKeyAccount);
    if (!key || key->isEmpty())
        return std::nullopt;
    return key;
}

void saveAnthropicAPIKey(const QString& key)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        Keychain::remove(apiKeyAccount);
    else
        Keychain::save(trimmed, apiKeyAccount);
}

std::optional<QByteArray> summaryJPEG(const QImage& image, int longestSide)
{
    if (image.isNull())
        return std::nullopt;
    // 2400 x 1600 with a longest side of 1200 gives 0.5 and so 1200 x 800; 800 x 600 gives 1.5 and
    // keeps its size.
    const double scale = double(longestSide) / double(std::max(image.width(), image.height()));
    QImage sent = image;
    if (scale < 1.0) {
        // A very thin image would round down to nothing: 5000 x 3 scales by 0.24, and a height of
        // 0.72 becomes 0 without the lower bound of 1.
        const int width = std::max(1, int(image.width() * scale));
        const int height = std::max(1, int(image.height() * scale));
        // Opaque, as JPEG is; transparent parts turn black.
        QImage scaled(width, height, QImage::Format_RGB32);
        scaled.fill(Qt::black);
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, width, height), image);
        // Painting has to end before the pixels are shared with the other image.
        painter.end();
        sent = scaled;
    }
    return JpegEncoder::encode(sent, kJpegQuality);
}

Request makeSummaryRequest(const QImage& image, const QString& key, const QString& model,
                           std::chrono::milliseconds timeout)
{
    const std::optional<QByteArray> jpeg = summaryJPEG(image, kLongestSide);
    if (!jpeg)
        throw SummaryError::unreadable();

    Json imageBlock;
    imageBlock["type"] = "image";
    // Braced pairs that each begin with a string become a JSON object here, not an array of
    // arrays.
    imageBlock["source"] = {{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", jpeg->toBase64().toStdString()}};
    Json textBlock;
    textBlock["type"] = "text";
    textBlock["text"] = prompt().toStdString();
    Json message;
    message["role"] = "user";
    message["content"] = Json::array({imageBlock, textBlock});
    Json body;
    body["model"] = model.toStdString();
    body["max_tokens"] = kMaxTokens;
    // The array is spelled out because a brace list with one element may be taken as a plain copy
    // of that element, depending on the compiler.
    body["messages"] = Json::array({message});

    QNetworkRequest request(endpoint());
    request.setTransferTimeout(int(timeout.count()));
    // A redirect would carry the key to another address: never follow one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("x-api-key", key.toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    return {request, QByteArray::fromStdString(body.dump())};
}

std::optional<Summary> parseSummaryAnswer(const QByteArray& body)
{
    const std::optional<Json> document = parseJson(body);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto content = document->find("content");
    if (content == document->end() || !content->is_array())
        return std::nullopt;
    QString joined;
    for (const Json& element : *content) {
        // An element that is no object spoils the whole answer, while an object without a string
        // "text" is passed over.
        if (!element.is_object())
            return std::nullopt;
        const auto text = element.find("text");
        if (text != element.end() && text->is_string())
            joined += QString::fromStdString(text->get<std::string>());
    }
    // The blocks are joined without a separator, so an object split across two of them still
    // parses.
    return parseSummaryJSON(joined);
}

std::optional<Summary> parseSummaryJSON(const QString& text)
{
    // Cutting from the first to the last brace drops any words or code fences around the object:
    // Here: {"tags":[]} done becomes {"tags":[]}.
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    const qsizetype close = text.lastIndexOf(QLatin1Char('}'));
    // The braces can come in the wrong order: for "} {" open is 2 and close is 0.
    if (open < 0 || close < 0 || open > close)
        return std::nullopt;
    const std::optional<Json> document = parseJson(text.mid(open, close - open + 1).toUtf8());
    if (!document || !document->is_object())
        return std::nullopt;

    Summary result;
    const auto summary = document->find("summary");
    // A missing or non-string summary is not an error yet; the tags alone can still make a result.
    if (summary != document->end() && summary->is_string())
        result.summary = QString::fromStdString(summary->get<std::string>()).trimmed();
    QStringList tags;
    const auto tagList = document->find("tags");
    if (tagList != document->end() && tagList->is_array()) {
        for (const Json& tag : *tagList) {
            if (!tag.is_string()) {
                // A list holding anything but strings counts as no tags.
                tags.clear();
                break;
            }
            tags << QString::fromStdString(tag.get<std::string>());
        }
    }
    result.tags = cleanTags(tags);
    // Tested after cleaning, so a blank summary with tags of mere spaces counts as no answer,
    // while a blank summary with the tag "pdf" is kept.
    if (result.summary.isEmpty() && result.tags.isEmpty())
        return std::nullopt;
    return result;
}

// Gives nothing as soon as one level is missing or has the wrong type; exchange then falls back to
// a text with the status code.
std::optional<QString> apiErrorMessage(const QByteArray& body)
{
    const std::optional<Json> document = parseJson(body);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto error = document->find("error");
    if (error == document->end() || !error->is_object())
        return std::nullopt;
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string())
        return std::nullopt;
    return QString::fromStdString(message->get<std::string>());
}

QStringList cleanTags(const QStringList& tags)
{
    QStringList cleaned;
    for (const QString& tag : tags) {
        const QString entry = tag.trimmed().toLower();
        // Tested on the trimmed, lower-case form: "Invoice", " invoice " and "PDF" give "invoice"
        // and "pdf". A tag that is too long is dropped whole, not cut, and dropped tags do not
        // count towards the limit.
        if (entry.isEmpty() || entry.size() > kMaxTagLength || cleaned.contains(entry))
            continue;
        cleaned << entry;
        if (cleaned.size() == kMaxTags)
            break;
    }
    return cleaned;
}

namespace {

// Coroutines here read their references before the first suspension only
// (GCC 12 mishandles by-value coroutine parameters).
QCoro::Task<Summary> exchange(const QImage& image, const QString& key, const QString& model,
                              QNetworkAccessManager& network, std::chrono::milliseconds timeout)
{
    // Image, key and model are used up here, before the first suspension. A throw from here is
    // kept in the task and reaches whoever awaits it.
    const Request request = makeSummaryRequest(image, key, model, timeout);
    // Let go of only once the event loop is back: a reply that times out
    // ends inside its own time-out handler, which goes on using it after
    // this resumes.
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(network.post(request.request, request.body));
    co_await reply.get();

    // The status is tested, not the reply's error, because Qt reports an error for answers such as
    // 401 too. Without a status no HTTP answer came, so the transport's text is what there is to
    // tell.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw SummaryError::network(reply->errorString());
    const QByteArray body = reply->readAll();
    // As redirects are not followed, a 302 ends here as well, and without a JSON error message
    // reads "the API answered 302."
    if (status.toInt() != 200) {
        throw SummaryError::rejected(
            apiErrorMessage(body).value_or(QStringLiteral("the API answered %1.").arg(status.toInt())));
    }
    std::optional<Summary> summary = parseSummaryAnswer(body);
    if (!summary)
        throw SummaryError::unreadable();
    co_return std::move(*summary);
}

QCoro::Task<Summary> summarize(const QImage& image, QNetworkAccessManager& network, const UserDefaults& defaults)
{
    // The copies live in this coroutine's frame until the awaited exchange is done, so the
    // references passed to it stay valid.
    const QImage sent = image;
    QNetworkAccessManager* manager = &network;
    const std::optional<QString> key = anthropicAPIKey();
    if (!key)
        throw SummaryError::notConfigured();
    const QString model = StoredSettings::smartTagsModel(defaults);
    co_return co_await exchange(sent, *key, model, *manager, summaryTimeout);
}

QCoro::Task<void> describeAndApply(const QImage& image, const QUrl& fileURL, const Redaction& redact,
                                   QNetworkAccessManager& network, HistoryStore& history, const UserDefaults& defaults)
{
    // Everything used after a suspension is copied or kept by address first, since the caller's
    // references may be gone by then. The network manager is held by a plain pointer and so must
    // outlive the task.
    QImage sent = image;
    const QUrl file = fileURL;
    // Copying the callable keeps its captures alive while the task it returned is awaited.
    const Redaction redaction = redact;
    QNetworkAccessManager* manager = &network;
    // Becomes null if the store is destroyed while the request is under way; the answer is then
    // dropped.
    QPointer<HistoryStore> store(&history);
    const UserDefaults* settings = &defaults;

    if (redactBeforeSmartTags(*settings)) {
        try {
            const std::pair<QImage, int> redacted = co_await redaction(sent, StoredSettings::redactionStyle(*settings));
            // Only a redaction that found nothing may send the image as it is.
            if (redacted.second > 0)
                sent = redacted.first;
        } catch (const std::exception& error) {
            qCInfo(log::Intelligence).noquote() << "Smart tags skipped:" << reason(error);
            // Returning here keeps the unredacted image from reaching summarize below.
            co_return;
        }
    }
    // A missing key, a failed request and an unreadable answer all end in this handler, and the
    // history entry is left without the answer.
    try {
        const Summary summary = co_await summarize(sent, *manager, *settings);
        if (store)
            store->applySmartTags(summary.summary, summary.tags, file);
    } catch (const std::exception& error) {
        qCInfo(log::Intelligence).noquote() << "Smart tags skipped:" << reason(error);
    }
}

} // namespace

// A plain function, not a coroutine: exchange runs up to its first suspension during this call, so
// image, key and model may be temporaries.
QCoro::Task<Summary> requestSummary(const QImage& image, const QString& key, const QString& model,
                                    QNetworkAccessManager& network, std::chrono::milliseconds timeout)
{
    return exchange(image, key, model, network, timeout);
}

QCoro::Task<Summary> summarizeScreenshot(const QImage& image, QNetworkAccessManager& network,
                                         const UserDefaults& defaults)
{
    return summarize(image, network, defaults);
}

// The image, URL and redaction may be temporaries, as they are copied before the first suspension.
QCoro::Task<void> describeScreenshot(const QImage& image, const QUrl& fileURL, const Redaction& redact,
                                     QNetworkAccessManager& network, HistoryStore& history,
                                     const UserDefaults& defaults)
{
    return describeAndApply(image, fileURL, redact, network, history, defaults);
}

} // namespace SmartTags
} // namespace stillwick
