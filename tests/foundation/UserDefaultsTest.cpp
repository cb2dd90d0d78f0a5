// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/AtomicFile.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(UserDefaults, KeepsValueKindsApartAcrossReload)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        UserDefaults defaults(path);
        defaults.setBool(QStringLiteral("b"), false);
        defaults.setInteger(QStringLiteral("i"), 7);
        defaults.setDouble(QStringLiteral("d"), 10.0);
        defaults.setDouble(QStringLiteral("half"), 10.5);
        defaults.setString(QStringLiteral("s"), QStringLiteral("false"));
        defaults.setData(QStringLiteral("data"), QByteArray("{\"a\":1}"));
        defaults.setStringArray(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b")});
        defaults.setDate(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    }
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("b")), std::optional<bool>(false));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("i")), std::optional<qint64>(7));
    EXPECT_FALSE(defaults.integerValue(QStringLiteral("d")).has_value()) << "a double is not an integer";
    EXPECT_FALSE(defaults.integerValue(QStringLiteral("half")).has_value());
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("i")), std::optional<double>(7.0));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("s")).has_value()) << "the string \"false\" is not a Bool";
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("i")).has_value());
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("s")), QStringLiteral("false"));
    EXPECT_EQ(defaults.dataForKey(QStringLiteral("data")), QByteArray("{\"a\":1}"));
    EXPECT_TRUE(defaults.stringForKey(QStringLiteral("data")).isNull());
    EXPECT_EQ(defaults.stringArrayForKey(QStringLiteral("list")), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(defaults.dateForKey(QStringLiteral("date"))->toSecsSinceEpoch(), 1'700'000'000);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("absent")), 0);
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("absent")));
}

TEST(UserDefaults, FailedRenameLeavesPreviousFileIntact)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    UserDefaults defaults(path);
    defaults.setInteger(QStringLiteral("captureTimerDelay"), 3);
    const QByteArray before = readAll(path);
    ASSERT_FALSE(before.isEmpty());

    AtomicFile::setRenameFunctionForTesting([](const QString&, const QString&, QString* error) {
        *error = QStringLiteral("simulated failure");
        return false;
    });
    defaults.setInteger(QStringLiteral("captureTimerDelay"), 10);
    AtomicFile::setRenameFunctionForTesting(nullptr);

    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("defaults.json")})
        << "no temporary file is left behind";
}

TEST(UserDefaults, CorruptFileIsMovedAsideNotOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ this is not json");
    }
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.keys().isEmpty());
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("defaults.json.corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(aside.first())), QByteArray("{ this is not json"));
}

TEST(UserDefaults, NoticesChangesFromAnotherProcess)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    UserDefaults ours(path);
    ours.setBool(QStringLiteral("copyToClipboard"), true);
    QSignalSpy spy(&ours, &UserDefaults::changed);

    UserDefaults theirs(path); // another writer of the same file
    theirs.setBool(QStringLiteral("copyToClipboard"), false);

    ASSERT_TRUE(spy.wait(3000));
    EXPECT_EQ(spy.first().first().toString(), QStringLiteral("copyToClipboard"));
    EXPECT_EQ(ours.boolValue(QStringLiteral("copyToClipboard")), std::optional<bool>(false));
}
