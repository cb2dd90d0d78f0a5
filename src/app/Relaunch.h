// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <chrono>

namespace stillwick {

// Starts a new instance of `program` and quits this one once this returns,
// whether or not the new instance could be started.
void relaunchApp(const QString& program);

// In an instance that relaunchApp started: waits until the instance that
// started it has ended, so that the new one can take the session's bus name
// and hot keys. Returns at once in any other start. Call first thing in main.
void waitForRelaunchingInstance(std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace stillwick
