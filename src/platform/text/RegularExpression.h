// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace stillwick::text {

// A compiled regular expression with the ICU engine's rules: Unicode-aware
// \d, \w and \b, look-ahead and look-behind. Immutable once compiled, so one
// expression may be searched from several threads at once.
class RegularExpression {
public:
    // A half-open range of UTF-16 positions in the searched text.
    struct Range {
        qsizetype start = 0;
        qsizetype end = 0;
        bool operator==(const Range&) const = default;
    };

    struct Search {
        std::vector<Range> ranges; // in text order
        bool timedOut = false; // the search stopped at its time limit
    };

    // Nothing when the expression does not compile; `error` then receives
    // the engine's reason.
    static std::optional<RegularExpression> compile(const QString& pattern, bool caseInsensitive,
                                                    QString* error = nullptr);

    // Every match in the whole text. With a time limit (the engine's steps,
    // each on the order of a millisecond), a search step that runs past it
    // ends the search with the matches found so far.
    Search search(const QString& text, int timeLimit = 0) const;

private:
    struct Compiled;
    explicit RegularExpression(std::shared_ptr<const Compiled> compiled);
    std::shared_ptr<const Compiled> m_compiled;
};

// `text` with every character that means something in an expression escaped,
// so that the result matches the text literally.
QString escapedPattern(const QString& text);

} // namespace stillwick::text
