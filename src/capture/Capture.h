// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"
#include "foundation/preferences/SettingsEnums.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>

namespace stillwick {

// Where a capture came from. Every field may change after the capture is made
// (the page address, for one, arrives after saving).
struct CaptureContext {
    std::optional<QString> sourceAppName;
    std::optional<QString> sourceBundleID;
    std::optional<QString> windowTitle;
    std::optional<QUrl> sourceURL;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double scaleFactor = 1.0;

    // The keyed object form; absent optionals are left out.
    nlohmann::ordered_json toJson() const;
    // Throws CaptureDecodingError on a missing required key, a value of the
    // wrong kind or an unreadable address. Unknown keys are ignored.
    static CaptureContext fromJson(const nlohmann::ordered_json& object);

    friend bool operator==(const CaptureContext& a, const CaptureContext& b);
};

// The record of one finished capture, as the history keeps it.
struct Capture {
    enum class Kind { screenshot, recording };

    QUuid id;
    Kind kind = Kind::screenshot;
    QUrl fileURL;
    QDateTime createdAt;
    CaptureContext context;
    bool isFavourite = false;
    QStringList tags;
    std::optional<QString> summary;

    nlohmann::ordered_json toJson() const;
    // Throws CaptureDecodingError (see CaptureContext::fromJson); "kind" must be
    // one of the raw values exactly and "id" a UUID text.
    static Capture fromJson(const nlohmann::ordered_json& object);

    // Full-value equality: a changed tag list, mark, summary, file or context
    // makes a different value even with the same id.
    friend bool operator==(const Capture& a, const Capture& b);
};

// The raw strings of Capture::Kind, so that rawValue() and enumFromRaw()
// work on it as on the stored enumerations.
template <> struct EnumCases<Capture::Kind> {
    static constexpr std::array<std::pair<Capture::Kind, std::string_view>, 2> all{
        {{Capture::Kind::screenshot, "screenshot"}, {Capture::Kind::recording, "recording"}}};
};

// A record that could not be read; the text names the key at fault.
class CaptureDecodingError : public Error {
public:
    explicit CaptureDecodingError(QString reason) : m_reason(std::move(reason)) {}
    QString description() const override { return m_reason; }

private:
    QString m_reason;
};

// Seconds since 2001-01-01 00:00:00 UTC, the time base of the stored form.
double secondsSinceReferenceDate(const QDateTime& instant);
QDateTime dateFromSecondsSinceReferenceDate(double seconds);

// Hashes agree with operator== and take every field in declaration order.
size_t qHash(const CaptureContext& context, size_t seed = 0);
size_t qHash(const Capture& capture, size_t seed = 0);

// nlohmann conversions, so that lists of records encode and decode as arrays.
void to_json(nlohmann::ordered_json& json, const CaptureContext& context);
void from_json(const nlohmann::ordered_json& json, CaptureContext& context);
void to_json(nlohmann::ordered_json& json, const Capture& capture);
void from_json(const nlohmann::ordered_json& json, Capture& capture);

} // namespace stillwick

template <> struct std::hash<stillwick::CaptureContext> {
    size_t operator()(const stillwick::CaptureContext& context) const { return stillwick::qHash(context); }
};

template <> struct std::hash<stillwick::Capture> {
    size_t operator()(const stillwick::Capture& capture) const { return stillwick::qHash(capture); }
};
