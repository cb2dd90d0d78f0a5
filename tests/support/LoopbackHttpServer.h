// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <vector>

class QTcpServer;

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
    const std::vector<Request>& requests() const { return m_requests; }

private:
    void serve();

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
};

} // namespace stillwick::test
