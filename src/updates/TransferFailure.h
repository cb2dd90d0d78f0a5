// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

class QNetworkReply;

namespace stillwick {

// Why a transfer broke off or never reached a server, in its own words
// ("The request timed out." for one that was cut off); nothing when it did
// neither. An answer with an error status is not a failure here: its caller
// reads it.
std::optional<QString> transferFailure(const QNetworkReply& reply);

// Throws MessageError with transferFailure() when there is one.
void throwIfTransferFailed(const QNetworkReply& reply);

} // namespace stillwick
