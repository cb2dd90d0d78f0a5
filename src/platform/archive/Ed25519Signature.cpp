// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/archive/Ed25519Signature.h"

#include <QFile>

#include <sodium.h>

namespace stillwick::archive {

bool verifyFileSignature(const QString& path, const QByteArray& signature, const QByteArray& publicKey)
{
    if (sodium_init() < 0)
        return false;
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const auto* key = reinterpret_cast<const unsigned char*>(publicKey.constData());
    const auto* bytes = reinterpret_cast<const unsigned char*>(signature.constData());
    if (size == 0) {
        const unsigned char nothing = 0;
        return crypto_sign_verify_detached(bytes, &nothing, 0, key) == 0;
    }
    // The whole message is hashed twice by the check: a mapping spares
    // reading an archive of a hundred megabytes into memory.
    const uchar* data = file.map(0, size);
    if (!data)
        return false;
    const bool valid = crypto_sign_verify_detached(bytes, data, static_cast<unsigned long long>(size), key) == 0;
    file.unmap(const_cast<uchar*>(data));
    return valid;
}

} // namespace stillwick::archive
