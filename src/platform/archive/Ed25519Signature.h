// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace stillwick::archive {

// Whether `signature` (64 bytes) is an Ed25519 signature of the whole file
// at `path` made with the secret key that belongs to `publicKey` (32 bytes).
// False as well when the file cannot be read or a key or signature has the
// wrong length. Reads the file through a mapping; safe on any thread.
bool verifyFileSignature(const QString& path, const QByteArray& signature, const QByteArray& publicKey);

} // namespace stillwick::archive
