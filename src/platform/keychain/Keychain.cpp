// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keychain/Keychain.h"

#include "foundation/Log.h"

#include <libsecret/secret.h>

namespace stillwick::Keychain {
namespace {

const SecretSchema* schema()
{
    static const SecretSchema made = {
        STILLWICK_APP_ID ".Password",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &made;
}

// The reason a call failed, in words a user can act on.
QString describe(const GError* error)
{
    if (error->domain == G_DBUS_ERROR
        && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER
            || error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_DISCONNECTED)) {
        return QStringLiteral("No keyring is running. Start your desktop's keyring (Secret Service) and try again.");
    }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        return QStringLiteral("The keyring wasn't unlocked.");
    return QStringLiteral("The keyring refused: %1").arg(QString::fromUtf8(error->message));
}

// After a failure the cached connection to the keyring may belong to a
// keyring that has gone away; the next call then connects afresh.
[[noreturn]] void fail(GError* error, const char* what)
{
    const QString text = describe(error);
    g_error_free(error);
    secret_service_disconnect();
    qCWarning(log::App).noquote() << what << text;
    throw KeychainError(text);
}

} // namespace

QString service()
{
    return QStringLiteral(STILLWICK_APP_ID ".credentials");
}

std::optional<QString> read(const QString& account)
{
    GError* error = nullptr;
    const QByteArray serviceName = service().toUtf8();
    const QByteArray accountName = account.toUtf8();
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", serviceName.constData(),
                                                "account", accountName.constData(), nullptr);
    if (error) {
        qCWarning(log::App).noquote() << "Keychain read failed:" << describe(error);
        g_error_free(error);
        secret_service_disconnect();
        return std::nullopt;
    }
    if (!secret)
        return std::nullopt;
    const QByteArray bytes(secret);
    secret_password_free(secret);
    // Not UTF-8 text: nothing, as for a missing item.
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

void save(const QString& value, const QString& account)
{
    GError* error = nullptr;
    const QByteArray serviceName = service().toUtf8();
    const QByteArray accountName = account.toUtf8();
    const QByteArray label = QStringLiteral("Stillwick: %1").arg(account).toUtf8();
    const QByteArray secret = value.toUtf8();
    // The store replaces an item with the same attributes in place, so the
    // old value is never removed before the new one is safe.
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), nullptr, &error, "service",
        serviceName.constData(), "account", accountName.constData(), nullptr);
    if (error)
        fail(error, "Keychain save failed:");
    if (!stored)
        throw KeychainError(QStringLiteral("The keyring refused to store the secret."));
}

void remove(const QString& account)
{
    GError* error = nullptr;
    const QByteArray serviceName = service().toUtf8();
    const QByteArray accountName = account.toUtf8();
    secret_password_clear_sync(schema(), nullptr, &error, "service", serviceName.constData(), "account",
                               accountName.constData(), nullptr);
    if (error)
        fail(error, "Keychain delete failed:");
}

} // namespace stillwick::Keychain
