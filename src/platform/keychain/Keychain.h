// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"

#include <QString>

#include <optional>

// The app's secrets (API key, client secret, refresh token) as items of the
// desktop's keyring through the Secret Service, one text value per account
// name, all under one service. Nothing is ever written anywhere else: without
// a keyring the calls fail. Synchronous; any thread.
namespace stillwick::Keychain {

// The service every item is stored under.
QString service();

// A keyring that is missing, locked or refusing; the text says which.
class KeychainError : public MessageError {
public:
    using MessageError::MessageError;
};

// The stored text, or nothing when there is no item, no keyring or the
// value is not text.
std::optional<QString> read(const QString& account);

// Stores the text, replacing the account's earlier value in one step: when
// the keyring refuses, the earlier value stays and KeychainError says why.
void save(const QString& value, const QString& account);

// Removes the account's item; a missing item is no error. Throws
// KeychainError when the keyring cannot be reached.
void remove(const QString& account);

} // namespace stillwick::Keychain
