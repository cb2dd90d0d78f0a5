// SPDX-License-Identifier: GPL-3.0-or-later
// Uploading a 500 MB recording to YouTube, against the tests' stand-in for
// Google's and YouTube's servers on 127.0.0.1 (on a thread of its own,
// counting the bytes without keeping them): how much the resident memory of
// the process grows at most while the file goes out (target: under 50 MB,
// the file being read from disk as it is sent), and the throughput of the
// transfer over the loopback interface. The file is sparse, so the disk
// does not set the pace.
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "video/YouTubeSession.h"

#include "support/FakeYouTubeServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <map>

using namespace stillwick;
using test::FakeYouTubeServer;

namespace {

constexpr qint64 kFileSize = 500LL * 1024 * 1024;

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

template <typename T> std::optional<T> run(QCoro::Task<T> task, QString* failure)
{
    std::optional<T> result;
    bool done = false;
    QEventLoop loop;
    auto settle = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
        try {
            result = co_await std::move(inner);
        } catch (const Error& error) {
            *failure = error.description();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<void> settling = settle(std::move(task));
    if (!done)
        loop.exec();
    return result;
}

// Runs `work` on the server's thread and waits for it.
template <typename Work> void onServerThread(QObject* context, Work work)
{
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;

    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    FakeYouTubeServer* server = nullptr;
    QString refreshToken;
    onServerThread(&serverContext, [&] {
        server = new FakeYouTubeServer();
        server->setHashing(false);
        refreshToken = server->issueRefreshToken();
    });

    UserDefaults defaults(work.filePath(QStringLiteral("defaults.json")));
    defaults.setString(SettingsKey::youtubeClientID, server->clientID());
    defaults.setString(YouTubeSession::testServerKey, server->address().toString());
    // The bench keeps the secrets to itself: the desktop's keyring is left
    // alone.
    std::map<QString, QString> secrets{{YouTubeSession::clientSecretAccount, server->clientSecret()},
                                       {YouTubeSession::refreshTokenAccount, refreshToken}};
    QNetworkAccessManager network;
    YouTubeSession::Services services;
    services.defaults = &defaults;
    services.network = &network;
    services.secrets.read = [&](const QString& account) -> std::optional<QString> {
        const auto found = secrets.find(account);
        return found == secrets.end() ? std::nullopt : std::optional<QString>(found->second);
    };
    services.secrets.save = [&](const QString& value, const QString& account) { secrets[account] = value; };
    services.secrets.remove = [&](const QString& account) { secrets.erase(account); };
    YouTubeSession session(services);

    const YouTubeVideo details{QStringLiteral("Five hundred megabytes"), QString(), YouTubeVideo::Privacy::private_};
    QString failure;

    // A small upload first, so that the network's threads and buffers are
    // there before the measurement starts.
    const QString small = work.filePath(QStringLiteral("Small.mp4"));
    {
        QFile file(small);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(1024 * 1024))
            return 1;
    }
    if (!run(session.upload(QUrl::fromLocalFile(small), details, {}), &failure)) {
        std::fprintf(stderr, "the first upload failed: %s\n", qPrintable(failure));
        return 1;
    }

    const QString movie = work.filePath(QStringLiteral("Recording.mp4"));
    {
        QFile file(movie);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(kFileSize))
            return 1;
    }
    std::printf("Uploading a %lld MB sparse movie to the stand-in on 127.0.0.1:\n", kFileSize / (1024 * 1024));
    const double before = residentMegabytes();
    double peak = before;
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentMegabytes()); });
    sampler.start();

    QElapsedTimer clock;
    qint64 transferStart = 0;
    qint64 transferEnd = 0;
    clock.start();
    const std::function<void(double)> progress = [&](double fraction) {
        (fraction < 1.0 ? transferStart : transferEnd) = clock.nsecsElapsed();
    };
    const std::optional<QUrl> link = run(session.upload(QUrl::fromLocalFile(movie), details, progress), &failure);
    sampler.stop();
    peak = std::max(peak, residentMegabytes());
    if (!link) {
        std::fprintf(stderr, "the upload failed: %s\n", qPrintable(failure));
        return 1;
    }
    qint64 received = 0;
    onServerThread(&serverContext, [&] {
        received = server->uploads().back().receivedSize;
        if (!server->problems().isEmpty())
            std::fprintf(stderr, "the stand-in refused: %s\n", qPrintable(server->problems().join(QLatin1Char('\n'))));
        delete server;
    });
    serverThread.quit();
    serverThread.wait();

    const double seconds = (transferEnd - transferStart) / 1e9;
    std::printf("  %-44s %6.1f MB  (%.1f MB before, %.1f MB at most; target under 50 MB)\n",
                "resident memory growth, at most", peak - before, before, peak);
    std::printf("  %-44s %6.0f MB/s  (%lld bytes in %.2f s)\n", "throughput of the transfer",
                received / (1024.0 * 1024.0) / seconds, received, seconds);
    std::printf("  %-44s %s\n", "link", qPrintable(link->toString()));
    return received == kFileSize ? 0 : 1;
}
