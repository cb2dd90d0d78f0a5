// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryQuery.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace stillwick {
namespace {

// Spaces and tabs only: a line break typed or pasted into the field counts.
QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // The bounds test comes first, so a text of blanks alone, or an empty one, ends with begin
    // equal to end and gives an empty string. For " a b\t" begin stops at 1 and end at 4, leaving
    // "a b" with its inner blank.
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

// False for an empty list. The tag is compared whole, so "work" is held by a list with "Work" but
// not by one with "Workshop".
bool HistoryQuery::holdsTag(const QStringList& tags, const QString& tag)
{
    return std::any_of(tags.begin(), tags.end(),
                       [&](const QString& held) { return held.compare(tag, Qt::CaseInsensitive) == 0; });
}

// Everything that depends on the query or the moment alone is worked out here, so a Filter goes
// out of date as `now` moves on: a list filtered later needs a new one.
HistoryQuery::Filter HistoryQuery::filter(const QDateTime& now) const
{
    Filter filter;
    filter.m_kind = kind;
    filter.m_favouritesOnly = favouritesOnly;
    filter.m_tag = tag;
    // Without a limit m_earliestMSecs stays empty and matches() skips the date test. Milliseconds
    // since the epoch make that test a comparison of two integers, whatever time zones the dates
    // carry.
    if (const std::optional<QDateTime> earliest = earliestDate(period, now))
        filter.m_earliestMSecs = earliest->toMSecsSinceEpoch();
    filter.m_text = trimmedOfSpacesAndTabs(text);
    filter.m_foldedText = QStringMatcher(folded(filter.m_text), Qt::CaseSensitive);
    return filter;
}

// The tests are joined by "and", with the cheap ones first and the text last, since the text may
// need a haystack built. The first test that fails ends the work.
bool HistoryQuery::Filter::matches(const Capture& capture, bool inTextHits, const QString* foldedHaystack) const
{
    switch (m_kind) {
    case Kind::all:
        break;
    case Kind::screenshots:
        if (capture.kind != Capture::Kind::screenshot)
            return false;
        break;
    case Kind::recordings:
        if (capture.kind != Capture::Kind::recording)
            return false;
        break;
    }
    if (m_favouritesOnly && !capture.isFavourite)
        return false;
    if (m_tag && !holdsTag(capture.tags, *m_tag))
        return false;
    // The limit itself is accepted: only a capture made before it fails. There is no upper limit,
    // so a creation date later than `now` passes.
    if (m_earliestMSecs && capture.createdAt.toMSecsSinceEpoch() < *m_earliestMSecs)
        return false;
    // A full-text hit stands in for the text test only; a capture that fails the kind, favourite,
    // tag or date test above is out even when the search found it.
    if (m_text.isEmpty() || inTextHits)
        return true;
    // Both sides must have gone through folded(), because this search regards case. The line after
    // it gives the same verdict from the unfolded text, at the cost of building the haystack for
    // this capture.
    if (foldedHaystack)
        return m_foldedText.indexIn(*foldedHaystack) >= 0;
    return HistoryQuery::haystack(capture).contains(m_text, Qt::CaseInsensitive);
}

// Builds a whole Filter for one capture. For a list, call filter() once and test each capture with
// the result.
bool HistoryQuery::matches(const Capture& capture, const QDateTime& now, bool inTextHits) const
{
    return filter(now).matches(capture, inTextHits);
}

// For 31 May 15:30 local time, today gives the start of 31 May, week gives 24 May 15:30 and month
// gives 1 May 15:30. Only today is cut at the start of a day; the other two keep the time of day.
std::optional<QDateTime> HistoryQuery::earliestDate(Period period, const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    QDateTime earliest;
    switch (period) {
    case Period::anyTime:
        return std::nullopt;
    case Period::today:
        // The day's first moment, which is not midnight where a
        // daylight-saving change skips it.
        earliest = local.date().startOfDay();
        break;
    case Period::week:
        earliest = local.addDays(-7);
        break;
    case Period::month:
        earliest = local.addDays(-30);
        break;
    }
    // A date that can't be worked out means no limit, so captures are shown rather than hidden.
    if (!earliest.isValid())
        return std::nullopt;
    return earliest;
}

QString HistoryQuery::haystack(const Capture& capture)
{
    const QString fileName = capture.fileURL.fileName();
    // All before the last dot, as a file manager names it without its
    // extension; a name without a dot is its own base name.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString baseName = dot < 0 ? fileName : fileName.left(dot);
    const CaptureContext& context = capture.context;
    // The encoded form is searched, so a character that is percent-encoded in the address is
    // matched as its escape.
    const QString address = context.sourceURL ? QString::fromUtf8(context.sourceURL->toEncoded()) : QString();
    const QString parts[] = {
        baseName,
        fileName,
        context.sourceAppName.value_or(QString()),
        context.windowTitle.value_or(QString()),
        address,
        capture.tags.join(QLatin1Char(' ')),
        capture.summary.value_or(QString()),
    };
    // One space between each two parts, empty ones included. With nothing but the file name
    // "shot.png" this is 6 + 4 + 8 = 18 characters: the base name, the file name and six spaces.
    qsizetype length = std::size(parts) - 1;
    for (const QString& part : parts)
        length += part.size();
    QString joined;
    joined.reserve(length);
    for (const QString& part : parts) {
        // Compares addresses, not texts: only the first element goes without a space before it,
        // even if a later part reads the same.
        if (&part != &parts[0])
            joined += QLatin1Char(' ');
        joined += part;
    }
    return joined;
}

QString HistoryQuery::folded(QStringView text)
{
    // Whole characters are folded, as the comparisons do; the simple
    // foldings keep every character's length, so positions stay put.
    QString result(text.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            out[i] = unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
            continue;
        }
        // Both halves of a pair are read and written together, and the extra step of `i` below
        // skips the second. A lone surrogate falls through to the single-unit case at the end.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t character = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            if (QChar::requiresSurrogates(character)) {
                out[i] = QChar::highSurrogate(character);
                out[i + 1] = QChar::lowSurrogate(character);
            } else {
                out[i] = unit;
                out[i + 1] = text[i + 1].unicode();
            }
            ++i;
            continue;
        }
        const char32_t character = QChar::toCaseFolded(char32_t(unit));
        // A folding that would need two units is not taken, since the result has exactly one place
        // for this one.
        out[i] = QChar::requiresSurrogates(character) ? unit : char16_t(character);
    }
    return result;
}

QStringList HistoryQuery::allTags(const std::vector<Capture>& captures)
{
    QStringList tags;
    QSet<QString> seen;
    for (const Capture& capture : captures) {
        for (const QString& tag : capture.tags) {
            // Used only to recognise a tag seen before; the list gets the tag as it was spelled.
            // "Work" followed by "work" leaves "Work".
            const QString folded = tag.toLower();
            if (seen.contains(folded))
                continue;
            seen.insert(folded);
            tags << tag;
        }
    }
    // The C locale has no collation: Qt then compares code points and ignores
    // the numeric mode, so "img10" would come before "img9".
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so tags the collator holds equal stay in the order in which the captures brought
    // them.
    std::stable_sort(tags.begin(), tags.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return tags;
}

QString HistoryQuery::title(Kind kind)
{
    switch (kind) {
    case Kind::all:
        return QStringLiteral("All");
    case Kind::screenshots:
        return QStringLiteral("Screenshots");
    case Kind::recordings:
        return QStringLiteral("Recordings");
    }
    return {};
}

QString HistoryQuery::title(Period period)
{
    switch (period) {
    case Period::anyTime:
        return QStringLiteral("Any time");
    case Period::today:
        return QStringLiteral("Today");
    case Period::week:
        return QStringLiteral("Last 7 days");
    case Period::month:
        return QStringLiteral("Last 30 days");
    }
    return {};
}

} // namespace stillwick
