// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestSupport.h"

#include "support/BuildPaths.h"

#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QThread>

namespace stillwick::test {

// Gives tests a folder for output, file access and ways to wait without blocking the event loop.
// The folder comes from the environment or else a default, and is created if absent each time it
// is asked for.
QString artifactsDir()
{
    QString dir = qEnvironmentVariable("STILLWICK_ARTIFACTS_DIR");
    if (dir.isEmpty())
        dir = defaultArtifactsDir();
    QDir().mkpath(dir);
    return dir;
}

QString saveArtifact(const QImage& image, const QString& name)
{
    const QString path = artifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    image.save(path, "PNG");
    return path;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero timeout.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns early when nothing is pending; the short sleep keeps the loop from
        // spinning.
        QThread::msleep(2);
    }
    return true;
}

void processEventsFor(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    // An empty file and one that cannot be opened give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace stillwick::test
