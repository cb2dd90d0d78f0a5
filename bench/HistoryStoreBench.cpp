// SPDX-License-Identifier: GPL-3.0-or-later
// history.json with 10,000 captures: a whole load at start-up (read, decode,
// prune, retention), the same load when a file went away and the list is
// written back, what one edit costs the GUI thread (the file is written by
// the history's worker thread), and that write itself.
#include "HistoryBenchCaptures.h"
#include "foundation/FilePresence.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryFile.h"
#include "history/HistoryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace stillwick;

namespace {

constexpr int kCaptures = 10000;

// Processor time of every thread of the process: the work is spread over the
// shared pool, and on a busy machine this says what it costs where the wall
// clock also counts the waits for a core.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Processor time of the calling thread alone: what an edit costs the GUI
// thread, without the time it waited for a core on a busy machine.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root(Folders::temporary() + QStringLiteral("/history-bench-XXXXXX"));
    const QString folder = root.path() + QStringLiteral("/Stillwick");
    QDir().mkpath(folder);
    const QString indexPath = root.path() + QStringLiteral("/data/history.json");
    const UserDefaults defaults(root.path() + QStringLiteral("/defaults.json"));

    {
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-300);
        std::vector<Capture> captures;
        for (int i = 0; i < kCaptures; ++i) {
            const QString path =
                folder + QStringLiteral("/Stillwick 2026-01-01 at 10.00.%1.png").arg(i, 5, 10, QLatin1Char('0'));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            captures.push_back(bench::historyCapture(i, path, start));
        }
        // Written the way the store writes it, newest first.
        nlohmann::ordered_json document = nlohmann::ordered_json::array();
        for (auto it = captures.rbegin(); it != captures.rend(); ++it)
            document.push_back(it->toJson());
        QDir().mkpath(QFileInfo(indexPath).absolutePath());
        QFile file(indexPath);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(document.dump()));
    }
    std::printf("history.json: %lld bytes for %d captures\n", QFileInfo(indexPath).size(), kCaptures);

    std::vector<double> loads;
    std::vector<double> writes;
    std::vector<double> loadsCpu;
    std::vector<double> edits;
    std::vector<double> editsCpu;
    for (int round = 0; round < 7; ++round) {
        HistoryStore store(indexPath, nullptr, defaults);
        QElapsedTimer timer;
        timer.start();
        const double cpu = cpuMs();
        store.load(folder, QDateTime::currentDateTimeUtc());
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        loadsCpu.push_back(cpuMs() - cpu);
        if (store.captures().size() != std::size_t(kCaptures)) {
            std::printf("unexpected: %zu captures loaded\n", store.captures().size());
            return 1;
        }
        // Edits as the history window makes them, each with its save: the
        // GUI thread's part only.
        for (int edit = 0; edit < 20; ++edit) {
            const QUuid id = store.captures()[std::size_t(edit * 37 + round)].id;
            timer.restart();
            const double cpu = threadCpuMs();
            store.setFavourite(edit % 2 == 0, {id});
            editsCpu.push_back(threadCpuMs() - cpu);
            edits.push_back(double(timer.nsecsElapsed()) / 1e6);
            // Each edit's write done before the next, as when a person edits.
            store.flush();
        }
        // The worker's write of the whole list.
        timer.restart();
        store.save();
        store.flush();
        writes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // A launch after a capture file went away: the entry is pruned and the
    // whole list written back.
    std::vector<double> rewrites;
    std::vector<double> rewritesCpu;
    for (int round = 0; round < 7; ++round) {
        {
            HistoryStore peek(indexPath, nullptr, defaults);
            peek.load(folder, QDateTime::currentDateTimeUtc());
            QFile::remove(peek.captures()[std::size_t(round) * 100].fileURL.toLocalFile());
        }
        HistoryStore store(indexPath, nullptr, defaults);
        QElapsedTimer timer;
        timer.start();
        const double cpu = cpuMs();
        store.load(folder, QDateTime::currentDateTimeUtc());
        rewrites.push_back(double(timer.nsecsElapsed()) / 1e6);
        rewritesCpu.push_back(cpuMs() - cpu);
        if (store.captures().size() != std::size_t(kCaptures - round - 1)) {
            std::printf("unexpected: %zu captures after pruning\n", store.captures().size());
            return 1;
        }
    }
    // Parts of a load: the names in the folder (listed for capture files the
    // list lacks), and every file looked up to prune the ones that are gone;
    // and the whole import that rebuilds a list from the folder.
    std::vector<double> listings;
    std::vector<double> lookups;
    std::vector<double> imports;
    std::vector<QString> paths;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        paths.push_back(folder + QLatin1Char('/') + name);
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        const qsizetype names = HistoryFile::namesIn(folder, QByteArrayLiteral("Stillwick ")).size();
        listings.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const std::size_t found = HistoryStore::importExisting(folder).size();
        imports.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const std::size_t looked = FilePresence::of(paths).size();
        lookups.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (found != paths.size() || looked != paths.size() || std::size_t(names) != paths.size())
            return 1;
    }

    const double load = median(loads);
    const double rewrite = median(rewrites);
    const double edit = median(editsCpu);
    std::printf("history.json load of %d captures: median %.1f ms wall, %.1f ms processor (read, decode, prune, "
                "retention; target < 150 ms: %s)\n",
                kCaptures, load, median(loadsCpu), load < 150 ? "met" : "MISSED");
    std::printf("  of which listing the folder for files the list lacks: median %.1f ms; looking up every file: "
                "median %.1f ms\n",
                median(listings), median(lookups));
    std::printf("rebuilding the list of %d captures from the folder (no readable history.json): median %.1f ms\n",
                kCaptures, median(imports));
    std::printf("history.json load of %d captures with one file gone: median %.1f ms wall, %.1f ms processor "
                "(the same, then the save handed to the worker; target < 150 ms: %s)\n",
                kCaptures, rewrite, median(rewritesCpu), rewrite < 150 ? "met" : "MISSED");
    std::printf("one edit at %d captures, on the GUI thread: median %.3f ms of the thread's processor time, %.3f ms "
                "wall (the change, its signals and handing the list to the writer; target < 2 ms: %s)\n",
                kCaptures, edit, median(edits), edit < 2 ? "met" : "MISSED");
    std::printf("history.json write of %d captures on the worker thread: median %.1f ms\n", kCaptures, median(writes));
    return 0;
}
