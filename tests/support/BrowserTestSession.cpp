// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BrowserTestSession.h"

#include "platform/browser/BrowserHostManifests.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

namespace stillwick::test {
namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

PageServer::PageServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void PageServer::addPage(const QString& path, const QByteArray& html) { m_pages.insert(path, html); }

QUrl PageServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void PageServer::answer(QTcpSocket* socket)
{
    if (!socket->canReadLine())
        return;
    const QList<QByteArray> request = socket->readLine().split(' ');
    const QString path = request.size() > 1 ? QString::fromUtf8(request.at(1)) : QString();
    const auto page = m_pages.constFind(path);
    const QByteArray body = page != m_pages.cend() ? *page : QByteArray("not found");
    const QByteArray status = page != m_pages.cend() ? "200 OK" : "404 Not Found";
    socket->write("HTTP/1.0 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

ChromiumSession::ChromiumSession(bool withExtension) : m_withExtension(withExtension)
{
    BrowserHostManifests::write(BrowserHostManifests::Kind::chromium, m_profile.path() + QStringLiteral("/NativeMessagingHosts"),
                                QStringLiteral(STILLWICK_BINARY_DIR "/stillwick-browser-host"));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
}

ChromiumSession::~ChromiumSession()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // The browser's helper processes end shortly after it and may still write
    // into the profile: let them, so that the profile can be removed.
    const QByteArray profile = QFile::encodeName(m_profile.path());
    waitUntil(
        [&] {
            const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& entry : entries) {
                QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
                if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(profile))
                    return false;
            }
            return true;
        },
        std::chrono::seconds(10));
}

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
        list.append(QStringLiteral("--load-extension=" STILLWICK_SOURCE_DIR "/browser-extension"));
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
    list.insert(list.size() - 1, QStringLiteral("--new-window"));
    QProcess second;
    second.setStandardOutputFile(QProcess::nullDevice());
    second.setStandardErrorFile(QProcess::nullDevice());
    second.start(QStringLiteral("/usr/lib/chromium/chromium"), list);
    return second.waitForFinished(20000) && second.exitCode() == 0;
}

std::optional<WindowTarget> ChromiumSession::waitForWindow(const QString& title, std::chrono::milliseconds timeout)
{
    const QString pattern = QStringLiteral("^") + QRegularExpression::escape(title);
    std::optional<WindowTarget> found;
    waitUntil(
        [&] {
            const QStringList ids = run(QStringLiteral("xdotool"),
                                        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--pid"), QString::number(processId()),
                                         QStringLiteral("--name"), pattern})
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (ids.isEmpty())
                return false;
            WindowTarget window;
            window.windowID = ids.first().toUInt();
            window.title = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), ids.first()});
            window.processID = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), ids.first()}).toInt();
            // WM_CLASS(STRING) = "instance", "Class": the class, lower-cased.
            const QString wmClass = run(QStringLiteral("xprop"), {QStringLiteral("-id"), ids.first(), QStringLiteral("WM_CLASS")});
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

PrivateRuntimeFolder::PrivateRuntimeFolder()
{
    QFile::setPermissions(m_folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder.path()));
}

PrivateRuntimeFolder::~PrivateRuntimeFolder()
{
    if (m_previous.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_previous);
}

} // namespace stillwick::test
