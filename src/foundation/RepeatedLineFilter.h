// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace stillwick::log {

// While one exists, a line that a category logs again right after itself is
// counted instead of written, so that whatever floods the app cannot flood
// the log: the count follows as "… repeated N times" when that category
// logs something else, once a minute while the repeats go on, and when the
// filter ends. Lines of other categories in between do not end a run. A
// flood of lines that differ is held the same way: a category writes at most
// mostLinesPerMinute lines a minute (counts of repeats included), and what
// it left out is counted and told when its next minute begins or the filter
// ends. One for the whole process, made in main; it passes everything on to
// the handler that was in place before it.
class RepeatedLineFilter {
public:
    // Far more than a category writes in a minute of normal work.
    static constexpr int mostLinesPerMinute = 100;

    RepeatedLineFilter();
    ~RepeatedLineFilter();
    RepeatedLineFilter(const RepeatedLineFilter&) = delete;
    RepeatedLineFilter& operator=(const RepeatedLineFilter&) = delete;
};

} // namespace stillwick::log
