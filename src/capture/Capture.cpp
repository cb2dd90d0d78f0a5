// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/Capture.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace stillwick {
namespace {

using Json = nlohmann::ordered_json;

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 referenceDateMSecs = 978'307'200'000LL;

std::string keyName(const char* key)
{
    return std::string(key);
}

// Throws the one error type that reading a record promises, with the key in the text: fail("id",
// "is missing") gives: The value for "id" is missing. Because it is marked noreturn, the readers
// below can end with it instead of a return, and required() can use its iterator right after the
// check.
[[noreturn]] void fail(const char* key, const char* problem)
{
    throw CaptureDecodingError(
        QStringLiteral("The value for \"%1\" %2.").arg(QString::fromUtf8(key), QString::fromUtf8(problem)));
}

// A key that is present but null passes here. The typed reader that gets the value then refuses it
// as the wrong kind. The reference points into `object`, so it is good only while that object
// lives.
const Json& required(const Json& object, const char* key)
{
    const auto found = object.find(keyName(key));
    if (found == object.end())
        fail(key, "is missing");
    return *found;
}

// A key that may be missing or null; both read as absent.
const Json* optional(const Json& object, const char* key)
{
    const auto found = object.find(keyName(key));
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

QString stringValue(const Json& value, const char* key)
{
    // The kind is tested before get(), here and in the readers below, because the library would
    // otherwise throw its own exception type instead of CaptureDecodingError.
    if (!value.is_string())
        fail(key, "is not a string");
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> optionalString(const Json& object, const char* key)
{
    // Only a missing or null value reads as absent. A number under the key still throws, and an
    // empty string stays a present, empty text.
    const Json* value = optional(object, key);
    if (!value)
        return std::nullopt;
    return stringValue(*value, key);
}

QUrl urlValue(const Json& value, const char* key)
{
    const QString text = stringValue(value, key);
    // Strict mode refuses malformed text, where the default tolerant mode would repair it into
    // some other address. Only validity is checked, so a reference without a scheme also passes.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        fail(key, "is not a URL");
    return url;
}

std::int64_t integerValue(const Json& value, const char* key)
{
    if (value.is_number_integer()) {
        // The library holds large positive numbers as unsigned, and is_number_integer() is true
        // for those too. Without this test 9223372036854775808, one above the signed maximum,
        // would come out of the conversion as a negative number. A number written with a fraction,
        // such as 3.0, is held as floating point and is refused below.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            fail(key, "does not fit a 64-bit integer");
        return value.get<std::int64_t>();
    }
    fail(key, "is not an integer");
}

double numberValue(const Json& value, const char* key)
{
    // Integers are numbers too, so a scale factor written as 2 reads as 2.0.
    if (!value.is_number())
        fail(key, "is not a number");
    return value.get<double>();
}

bool boolValue(const Json& value, const char* key)
{
    // The numbers 0 and 1 do not count as booleans.
    if (!value.is_boolean())
        fail(key, "is not a Bool");
    return value.get<bool>();
}

// The canonical 8-4-4-4-12 text; either letter case is read, braces are not.
bool isCanonicalUuid(const QString& text)
{
    // 32 hex digits and 4 hyphens make 36 characters.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // The groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23: digits fill
        // 0 to 7, the hyphen is at 8, digits fill 9 to 12, and so on.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphen ? c != u'-' : !hex)
            return false;
    }
    return true;
}

QUuid uuidValue(const Json& value, const char* key)
{
    const QString text = stringValue(value, key);
    // QUuid::fromString() reports bad text only by returning a null id and also takes the form in
    // braces, so the text is checked before it is parsed.
    if (!isCanonicalUuid(text))
        fail(key, "is not a UUID");
    return QUuid::fromString(text);
}

QString urlText(const QUrl& url)
{
    // The encoded form is plain ASCII with percent escapes, a space becoming %20, which the strict
    // parse in urlValue() can take back.
    return QString::fromUtf8(url.toEncoded());
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// -0.0 and 0.0 are equal, so they must hash alike.
double normalizedZero(double value)
{
    return value == 0.0 ? 0.0 : value;
}

} // namespace

double secondsSinceReferenceDate(const QDateTime& instant)
{
    // An instant 1500 ms after the reference date gives 1.5. Instants before 2001 give negative
    // seconds.
    return double(instant.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

QDateTime dateFromSecondsSinceReferenceDate(double seconds)
{
    // Rounds instead of truncating, since a product that lands just under a whole millisecond
    // would otherwise lose one. The caller must pass a finite value whose milliseconds fit 64
    // bits, as Capture::fromJson() checks first. The result is in UTC.
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + referenceDateMSecs, Qt::UTC);
}

Json CaptureContext::toJson() const
{
    // The ordered object keeps its keys in the order they are set here, so moving a line changes
    // the written text.
    Json object = Json::object();
    if (sourceAppName)
        object["sourceAppName"] = utf8(*sourceAppName);
    if (sourceBundleID)
        object["sourceBundleID"] = utf8(*sourceBundleID);
    if (windowTitle)
        object["windowTitle"] = utf8(*windowTitle);
    if (sourceURL)
        object["sourceURL"] = utf8(urlText(*sourceURL));
    object["pixelWidth"] = pixelWidth;
    object["pixelHeight"] = pixelHeight;
    object["scaleFactor"] = scaleFactor;
    return object;
}

CaptureContext CaptureContext::fromJson(const Json& object)
{
    if (!object.is_object())
        throw CaptureDecodingError(QStringLiteral("A capture context is not an object."));
    CaptureContext context;
    context.sourceAppName = optionalString(object, "sourceAppName");
    context.sourceBundleID = optionalString(object, "sourceBundleID");
    context.windowTitle = optionalString(object, "windowTitle");
    if (const Json* url = optional(object, "sourceURL"))
        context.sourceURL = urlValue(*url, "sourceURL");
    context.pixelWidth = integerValue(required(object, "pixelWidth"), "pixelWidth");
    context.pixelHeight = integerValue(required(object, "pixelHeight"), "pixelHeight");
    context.scaleFactor = numberValue(required(object, "scaleFactor"), "scaleFactor");
    return context;
}

bool operator==(const CaptureContext& a, const CaptureContext& b)
{
    return a.sourceAppName == b.sourceAppName && a.sourceBundleID == b.sourceBundleID && a.windowTitle == b.windowTitle
        && a.sourceURL == b.sourceURL && a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight
        && a.scaleFactor == b.scaleFactor;
}

Json Capture::toJson() const
{
    Json object = Json::object();
    // Braces must go, because isCanonicalUuid() refuses them on reading. The letter case does not
    // matter there.
    object["id"] = utf8(id.toString(QUuid::WithoutBraces).toUpper());
    object["kind"] = utf8(rawValue(kind));
    object["fileURL"] = utf8(urlText(fileURL));
    object["createdAt"] = secondsSinceReferenceDate(createdAt);
    object["context"] = context.toJson();
    object["isFavourite"] = isFavourite;
    // An empty tag list is still written, as an empty array, since fromJson() requires the key.
    Json tagArray = Json::array();
    for (const QString& tag : tags)
        tagArray.push_back(utf8(tag));
    object["tags"] = std::move(tagArray);
    if (summary)
        object["summary"] = utf8(*summary);
    return object;
}

Capture Capture::fromJson(const Json& object)
{
    if (!object.is_object())
        throw CaptureDecodingError(QStringLiteral("A capture is not an object."));
    // Filled locally and returned only when complete, so a throw never hands out a half-read
    // record. The first fault in reading order is the one reported.
    Capture capture;
    capture.id = uuidValue(required(object, "id"), "id");
    const auto kind = enumFromRaw<Kind>(stringValue(required(object, "kind"), "kind"));
    if (!kind)
        fail("kind", "is not a capture kind");
    capture.kind = *kind;
    capture.fileURL = urlValue(required(object, "fileURL"), "fileURL");
    // The range has to be tested before the conversion, since rounding NaN or a huge number to an
    // integer has no defined result. At the limit, 1e14 seconds are 1e17 milliseconds, well within
    // the 64-bit range.
    const double created = numberValue(required(object, "createdAt"), "createdAt");
    // Beyond a few million years QDateTime cannot hold the instant.
    if (!std::isfinite(created) || std::abs(created) > 1e14)
        fail("createdAt", "is not a date");
    capture.createdAt = dateFromSecondsSinceReferenceDate(created);
    capture.context = CaptureContext::fromJson(required(object, "context"));
    capture.isFavourite = boolValue(required(object, "isFavourite"), "isFavourite");
    const Json& tags = required(object, "tags");
    if (!tags.is_array())
        fail("tags", "is not an array");
    for (const Json& tag : tags)
        capture.tags.append(stringValue(tag, "tags"));
    capture.summary = optionalString(object, "summary");
    return capture;
}

bool operator==(const Capture& a, const Capture& b)
{
    // QDateTime compares instants, so a local time equals the UTC time read back for the same
    // moment. A field added to the record belongs here as well as in toJson() and fromJson(). It
    // may enter qHash() only if it is compared here, or equal records could hash differently.
    return a.id == b.id && a.kind == b.kind && a.fileURL == b.fileURL && a.createdAt == b.createdAt
        && a.context == b.context && a.isFavourite == b.isFavourite && a.tags == b.tags && a.summary == b.summary;
}

size_t qHash(const CaptureContext& context, size_t seed)
{
    QtPrivate::QHashCombine combine;
    auto optionalText = [&](const std::optional<QString>& value) {
        // Hashing the presence flag first keeps an absent text apart from an empty one, and a name
        // without a title apart from the same text as a title without a name.
        seed = combine(seed, value.has_value());
        if (value)
            seed = combine(seed, *value);
    };
    optionalText(context.sourceAppName);
    optionalText(context.sourceBundleID);
    optionalText(context.windowTitle);
    seed = combine(seed, context.sourceURL.has_value());
    if (context.sourceURL)
        seed = combine(seed, *context.sourceURL);
    seed = combine(seed, qint64(context.pixelWidth));
    seed = combine(seed, qint64(context.pixelHeight));
    seed = combine(seed, normalizedZero(context.scaleFactor));
    return seed;
}

size_t qHash(const Capture& capture, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, capture.id);
    seed = combine(seed, rawValue(capture.kind));
    seed = combine(seed, capture.fileURL);
    // Hashes the instant and not the QDateTime's time zone, in step with how operator== compares
    // it.
    seed = combine(seed, capture.createdAt.toMSecsSinceEpoch());
    seed = combine(seed, qHash(capture.context));
    seed = combine(seed, capture.isFavourite);
    // The count marks where the tags end, so that a last tag and a summary with the same text do
    // not feed the hash alike.
    seed = combine(seed, capture.tags.size());
    for (const QString& tag : capture.tags)
        seed = combine(seed, tag);
    seed = combine(seed, capture.summary.has_value());
    if (capture.summary)
        seed = combine(seed, *capture.summary);
    return seed;
}

void to_json(Json& json, const CaptureContext& context)
{
    json = context.toJson();
}
void from_json(const Json& json, CaptureContext& context)
{
    // The assignment happens only after fromJson() has returned, so a record that cannot be read
    // leaves the target as it was.
    context = CaptureContext::fromJson(json);
}
void to_json(Json& json, const Capture& capture)
{
    json = capture.toJson();
}
void from_json(const Json& json, Capture& capture)
{
    capture = Capture::fromJson(json);
}

} // namespace stillwick
