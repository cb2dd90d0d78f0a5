// SPDX-License-Identifier: GPL-3.0-or-later
// Search latency of the full-text index holding 20,000 captures of about 2 KB
// of text each: median and 95th percentile over typical queries (one prefix,
// two words, a rare word), each asking for up to 500 hits like the history
// window.
#include "foundation/Folders.h"
#include "history/SearchIndex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace stillwick;

namespace {

constexpr int kCaptures = 20000;
constexpr int kTextBytes = 2048;

// A vocabulary of made-up words with a few common ones, drawn with a skew so
// that some words are frequent and most are rare, as on real screens.
QStringList vocabulary(QRandomGenerator& random)
{
    QStringList words = {QStringLiteral("invoice"),  QStringLiteral("report"),   QStringLiteral("meeting"),
                         QStringLiteral("settings"), QStringLiteral("error"),    QStringLiteral("total"),
                         QStringLiteral("password"), QStringLiteral("download"), QStringLiteral("project"),
                         QStringLiteral("customer")};
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    while (words.size() < 30000) {
        QString word;
        const int length = 3 + int(random.bounded(8));
        for (int i = 0; i < length; ++i)
            word += letters.at(int(random.bounded(26)));
        words << word;
    }
    return words;
}

QString pick(const QStringList& words, QRandomGenerator& random)
{
    // Squared uniform: index 0 is far more likely than the last.
    const double u = random.generateDouble();
    return words.at(std::min(int(u * u * words.size()), int(words.size()) - 1));
}

void fill(const QString& path, const QStringList& words)
{
    QRandomGenerator random(7);
    sqlite3* database = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &database);
    sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* text = nullptr;
    sqlite3_prepare_v2(database, "INSERT INTO captures (path, text, filename, app, title) VALUES (?, ?, ?, ?, ?)", -1,
                       &text, nullptr);
    sqlite3_stmt* time = nullptr;
    sqlite3_prepare_v2(database, "INSERT OR REPLACE INTO indexed_files (path, modified) VALUES (?, ?)", -1, &time,
                       nullptr);
    for (int i = 0; i < kCaptures; ++i) {
        QString body;
        while (body.size() < kTextBytes)
            body += pick(words, random) + (random.bounded(12) == 0 ? QStringLiteral("\n") : QStringLiteral(" "));
        const QByteArray file = QStringLiteral("/home/user/Pictures/Stillwick/Stillwick %1.png").arg(i).toUtf8();
        const QByteArray name = QStringLiteral("Stillwick %1.png").arg(i).toUtf8();
        const QByteArray utf8 = body.toUtf8();
        const QByteArray app = QByteArrayLiteral("Files");
        const QByteArray title = pick(words, random).toUtf8();
        sqlite3_bind_text(text, 1, file.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(text, 2, utf8.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(text, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(text, 4, app.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(text, 5, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(text);
        sqlite3_reset(text);
        sqlite3_bind_text(time, 1, file.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(time, 2, 1.7e9 + i);
        sqlite3_step(time);
        sqlite3_reset(time);
    }
    sqlite3_finalize(text);
    sqlite3_finalize(time);
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(database);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder(Folders::temporary() + QStringLiteral("/search-bench-XXXXXX"));
    const QString path = folder.path() + QStringLiteral("/search.sqlite");
    QRandomGenerator random(11);
    const QStringList words = vocabulary(random);

    {
        // The index makes its own schema; the bulk rows go in beside it.
        SearchIndex index(path);
        index.needsIndexing(QStringLiteral("/none"), QDateTime::currentDateTimeUtc()).waitForFinished();
    }
    QElapsedTimer timer;
    timer.start();
    fill(path, words);
    std::printf("filled %d captures of %d bytes in %.1f s\n", kCaptures, kTextBytes, timer.elapsed() / 1000.0);

    SearchIndex index(path);
    index.search(QStringLiteral("warm"), 500).waitForFinished();

    // What people type: a word of the text, its first letters, or two words.
    // Words found on most captures ("the", "and" of real screens) are timed
    // apart: ranking every one of their thousands of matches costs more.
    const auto time = [&](const QString& query, std::vector<double>& into, std::size_t& hits) {
        QElapsedTimer watch;
        watch.start();
        hits += index.search(query, 500).result().size();
        into.push_back(double(watch.nsecsElapsed()) / 1e6);
    };
    const auto report = [](const char* name, std::vector<double> times, std::size_t hits, bool target) {
        std::sort(times.begin(), times.end());
        const double medianMs = times[times.size() / 2];
        const double p95Ms = times[std::size_t(double(times.size()) * 0.95)];
        std::printf("search %-26s median %6.2f ms, p95 %6.2f ms, max %6.2f ms (%zu queries, %zu hits)%s\n", name,
                    medianMs, p95Ms, times.back(), times.size(), hits,
                    target ? (p95Ms < 10 ? "; target < 10 ms: met" : "; target < 10 ms: MISSED") : "");
    };
    std::vector<double> typed;
    std::size_t typedHits = 0;
    for (int i = 0; i < 600; ++i) {
        const QString word = words.at(10 + int(random.bounded(int(words.size()) - 10)));
        switch (i % 3) {
        case 0:
            time(word, typed, typedHits);
            break;
        case 1:
            time(word.left(4), typed, typedHits);
            break;
        default:
            time(word + QLatin1Char(' ') + words.at(int(random.bounded(int(words.size())))).left(3), typed, typedHits);
        }
    }
    report("typed words and prefixes", typed, typedHits, true);
    std::vector<double> common;
    std::size_t commonHits = 0;
    for (int i = 0; i < 100; ++i)
        time(words.at(i % 10).left(3 + i % 3), common, commonHits);
    report("words on most captures", common, commonHits, false);
    return 0;
}
