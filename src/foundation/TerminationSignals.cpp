// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/TerminationSignals.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace stillwick {
namespace {

// A signal handler may do almost nothing; it hands the signal number to the
// event loop through a pipe, which the loop watches. Once the loop is over,
// it ends the process itself.
int g_signalPipe[2] = {-1, -1};
// The status a signal ends the process with, once the loop is over; -1
// before.
std::atomic<int> g_endAtOnceWith{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int number)
{
    if (const int status = g_endAtOnceWith.load(); status >= 0) {
        static constexpr char said[] = "stillwick-app: ending at once on a further signal\n";
        [[maybe_unused]] const ssize_t told = ::write(STDERR_FILENO, said, sizeof said - 1);
        ::_exit(status);
    }
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void quitOnTerminationSignals(QCoreApplication& app)
{
    if (g_signalPipe[0] != -1)
        return;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(log::App) << "Couldn't set up signal handling; SIGTERM will end the app abruptly";
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        // Each signal is a quit of its own: a second one while the first
        // winds down says not to wait, even when both arrived together.
        char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) == 1) {
            qCInfo(log::App) << "Quitting on signal" << int(byte);
            app.quit();
        }
    });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void endAtOnceOnTerminationSignals(int status)
{
    g_endAtOnceWith.store(std::max(status, 0));
}

} // namespace stillwick
