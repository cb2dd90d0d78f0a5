// SPDX-License-Identifier: GPL-3.0-or-later
// stillwick-browser-host: the native-messaging host that a browser starts for
// the Stillwick extension. It relays whole messages between the browser
// (stdin/stdout) and the running app (a Unix socket in the user's private
// runtime folder). While the app is not running it keeps trying, so the
// extension stays connected and the app finds it as soon as it starts. It
// ends when the browser closes stdin.
#include "platform/browser/BrowserBridgeEndpoint.h"
#include "platform/browser/NativeMessageReader.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

using namespace stillwick;

namespace {

constexpr int retryMilliseconds = 500;

std::int64_t nowMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

int connectToApp(const QByteArray& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main()
{
    // A write to an app that just went away must not end the host.
    std::signal(SIGPIPE, SIG_IGN);

    const QByteArray socketPath = QFile::encodeName(BrowserBridgeEndpoint::socketPath());
    NativeMessageReader fromBrowser;
    NativeMessageReader fromApp;
    int app = -1;
    std::int64_t nextAttempt = 0;
    char buffer[65536];

    auto disconnectApp = [&] {
        if (app >= 0)
            ::close(app);
        app = -1;
        fromApp.clear();
        nextAttempt = nowMilliseconds() + retryMilliseconds;
    };

    for (;;) {
        if (app < 0 && nowMilliseconds() >= nextAttempt) {
            app = connectToApp(socketPath);
            // The app closes a connection that stays silent: greet at once.
            if (app >= 0 && !writeAll(app, NativeMessageReader::frame(QByteArrayLiteral("{\"type\":\"hello\"}"))))
                disconnectApp();
            if (app < 0)
                nextAttempt = nowMilliseconds() + retryMilliseconds;
        }

        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {app, POLLIN, 0}};
        const int timeout = app < 0 ? static_cast<int>(std::max<std::int64_t>(0, nextAttempt - nowMilliseconds())) : -1;
        const int ready = poll(fds, app < 0 ? 1 : 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }

        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count == 0)
                return 0; // the browser let the extension's port go
            if (count < 0 && errno != EINTR && errno != EAGAIN)
                return 1;
            if (count > 0)
                fromBrowser.append(buffer, count);
            while (const auto payload = fromBrowser.next()) {
                // Without the app there is no one waiting for this answer.
                if (app >= 0 && !writeAll(app, NativeMessageReader::frame(*payload)))
                    disconnectApp();
            }
            if (fromBrowser.isBroken())
                return 1;
        }

        if (app >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t count = ::read(app, buffer, sizeof buffer);
            if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
                disconnectApp();
                continue;
            }
            if (count > 0)
                fromApp.append(buffer, count);
            while (const auto payload = fromApp.next()) {
                if (!writeAll(STDOUT_FILENO, NativeMessageReader::frame(*payload)))
                    return 1;
            }
            if (fromApp.isBroken())
                disconnectApp();
        }
    }
}
