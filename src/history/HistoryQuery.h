// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "foundation/preferences/SettingsEnums.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringMatcher>

#include <optional>
#include <vector>

namespace stillwick {

// The filter of the history window: the kind of capture, favourites only, one
// tag, a period and a search text. A plain value; the window's full-text
// search is run elsewhere and only its verdict per capture comes in here.
struct HistoryQuery {
    enum class Kind { all, screenshots, recordings };
    enum class Period { anyTime, today, week, month };

    Kind kind = Kind::all;
    bool favouritesOnly = false;
    std::optional<QString> tag;
    Period period = Period::anyTime;
    QString text;

    bool operator==(const HistoryQuery&) const = default;

    // The query worked out once for a moment: the period's limit and the
    // trimmed text, so that a list of captures is tested without doing that
    // again for each one.
    class Filter {
    public:
        // Whether the capture passes every part of the filter; `inTextHits`
        // says the full-text search found its file. `foldedHaystack` may
        // carry folded(haystack(capture)) worked out before, else the
        // haystack is built when needed.
        bool matches(const Capture& capture, bool inTextHits, const QString* foldedHaystack = nullptr) const;
        // Whether the text test can pass only by the full-text search or the
        // haystack (false when the text is blank).
        bool needsText() const { return !m_text.isEmpty(); }

    private:
        friend struct HistoryQuery;
        Kind m_kind = Kind::all;
        bool m_favouritesOnly = false;
        std::optional<QString> m_tag;
        std::optional<qint64> m_earliestMSecs;
        QString m_text;
        // The folded text, with its skip table made once for every haystack.
        QStringMatcher m_foldedText;
    };

    Filter filter(const QDateTime& now) const;

    bool matches(const Capture& capture, const QDateTime& now, bool inTextHits) const;

    // The earliest creation date the period accepts in the local calendar and
    // time zone; nothing for anyTime. A week and a month are counted in
    // calendar days, so a daylight-saving change keeps the time of day.
    static std::optional<QDateTime> earliestDate(Period period, const QDateTime& now);

    // What the text is looked for in: base name, file name, app, window
    // title, page address, tags and summary, joined by spaces.
    static QString haystack(const Capture& capture);
    // The text with the case of every character folded, as comparisons
    // without regard to case fold it: a folded text contains another folded
    // text exactly where the two contain each other without regard to case.
    static QString folded(QStringView text);

    // Every distinct tag (the first spelling of those that differ only in
    // case), sorted as file managers sort names: without regard to case and
    // with runs of digits by their value.
    static QStringList allTags(const std::vector<Capture>& captures);
    // Whether the tags hold the tag, without regard to case.
    static bool holdsTag(const QStringList& tags, const QString& tag);

    static QString title(Kind kind);
    static QString title(Period period);
};

template <> struct EnumCases<HistoryQuery::Kind> {
    static constexpr std::array<std::pair<HistoryQuery::Kind, std::string_view>, 3> all{
        {{HistoryQuery::Kind::all, "all"},
         {HistoryQuery::Kind::screenshots, "screenshots"},
         {HistoryQuery::Kind::recordings, "recordings"}}};
    static constexpr HistoryQuery::Kind defaultCase = HistoryQuery::Kind::all;
};

template <> struct EnumCases<HistoryQuery::Period> {
    static constexpr std::array<std::pair<HistoryQuery::Period, std::string_view>, 4> all{
        {{HistoryQuery::Period::anyTime, "anyTime"},
         {HistoryQuery::Period::today, "today"},
         {HistoryQuery::Period::week, "week"},
         {HistoryQuery::Period::month, "month"}}};
    static constexpr HistoryQuery::Period defaultCase = HistoryQuery::Period::anyTime;
};

} // namespace stillwick
