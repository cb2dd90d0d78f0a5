// SPDX-License-Identifier: GPL-3.0-or-later
// The keychain against the session's real keyring (gnome-keyring on its
// private bus, started unlocked by scripts/test-session).
#include "platform/keychain/Keychain.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

using namespace stillwick;

namespace {

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");

// The items of the account as the desktop's own tool sees them.
QStringList secretTool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    tool.waitForFinished(20000);
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()).split(QLatin1Char('\n'));
}

int itemCount(const QString& account)
{
    const QStringList lines = secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                                          Keychain::service(), QStringLiteral("account"), account});
    return int(std::count_if(lines.begin(), lines.end(),
                             [](const QString& line) { return line.startsWith(QLatin1Char('[')); }));
}

QString lookup(const QString& account)
{
    return secretTool({QStringLiteral("lookup"), QStringLiteral("service"), Keychain::service(),
                       QStringLiteral("account"), account})
        .join(QString())
        .trimmed();
}

bool keyringRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecretsName).value();
}

class KeychainSecretsTest : public testing::Test {
protected:
    // Each test has an account of its own.
    QString m_account = QStringLiteral("Test Account ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    void TearDown() override
    {
        if (keyringRuns())
            Keychain::remove(m_account);
    }
};

} // namespace

TEST_F(KeychainSecretsTest, SavingTwiceLeavesOneItemWithTheSecondValue)
{
    ASSERT_TRUE(keyringRuns()) << "the session has no keyring";
    EXPECT_EQ(Keychain::read(m_account), std::nullopt);

    Keychain::save(QStringLiteral("first value"), m_account);
    EXPECT_EQ(Keychain::read(m_account), QStringLiteral("first value"));
    Keychain::save(QStringLiteral("second välue ✓"), m_account);
    EXPECT_EQ(Keychain::read(m_account), QStringLiteral("second välue ✓"));
    EXPECT_EQ(itemCount(m_account), 1);
    EXPECT_EQ(lookup(m_account), QStringLiteral("second välue ✓"));

    Keychain::remove(m_account);
    EXPECT_EQ(Keychain::read(m_account), std::nullopt);
    EXPECT_EQ(itemCount(m_account), 0);
    // Removing what is not there is no error.
    EXPECT_NO_THROW(Keychain::remove(m_account));
}

TEST_F(KeychainSecretsTest, WithTheKeyringStoppedASaveFailsAndTheOldValueSurvives)
{
    ASSERT_TRUE(keyringRuns()) << "the session has no keyring";
    Keychain::save(QStringLiteral("old value"), m_account);

    // Stop the session's keyring: its process is the owner of the name on
    // our own bus. The bus starts nothing on demand, so it stays gone.
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kSecretsName).value();
    ASSERT_GT(pid, 0u);
    // Its environment, to start the same keyring again later: its home and
    // data folders are the session's, not the ones this program made.
    QProcessEnvironment keyringEnvironment;
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    for (const QByteArray& entry : environ.readAll().split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            keyringEnvironment.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
    }
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([] { return !keyringRuns(); }, std::chrono::seconds(10)));

    try {
        Keychain::save(QStringLiteral("new value"), m_account);
        ADD_FAILURE() << "a save without a keyring was not reported";
    } catch (const Keychain::KeychainError& error) {
        EXPECT_EQ(
            error.description(),
            QStringLiteral("No keyring is running. Start your desktop's keyring (Secret Service) and try again."));
    }
    EXPECT_EQ(Keychain::read(m_account), std::nullopt);
    EXPECT_THROW(Keychain::remove(m_account), Keychain::KeychainError);

    // The same keyring again, unlocked as the session started it.
    QProcess keyring;
    keyring.setProcessEnvironment(keyringEnvironment);
    keyring.setStandardOutputFile(QProcess::nullDevice());
    keyring.setStandardErrorFile(QProcess::nullDevice());
    keyring.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    ASSERT_TRUE(keyring.waitForStarted(10000));
    keyring.write("\n");
    keyring.closeWriteChannel();
    ASSERT_TRUE(keyring.waitForFinished(20000));
    ASSERT_TRUE(test::waitUntil(keyringRuns, std::chrono::seconds(10)));

    EXPECT_EQ(Keychain::read(m_account), QStringLiteral("old value"));
    EXPECT_EQ(lookup(m_account), QStringLiteral("old value"));
}
