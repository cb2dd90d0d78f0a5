// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/RepeatedLineFilter.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace stillwick::log {

namespace {

// The last line of one category and how often it came again since it was
// written.
struct Run {
    QtMsgType type = QtDebugMsg;
    QString text;
    qint64 repeats = 0;
    QElapsedTimer since;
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

Summary summaryOf(const std::string& category, const Run& run)
{
    return Summary{run.type, QByteArray::fromStdString(category),
                   run.repeats == 1 ? run.text : QStringLiteral("… repeated %1 times").arg(run.repeats)};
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
    std::optional<Summary> summary;
    bool pass = true;
    QtMessageHandler next = nullptr;
    {
        const std::lock_guard lock(state.mutex);
        next = state.next;
        if (state.active) {
            Run& run = state.runs[category];
            if (type != QtFatalMsg && run.since.isValid() && run.type == type && run.text == text) {
                pass = false;
                ++run.repeats;
                if (run.since.elapsed() >= kLongestRunMs) {
                    summary = summaryOf(category, run);
                    run.repeats = 0;
                    run.since.start();
                }
            } else {
                if (run.repeats > 0)
                    summary = summaryOf(category, run);
                run.type = type;
                run.text = text;
                run.repeats = 0;
                run.since.start();
            }
        }
    }
    if (!next)
        return;
    if (summary)
        write(next, *summary);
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
        for (const auto& [category, run] : state.runs) {
            if (run.repeats > 0)
                left.push_back(summaryOf(category, run));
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
