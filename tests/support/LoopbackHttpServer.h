// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <vector>

class QTcpServer;
class QTcpSocket;

namespace stillwick::test {

// A minimal HTTP/1.1 server on 127.0.0.1 that records each request and
// answers every one with the same status and body, closing the connection;
// paths given a route of their own get that answer instead.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    // Listens on `port` (0: any free one); listening() tells whether that
    // worked.
    explicit LoopbackHttpServer(quint16 port, QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    bool listening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    QString url(const QString& path) const;
    // Stops listening: connections are refused from now on.
    void close();
    void answer(int status, QByteArray body);
    // Answers requests for `path` with this status, body and extra header
    // lines (each "Name: value").
    void route(const QByteArray& path, int status, QByteArray body, QList<QByteArray> headers = {});
    // Answers requests for `path` with 200, `head` and then `filler` over and
    // over, as fast as the client takes them, until `total` bytes went out or
    // the client hung up: a server that never stops sending. With
    // `announced`, the answer states that total as its length; without, the
    // end of the connection ends it. `headers` are extra header lines.
    void stream(const QByteArray& path, QByteArray head, QByteArray filler, qint64 total, bool announced,
                QList<QByteArray> headers = {});
    // The bytes of streamed answers handed to the system so far.
    qint64 streamedBytes() const { return m_streamed; }
    const std::vector<Request>& requests() const { return m_requests; }

private:
    void serve();
    struct Stream {
        QByteArray head;
        QByteArray filler;
        qint64 total = 0;
        bool announced = false;
        QList<QByteArray> headers;
    };
    void startStream(QTcpSocket* socket, const Stream& stream);

    struct Answer {
        int status = 200;
        QByteArray body;
        QList<QByteArray> headers;
    };

    QTcpServer* m_server;
    int m_status = 200;
    QByteArray m_body;
    std::vector<Request> m_requests;
    QMap<QByteArray, Answer> m_routes;
    QMap<QByteArray, Stream> m_streams;
    qint64 m_streamed = 0;
};

} // namespace stillwick::test
