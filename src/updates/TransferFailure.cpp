// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/TransferFailure.h"

#include "foundation/Error.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace stillwick {

// Sorts a reply's error into a broken transfer, which gets a text or a MessageError, and an
// answered request, which gets neither.
std::optional<QString> transferFailure(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply.error();
    // A 404 sets an error too, but its status shows that the server answered.
    if (error == QNetworkReply::NoError || (status.isValid() && status.toInt() != 200))
        return std::nullopt;
    // Qt reports a transfer timeout as a cancelled operation, just like abort().
    if (error == QNetworkReply::OperationCanceledError)
        return QStringLiteral("The request timed out.");
    return reply.errorString();
}

void throwIfTransferFailed(const QNetworkReply& reply)
{
    if (std::optional<QString> failure = transferFailure(reply))
        throw MessageError(std::move(*failure));
}

} // namespace stillwick
