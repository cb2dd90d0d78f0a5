// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/AtomicFile.h"
#include "foundation/UserDefaults.h"
#include "support/FileMode.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace stillwick;

namespace {

// Gives an empty array both when the file cannot be opened and when it is empty, so a caller that
// compares two reads first has to make sure that one of them holds something.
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
        // The writing instance is gone before the second one opens the same path, so the values
        // checked below come from the file and not from the memory of the object that set them.
        UserDefaults defaults(path);
        defaults.setBool(QStringLiteral("b"), false);
        defaults.setInteger(QStringLiteral("i"), 7);
        // A whole number on purpose: if 10.0 were written as plain 10, the reload would take it
        // for an integer and the check that integerValue is empty would fail.
        defaults.setDouble(QStringLiteral("d"), 10.0);
        defaults.setDouble(QStringLiteral("half"), 10.5);
        defaults.setString(QStringLiteral("s"), QStringLiteral("false"));
        // These bytes are themselves a JSON object. They have to come back unchanged as data,
        // neither parsed into the settings nor readable as text.
        defaults.setData(QStringLiteral("data"), QByteArray("{\"a\":1}"));
        defaults.setStringArray(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b")});
        defaults.setDate(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    }
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("b")), std::optional<bool>(false));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("i")), std::optional<qint64>(7));
    EXPECT_FALSE(defaults.integerValue(QStringLiteral("d")).has_value()) << "a double is not an integer";
    EXPECT_FALSE(defaults.integerValue(QStringLiteral("half")).has_value());
    // Widening goes one way: the integer 7 reads as 7.0, while the double 10.0 does not read as an
    // integer.
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("i")), std::optional<double>(7.0));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("s")).has_value()) << "the string \"false\" is not a Bool";
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("i")).has_value());
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("s")), QStringLiteral("false"));
    // Numbers and text convert without the user's locale (a German one writes 10,5).
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("half")), std::optional<double>(10.5));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("half")), QStringLiteral("10.5"));
    defaults.setString(QStringLiteral("text"), QStringLiteral("2.5"));
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("text")), 2.5);
    EXPECT_EQ(defaults.dataForKey(QStringLiteral("data")), QByteArray("{\"a\":1}"));
    // Null, not merely empty, is what tells a value of another kind from a stored empty string.
    EXPECT_TRUE(defaults.stringForKey(QStringLiteral("data")).isNull());
    EXPECT_EQ(defaults.stringArrayForKey(QStringLiteral("list")),
              QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(defaults.dateForKey(QStringLiteral("date"))->toSecsSinceEpoch(), 1'700'000'000);
    // The ForKey readers fall back to 0 and false for a missing key. The Value readers return an
    // empty optional instead, so only they can tell a missing key from a stored zero.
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
    // Without this, two failed reads would both be empty and the comparison after the failed save
    // would prove nothing.
    ASSERT_FALSE(before.isEmpty());

    // The replacement is set without an object, so it applies to the whole process. It has to be
    // taken out again before anything else saves, which is why it is reset right after the one
    // write that should fail.
    AtomicFile::setRenameFunctionForTesting([](const QString&, const QString&, QString* error) {
        *error = QStringLiteral("simulated failure");
        return false;
    });
    defaults.setInteger(QStringLiteral("captureTimerDelay"), 10);
    AtomicFile::setRenameFunctionForTesting(nullptr);

    EXPECT_EQ(readAll(path), before);
    // Hidden files are listed too, since a temporary file whose name starts with a dot would
    // otherwise go unnoticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("defaults.json")})
        << "no temporary file is left behind";
}

TEST(UserDefaults, CorruptFileIsMovedAsideNotOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        // The block closes the file, which flushes it, before UserDefaults reads it. With the file
        // still open, the text could still sit in the buffer and the settings would see an empty
        // file.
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
    // Attached after our own write, so the first signal recorded belongs to the other writer's
    // change and not to the value set above.
    QSignalSpy spy(&ours, &UserDefaults::changed);

    UserDefaults theirs(path); // another writer of the same file
    theirs.setBool(QStringLiteral("copyToClipboard"), false);

    // Waiting runs the event loop, which ours needs in order to learn of the change: the two
    // instances share nothing here but the path.
    ASSERT_TRUE(spy.wait(3000));
    EXPECT_EQ(spy.first().first().toString(), QStringLiteral("copyToClipboard"));
    EXPECT_EQ(ours.boolValue(QStringLiteral("copyToClipboard")), std::optional<bool>(false));
}

TEST(UserDefaults, ReadsOfOutOfRangeNumbersAndListsStayDefined)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // All three are valid JSON numbers outside the range of qint64, which ends near 9.22e18.
        // The last is 2^64 - 1, whose bits read as a signed 64-bit number would give -1.
        file.write(R"({"huge": 1e300, "tiny": -1e300, "unsigned": 18446744073709551615})");
    }
    UserDefaults defaults(path);
    // The double is clamped to the nearest limit. A plain cast of 1e300 to qint64 is undefined
    // behaviour in C++.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("huge")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("tiny")), std::numeric_limits<qint64>::min());
    EXPECT_FALSE(defaults.integerValue(QStringLiteral("unsigned")).has_value())
        << "a number beyond the integer range is no integer, and never a negative one";
    // The value is about 1.845e19, so the bound of 1.8e19 holds however it is rounded to a double,
    // and fails if it was cut down to the integer maximum.
    EXPECT_GT(defaults.doubleForKey(QStringLiteral("unsigned")), 1.8e19);

    // A list written as variants reads as a string array at once, not only
    // after the next reload.
    defaults.set(QStringLiteral("list"), QVariantList{QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(defaults.stringArrayForKey(QStringLiteral("list")),
              QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(UserDefaults, EveryDamagedFileIsKeptEvenWithinOneSecond)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    // Both passes normally run within the same second, so a name built from the time in seconds
    // alone would be the same twice and one damaged file would be lost.
    for (const QByteArray& damaged : {QByteArray("[damaged one"), QByteArray("[damaged two")}) {
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(damaged);
        }
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.keys().isEmpty());
        // Saves good settings at the path again, so the second pass damages a file that was in
        // working order.
        defaults.setBool(QStringLiteral("copyToClipboard"), false);
    }
    QList<QByteArray> kept;
    for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("defaults.json.corrupt-*")}, QDir::Files))
        kept.append(readAll(dir.filePath(name)));
    // The listing is ordered by file name, which need not follow the order of the damage. Sorting
    // by content makes the comparison independent of how the names are chosen.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, QList<QByteArray>({"[damaged one", "[damaged two"}));
}

// Another program rewrites the file in place, in two steps: a quick one, and
// an editor that pauses longer than a damaged file is given to settle.
TEST(UserDefaults, AFileWrittenInPlaceIsReadOnceItIsComplete)
{
    // The first part alone is not valid JSON, but first and rest together are. A reader that looks
    // during the pause therefore sees a damaged file that is about to become a good one.
    struct Case {
        const char* name;
        QByteArray first;
        std::chrono::milliseconds pause;
        QByteArray rest;
    };
    const Case cases[] = {
        {"quick writer", "{\"captureTimerDelay\": ", std::chrono::milliseconds(150), "10}\n"},
        {"editor that pauses", "{\"captureTimerDelay\": 10,\n", std::chrono::milliseconds(1200),
         "\"imageFormat\": \"jpeg\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        UserDefaults ours(path);
        ours.setInteger(QStringLiteral("captureTimerDelay"), 3);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.first);
        // Puts the half-written text on disk now. Otherwise QFile could hold it back until the
        // close, and the file would never be seen incomplete.
        file.flush();
        // The pause has to keep events running, because a plain sleep would stop ours from
        // reacting to the half-written file at all.
        test::processEventsFor(c.pause);
        file.write(c.rest);
        file.close();

        EXPECT_TRUE(test::waitUntil([&] { return ours.integerValue(QStringLiteral("captureTimerDelay")) == 10; }));
        // The wait above ends as soon as 10 is read. This extra time lets a late reaction show
        // itself, such as moving the file aside or writing the old 3 over it.
        test::processEventsFor(std::chrono::milliseconds(700));
        EXPECT_EQ(ours.integerValue(QStringLiteral("captureTimerDelay")), std::optional<qint64>(10));
        if (c.rest.contains("imageFormat")) {
            EXPECT_EQ(ours.stringForKey(QStringLiteral("imageFormat")), QStringLiteral("jpeg"));
        }
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("defaults.json.corrupt-*")}, QDir::Files).isEmpty());
        // What the other program wrote stays as it wrote it.
        EXPECT_EQ(readAll(path), c.first + c.rest);
    }
}

TEST(UserDefaults, AFileDamagedWhileRunningIsMovedAsideAndTheSettingsKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    UserDefaults ours(path);
    ours.setInteger(QStringLiteral("captureTimerDelay"), 3);
    QSignalSpy spy(&ours, &UserDefaults::changed);

    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not json at all");
    }
    // Lists the folder afresh on each call, so the wait below sees the file as soon as it appears.
    const auto aside = [&] {
        return QDir(dir.path()).entryList({QStringLiteral("defaults.json.corrupt-*")}, QDir::Files);
    };
    ASSERT_TRUE(test::waitUntil([&] { return aside().size() == 1; }));
    EXPECT_EQ(readAll(dir.filePath(aside().first())), QByteArray("not json at all"));
    EXPECT_EQ(ours.integerValue(QStringLiteral("captureTimerDelay")), std::optional<qint64>(3));
    // The value in use stays 3 throughout, so there is no change to announce.
    EXPECT_EQ(spy.count(), 0);
    // A new instance has only the file to go by, so reading 3 here shows that the damaged file was
    // replaced on disk and not just ignored in memory.
    EXPECT_EQ(UserDefaults(path).integerValue(QStringLiteral("captureTimerDelay")), std::optional<qint64>(3))
        << "the settings in use are written back";
}

TEST(UserDefaults, NoticesAnotherProcessEvenWhenTheFolderCameLater)
{
    QTemporaryDir dir;
    // QTemporaryDir creates only its own folder, so this subfolder does not exist when ours
    // starts. The change has to be noticed although neither the file nor its folder was there at
    // first.
    const QString path = dir.filePath(QStringLiteral("local.stillwick.Stillwick/defaults.json"));
    UserDefaults ours(path);
    QSignalSpy spy(&ours, &UserDefaults::changed);

    UserDefaults theirs(path);
    theirs.setString(QStringLiteral("imageFormat"), QStringLiteral("jpeg"));

    ASSERT_TRUE(spy.wait(3000));
    EXPECT_EQ(ours.stringForKey(QStringLiteral("imageFormat")), QStringLiteral("jpeg"));
}

namespace {

QStringList setAside(const QString& folder)
{
    // QDir::System is needed for pipes and devices, which QDir::Files alone leaves out. The result
    // holds bare names, so callers join them to the folder again.
    return QDir(folder).entryList({QStringLiteral("defaults.json.corrupt-*")}, QDir::Files | QDir::System);
}

} // namespace

// Files another program can leave behind that would crash the app at every
// start, or keep it busy for seconds: each is set aside like any damaged file
// and the app starts with the defaults.
TEST(UserDefaults, FilesTooDeepOrTooLargeAreSetAsideAndTheDefaultsUsed)
{
    // All three texts are well-formed JSON, so it is their depth or size that gets them refused,
    // not their syntax. The first nests 50,000 levels in about 100 KB, the second is flat but over
    // 5 MB, and the third nests 5,000 levels in about 10 KB.
    const QByteArray deep = "{\"nested\": " + QByteArray(50000, '[') + QByteArray(50000, ']') + "}";
    const QByteArray large = "{\"padding\": \"" + QByteArray(5 * 1024 * 1024, 'x') + "\"}";
    const QByteArray deepButSmall = "{\"nested\": " + QByteArray(5000, '[') + QByteArray(5000, ']') + "}";
    for (const QByteArray& contents : {deep, large, deepButSmall}) {
        // The size names the case in a failure: 100012 for deep, 5242895 for large and 10012 for
        // deepButSmall.
        SCOPED_TRACE(contents.size());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.keys().isEmpty());
        const QStringList aside = setAside(dir.path());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readAll(dir.filePath(aside.first())).size(), contents.size());
        // Written anew, small.
        defaults.setBool(QStringLiteral("copyToClipboard"), false);
        EXPECT_LT(readAll(path).size(), 100);
    }
}

TEST(UserDefaults, ANamedPipeIsSetAsideWithoutWaitingForAWriter)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    // Read on a thread of its own, so that a read that blocks can be freed
    // by a writer here instead of hanging the test.
    std::atomic<bool> done = false;
    // Filled on the reader thread and read here only after wait() has returned, so it needs no
    // lock. The captured locals also outlive the thread for the same reason.
    QStringList keys;
    std::unique_ptr<QThread> reader(QThread::create([&] {
        UserDefaults defaults(path);
        keys = defaults.keys();
        done = true;
    }));
    reader->start();
    test::waitUntil([&] { return done.load(); }, std::chrono::seconds(3));
    // Taken before the pipe is fed below. Once a blocked reader has been freed, done becomes true
    // as well and would no longer show that it had to be helped.
    const bool finished = done;
    if (!finished) {
        // With O_NONBLOCK, opening a pipe that nobody is reading fails at once, so this rescue
        // cannot hang in its turn.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            // An empty JSON object, followed by the close that marks the end of the input, lets a
            // blocked read finish normally.
            [[maybe_unused]] const auto written = ::write(writer, "{}", 2);
            ::close(writer);
        }
    }
    reader->wait();
    EXPECT_TRUE(finished) << "reading the settings waited for a writer of the pipe";
    EXPECT_TRUE(keys.isEmpty());
    const QStringList aside = setAside(dir.path());
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(QFileInfo(dir.filePath(aside.first())).isFile(), false) << "the pipe itself is moved, not copied";
}

TEST(UserDefaults, ALinkToADeviceIsSetAsideWithoutReadingIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    // Reading /dev/zero never ends.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.keys().isEmpty());
    EXPECT_EQ(setAside(dir.path()).size(), 1);
    defaults.setInteger(QStringLiteral("captureTimerDelay"), 5);
    // With the link moved away, the save creates a file of its own at the path, and a new instance
    // can read 5 back from it.
    EXPECT_EQ(UserDefaults(path).integerValue(QStringLiteral("captureTimerDelay")), std::optional<qint64>(5));
}

TEST(UserDefaults, TheSettingsFolderIsTheUsersAloneWhateverTheUmask)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("config/local.stillwick.Stillwick"));
    // With a umask of 0 nothing is masked off, so the modes checked below have to come from the
    // saving code itself. The umask belongs to the whole process and is put back before the
    // checks.
    const mode_t previous = ::umask(0);
    {
        UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
        defaults.setBool(QStringLiteral("copyToClipboard"), true);
    }
    ::umask(previous);
    EXPECT_EQ(test::fileMode(folder), 0700);
    // The parent folder was missing too, so both levels are created by the save and both have to
    // be closed to others.
    EXPECT_EQ(test::fileMode(dir.filePath(QStringLiteral("config"))), 0700);
    EXPECT_EQ(test::fileMode(folder + QStringLiteral("/defaults.json")), 0600);
}

// A program linking our libraries may keep its settings straight in a shared
// folder such as the system's temporary folder: saving them refuses that
// folder instead of taking it away from everyone else.
TEST(UserDefaults, ASettingsFileInASharedFolderLeavesTheFolderAsItIs)
{
    // The first mode lets everyone write, as a temporary folder does. The second lets others only
    // list and enter the folder, and is refused all the same.
    for (const int mode : {01777, 0755}) {
        // Printed in decimal: 01777 appears as 1023 and 0755 as 493.
        SCOPED_TRACE(mode);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString shared = dir.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkdir(shared));
        // Set with chmod because the mode given by mkdir depends on the umask, and chmod does not.
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), mode_t(mode)), 0);
        test::LogCapture log;
        {
            UserDefaults defaults(shared + QStringLiteral("/x.json"));
            defaults.setBool(QStringLiteral("copyToClipboard"), true);
        }
        // The sticky bit counts as well: 01777 must not come back as 0777.
        EXPECT_EQ(test::fileMode(shared), mode);
        EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/x.json")));
        EXPECT_TRUE(log.contains(QStringLiteral("is open to other users"))) << log.lines().join('\n').toStdString();
    }
}
