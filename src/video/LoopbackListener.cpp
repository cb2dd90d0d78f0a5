// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/LoopbackListener.h"

#include "foundation/Log.h"
#include "video/YouTubeSession.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace stillwick {

// Waits on a loopback port for the browser to bring back a sign-in code. open starts the server,
// and waitForCode stores the expected state before it takes connections, since serve compares
// requests with it. acceptPending hands each socket to serve, which reads the request, lets
// codeFromRequest judge it and replies with the page from answer. The wait ends through m_code,
// which serve resolves with a code and the timer fails.
LoopbackListener::LoopbackListener() : m_server(new QTcpServer(this)) {}

LoopbackListener::~LoopbackListener() = default;

std::unique_ptr<LoopbackListener> LoopbackListener::open()
{
    // The constructor is private, so std::make_unique can't be used here.
    std::unique_ptr<LoopbackListener> listener(new LoopbackListener());
    // The loopback address only: nothing on the network can answer in the
    // browser's place.
    if (!listener->m_server->listen(QHostAddress::LocalHost, 0) || listener->m_server->serverPort() == 0) {
        qCWarning(log::YouTube).noquote() << "No port for the sign-in:" << listener->m_server->errorString();
        throw YouTubeError::network(QStringLiteral("couldn't open a port for the sign-in."));
    }
    return listener;
}

quint16 LoopbackListener::port() const
{
    return m_server->serverPort();
}

QCoro::Task<QString> LoopbackListener::waitForCode(QString state, std::chrono::milliseconds timeout)
{
    m_state = state;
    // Copies of a Completion share one outcome: serve resolves m_code, and this copy is what the
    // timer fails and the caller awaits.
    Completion<QString> code = m_code;
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackListener::acceptPending);
    // Connections made between open and the connect above have already sent their signal, so they
    // are fetched by hand.
    acceptPending();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this,
            [code] { code.fail(YouTubeError::refused(QStringLiteral("The sign-in timed out."))); });
    timer->start(timeout);
    co_return co_await code;
}

void LoopbackListener::acceptPending()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Owned by the listener, so that closing it drops the connection.
        socket->setParent(this);
        serve(socket);
    }
}

void LoopbackListener::serve(QTcpSocket* socket)
{
    // reply can be reached three ways: by data, by a disconnect and by the direct call below. The
    // flag is shared by its copies, so one socket is answered once.
    auto answered = std::make_shared<bool>(false);
    auto reply = [this, socket, answered] {
        if (*answered)
            return;
        *answered = true;
        // One read: what the browser sent first, at most 8192 bytes.
        const QByteArray request = socket->read(maximumRead);
        const std::optional<QString> code = codeFromRequest(request, m_state);
        // A browser that has already hung up gets no page, but the code it sent still counts.
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(answer(code.has_value()));
            socket->flush();
            socket->disconnectFromHost();
        }
        // Resolved last, because the waiting caller may then destroy the listener and the socket
        // with it.
        if (code)
            m_code.resolve(*code);
    };
    connect(socket, &QTcpSocket::readyRead, this, reply);
    connect(socket, &QTcpSocket::disconnected, this, reply);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Data that came before the connections above were made won't be signalled again.
    if (socket->bytesAvailable() > 0)
        reply();
}

std::optional<QString> LoopbackListener::codeFromRequest(const QByteArray& request, const QString& state)
{
    // Text that is not UTF-8 counts as no request at all.
    QString text = QString::fromUtf8(request);
    // Invalid bytes decode to replacement characters, so the text no longer encodes back to the
    // same bytes.
    if (text.toUtf8() != request)
        text.clear();
    // Only a GET names the redirect in its first line; nothing further in
    // the text (headers, a body) is ever taken for one.
    if (!text.startsWith(QLatin1String("GET ")))
        return std::nullopt;
    // "GET /?state=s&code=c HTTP/1.1" gives the path "/?state=s&code=c".
    const qsizetype end = text.indexOf(QLatin1String(" HTTP/"), 4);
    if (end < 0)
        return std::nullopt;
    const QString path = text.mid(4, end - 4);
    // A line break means that " HTTP/" was found beyond the first line.
    if (path.contains(QLatin1Char('\r')) || path.contains(QLatin1Char('\n')))
        return std::nullopt;
    const QUrl url(QStringLiteral("http://127.0.0.1") + path, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QUrlQuery query(url);
    // An empty expected state matches nothing, not even a request with an empty one.
    if (!query.hasQueryItem(QStringLiteral("state"))
        || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state || state.isEmpty())
        return std::nullopt;
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        return std::nullopt;
    return code;
}

QByteArray LoopbackListener::answer(bool signedIn)
{
    const QByteArray body = QByteArrayLiteral("<!DOCTYPE html><html><body style=\"font:16px system-ui,sans-serif;"
                                              "padding:3rem\">")
        + (signedIn ? QByteArrayLiteral("Stillwick is signed in. You can close this tab.")
                    : QByteArrayLiteral("Something went wrong. You can close this tab."))
        + QByteArrayLiteral("</body></html>");
    // The length is that of the body in bytes. The status is 200 for the failure page too, so the
    // browser shows either page normally.
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ")
        + QByteArray::number(body.size()) + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + body;
}

} // namespace stillwick
