// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Async.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace stillwick {

// The browser's way back from Google's consent page during one sign-in: a
// tiny HTTP server on 127.0.0.1, on a port the system picks, that takes the
// authorization code from the first redirect carrying the expected state.
// Every connection gets one read of at most 8192 bytes and one small page in
// answer, then is closed; anything else (the site icon, a stale or forged
// redirect, a declined consent) only gets the failure page and the wait goes
// on. The first outcome wins: a code, or the time-out. Closing the listener
// (destroying it) drops every connection. Main thread.
class LoopbackListener : public QObject {
    Q_OBJECT
public:
    // Listens at once; throws YouTubeError::network when no port can be had.
    static std::unique_ptr<LoopbackListener> open();
    ~LoopbackListener() override;

    quint16 port() const;
    // The code of the first good redirect; throws YouTubeError::refused
    // ("The sign-in timed out.") when none came within `timeout`.
    QCoro::Task<QString> waitForCode(QString state, std::chrono::milliseconds timeout);

    // The code a browser's request carries when its first line is a GET
    // whose query holds `state` exactly; nothing otherwise.
    static std::optional<QString> codeFromRequest(const QByteArray& request, const QString& state);
    // The whole answer, headers and page, for a request that did or did not
    // carry a code.
    static QByteArray answer(bool signedIn);

    static constexpr qint64 maximumRead = 8192;

private:
    LoopbackListener();
    void acceptPending();
    void serve(QTcpSocket* socket);

    QTcpServer* m_server;
    QString m_state;
    Completion<QString> m_code;
};

} // namespace stillwick
