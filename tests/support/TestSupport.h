// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QString>

#include <chrono>
#include <functional>

namespace stillwick::test {

// build/artifacts: rendered images a person can look at after a run.
QString artifactsDir();

// Saves `image` as <artifacts>/<name>.png and returns the path.
QString saveArtifact(const QImage& image, const QString& name);

// Runs the event loop until `condition` holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs the event loop for a while (for X round trips that have no signal).
void processEventsFor(std::chrono::milliseconds duration);

// The bytes of the file at `path`; empty when it cannot be read.
QByteArray fileContents(const QString& path);

} // namespace stillwick::test
