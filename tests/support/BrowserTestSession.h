// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/WindowTarget.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace stillwick::test {

// Web pages served from 127.0.0.1 for browser tests.
class PageServer : public QObject {
public:
    PageServer();
    // Serves `html` at `path` ("/docs").
    void addPage(const QString& path, const QByteArray& html);
    QUrl url(const QString& path) const;
    quint16 port() const { return m_server.serverPort(); }

private:
    void answer(QTcpSocket* socket);

    QTcpServer m_server;
    QMap<QString, QByteArray> m_pages;
};

// Debian's Chromium in the test session's X server with a temporary profile,
// our unpacked extension (unless told otherwise) and the host manifest in the
// profile's native-messaging folder, reaching the bridge in a private runtime
// folder that this object sets up for the process.
class ChromiumSession {
public:
    explicit ChromiumSession(bool withExtension = true);
    ~ChromiumSession();

    // Starts the browser with one window showing `page`.
    bool start(const QUrl& page);
    // Opens another window in the running browser.
    bool openWindow(const QUrl& page);
    qint64 processId() const { return m_process.processId(); }

    // The browser's window whose title begins with `title`, as the window
    // list describes it (title, application id from the window class,
    // process id).
    std::optional<WindowTarget> waitForWindow(const QString& title,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    QStringList arguments(const QUrl& page) const;

    bool m_withExtension;
    QTemporaryDir m_profile;
    QProcess m_process;
};

// Firefox ESR in the test session's X server with a temporary profile, the
// host manifest in ~/.mozilla/native-messaging-hosts (the test's own HOME)
// and our extension installed for the session through WebDriver BiDi, the
// way an unsigned extension is loaded for a while.
class FirefoxSession {
public:
    FirefoxSession();
    ~FirefoxSession();

    // Starts the browser and installs the extension; its one window shows `page`.
    bool start(const QUrl& page);
    // Opens another window showing `page`.
    bool openWindow(const QUrl& page);
    qint64 processId() const { return m_process.processId(); }

    std::optional<WindowTarget> waitForWindow(const QString& title,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    // A BiDi command and its result; nothing on an error or no answer.
    std::optional<nlohmann::json> call(const std::string& method, nlohmann::json parameters);
    bool navigate(const std::string& context, const QUrl& page);

    QTemporaryDir m_profile;
    QProcess m_process;
    QWebSocket m_socket;
    QList<nlohmann::json> m_received;
    int m_nextCommand = 1;
};

// The private runtime folder (XDG_RUNTIME_DIR) of a browser test: the app's
// bridge socket lives there and the browser's host looks for it there.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder();
    ~PrivateRuntimeFolder();
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QByteArray m_previous;
};

} // namespace stillwick::test
