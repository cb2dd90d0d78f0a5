// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/RepeatedLineFilter.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace stillwick::log {

namespace {

// What one category logged lately: its last line and how often it came
// again since it was written; the lines it wrote in the current minute and
// how many more were left out.
struct Run {
    QtMsgType type = QtDebugMsg;
    QString text;
    qint64 repeats = 0;
    QElapsedTimer since;
    QElapsedTimer minute;
    int written = 0;
    qint64 dropped = 0;
};

// What is written in place of the repeats: the line itself for one.
struct Summary {
    QtMsgType type;
    QByteArray category;
    QString text;
};

struct Filter {
    std::mutex mutex;
    // The handler it was put in front of; kept after the filter ended for
    // a handler installed later that still passes lines on to it.
    QtMessageHandler next = nullptr;
    bool active = false;
    std::unordered_map<std::string, Run> runs;
};

Filter& filter()
{
    static Filter state;
    return state;
}

constexpr qint64 kLongestRunMs = 60 * 1000;
constexpr int kMostLines = RepeatedLineFilter::mostLinesPerMinute;

// Whether the category may write one more line in this minute; a line left
// out counts the messages it stood for.
bool admit(Run& run, qint64 messages)
{
    if (run.written < kMostLines) {
        ++run.written;
        return true;
    }
    run.dropped += messages;
    return false;
}

// What the category left out so far, as one line.
void tellDropped(const std::string& category, Run& run, std::vector<Summary>& out)
{
    if (run.dropped == 0)
        return;
    out.push_back(
        Summary{QtWarningMsg, QByteArray::fromStdString(category),
                QStringLiteral("… %1 lines left out: more than %2 in a minute").arg(run.dropped).arg(kMostLines)});
    run.dropped = 0;
}

// When the category's minute is over, a new one begins, after the count of
// what the last one left out.
void startMinute(const std::string& category, Run& run, std::vector<Summary>& out)
{
    if (run.minute.isValid() && run.minute.elapsed() < kLongestRunMs)
        return;
    tellDropped(category, run, out);
    run.minute.start();
    run.written = 0;
}

// The repeats counted so far, as one line.
void tellRepeats(const std::string& category, Run& run, std::vector<Summary>& out)
{
    if (run.repeats == 0)
        return;
    if (admit(run, run.repeats)) {
        out.push_back(Summary{run.type, QByteArray::fromStdString(category),
                              run.repeats == 1 ? run.text : QStringLiteral("… repeated %1 times").arg(run.repeats)});
    }
    run.repeats = 0;
}

void write(QtMessageHandler next, const Summary& summary)
{
    const QMessageLogContext context(nullptr, 0, nullptr, summary.category.constData());
    next(summary.type, context, summary.text);
}

void filterMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Filter& state = filter();
    const std::string category = context.category ? context.category : "default";
    std::vector<Summary> before;
    bool pass = true;
    QtMessageHandler next = nullptr;
    {
        const std::lock_guard lock(state.mutex);
        next = state.next;
        if (state.active) {
            Run& run = state.runs[category];
            startMinute(category, run, before);
            if (type != QtFatalMsg && run.since.isValid() && run.type == type && run.text == text) {
                pass = false;
                ++run.repeats;
                if (run.since.elapsed() >= kLongestRunMs) {
                    tellRepeats(category, run, before);
                    run.since.start();
                }
            } else {
                tellRepeats(category, run, before);
                run.type = type;
                run.text = text;
                run.since.start();
                // What ends the process is always written.
                pass = type == QtFatalMsg || admit(run, 1);
            }
        }
    }
    if (!next)
        return;
    for (const Summary& summary : before)
        write(next, summary);
    if (pass)
        next(type, context, text);
}

} // namespace

RepeatedLineFilter::RepeatedLineFilter()
{
    Filter& state = filter();
    const std::lock_guard lock(state.mutex);
    state.runs.clear();
    state.next = qInstallMessageHandler(filterMessage);
    state.active = true;
}

RepeatedLineFilter::~RepeatedLineFilter()
{
    Filter& state = filter();
    std::vector<Summary> left;
    QtMessageHandler next = nullptr;
    {
        const std::lock_guard lock(state.mutex);
        for (auto& [category, run] : state.runs) {
            startMinute(category, run, left);
            tellRepeats(category, run, left);
            tellDropped(category, run, left);
        }
        state.runs.clear();
        state.active = false;
        next = state.next;
    }
    // Only when it is still the filter that is in place.
    const QtMessageHandler current = qInstallMessageHandler(next);
    if (current != filterMessage)
        qInstallMessageHandler(current);
    for (const Summary& summary : left)
        write(next, summary);
}

} // namespace stillwick::log
