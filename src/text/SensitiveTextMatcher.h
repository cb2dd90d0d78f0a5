// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"

#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace stillwick {

class UserDefaults;

// The kinds of sensitive content, in the order the review lists them.
enum class SensitiveKind { apiKey, card, email, phone, ipAddress, face, custom };

template <> struct EnumCases<SensitiveKind> {
    static constexpr std::array<std::pair<SensitiveKind, std::string_view>, 7> all{{
        {SensitiveKind::apiKey, "apiKey"},
        {SensitiveKind::card, "card"},
        {SensitiveKind::email, "email"},
        {SensitiveKind::phone, "phone"},
        {SensitiveKind::ipAddress, "ipAddress"},
        {SensitiveKind::face, "face"},
        {SensitiveKind::custom, "custom"},
    }};
};

// One of the user's own patterns: a word or phrase, or a regular expression.
struct CustomPattern {
    QUuid id;
    QString pattern; // stored trimmed
    bool isRegularExpression = false;

    bool operator==(const CustomPattern&) const = default;

    // The patterns stored under customRedactionPatterns; none when absent or
    // when the stored data is not a list of complete patterns. Main thread.
    static std::vector<CustomPattern> load(const UserDefaults& defaults);
    // Stores the whole list. Main thread.
    static void save(const std::vector<CustomPattern>& patterns, UserDefaults& defaults);

    // Why the settings window cannot add what the user typed, or nothing
    // when it can: "Type a word or an expression.", "That isn't a valid
    // regular expression." or "That would hide every line of text.".
    static std::optional<QString> rejection(const QString& typed, bool isRegularExpression);
    // Adds the trimmed text as a new pattern and saves the list; gives the
    // rejection instead when there is one. Main thread.
    static std::optional<QString> add(const QString& typed, bool isRegularExpression, UserDefaults& defaults);
};

void to_json(nlohmann::ordered_json& json, const CustomPattern& pattern);
void from_json(const nlohmann::ordered_json& json, CustomPattern& pattern);

// Finds the sensitive stretches of one line of recognised text. Stateless:
// every function may be called from any thread.
namespace SensitiveTextMatcher {

struct Match {
    SensitiveKind kind = SensitiveKind::custom;
    qsizetype start = 0; // UTF-16 positions in the searched text, half open
    qsizetype end = 0;

    bool operator==(const Match&) const = default;
};

// The user's patterns compiled for one scan. A pattern that runs into the
// engine's time limit on one line is not tried again on later lines, so a
// pathological expression costs one time limit per scan, not one per line.
class CustomPatternSet {
public:
    CustomPatternSet();
    explicit CustomPatternSet(const std::vector<CustomPattern>& patterns);
    ~CustomPatternSet();
    CustomPatternSet(CustomPatternSet&&) noexcept;
    CustomPatternSet& operator=(CustomPatternSet&&) noexcept;

    std::vector<Match> matches(const QString& text) const;

private:
    struct Compiled;
    std::vector<std::unique_ptr<Compiled>> m_patterns;
};

// Every sensitive match of the line, sorted by start: the user's patterns
// first, then keys and tokens (to the end of their word), card numbers
// (passing the Luhn check), e-mail addresses, IPv4 addresses and phone
// numbers. Hyphens may be read as other dashes, and digits among digits as
// their look-alikes ("O", "@", "l", "S", "B" …). A later match that overlaps
// one taken before it widens it when of the same kind, else is dropped.
std::vector<Match> matches(const QString& text, const CustomPatternSet& customPatterns);
std::vector<Match> matches(const QString& text, const std::vector<CustomPattern>& customPatterns);

// What a reader found likely at each UTF-16 position of a line besides what
// it gives there: the other characters it saw there with a real likelihood,
// likeliest first (an empty string where it saw none). One per position of
// the line, or none at all.
using Alternatives = std::vector<QString>;

// `matches`, and also the items that the line holds read with a character
// as one of its alternatives: an e-mail address whose "@" was read as
// another character, an IPv4 address with its dots read as another mark.
// (Not the digits of a card number: a font's zeros and sixes, or zeros and
// eights, leave the reader as torn over an ordinary number in groups of
// four, and one digit in ten passes the Luhn check.)
std::vector<Match> matches(const QString& text, const CustomPatternSet& customPatterns,
                           const Alternatives& alternatives);

// The stretches of the line shaped like an item that `matches` does not
// find there: a number as long as a card's, in groups or whole, that fails
// the Luhn check or holds a stray mark; a number that holds letters a
// reader may give for digits ("s" for a five); the prefix of a key with a
// tail too short; a name and a host without the "@" between them. One
// misread character loses an item so; a second reading of the line's pixels
// may read it right. (Most lines hold none.)
std::vector<Match> suspectedItems(const QString& text);

// How far one reading of an item lies from what another reading gives
// around it: the fewest characters to change, add or leave out to turn
// `item` into some stretch of `within`, counting letters and digits alone
// and taking each look-alike of a digit (an "s" for a five) for that digit.
int readingDistance(const QString& item, const QString& within);

// The matches of the user's patterns, all `custom`, pattern by pattern.
std::vector<Match> customMatches(const std::vector<CustomPattern>& customPatterns, const QString& text);

// Whether the digits of `text` (13 to 19 of them) pass the Luhn check.
bool passesLuhn(const QString& text);

// Phone numbers with at least seven digits, in the region of the default
// locale (only numbers written with "+" when the locale names no country).
std::vector<Match> phoneMatches(const QString& text);

// The two-letter region that phone numbers are read for: the default
// locale's country, or empty when it names none.
QString phoneRegion();

} // namespace SensitiveTextMatcher
} // namespace stillwick
