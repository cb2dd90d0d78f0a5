// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BrowserTestSession.h"

#include "foundation/Folders.h"
#include "platform/browser/BrowserHostManifests.h"
#include "support/BuildPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

namespace stillwick::test {
namespace {

// Drives real Chromium and Firefox processes against pages served on the loopback interface, and
// finds their X11 windows through xdotool and xprop. The usual order is to add pages, start a
// session with one's URL, then wait for a window by title. Chromium is steered by command-line
// arguments, Firefox by commands over a WebSocket whose replies collect in one list. Host
// manifests are written on construction, and the destructors end the browser before its temporary
// profile is removed. The runtime folder changes this process's environment, so it must exist
// before a browser that should inherit it starts.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A visible top-level window of `processId` whose title begins with `title`.
std::optional<WindowTarget> findWindow(qint64 processId, const QString& title, std::chrono::milliseconds timeout)
{
    // The title is escaped because xdotool takes a regular expression: "Docs (1)" must match its
    // brackets literally, and "^" ties it to the start of the name.
    const QString pattern = QStringLiteral("^") + QRegularExpression::escape(title);
    std::optional<WindowTarget> found;
    waitUntil(
        [&] {
            // --all makes xdotool require both the process id and the name; by default either
            // match would be enough.
            const QStringList ids =
                run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(processId), QStringLiteral("--name"), pattern})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // No match yet, or xdotool timed out and gave an empty string: both mean another try
            // until the timeout.
            if (ids.isEmpty())
                return false;
            WindowTarget window;
            window.windowID = ids.first().toUInt();
            window.title = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), ids.first()});
            window.processID = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), ids.first()}).toInt();
            // WM_CLASS(STRING) = "instance", "Class": the class, lower-cased.
            const QString wmClass =
                run(QStringLiteral("xprop"), {QStringLiteral("-id"), ids.first(), QStringLiteral("WM_CLASS")});
            // Splitting at the quotes puts the class at index 3: WM_CLASS(STRING) = "chromium",
            // "Chromium" gives the prefix, chromium, the comma, Chromium and an empty end. A
            // window that has no class yet, or is gone, gives fewer than four parts and is tried
            // again.
            const QStringList parts = wmClass.split(QLatin1Char('"'));
            if (parts.size() < 4)
                return false;
            window.bundleID = parts.at(3).toLower();
            window.appName = parts.at(3);
            found = window;
            return true;
        },
        timeout);
    return found;
}

// Waits for a browser's helper processes, which end shortly after it and
// may still write into the profile, so that the profile can be removed.
void waitForProfileUsers(const QString& profile)
{
    const QByteArray path = QFile::encodeName(profile);
    waitUntil(
        [&] {
            // Entries that are not processes have no cmdline file, so they fail to open and are
            // passed over, as does a process that ends during the scan.
            const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& entry : entries) {
                QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
                // The path is searched for anywhere in the raw bytes, so it is found both inside
                // "--user-data-dir=PATH" and as an argument of its own after "--profile".
                if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(path))
                    return false;
            }
            return true;
        },
        std::chrono::seconds(10));
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, so that the browser can shut down in order; it is killed only after ten
    // seconds without an end.
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

PageServer::PageServer()
{
    // Port 0 lets the system pick a free port, so parallel runs don't collide; url() reads the
    // chosen one back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void PageServer::addPage(const QString& path, const QByteArray& html)
{
    m_pages.insert(path, html);
}

QUrl PageServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void PageServer::answer(QTcpSocket* socket)
{
    // The request line may arrive in pieces; the next readyRead tries again once a whole line is
    // there.
    if (!socket->canReadLine())
        return;
    // "GET /docs HTTP/1.1" splits into three parts and the middle one is the path. It is looked up
    // exactly as sent, so "/docs?x=1" does not find the page added as "/docs".
    const QList<QByteArray> request = socket->readLine().split(' ');
    const QString path = request.size() > 1 ? QString::fromUtf8(request.at(1)) : QString();
    const auto page = m_pages.constFind(path);
    const QByteArray body = page != m_pages.cend() ? *page : QByteArray("not found");
    const QByteArray status = page != m_pages.cend() ? "200 OK" : "404 Not Found";
    socket->write("HTTP/1.0 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the pending bytes are written, so the answer is not cut short.
    socket->disconnectFromHost();
}

ChromiumSession::ChromiumSession(bool withExtension) : m_withExtension(withExtension)
{
    // Chromium looks for a user's host manifests in this folder of its profile, so the manifest
    // must be there before the extension asks for the host.
    BrowserHostManifests::write(BrowserHostManifests::Kind::chromium,
                                m_profile.path() + QStringLiteral("/NativeMessagingHosts"),
                                binaryPath("stillwick-browser-host"));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
}

ChromiumSession::~ChromiumSession()
{
    // This must happen in the destructor's body: m_profile deletes its folder when the members are
    // destroyed, and nothing should still be writing there by then.
    stop(m_process);
    waitForProfileUsers(m_profile.path());
}

// The page is kept as the last argument, which openWindow() relies on to slip its own option in
// before it.
QStringList ChromiumSession::arguments(const QUrl& page) const
{
    QStringList list{QStringLiteral("--no-sandbox"),
                     QStringLiteral("--no-first-run"),
                     QStringLiteral("--no-default-browser-check"),
                     QStringLiteral("--disable-background-networking"),
                     QStringLiteral("--disable-component-update"),
                     QStringLiteral("--disable-sync"),
                     QStringLiteral("--password-store=basic"),
                     QStringLiteral("--disable-gpu"),
                     QStringLiteral("--log-level=3"),
                     QStringLiteral("--user-data-dir=") + m_profile.path()};
    if (m_withExtension)
        list.append(QStringLiteral("--load-extension=") + sourcePath("browser-extension"));
    list.append(page.toString());
    return list;
}

bool ChromiumSession::start(const QUrl& page)
{
    m_process.start(QStringLiteral("/usr/lib/chromium/chromium"), arguments(page));
    return m_process.waitForStarted(10000);
}

bool ChromiumSession::openWindow(const QUrl& page)
{
    // A second start with the same profile hands the page to the running
    // browser and ends.
    QStringList list = arguments(page);
    // With the extension there are twelve arguments, so this inserts at index 11 and the page
    // moves to 12.
    list.insert(list.size() - 1, QStringLiteral("--new-window"));
    QProcess second;
    second.setStandardOutputFile(QProcess::nullDevice());
    second.setStandardErrorFile(QProcess::nullDevice());
    second.start(QStringLiteral("/usr/lib/chromium/chromium"), list);
    // If no browser held the profile, this process would become the browser itself and not end, so
    // the wait runs out and the result is false.
    return second.waitForFinished(20000) && second.exitCode() == 0;
}

std::optional<WindowTarget> ChromiumSession::waitForWindow(const QString& title, std::chrono::milliseconds timeout)
{
    // The search goes by process id, so it finds only windows that belong to the very process this
    // session started.
    return findWindow(processId(), title, timeout);
}

FirefoxSession::FirefoxSession()
{
    // Unlike Chromium's, this manifest goes under the home folder and not into the profile, so it
    // stays after the session ends.
    BrowserHostManifests::write(BrowserHostManifests::Kind::firefox,
                                Folders::home() + QStringLiteral("/.mozilla/native-messaging-hosts"),
                                binaryPath("stillwick-browser-host"));
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
        // Parsing without exceptions turns bad text into a discarded value, which call() passes
        // over because it is no object.
        m_received.append(nlohmann::json::parse(text.toStdString(), nullptr, false));
    });
}

FirefoxSession::~FirefoxSession()
{
    m_socket.close();
    stop(m_process);
    waitForProfileUsers(m_profile.path());
}

bool FirefoxSession::start(const QUrl& page)
{
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // Port 0 makes Firefox choose a free port and print the address on standard error, which is
    // why that channel is left readable here. The window starts blank, since the page should load
    // only once the extension is in place.
    m_process.start(QStringLiteral("/usr/lib/firefox-esr/firefox-esr"),
                    {QStringLiteral("--no-remote"), QStringLiteral("--profile"), m_profile.path(),
                     QStringLiteral("--remote-debugging-port"), QStringLiteral("0"), QStringLiteral("about:blank")});
    if (!m_process.waitForStarted(10000))
        return false;

    // "WebDriver BiDi listening on ws://127.0.0.1:PORT"
    QString address;
    QByteArray errors;
    waitUntil(
        [&] {
            // Output is gathered across reads, as the line may not come in one piece.
            errors += m_process.readAllStandardError();
            static const QRegularExpression listening(QStringLiteral("WebDriver BiDi listening on (ws://\\S+)"));
            const auto match = listening.match(QString::fromUtf8(errors));
            if (match.hasMatch())
                address = match.captured(1);
            return !address.isEmpty();
        },
        std::chrono::seconds(30));
    if (address.isEmpty())
        return false;
    m_socket.open(QUrl(address + QStringLiteral("/session")));
    if (!waitUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(10)))
        return false;

    // The session has to be opened first; the commands below are refused without one.
    if (!call("session.new", {{"capabilities", nlohmann::json::object()}}))
        return false;
    const QString extension = sourcePath("browser-extension");
    if (!call("webExtension.install", {{"extensionData", {{"type", "path"}, {"path", extension.toStdString()}}}}))
        return false;
    const auto tree = call("browsingContext.getTree", nlohmann::json::object());
    if (!tree || (*tree)["contexts"].empty())
        return false;
    // A fresh start has one window with one tab, so the first context is the blank page to be
    // replaced.
    return navigate((*tree)["contexts"][0]["context"].get<std::string>(), page);
}

bool FirefoxSession::openWindow(const QUrl& page)
{
    const auto created = call("browsingContext.create", {{"type", "window"}});
    return created && navigate((*created)["context"].get<std::string>(), page);
}

bool FirefoxSession::navigate(const std::string& context, const QUrl& page)
{
    // With "wait" set to "complete" the reply comes only after the page has loaded, so true means
    // loaded, within the 30 seconds call() allows.
    return call("browsingContext.navigate",
                {{"context", context}, {"url", page.toString().toStdString()}, {"wait", "complete"}})
        .has_value();
}

std::optional<WindowTarget> FirefoxSession::waitForWindow(const QString& title, std::chrono::milliseconds timeout)
{
    return findWindow(processId(), title, timeout);
}

std::optional<nlohmann::json> FirefoxSession::call(const std::string& method, nlohmann::json parameters)
{
    // Each command gets a new id, so a reply that comes after its command timed out stays in the
    // list and cannot be taken for a later one's.
    const int id = m_nextCommand++;
    nlohmann::json command{{"id", id}, {"method", method}, {"params", std::move(parameters)}};
    m_socket.sendTextMessage(QString::fromStdString(command.dump()));
    std::optional<nlohmann::json> reply;
    waitUntil(
        [&] {
            for (qsizetype i = 0; i < m_received.size(); ++i) {
                const nlohmann::json& message = m_received.at(i);
                // Events share the socket with replies but carry no id; the object check comes
                // first because looking up a key in another kind of value would fail.
                if (message.is_object() && message.contains("id") && message["id"] == id) {
                    reply = m_received.takeAt(i);
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(30));
    if (!reply || reply->value("type", std::string()) != "success") {
        qWarning("BiDi %s failed: %s", method.c_str(), reply ? reply->dump().c_str() : "no answer");
        return std::nullopt;
    }
    return (*reply)["result"];
}

PrivateRuntimeFolder::PrivateRuntimeFolder()
{
    QFile::setPermissions(m_folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_previous = qgetenv("XDG_RUNTIME_DIR");
    // Processes started from now on inherit the folder, while those already running keep the old
    // value.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder.path()));
}

PrivateRuntimeFolder::~PrivateRuntimeFolder()
{
    // A null array means the variable was not set at all, as opposed to set but empty, so it is
    // removed again and not left as an empty string.
    if (m_previous.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_previous);
}

} // namespace stillwick::test
