// SPDX-License-Identifier: GPL-3.0-or-later
// history.json with 10,000 captures: a whole load at start-up (read, decode,
// prune, retention), the same load when a file went away and the list is
// written back, and a save after one edit.
#include "foundation/Folders.h"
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
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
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

    {
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-300);
        std::vector<Capture> captures;
        for (int i = 0; i < kCaptures; ++i) {
            const QString path = folder + QStringLiteral("/Stillwick 2026-01-01 at 10.00.%1.png").arg(i, 5, 10, QLatin1Char('0'));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            Capture capture;
            capture.id = QUuid::createUuid();
            capture.kind = i % 10 == 0 ? Capture::Kind::recording : Capture::Kind::screenshot;
            capture.fileURL = QUrl::fromLocalFile(path);
            capture.createdAt = start.addSecs(i * 60);
            capture.context.sourceAppName = QStringLiteral("Browser");
            capture.context.sourceBundleID = QStringLiteral("firefox");
            capture.context.windowTitle = QStringLiteral("Invoice %1 — Accounts").arg(i);
            capture.context.sourceURL = QUrl(QStringLiteral("https://example.org/invoices/%1?view=full").arg(i));
            capture.context.pixelWidth = 2880;
            capture.context.pixelHeight = 1800;
            capture.context.scaleFactor = 2.0;
            capture.isFavourite = i % 7 == 0;
            if (i % 3 == 0)
                capture.tags = {QStringLiteral("work"), QStringLiteral("invoice")};
            if (i % 5 == 0)
                capture.summary = QStringLiteral("An invoice for office supplies, due at the end of the month.");
            captures.push_back(capture);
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
    std::vector<double> saves;
    std::vector<double> loadsCpu;
    std::vector<double> savesCpu;
    for (int round = 0; round < 7; ++round) {
        HistoryStore store(indexPath, nullptr);
        QElapsedTimer timer;
        timer.start();
        double cpu = cpuMs();
        store.load(folder, QDateTime::currentDateTimeUtc());
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        loadsCpu.push_back(cpuMs() - cpu);
        if (store.captures().size() != std::size_t(kCaptures)) {
            std::printf("unexpected: %zu captures loaded\n", store.captures().size());
            return 1;
        }
        store.setFavourite(true, {store.captures()[5].id}); // an edit, then the save alone
        timer.restart();
        cpu = cpuMs();
        store.save();
        saves.push_back(double(timer.nsecsElapsed()) / 1e6);
        savesCpu.push_back(cpuMs() - cpu);
    }
    // A launch after a capture file went away: the entry is pruned and the
    // whole list written back.
    std::vector<double> rewrites;
    std::vector<double> rewritesCpu;
    for (int round = 0; round < 7; ++round) {
        {
            HistoryStore peek(indexPath, nullptr);
            peek.load(folder, QDateTime::currentDateTimeUtc());
            QFile::remove(peek.captures()[std::size_t(round) * 100].fileURL.toLocalFile());
        }
        HistoryStore store(indexPath, nullptr);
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
    const double load = median(loads);
    const double rewrite = median(rewrites);
    const double save = median(saves);
    std::printf("history.json load of %d captures: median %.1f ms wall, %.1f ms processor (read, decode, prune, "
                "retention; target < 150 ms: %s)\n",
                kCaptures, load, median(loadsCpu), load < 150 ? "met" : "MISSED");
    std::printf("history.json load of %d captures with one file gone: median %.1f ms wall, %.1f ms processor "
                "(the same, then the save; target < 150 ms: %s)\n",
                kCaptures, rewrite, median(rewritesCpu), rewrite < 150 ? "met" : "MISSED");
    std::printf("history.json save of %d captures: median %.1f ms wall, %.1f ms processor (target < 100 ms: %s)\n",
                kCaptures, save, median(savesCpu), save < 100 ? "met" : "MISSED");
    return 0;
}
