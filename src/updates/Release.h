// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace stillwick {

// The version of the running system that a release is checked against: the
// C library's, which is what a self-contained build of the app needs at
// least (major, minor, patch).
struct SystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    static SystemVersion running();
    bool operator==(const SystemVersion&) const = default;
};

// One release that the update feed lists.
struct Release {
    // What the user reads, such as 2.4.1; the build number when the feed
    // names no version.
    QString version;
    // Releases are ordered, and compared with the running app, by it.
    qint64 build = 0;
    // The release's archive.
    QUrl downloadURL;
    // The archive's length in bytes as the feed states it.
    std::optional<qint64> size;
    std::optional<QUrl> notesURL;
    // The dotted system version the release needs; none: any system.
    std::optional<QString> minimumSystemVersion;
    // The Ed25519 signature of the archive's bytes, as the feed gives it
    // (base64); none when the feed gives none.
    std::optional<QString> signature;

    bool supports(const SystemVersion& system) const;
    bool operator==(const Release&) const = default;
};

// `text` as a whole decimal number with an optional leading "+" or "-" and
// nothing else around it; none for anything else, empty text included.
std::optional<qint64> wholeNumber(const QString& text);

} // namespace stillwick
