// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text/RegularExpression.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace stillwick::text {
namespace {

// A read-only ICU view of the QString's UTF-16 buffer: no copy, and the
// positions ICU reports are positions in the QString.
icu::UnicodeString view(const QString& text)
{
    return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

} // namespace

struct RegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

RegularExpression::RegularExpression(std::shared_ptr<const Compiled> compiled) : m_compiled(std::move(compiled)) {}

std::optional<RegularExpression> RegularExpression::compile(const QString& pattern, bool caseInsensitive,
                                                            QString* error)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const uint32_t flags = caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(view(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        if (error)
            *error = QString::fromLatin1(u_errorName(status));
        return std::nullopt;
    }
    return RegularExpression(std::make_shared<const Compiled>(Compiled{std::move(compiled)}));
}

RegularExpression::Search RegularExpression::search(const QString& text, int timeLimit) const
{
    Search result;
    const icu::UnicodeString input = view(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_compiled->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return result;
    if (timeLimit > 0)
        matcher->setTimeLimit(timeLimit, status);
    while (U_SUCCESS(status) && matcher->find(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            break;
        result.ranges.push_back({start, end});
    }
    result.timedOut = status == U_REGEX_TIME_OUT;
    return result;
}

QString escapedPattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar c : text) {
        // Every ASCII character other than a letter, a digit, an underscore or
        // white space is escaped:
        // a backslash before it always means the character itself.
        if (c.unicode() < 0x80 && !c.isLetterOrNumber() && c != QLatin1Char('_') && !c.isSpace())
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

} // namespace stillwick::text
