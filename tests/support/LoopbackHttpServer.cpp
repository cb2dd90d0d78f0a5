// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace stillwick::test {

// Answers HTTP requests on the loopback address from the event loop of its thread, one request per
// connection. serve() gives each new socket a buffer, collects bytes until the header and the
// declared body are complete, records the request and then picks the answer. A stream set for the
// path comes first, then a route, then the general answer set by answer(). Streams are sent piece
// by piece by startStream() as the client takes them; other replies are written whole.
LoopbackHttpServer::LoopbackHttpServer(quint16 port, QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Port 0 lets the system choose a free port, which port() then reports.
    m_server->listen(QHostAddress::LocalHost, port);
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::serve);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

bool LoopbackHttpServer::listening() const
{
    return m_server->isListening();
}

quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

QString LoopbackHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void LoopbackHttpServer::route(const QByteArray& path, int status, QByteArray body, QList<QByteArray> headers)
{
    m_routes.insert(path, Answer{status, std::move(body), std::move(headers)});
}

void LoopbackHttpServer::stream(const QByteArray& path, QByteArray head, QByteArray filler, qint64 total,
                                bool announced, QList<QByteArray> headers)
{
    m_streams.insert(path, Stream{std::move(head), std::move(filler), total, announced, std::move(headers)});
}

void LoopbackHttpServer::startStream(QTcpSocket* socket, const Stream& stream)
{
    QByteArray header = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    for (const QByteArray& line : stream.headers)
        header += line + "\r\n";
    // Without this line the client learns the length only from the closing of the connection.
    if (stream.announced)
        header += "Content-Length: " + QByteArray::number(stream.total) + "\r\n";
    socket->write(header + "\r\n");
    // The lambda is copied into the connection below and also called directly, so both copies must
    // share these counters.
    auto left = std::make_shared<qint64>(stream.total);
    auto headSent = std::make_shared<bool>(false);
    auto next = [this, socket, stream, left, headSent] {
        // A few pieces ahead of the client, no more: what was sent is what
        // the client could take.
        while (*left > 0 && socket->bytesToWrite() < 4 * stream.filler.size()) {
            // The head goes out once and then the filler repeats, cut to what is left: a total of
            // 10 with a head of 4 and a filler of 4 bytes gives pieces of 4, 4 and 2. The filler
            // must not be empty, or the limit above is 0 and nothing is sent.
            const QByteArray part = (*headSent ? stream.filler : stream.head).left(*left);
            *headSent = true;
            socket->write(part);
            *left -= part.size();
            m_streamed += part.size();
        }
        // Runs again after each write, so the connection closes once the last byte has left the
        // socket's buffer.
        if (*left == 0 && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, next);
    next();
}

void LoopbackHttpServer::close()
{
    m_server->close();
}

void LoopbackHttpServer::answer(int status, QByteArray body)
{
    m_status = status;
    m_body = std::move(body);
}

void LoopbackHttpServer::serve()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // A request may arrive in several pieces, so the buffer outlives a single readyRead and
        // belongs to this connection's handler.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            Request request;
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            // "GET /a?b=1 HTTP/1.1" gives the method GET and the path "/a?b=1", with the query
            // still on it. value() yields an empty string for missing parts of a malformed line.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // A missing or unreadable length counts as 0, so the request is then complete at the
            // end of its header.
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            // The 4 is the blank line's "\r\n\r\n". When the body is still short, the next
            // readyRead parses the buffer again from the start.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            request.body = buffer->mid(headerEnd + 4, length);
            m_requests.push_back(request);
            buffer->clear();

            if (const auto streamed = m_streams.constFind(request.path); streamed != m_streams.constEnd()) {
                startStream(socket, *streamed);
                return;
            }
            const auto routed = m_routes.constFind(request.path);
            // Paths are matched exactly, query included. The general answer is read at this
            // moment, so a test can change it between requests.
            const Answer answer = routed != m_routes.constEnd() ? *routed : Answer{m_status, m_body, {}};
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
            for (const QByteArray& header : answer.headers)
                reply += header + "\r\n";
            reply += "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
                + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body;
            socket->write(reply);
            // Qt sends what is still waiting before it closes, so the reply isn't cut off.
            socket->disconnectFromHost();
        });
    }
}

} // namespace stillwick::test
