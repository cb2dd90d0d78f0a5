// SPDX-License-Identifier: GPL-3.0-or-later
// Find Captures over a history of 100,000 captures, as a script calls it: the
// time to the answer and the longest the main thread's event loop is held
// meanwhile, for a text every entry holds (the answer is the first hundred),
// one no entry holds (the whole history is gone through), one every entry
// holds whose files are all gone (every file is looked up), ten callers
// asking at once, and a search right after the history changed. The history
// is handed over as the app hands it: one copy, shared by the searches until
// the history changes.
#include "HistoryBenchCaptures.h"
#include "automation/AppIntents.h"
#include "foundation/Folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace stillwick;

namespace {

constexpr int kCaptures = 100000;
// Files that exist: more than the largest answer.
constexpr int kExistingFiles = 300;
constexpr double kAnswerTargetMs = 1000;
constexpr double kHeldTargetMs = 50;

QCoro::Task<QStringList> noIndexHits(QString, int)
{
    co_return QStringList();
}

QCoro::Task<void> settle(QCoro::Task<QStringList> task, int* answered, qsizetype* found)
{
    const QStringList paths = co_await task;
    *found = paths.size();
    ++*answered;
}

struct Run {
    double answerMs = 0;
    // The longest gap between two turns of the main thread's event loop.
    double heldMs = 0;
    qsizetype found = 0;
};

// Asks `callers` times at once and runs the event loop until every answer is
// in, with a timer that notes how long the loop went without a turn.
Run ask(AppIntents& intents, const QString& query, int limit, int callers = 1)
{
    Run run;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTurn = clock.nsecsElapsed();
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    turns.setInterval(1);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.heldMs = std::max(run.heldMs, double(now - lastTurn) / 1e6);
        lastTurn = now;
    });
    turns.start();
    int answered = 0;
    std::vector<QCoro::Task<void>> calls;
    for (int i = 0; i < callers; ++i)
        calls.push_back(settle(intents.findCaptures(query, limit), &answered, &run.found));
    while (answered < callers)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.answerMs = double(clock.nsecsElapsed()) / 1e6;
    const qint64 now = clock.nsecsElapsed();
    run.heldMs = std::max(run.heldMs, double(now - lastTurn) / 1e6);
    return run;
}

Run medianOf(std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.answerMs < b.answerMs; });
    Run middle = runs[runs.size() / 2];
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.heldMs < b.heldMs; });
    middle.heldMs = runs[runs.size() / 2].heldMs;
    return middle;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root(Folders::temporary() + QStringLiteral("/find-captures-bench-XXXXXX"));
    const QString folder = root.path() + QStringLiteral("/Stillwick");
    const QString goneFolder = root.path() + QStringLiteral("/Gone");
    QDir().mkpath(folder);

    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-300);
    std::vector<Capture> history;
    std::vector<Capture> goneHistory;
    history.reserve(kCaptures);
    goneHistory.reserve(kCaptures);
    for (int i = 0; i < kCaptures; ++i) {
        const QString name = QStringLiteral("Stillwick 2026-01-01 at 10.00.%1.png").arg(i, 6, 10, QLatin1Char('0'));
        const QString path = folder + QLatin1Char('/') + name;
        if (i < kExistingFiles) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
        }
        history.push_back(bench::historyCapture(i, path, start));
        goneHistory.push_back(bench::historyCapture(i, goneFolder + QLatin1Char('/') + name, start));
    }

    // `changedEachTime`: the history changes before every search, so each
    // one makes its copy.
    const auto intentsOver = [](const std::vector<Capture>& entries, bool changedEachTime) {
        AppIntents::Services services;
        services.search = [](QString text, int limit) { return noIndexHits(std::move(text), limit); };
        auto shared = std::make_shared<const std::vector<Capture>>(entries);
        services.captures = [&entries, shared, changedEachTime] {
            return changedEachTime ? std::make_shared<const std::vector<Capture>>(entries) : shared;
        };
        return std::make_unique<AppIntents>(services);
    };
    const auto present = intentsOver(history, false);
    const auto gone = intentsOver(goneHistory, false);
    const auto changed = intentsOver(history, true);

    struct Case {
        const char* name;
        AppIntents* intents;
        QString query;
        int limit;
        int callers;
        qsizetype expected;
    };
    const Case cases[] = {
        {"a text every entry holds, limit 100", present.get(), QStringLiteral("invoice"), 100, 1, 100},
        {"a text every entry holds, limit 10", present.get(), QStringLiteral("invoice"), 10, 1, 10},
        {"a text no entry holds", present.get(), QStringLiteral("receipt"), 100, 1, 0},
        {"every entry holds it, every file gone", gone.get(), QStringLiteral("invoice"), 100, 1, 0},
        {"ten callers at once, every entry holds it", present.get(), QStringLiteral("invoice"), 100, 10, 100},
        {"right after the history changed, limit 100", changed.get(), QStringLiteral("invoice"), 100, 1, 100},
    };
    std::printf("Find Captures over a history of %d captures (the index gives no hits):\n", kCaptures);
    bool met = true;
    for (const Case& c : cases) {
        std::vector<Run> runs;
        for (int round = 0; round < 5; ++round) {
            runs.push_back(ask(*c.intents, c.query, c.limit, c.callers));
            if (runs.back().found != c.expected) {
                std::printf("unexpected: %lld paths for %s\n", static_cast<long long>(runs.back().found), c.name);
                return 1;
            }
        }
        const Run run = medianOf(runs);
        const bool caseMet = run.answerMs < kAnswerTargetMs && run.heldMs < kHeldTargetMs;
        met = met && caseMet;
        std::printf("  %-44s answered in median %8.1f ms (target < %.0f ms), event loop held at most %7.1f ms "
                    "(target < %.0f ms): %s\n",
                    c.name, run.answerMs, kAnswerTargetMs, run.heldMs, kHeldTargetMs, caseMet ? "met" : "MISSED");
    }
    std::printf("Find Captures targets: %s\n", met ? "met" : "MISSED");
    return 0;
}
