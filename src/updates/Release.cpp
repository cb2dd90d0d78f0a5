// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/Release.h"

#include <QStringList>

#include <array>
#include <charconv>
#include <climits>

#include <gnu/libc-version.h>

namespace stillwick {

// Reads whole numbers and dotted versions, and decides whether a system is new enough for a
// release. Both sides of that check become three ints, the running one from glibc's version
// string.
std::optional<qint64> wholeNumber(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* begin = bytes.constBegin();
    const char* end = bytes.constEnd();
    // from_chars takes a "-" but no "+"; a "+-1" must not pass.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-')
            return std::nullopt;
    }
    qint64 value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The digits must reach the end: "12a" stops at the "a" and is refused, as is a number too
    // large for qint64.
    if (error != std::errc() || stop != end || begin == end)
        return std::nullopt;
    return value;
}

namespace {

std::array<int, 3> versionNumbers(const QString& dotted)
{
    std::array<int, 3> numbers{0, 0, 0};
    const QStringList pieces = dotted.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < pieces.size() && i < 3; ++i) {
        const std::optional<qint64> number = wholeNumber(pieces[i]);
        // A piece that is no number, or does not fit an int, counts as 0, and missing pieces stay
        // 0: "2.35" gives 2, 35, 0.
        numbers[std::size_t(i)] = number && *number >= INT_MIN && *number <= INT_MAX ? int(*number) : 0;
    }
    return numbers;
}

} // namespace

SystemVersion SystemVersion::running()
{
    const std::array<int, 3> numbers = versionNumbers(QString::fromLatin1(gnu_get_libc_version()));
    return {numbers[0], numbers[1], numbers[2]};
}

bool Release::supports(const SystemVersion& system) const
{
    if (!minimumSystemVersion)
        return true;
    const std::array<int, 3> required = versionNumbers(*minimumSystemVersion);
    const std::array<int, 3> running{system.major, system.minor, system.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        // The first difference decides, by number and not as text: 2.39 meets a required 2.4.1
        // because 39 > 4.
        if (running[i] != required[i])
            return running[i] > required[i];
    }
    return true;
}

} // namespace stillwick
