// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"
#include "foundation/preferences/SettingsEnums.h"

#include <QByteArray>
#include <QImage>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace stillwick {

class HistoryStore;
class UserDefaults;

// Why a screenshot got no smart tags; the description is the user's text.
class SummaryError : public Error {
public:
    enum class Kind { rejected, network, notConfigured, unreadable };

    // The API's own message, or "the API answered <status>.".
    static SummaryError rejected(QString message) { return {Kind::rejected, std::move(message)}; }
    // The transport's description of what went wrong.
    static SummaryError network(QString reason) { return {Kind::network, std::move(reason)}; }
    static SummaryError notConfigured() { return {Kind::notConfigured, {}}; }
    static SummaryError unreadable() { return {Kind::unreadable, {}}; }

    Kind kind() const { return m_kind; }
    QString payload() const { return m_payload; }
    QString description() const override;
    bool operator==(const SummaryError& other) const { return m_kind == other.m_kind && m_payload == other.m_payload; }

private:
    SummaryError(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}
    Kind m_kind;
    QString m_payload;
};

// A one-sentence description and up to five tags of a screenshot, asked of
// the Messages API with the user's own key. Main thread, except the pure
// helpers.
namespace SmartTags {

// The keyring account of the API key.
inline const QString apiKeyAccount = QStringLiteral("Anthropic API Key");

struct Summary {
    QString summary; // trimmed; empty only when there are tags
    QStringList tags; // 0 to 5, trimmed, lower case, 1 to 30 characters, distinct
    bool operator==(const Summary&) const = default;
};

// What the request sends: the request with its headers, and its JSON body.
struct Request {
    QNetworkRequest request;
    QByteArray body;
};

// Hides the sensitive parts of a copy of an image in a style; gives the copy
// and how many parts it hid, or throws when it cannot tell.
using Redaction = std::function<QCoro::Task<std::pair<QImage, int>>(const QImage& image, RedactionStyle style)>;

// The Messages endpoint: a build constant, the same for every call.
QUrl endpoint();

// The feature is on in `defaults` and a key is stored.
bool smartTagsAvailable(const UserDefaults& defaults);
// smartTagsRedactFirst when it holds a Bool, else true.
bool redactBeforeSmartTags(const UserDefaults& defaults);
// The stored key; nothing when there is none, the keyring is unavailable or
// the stored text is empty.
std::optional<QString> anthropicAPIKey();
// Stores the trimmed key, or removes the item when nothing is left. Throws
// Keychain::KeychainError when the keyring refuses; the earlier key stays.
void saveAnthropicAPIKey(const QString& key);

// The whole exchange: the stored key, the model in `defaults`, the request,
// the answer. Throws SummaryError.
QCoro::Task<Summary> summarizeScreenshot(const QImage& image, QNetworkAccessManager& network,
                                         const UserDefaults& defaults);
// How long a request may go without a byte moving before it fails.
inline constexpr std::chrono::milliseconds summaryTimeout = std::chrono::seconds(30);

// The request and the answer, for a key and model already chosen. Throws
// SummaryError.
QCoro::Task<Summary> requestSummary(const QImage& image, const QString& key, const QString& model,
                                    QNetworkAccessManager& network, std::chrono::milliseconds timeout = summaryTimeout);

// Describes a new screenshot and adds the answer to its history entry. When
// the settings in `defaults` ask for it, only a copy redacted in their style
// is sent; when the redaction fails nothing is sent at all (an unredacted
// image must not leave the machine because the check broke). Failures are
// logged, never thrown. `defaults` must outlive the task.
QCoro::Task<void> describeScreenshot(const QImage& image, const QUrl& fileURL, const Redaction& redact,
                                     QNetworkAccessManager& network, HistoryStore& history,
                                     const UserDefaults& defaults);

// Throws SummaryError::unreadable when the image cannot be encoded.
Request makeSummaryRequest(const QImage& image, const QString& key, const QString& model,
                           std::chrono::milliseconds timeout = summaryTimeout);
// The image at most `longestSide` pixels on its longer side (never
// enlarged), as JPEG of quality 0.7; nothing when it cannot be encoded.
std::optional<QByteArray> summaryJPEG(const QImage& image, int longestSide);
// The text blocks of an answer joined and read as the JSON object.
std::optional<Summary> parseSummaryAnswer(const QByteArray& body);
// The object between the first "{" and the last "}" of the text.
std::optional<Summary> parseSummaryJSON(const QString& text);
// error.message of an error answer.
std::optional<QString> apiErrorMessage(const QByteArray& body);
// Trimmed, lower case, 1 to 30 characters, first of equals kept, at most 5.
QStringList cleanTags(const QStringList& tags);

} // namespace SmartTags
} // namespace stillwick
