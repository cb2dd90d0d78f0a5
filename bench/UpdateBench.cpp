// SPDX-License-Identifier: GPL-3.0-or-later
// An update archive of 100 MB: checking its signature and unpacking it, each
// on its own, then the installer's whole way from a loopback server to the
// unpacked copy, with the longest the main thread went without handling
// events meanwhile (both steps run on the thread pool).
#include "foundation/Folders.h"
#include "platform/archive/ArchiveExtraction.h"
#include "platform/archive/Ed25519Signature.h"
#include "support/LoopbackHttpServer.h"
#include "support/UpdateArchives.h"
#include "updates/UpdateInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace stillwick;

namespace {

constexpr int kRounds = 5;
constexpr qint64 kArchiveBytes = 100LL * 1024 * 1024;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A copy of the app as large as a release with its libraries: files of a few
// megabytes, most of them as dense as compiled code (they barely compress).
std::vector<test::ArchiveEntry> largeApp()
{
    std::vector<test::ArchiveEntry> entries = test::selfContainedApp(QStringLiteral("Stillwick"), "2.0", 200);
    entries.push_back(test::ArchiveEntry::folder(QStringLiteral("Stillwick/lib/")));
    std::mt19937_64 random(7);
    constexpr qint64 fileBytes = 4LL * 1024 * 1024;
    for (int i = 0; i * fileBytes < kArchiveBytes; ++i) {
        QByteArray data(fileBytes, Qt::Uninitialized);
        auto* words = reinterpret_cast<quint64*>(data.data());
        for (qint64 w = 0; w < fileBytes / 8; ++w)
            words[w] = random();
        entries.push_back(test::ArchiveEntry::file(QStringLiteral("Stillwick/lib/libpart%1.so").arg(i), data, 0755));
    }
    return entries;
}

QCoro::Task<void> install(UpdateInstaller& installer, const Release& release, QString* app, bool* done)
{
    const UpdateInstaller::Progress ignore = [](double) {};
    *app = co_await installer.download(release, ignore);
    *done = true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir root(Folders::temporary() + QStringLiteral("/update-bench-XXXXXX"));
    const QString archivePath = root.filePath(QStringLiteral("update.zip"));
    if (!test::writeArchive(archivePath, largeApp())) {
        std::fprintf(stderr, "UpdateBench: the archive couldn't be written\n");
        return 1;
    }
    const test::SigningKey key;
    const QString signature = key.signFile(archivePath);
    const QByteArray signatureBytes = QByteArray::fromBase64(signature.toLatin1());
    const qint64 size = QFileInfo(archivePath).size();
    std::printf("archive: %.1f MB\n", double(size) / (1024 * 1024));

    std::vector<double> verify;
    std::vector<double> unpack;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        if (!archive::verifyFileSignature(archivePath, signatureBytes, key.publicKey())) {
            std::fprintf(stderr, "UpdateBench: the signature didn't verify\n");
            return 1;
        }
        verify.push_back(double(timer.nsecsElapsed()) / 1e6);

        const QString folder = root.filePath(QStringLiteral("unpacked-%1").arg(round));
        QDir().mkpath(folder);
        // As the installer unpacks: the room it takes first, which reads
        // every entry whole, then the unpacking.
        timer.restart();
        archive::unpackedSize(archivePath, 4096);
        archive::extractArchive(archivePath, folder);
        unpack.push_back(double(timer.nsecsElapsed()) / 1e6);
        QDir(folder).removeRecursively();
    }
    std::printf("verify signature: median %.0f ms (%d rounds)\n", median(verify), kRounds);
    std::printf("unpack:           median %.0f ms (%d rounds)\n", median(unpack), kRounds);
    std::printf("verify + unpack:  median %.0f ms (target < 2000 ms)\n", median(verify) + median(unpack));

    // The installer's whole way, served from this machine by a server on a
    // thread of its own, so that only the installer's work shows on the
    // main thread.
    QFile file(archivePath);
    file.open(QIODevice::ReadOnly);
    auto* server = new test::LoopbackHttpServer(0);
    server->route("/update.zip", 200, file.readAll());
    file.close();
    const QUrl archiveURL(server->url(QStringLiteral("/update.zip")));
    QThread serverThread;
    server->moveToThread(&serverThread);
    QObject::connect(&serverThread, &QThread::finished, server, &QObject::deleteLater);
    serverThread.start();
    QNetworkAccessManager network;
    std::vector<double> whole;
    std::vector<double> stalls;
    for (int round = 0; round < kRounds; ++round) {
        const QString parent = root.filePath(QStringLiteral("apps-%1").arg(round));
        test::makeSelfContainedApp(parent + QStringLiteral("/Stillwick"), "1.0", 100);
        UpdateInstaller::Configuration configuration;
        configuration.publicKey = key.publicKey();
        configuration.installation = {UpdateInstallation::Kind::folder, parent + QStringLiteral("/Stillwick"), {}};
        configuration.allowsLoopbackHttp = true;
        configuration.runningBuild = 100;
        UpdateInstaller installer(configuration, network);
        Release release;
        release.version = QStringLiteral("2.0");
        release.build = 200;
        release.downloadURL = archiveURL;
        release.size = size;
        release.signature = signature;

        QElapsedTimer sinceTick;
        double longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        QString app;
        bool done = false;
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        tick.start();
        QCoro::Task<void> task = install(installer, release, &app, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        tick.stop();
        whole.push_back(double(timer.nsecsElapsed()) / 1e6);
        stalls.push_back(longest);
        QDir(parent).removeRecursively();
    }
    serverThread.quit();
    serverThread.wait();
    std::printf("download + verify + unpack from loopback: median %.0f ms; longest main-thread stall median %.0f ms\n",
                median(whole), median(stalls));
    return 0;
}
