// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QNetworkReply;

namespace stillwick {

// Throws MessageError when a transfer broke off or never reached a server,
// in its own words ("The request timed out." for one that was cut off). An
// answer with an error status is not a failure here: its caller reads it.
void throwIfTransferFailed(const QNetworkReply& reply);

} // namespace stillwick
