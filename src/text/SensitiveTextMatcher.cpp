// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/SensitiveTextMatcher.h"

#include "foundation/Log.h"
#include "foundation/preferences/StoredRecords.h"
#include "foundation/preferences/StoredSettings.h"
#include "platform/text/PhoneNumbers.h"
#include "platform/text/RegularExpression.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace stillwick {

using text::RegularExpression;

namespace {

// A user expression may take this many of the engine's steps (each on the
// order of a millisecond) on one line: enough for any sane pattern, and a
// catastrophic one cannot hold up a capture.
constexpr int kUserPatternTimeLimit = 20;

// The fixed tables, compiled once for the life of the process.
std::vector<RegularExpression> compileTable(std::initializer_list<const char*> patterns, bool caseInsensitive)
{
    std::vector<RegularExpression> table;
    for (const char* pattern : patterns) {
        if (auto compiled = RegularExpression::compile(QString::fromUtf8(pattern), caseInsensitive))
            table.push_back(std::move(*compiled));
        else
            qCWarning(log::App) << "A built-in sensitive-text pattern does not compile:" << pattern;
    }
    return table;
}

// Keys and tokens that open with the prefix of their issuer.
const std::vector<RegularExpression>& prefixedKeyTable()
{
    static const std::vector<RegularExpression> table = compileTable(
        {
            // Stripe secret, publishable and restricted keys. The mode word
            // ("live" or "test") is taken as any four or five letters: a
            // misread "l" or "L", or a letter read twice, must not leave one
            // shown. The underscore after it may be read as a space or with
            // one after it; a tail after a space alone must hold a digit.
            R"(\b(?i:sk|pk|rk)_[A-Za-z]{4,5}(?:_ ?| (?=[A-Za-z]*[0-9]))[A-Za-z0-9]{16,}\b)",
            // OpenAI and Anthropic secret keys (project keys and Anthropic's own).
            R"(\bsk-(?:proj-|ant-)?[A-Za-z0-9_-]{20,})",
            // GitHub tokens: personal, OAuth, user-to-server, server-to-server, refresh.
            R"(\bgh[pousr]_[A-Za-z0-9]{30,}\b)",
            // GitHub fine-grained personal access tokens.
            R"(\bgithub_pat_[A-Za-z0-9_]{30,}\b)",
            // Slack bot, app, user, refresh and configuration tokens.
            R"(\bxox[baprs]-[A-Za-z0-9-]{10,}\b)",
            // AWS long-term access key IDs (a character read twice makes
            // one longer: a key runs on to the end of its word).
            R"(\bAKIA[A-Z0-9]{16})",
            // Google API keys.
            R"(\bAIza[A-Za-z0-9_-]{35})",
            // JSON Web Tokens: the Base64url of `{"` always begins with "eyJ".
            R"(\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,})",
        },
        false);
    return table;
}

// Any other long run of letters and digits holding both.
const std::vector<RegularExpression>& otherKeyTable()
{
    static const std::vector<RegularExpression> table =
        compileTable({R"(\b(?=[A-Za-z0-9_-]*[0-9])(?=[A-Za-z0-9_-]*[A-Za-z])[A-Za-z0-9_-]{32,}\b)"}, false);
    return table;
}

const std::vector<RegularExpression>& cardTable()
{
    static const std::vector<RegularExpression> table = compileTable({R"((?<!\d)(?:\d[ -]?){12,18}\d(?!\d))"}, false);
    return table;
}

const std::vector<RegularExpression>& emailTable()
{
    // The name may hold one more "@": a character beside the address's own
    // read as one.
    static const std::vector<RegularExpression> table =
        compileTable({R"([A-Z0-9._%+-]+(?:@[A-Z0-9._%+-]*)?@[A-Z0-9.-]+\.[A-Z]{2,})"}, true);
    return table;
}

const std::vector<RegularExpression>& ipv4Table()
{
    static const std::vector<RegularExpression> table =
        compileTable({R"((?<!\d)(?:(?:25[0-5]|2[0-4]\d|1?\d?\d)\.){3}(?:25[0-5]|2[0-4]\d|1?\d?\d)(?!\d))"}, false);
    return table;
}

void appendTable(const std::vector<RegularExpression>& table, SensitiveKind kind, const QString& text,
                 std::vector<SensitiveTextMatcher::Match>& out)
{
    for (const RegularExpression& expression : table) {
        for (const RegularExpression::Range& range : expression.search(text).ranges)
            out.push_back({kind, range.start, range.end});
    }
}

bool overlaps(const SensitiveTextMatcher::Match& a, const SensitiveTextMatcher::Match& b)
{
    if (a.start == a.end || b.start == b.end)
        return false;
    return a.start < b.end && b.start < a.end;
}

// Whether `c` is a dash that looks like a hyphen.
bool isDash(QChar c)
{
    const char16_t code = c.unicode();
    return (code >= 0x2010 && code <= 0x2015) || code == 0x2212 || code == 0xFE63 || code == 0xFF0D;
}

// `text` with every dash that looks like a hyphen as a hyphen, position for
// position: an address or a number read with an en or em dash is the same.
QString withPlainDashes(const QString& text)
{
    if (std::none_of(text.begin(), text.end(), isDash))
        return text;
    QString plain = text;
    for (QChar& c : plain) {
        if (isDash(c))
            c = QLatin1Char('-');
    }
    return plain;
}

// The digit a character stands for inside a number, or 0 when it is none
// of the look-alikes.
char16_t lookAlikeDigit(QChar c)
{
    switch (c.unicode()) {
    case u'O':
    case u'o':
    case u'@':
    case u'\u00B0': // degree sign
    case u'\u00A2': // cent sign (a slashed zero)
    case u'\u00D8': // O with stroke
    case u'\u00F8': // o with stroke
        return u'0';
    case u'l':
    case u'I':
    case u'|':
        return u'1';
    case u'S':
        return u'5';
    case u'B':
        return u'8';
    default:
        return 0;
    }
}

// The digit a character may stand for inside a number as a reader misreads
// small text: the look-alikes the matcher reads as digits, and letters of a
// shape near a digit's ("s" for a five). Too many words hold these to
// take them for digits; they only raise a suspicion.
char16_t looseLookAlikeDigit(QChar c)
{
    switch (c.unicode()) {
    case u's':
        return u'5';
    case u'z':
    case u'Z':
        return u'2';
    case u'b':
    case u'G':
        return u'6';
    case u'g':
    case u'q':
        return u'9';
    default:
        return lookAlikeDigit(c);
    }
}

// `text` with the look-alikes of digits as digits where they stand among
// digits, position for position: in each run of digits and look-alikes
// that no letter touches, with at least as many digits as look-alikes, or
// in a number of such runs, in groups apart by one space or hyphen, that
// has at least as many digits as look-alikes over all its groups (a group
// read as look-alikes alone between groups of digits). (Numbers alone are
// read in it: cards, addresses and phone numbers.) `digitOf` tells the
// digit each look-alike stands for.
QString withDigitsForLookAlikes(const QString& text, char16_t (*digitOf)(QChar) = lookAlikeDigit)
{
    struct Run {
        qsizetype start = 0;
        qsizetype end = 0;
        int digits = 0;
    };
    std::vector<Run> runs; // those no letter touches
    qsizetype i = 0;
    while (i < text.size()) {
        if (!text[i].isDigit() && digitOf(text[i]) == 0) {
            ++i;
            continue;
        }
        Run run{i, i, 0};
        while (i < text.size() && (text[i].isDigit() || digitOf(text[i]) != 0)) {
            run.digits += text[i].isDigit() ? 1 : 0;
            ++i;
        }
        run.end = i;
        if ((run.start == 0 || !text[run.start - 1].isLetter()) && (i == text.size() || !text[i].isLetter()))
            runs.push_back(run);
    }
    QString numbers = text;
    const auto asDigits = [&](const Run& run) {
        for (qsizetype k = run.start; k < run.end; ++k) {
            if (!text[k].isDigit())
                numbers[k] = QChar(digitOf(text[k]));
        }
    };
    for (std::size_t first = 0; first < runs.size();) {
        std::size_t last = first;
        while (last + 1 < runs.size() && runs[last + 1].start == runs[last].end + 1
               && (text[runs[last].end] == QLatin1Char(' ') || text[runs[last].end] == QLatin1Char('-')))
            ++last;
        qsizetype length = 0;
        int digits = 0;
        for (std::size_t k = first; k <= last; ++k) {
            length += runs[k].end - runs[k].start;
            digits += runs[k].digits;
        }
        const bool numberOfGroups = last > first && 2 * digits >= length;
        for (std::size_t k = first; k <= last; ++k) {
            const Run& run = runs[k];
            const qsizetype runLength = run.end - run.start;
            if (numberOfGroups || (run.digits > 0 && run.digits < runLength && 2 * run.digits >= runLength))
                asDigits(run);
        }
        first = last + 1;
    }
    // A "#" that opens a number on its own stands for the "+" of the
    // international form.
    for (qsizetype k = 0; k + 1 < text.size(); ++k) {
        if (text[k] == QLatin1Char('#') && numbers[k + 1].isDigit() && (k == 0 || !text[k - 1].isLetterOrNumber()))
            numbers[k] = QLatin1Char('+');
    }
    return numbers;
}

// `text` with each "@" between two letters or digits as the zero it looks
// like, position for position: a zero misread inside a key. (Keys that open
// with their issuer's prefix alone are read in it: an address's name and
// host, joined by a zero, could pass for a key of no prefix.)
QString withZerosForAts(const QString& text)
{
    QString zeros = text;
    for (qsizetype k = 1; k + 1 < text.size(); ++k) {
        if (text[k] == QLatin1Char('@') && text[k - 1].isLetterOrNumber() && text[k + 1].isLetterOrNumber())
            zeros[k] = QLatin1Char('0');
    }
    return zeros;
}

// A key runs on to the end of its word: a misread character inside it must
// not leave its tail shown. The word ends at a space, a quote, a bracket or
// a separator of fields.
qsizetype keyEnd(const QString& text, qsizetype end)
{
    static const QString stops = QStringLiteral("\"'`,;=<>(){}[]");
    while (end < text.size() && !text[end].isSpace() && !stops.contains(text[end]))
        ++end;
    return end;
}

using DigitGroups = std::vector<std::pair<qsizetype, qsizetype>>;

// Whether a number in groups of one length but one, a digit longer, holds a
// digit read twice: one of two equal digits side by side in the longer group,
// left out, leaves a number that passes the Luhn check. (Without the groups
// to show where a digit came in, a number of one digit too many is no card.)
bool passesWithADigitReadTwice(const QString& text, const DigitGroups& groups)
{
    if (groups.size() < 3)
        return false;
    std::vector<qsizetype> lengths;
    for (const auto& [start, end] : groups)
        lengths.push_back(end - start);
    const qsizetype shortest = *std::min_element(lengths.begin(), lengths.end());
    if (std::count(lengths.begin(), lengths.end(), shortest + 1) != 1
        || std::count(lengths.begin(), lengths.end(), shortest) != qsizetype(groups.size()) - 1)
        return false;
    const auto longer = groups[std::size_t(std::find(lengths.begin(), lengths.end(), shortest + 1) - lengths.begin())];
    QString digits;
    qsizetype longerStart = 0;
    for (const auto& [start, end] : groups) {
        if (start == longer.first)
            longerStart = digits.size();
        digits += text.mid(start, end - start);
    }
    for (qsizetype k = longerStart; k + 1 < longerStart + shortest + 1; ++k) {
        if (digits[k] == digits[k + 1] && SensitiveTextMatcher::passesLuhn(QString(digits).remove(k, 1)))
            return true;
    }
    return false;
}

// The card number within a card-shaped run: the run itself when it passes
// the Luhn check or does with a digit read twice left out, else the longest
// stretch of its groups that passes (a card number beside another number,
// such as a code or a column's neighbour).
std::optional<SensitiveTextMatcher::Match> cardWithin(const QString& text, const SensitiveTextMatcher::Match& run)
{
    if (SensitiveTextMatcher::passesLuhn(text.mid(run.start, run.end - run.start)))
        return run;
    // The groups: runs of digits between separators.
    DigitGroups groups;
    for (qsizetype i = run.start; i < run.end;) {
        if (!text[i].isDigit()) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < run.end && text[i].isDigit())
            ++i;
        groups.emplace_back(start, i);
    }
    if (passesWithADigitReadTwice(text, groups))
        return run;
    std::optional<SensitiveTextMatcher::Match> best;
    for (std::size_t first = 0; first < groups.size(); ++first) {
        for (std::size_t last = first; last < groups.size(); ++last) {
            if (first == 0 && last + 1 == groups.size())
                continue;
            const qsizetype start = groups[first].first;
            const qsizetype end = groups[last].second;
            if (best && end - start <= best->end - best->start)
                continue;
            if (SensitiveTextMatcher::passesLuhn(text.mid(start, end - start)))
                best = SensitiveTextMatcher::Match{SensitiveKind::card, start, end};
        }
    }
    return best;
}

// Every reading of `text` with one letter or mark between two letters or
// digits that has `wanted` among its alternatives read as it, each with the
// position it changes. (Not a digit: a zero and an "@" look alike, and a
// name of a file holds zeros between letters.)
std::vector<std::pair<qsizetype, QString>> readingsWith(QChar wanted, const QString& text,
                                                        const SensitiveTextMatcher::Alternatives& alternatives)
{
    std::vector<std::pair<qsizetype, QString>> readings;
    for (qsizetype k = 1; k + 1 < text.size(); ++k) {
        if (text[k] != wanted && !text[k].isDigit() && text[k - 1].isLetterOrNumber() && text[k + 1].isLetterOrNumber()
            && alternatives[std::size_t(k)].contains(wanted)) {
            QString reading = text;
            reading[k] = wanted;
            readings.emplace_back(k, std::move(reading));
        }
    }
    return readings;
}

// `text` with each mark between two digits that has a dot among its
// alternatives read as the dot, position for position.
QString withDotsBetweenDigits(const QString& text, const SensitiveTextMatcher::Alternatives& alternatives)
{
    QString dotted = text;
    for (qsizetype k = 1; k + 1 < text.size(); ++k) {
        if (text[k - 1].isDigit() && text[k + 1].isDigit() && !text[k].isLetterOrNumber()
            && alternatives[std::size_t(k)].contains(QLatin1Char('.')))
            dotted[k] = QLatin1Char('.');
    }
    return dotted;
}

// Whether `number` is written in groups of thousands apart by commas, with
// a fraction or without ("1,200,100.50"): an amount, not an address.
bool isGroupedInThousands(const QString& number)
{
    const QStringList groups = number.section(QLatin1Char('.'), 0, 0).split(QLatin1Char(','));
    if (groups.size() < 2 || groups.front().isEmpty() || groups.front().size() > 3)
        return false;
    const auto digits = [](const QString& group) {
        return std::all_of(group.begin(), group.end(), [](QChar c) { return c.isDigit(); });
    };
    return std::all_of(groups.begin(), groups.end(), digits)
        && std::all_of(groups.begin() + 1, groups.end(), [](const QString& group) { return group.size() == 3; });
}

// The matches of `table` in `reading` that take in its changed character.
void appendThrough(const std::vector<RegularExpression>& table, SensitiveKind kind,
                   const std::pair<qsizetype, QString>& reading, std::vector<SensitiveTextMatcher::Match>& out)
{
    std::vector<SensitiveTextMatcher::Match> found;
    appendTable(table, kind, reading.second, found);
    for (const SensitiveTextMatcher::Match& match : found) {
        if (match.start <= reading.first && reading.first < match.end)
            out.push_back(match);
    }
}

const std::vector<RegularExpression>& internationalTable()
{
    // A "+" and seven to fifteen digits, in groups apart by a space, a dot,
    // a hyphen or brackets.
    static const std::vector<RegularExpression> table =
        compileTable({R"((?<![\w+])\+(?:\d[ .()\-]{0,2}){6,14}\d(?!\d))"}, false);
    return table;
}

// Numbers written in the international form, whatever their country code:
// one misread digit of the code must not leave the number shown.
void appendInternationalNumbers(const QString& text, std::vector<SensitiveTextMatcher::Match>& out)
{
    if (text.contains(QLatin1Char('+')))
        appendTable(internationalTable(), SensitiveKind::phone, text, out);
}

// The expression of a user pattern. A plain word must stand on its own: at
// each end, no word character may touch it. (A word boundary would ask for
// the opposite next to an end that is not a word character, so "C++" could
// never be found before a space.)
QString userExpression(const QString& trimmed, bool isRegularExpression)
{
    if (isRegularExpression)
        return trimmed;
    return QStringLiteral("(?<!\\w)") + text::escapedPattern(trimmed) + QStringLiteral("(?!\\w)");
}

} // namespace

// --- The user's patterns -----------------------------------------------------

struct SensitiveTextMatcher::CustomPatternSet::Compiled {
    RegularExpression expression;
    mutable std::atomic<bool> givenUp{false};
};

SensitiveTextMatcher::CustomPatternSet::CustomPatternSet() = default;
SensitiveTextMatcher::CustomPatternSet::~CustomPatternSet() = default;
SensitiveTextMatcher::CustomPatternSet::CustomPatternSet(CustomPatternSet&&) noexcept = default;
SensitiveTextMatcher::CustomPatternSet& SensitiveTextMatcher::CustomPatternSet::operator=(CustomPatternSet&&) noexcept =
    default;

SensitiveTextMatcher::CustomPatternSet::CustomPatternSet(const std::vector<CustomPattern>& patterns)
{
    for (const CustomPattern& pattern : patterns) {
        const QString trimmed = pattern.pattern.trimmed();
        if (trimmed.isEmpty())
            continue;
        // A pattern that does not compile is skipped; the others still apply.
        auto compiled = RegularExpression::compile(userExpression(trimmed, pattern.isRegularExpression), true);
        if (!compiled)
            continue;
        m_patterns.push_back(std::unique_ptr<Compiled>(new Compiled{std::move(*compiled)}));
    }
}

std::vector<SensitiveTextMatcher::Match> SensitiveTextMatcher::CustomPatternSet::matches(const QString& text) const
{
    std::vector<Match> found;
    for (const auto& pattern : m_patterns) {
        if (pattern->givenUp.load(std::memory_order_relaxed))
            continue;
        const RegularExpression::Search search = pattern->expression.search(text, kUserPatternTimeLimit);
        for (const RegularExpression::Range& range : search.ranges)
            found.push_back({SensitiveKind::custom, range.start, range.end});
        if (search.timedOut) {
            pattern->givenUp.store(true, std::memory_order_relaxed);
            // Not the pattern itself: it may name what the user hides.
            qCWarning(log::App) << "A custom redaction pattern took too long and is skipped for this scan.";
        }
    }
    return found;
}

// --- The matcher -------------------------------------------------------------

namespace SensitiveTextMatcher {

std::vector<Match> matches(const QString& line, const CustomPatternSet& customPatterns)
{
    return matches(line, customPatterns, {});
}

std::vector<Match> matches(const QString& line, const CustomPatternSet& customPatterns,
                           const Alternatives& lineAlternatives)
{
    static const Alternatives none;
    const bool withAlternatives = lineAlternatives.size() == std::size_t(line.size());
    const Alternatives& alternatives = withAlternatives ? lineAlternatives : none;
    // The user's patterns read the line as it is; the built-in kinds read it
    // with plain hyphens, and numbers also with their look-alikes as digits.
    std::vector<Match> candidates = customPatterns.matches(line);
    const QString text = withPlainDashes(line);
    const QString numbers = withDigitsForLookAlikes(text);
    std::vector<const QString*> numberViews = {&text};
    if (numbers != text)
        numberViews.push_back(&numbers);

    std::vector<Match> keys;
    appendTable(prefixedKeyTable(), SensitiveKind::apiKey, text, keys);
    appendTable(otherKeyTable(), SensitiveKind::apiKey, text, keys);
    if (text.contains(QLatin1Char('@')))
        appendTable(prefixedKeyTable(), SensitiveKind::apiKey, withZerosForAts(text), keys);
    for (Match& key : keys) {
        key.end = keyEnd(text, key.end);
        candidates.push_back(key);
    }

    // A card needs thirteen digits, an address three dots, an e-mail address
    // an "@": most lines need few of the tables.
    for (const QString* view : numberViews) {
        std::vector<Match> cards;
        if (std::count_if(view->begin(), view->end(), [](QChar c) { return c.isDigit(); }) >= 13)
            appendTable(cardTable(), SensitiveKind::card, *view, cards);
        // A card-shaped number that fails the check is dropped before the
        // overlap pass, so that it blocks nothing.
        for (const Match& card : cards) {
            if (auto number = cardWithin(*view, card))
                candidates.push_back(*number);
        }
    }

    if (text.contains(QLatin1Char('@')))
        appendTable(emailTable(), SensitiveKind::email, text, candidates);
    else if (withAlternatives) {
        // An address whose "@" was read as another character.
        for (const auto& reading : readingsWith(QLatin1Char('@'), text, alternatives))
            appendThrough(emailTable(), SensitiveKind::email, reading, candidates);
    }
    if (text.count(QLatin1Char('.')) >= 3) {
        for (const QString* view : numberViews)
            appendTable(ipv4Table(), SensitiveKind::ipAddress, *view, candidates);
    } else if (withAlternatives) {
        // An address with its dots read as another mark.
        const QString dotted = withDotsBetweenDigits(*numberViews.back(), alternatives);
        if (dotted.count(QLatin1Char('.')) >= 3) {
            std::vector<Match> addresses;
            appendTable(ipv4Table(), SensitiveKind::ipAddress, dotted, addresses);
            for (const Match& address : addresses) {
                const QString read = numberViews.back()->mid(address.start, address.end - address.start);
                if (read != dotted.mid(address.start, address.end - address.start) && !isGroupedInThousands(read))
                    candidates.push_back(address);
            }
        }
    }
    for (const QString* view : numberViews) {
        const std::vector<Match> phones = phoneMatches(*view);
        candidates.insert(candidates.end(), phones.begin(), phones.end());
    }
    for (const QString* view : numberViews)
        appendInternationalNumbers(*view, candidates);

    // A match of one kind that overlaps one taken before it widens that one
    // (two readings of one number); of another kind, it is dropped.
    std::vector<Match> kept;
    for (const Match& candidate : candidates) {
        const auto taken =
            std::find_if(kept.begin(), kept.end(), [&](const Match& match) { return overlaps(match, candidate); });
        if (taken == kept.end()) {
            kept.push_back(candidate);
        } else if (taken->kind == candidate.kind) {
            taken->start = std::min(taken->start, candidate.start);
            taken->end = std::max(taken->end, candidate.end);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Match& a, const Match& b) { return a.start < b.start; });
    return kept;
}

std::vector<Match> matches(const QString& text, const std::vector<CustomPattern>& customPatterns)
{
    return matches(text, CustomPatternSet(customPatterns));
}

std::vector<Match> customMatches(const std::vector<CustomPattern>& customPatterns, const QString& text)
{
    return CustomPatternSet(customPatterns).matches(text);
}

namespace {

// The start of a key of a known issuer, its prefix and some of its tail,
// and the words after it on the line: a space read inside a key cuts it.
const std::vector<RegularExpression>& keyPrefixTable()
{
    static const std::vector<RegularExpression> table = compileTable(
        {R"(\b(?:(?i:sk|pk|rk)_|sk-|gh[pousr]_|github_pat_|xox[baprs]-|AKIA|AIza|eyJ)[A-Za-z0-9_-]{8,}(?: [A-Za-z0-9_-]+)*)"},
        false);
    return table;
}

// A name and a host with something else where the "@" stands between them:
// a sign that no name or host holds, or a letter (one word then, of a name
// and a host of two dots at least, "billingashop.example.com"). A file's
// name of one dot after a word ("in README.md") is none.
const std::vector<RegularExpression>& addressWithoutAtTable()
{
    static const std::vector<RegularExpression> table =
        compileTable({R"([A-Z0-9._%+-]+[^\sA-Z0-9._%+@/\\-][A-Z0-9-]+(?:\.[A-Z0-9-]+)*\.[A-Z]{2,6}\b)",
                      R"(\b[A-Z0-9_%+-]+(?:\.[A-Z0-9_%+-]+)*\.[A-Z0-9-]+\.[A-Z]{2,6}\b)"},
                     true);
    return table;
}

// Whether a mark is none that numbers, addresses or code set between
// digits: a speck or a glyph's edge read as a mark ("1241%").
bool isStrayMark(QChar c)
{
    static const QString separators = QStringLiteral(".,:;/+()[]{}<>=_@#\"*&$");
    return (c.isPunct() || c.isSymbol()) && c != QLatin1Char('-') && !separators.contains(c);
}

} // namespace

std::vector<Match> suspectedItems(const QString& line)
{
    const std::vector<Match> found = matches(line, CustomPatternSet());
    std::vector<Match> suspected;
    const auto add = [&](const Match& candidate) {
        if (std::none_of(found.begin(), found.end(), [&](const Match& match) {
                return match.start <= candidate.start && candidate.end <= match.end;
            }))
            suspected.push_back(candidate);
    };
    const QString text = withPlainDashes(line);
    const QString loose = withDigitsForLookAlikes(text, looseLookAlikeDigit);

    // Numbers of a card's length without their stray marks (the look-alikes
    // the matcher takes as digits, as it takes them: a word of letters that
    // look like digits is no number).
    const QString digits = withDigitsForLookAlikes(text);
    if (std::count_if(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }) >= 13) {
        QString numbers;
        std::vector<qsizetype> positions;
        for (qsizetype k = 0; k < digits.size(); ++k) {
            if (isStrayMark(digits[k]))
                continue;
            numbers += digits[k];
            positions.push_back(k);
        }
        std::vector<Match> cards;
        appendTable(cardTable(), SensitiveKind::card, numbers, cards);
        // A card's number is written whole or in groups of four digits or
        // more; shorter groups are dates, times and counts side by side.
        const auto inCardGroups = [&](const Match& card) {
            const QStringList groups =
                numbers.mid(card.start, card.end - card.start).split(QRegularExpression(QStringLiteral("[ -]")));
            return std::all_of(groups.begin(), groups.end() - 1,
                               [](const QString& group) { return group.size() >= 4; });
        };
        for (const Match& card : cards) {
            if (inCardGroups(card))
                add({SensitiveKind::card, positions[std::size_t(card.start)],
                     positions[std::size_t(card.end - 1)] + 1});
        }
    }
    // Phone numbers and addresses with letters read for their digits. (Not
    // cards: some stretch of a long enough run passes the Luhn check.)
    if (loose != text) {
        for (const Match& match : matches(loose, CustomPatternSet())) {
            if (match.kind == SensitiveKind::phone || match.kind == SensitiveKind::ipAddress)
                add(match);
        }
    }
    std::vector<Match> others;
    appendTable(keyPrefixTable(), SensitiveKind::apiKey, text, others);
    if (text.contains(QLatin1Char('.')))
        appendTable(addressWithoutAtTable(), SensitiveKind::email, text, others);
    for (const Match& other : others)
        add(other);
    return suspected;
}

int readingDistance(const QString& item, const QString& within)
{
    const auto comparable = [](const QString& text) {
        QString kept;
        for (const QChar c : text) {
            if (!c.isLetterOrNumber())
                continue;
            const char16_t digit = looseLookAlikeDigit(c);
            kept += digit != 0 ? QChar(digit) : c;
        }
        return kept;
    };
    const QString a = comparable(item);
    const QString b = comparable(within);
    // Edits of `a` against `b`, where `b` may start and end anywhere.
    std::vector<int> previous(std::size_t(b.size() + 1), 0);
    std::vector<int> current(previous.size());
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int change = previous[std::size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[std::size_t(j)] = std::min({change, previous[std::size_t(j)] + 1, current[std::size_t(j - 1)] + 1});
        }
        std::swap(previous, current);
    }
    return *std::min_element(previous.begin(), previous.end());
}

bool passesLuhn(const QString& text)
{
    std::vector<int> digits;
    for (const QChar c : text) {
        const int value = c.digitValue();
        if (value >= 0)
            digits.push_back(value);
    }
    if (digits.size() < 13 || digits.size() > 19)
        return false;
    int sum = 0;
    int position = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++position) {
        int digit = *it;
        if (position % 2 == 1) {
            digit *= 2;
            if (digit > 9)
                digit -= 9;
        }
        sum += digit;
    }
    return sum % 10 == 0;
}

std::vector<Match> phoneMatches(const QString& text)
{
    std::vector<Match> found;
    // A number needs seven digits to count; most lines have fewer, and
    // they need not be searched at all.
    if (std::count_if(text.begin(), text.end(), [](QChar c) { return c.isNumber(); }) < 7)
        return found;
    for (const text::PhoneNumberRange& range : text::findPhoneNumbers(text, phoneRegion())) {
        const QString number = text.mid(range.start, range.end - range.start);
        const auto digits = std::count_if(number.begin(), number.end(), [](QChar c) { return c.isNumber(); });
        if (digits >= 7)
            found.push_back({SensitiveKind::phone, range.start, range.end});
    }
    return found;
}

QString phoneRegion()
{
    const QLocale locale;
    if (locale.territory() == QLocale::AnyTerritory)
        return {};
    const QString code = QLocale::territoryToCode(locale.territory());
    const bool twoLetters = code.size() == 2 && code.at(0).isLetter() && code.at(1).isLetter();
    return twoLetters ? code : QString();
}

} // namespace SensitiveTextMatcher

// --- Stored patterns ---------------------------------------------------------

void to_json(nlohmann::ordered_json& json, const CustomPattern& pattern)
{
    json = nlohmann::ordered_json::object();
    json["id"] = pattern.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
    json["pattern"] = pattern.pattern.toStdString();
    json["isRegularExpression"] = pattern.isRegularExpression;
}

void from_json(const nlohmann::ordered_json& json, CustomPattern& pattern)
{
    const QString id = QString::fromStdString(json.at("id").get<std::string>());
    pattern.id = QUuid::fromString(id);
    if (id.size() != 36 || pattern.id.isNull())
        throw std::invalid_argument("id is not a UUID");
    pattern.pattern = QString::fromStdString(json.at("pattern").get<std::string>());
    const auto& flag = json.at("isRegularExpression");
    if (!flag.is_boolean())
        throw std::invalid_argument("isRegularExpression is not a Bool");
    pattern.isRegularExpression = flag.get<bool>();
}

std::vector<CustomPattern> CustomPattern::load(const UserDefaults& defaults)
{
    // Absent data, data that is not JSON and lists that do not decode all
    // read as no patterns.
    const QByteArray data = defaults.dataForKey(SettingsKey::customRedactionPatterns);
    if (data.isNull())
        return {};
    const nlohmann::ordered_json document =
        nlohmann::ordered_json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
    if (document.is_discarded())
        return {};
    try {
        return document.get<std::vector<CustomPattern>>();
    } catch (const std::exception&) {
        return {};
    }
}

void CustomPattern::save(const std::vector<CustomPattern>& patterns, UserDefaults& defaults)
{
    try {
        const nlohmann::ordered_json document = patterns;
        defaults.setData(SettingsKey::customRedactionPatterns, QByteArray::fromStdString(document.dump()));
    } catch (const nlohmann::json::exception&) {
        // Text JSON cannot carry: the list is not kept at all.
        defaults.remove(SettingsKey::customRedactionPatterns);
    }
}

std::optional<QString> CustomPattern::rejection(const QString& typed, bool isRegularExpression)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Type a word or an expression.");
    if (!isRegularExpression)
        return std::nullopt;
    if (!RegularExpression::compile(trimmed, false))
        return QStringLiteral("That isn't a valid regular expression.");
    if (trimmed == QLatin1String(".*") || trimmed == QLatin1String(".+"))
        return QStringLiteral("That would hide every line of text.");
    return std::nullopt;
}

std::optional<QString> CustomPattern::add(const QString& typed, bool isRegularExpression, UserDefaults& defaults)
{
    if (auto reason = rejection(typed, isRegularExpression))
        return reason;
    std::vector<CustomPattern> patterns = load(defaults);
    patterns.push_back({QUuid::createUuid(), typed.trimmed(), isRegularExpression});
    save(patterns, defaults);
    return std::nullopt;
}

} // namespace stillwick
