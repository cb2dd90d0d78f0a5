// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"
#include "updates/Release.h"
#include "updates/UpdateInstallation.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QNetworkAccessManager;

namespace stillwick {

// Turns a release into the running copy of the app: downloads its archive,
// checks the answer, the length and the archive's signature, unpacks it into
// a private folder beside the installation, swaps the new copy in (putting
// the old one back when that fails) and relaunches. Main thread; the
// signature check and the unpacking run on the thread pool.
class UpdateInstaller {
public:
    // Why an installation stopped; the description is what the user reads.
    class Failure : public Error {
    public:
        enum class Kind { download, wrongSize, unpack, notSigned, install };

        static Failure download(QString message) { return Failure(Kind::download, std::move(message)); }
        static Failure wrongSize(qint64 expected, qint64 got);
        static Failure unpack(QString message) { return Failure(Kind::unpack, std::move(message)); }
        static Failure notSigned(QString message) { return Failure(Kind::notSigned, std::move(message)); }
        static Failure install(QString message) { return Failure(Kind::install, std::move(message)); }

        Kind kind() const { return m_kind; }
        QString message() const { return m_message; }
        QString description() const override;

    private:
        Failure(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
        Kind m_kind;
        QString m_message;
        qint64 m_expected = 0;
        qint64 m_got = 0;
    };

    struct Configuration {
        // The Ed25519 public key (32 bytes) whose signature an archive must
        // carry.
        QByteArray publicKey;
        // What an update replaces.
        UpdateInstallation installation;
        // Starts `program` as the new instance and ends this one.
        std::function<void(const QString& program)> relaunch;
        // Archives may also come over plain http from this machine itself.
        bool allowsLoopbackHttp = false;
        // The running copy's build: an update must be newer.
        qint64 runningBuild = 0;
        // The most an archive may take when the feed states no length.
        qint64 archiveSizeLimit = qint64(1) << 30;
    };

    using Progress = std::function<void(double fraction)>;

    UpdateInstaller(Configuration configuration, QNetworkAccessManager& network);

    const Configuration& configuration() const { return m_configuration; }

    // Downloads, checks and unpacks the release; reports 0.7 once the archive
    // is checked, 0.9 once it is unpacked and 1.0 once the new copy is found
    // and known to be a newer build. Returns the new copy's path, inside the
    // update folder. Throws Failure, or the transfer's own error; the update
    // folder is gone then.
    QCoro::Task<QString> download(const Release& release, const Progress& progress);

    // Puts the new copy where the installation is and relaunches it. When
    // the swap fails, the old copy is moved back and Failure::install thrown.
    void replace(const QString& newApp);

    // Whether archives may come from `url`: https, or with `allowsLoopbackHttp`
    // plain http to this machine's loopback address.
    static bool isAllowedSource(const QUrl& url, bool allowsLoopbackHttp);
    // The copy of the app among the direct entries of `folder`, made for
    // `kind`; empty when there is none.
    static QString findApp(const QString& folder, UpdateInstallation::Kind kind);

private:
    Configuration m_configuration;
    QNetworkAccessManager& m_network;
};

} // namespace stillwick
