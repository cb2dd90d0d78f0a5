// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/TransferFailure.h"

#include "foundation/Error.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace stillwick {

void throwIfTransferFailed(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError || (status.isValid() && status.toInt() != 200))
        return;
    if (error == QNetworkReply::OperationCanceledError)
        throw MessageError(QStringLiteral("The request timed out."));
    throw MessageError(reply.errorString());
}

} // namespace stillwick
