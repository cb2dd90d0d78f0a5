// SPDX-License-Identifier: GPL-3.0-or-later
// What a killed run left of its temporary files, removed at the next start
// by the notes it left: only the items the notes name, and of those only the
// ones under names our writers give and of the kind they make there, reached
// without a link; never what a link points to; the notes go with them.
#include "foundation/AtomicFile.h"
#include "foundation/Folders.h"
#include "foundation/PartialFile.h"
#include "foundation/UnfinishedFiles.h"

#include "support/ChildRun.h"
#include "support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace stillwick;

namespace {

using Leftover = UnfinishedFiles::Leftover;

void writeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pictures");
}

// Whether anything is at `path`, a link as itself.
bool isThere(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// A note as another program could write one, naming `path` as given.
void plantNote(const QString& path)
{
    const QString folder = UnfinishedFiles::notesFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile note(folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces)
               + QStringLiteral(".note"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write(QFile::encodeName(path));
}

// The partial files exports leave, and folders as a package builder leaves
// them.
std::optional<Leftover> partialFileOrPackage(const QString& name)
{
    if (PartialFile::isPartialName(name))
        return Leftover{Leftover::Kind::file};
    if (name.startsWith(QLatin1Char('.')) && name.endsWith(QStringLiteral(".stillwick-tmp")))
        return Leftover{Leftover::Kind::folder};
    return std::nullopt;
}

TEST(UnfinishedFiles, TheNextStartRemovesWhatTheNotesNameUnderOurNamesOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    ASSERT_TRUE(UnfinishedFiles::leftBehind().isEmpty());

    // A run that was killed: its partial files and their notes stay, as
    // their holders never ended.
    std::vector<std::unique_ptr<PartialFile>> killedExports;
    std::vector<std::unique_ptr<UnfinishedFiles::Note>> killedNotes;
    auto leftByKill = [&](const QString& destination) {
        killedExports.push_back(std::make_unique<PartialFile>(dir.filePath(destination)));
        return killedExports.back()->path();
    };
    const QString gif = leftByKill(QStringLiteral("Demo.gif"));
    writeFile(gif);
    const QString movie = leftByKill(QStringLiteral("Demo (edited).mp4"));
    writeFile(movie);
    const QString gone = leftByKill(QStringLiteral("Gone.gif"));

    // Noted under a name no writer of ours gives: stays.
    const QString foreign = dir.filePath(QStringLiteral("Report.pdf"));
    writeFile(foreign);
    killedNotes.push_back(std::make_unique<UnfinishedFiles::Note>(foreign));
    // Noted under our name, but a link to someone's folder now: the link
    // stays, and the folder and what it holds.
    const QString theirs = dir.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("theirs")));
    writeFile(theirs + QStringLiteral("/keep.txt"));
    const QString link = dir.filePath(QStringLiteral(".Link.gif.0123456789ab.partial"));
    ASSERT_TRUE(QFile::link(theirs, link));
    killedNotes.push_back(std::make_unique<UnfinishedFiles::Note>(link));
    // Under our name, but never noted: not ours to remove.
    const QString unnoted = dir.filePath(QStringLiteral(".Other.gif.0123456789ab.partial"));
    writeFile(unnoted);

    const QStringList notes = UnfinishedFiles::leftBehind();
    EXPECT_EQ(notes.size(), 5);
    const int removed = UnfinishedFiles::removeLeftovers(notes, partialFileOrPackage);
    EXPECT_EQ(removed, 2);

    struct Expected {
        const char* name;
        QString path;
        bool stays;
    };
    const Expected expected[] = {
        {"a partial GIF", gif, false},
        {"a partial movie", movie, false},
        {"a file of a foreign name", foreign, true},
        {"a link of our name", link, true},
        {"the folder it points to", theirs + QStringLiteral("/keep.txt"), true},
        {"a file of our name nobody noted", unnoted, true},
    };
    for (const Expected& e : expected) {
        const QFileInfo info(e.path);
        EXPECT_EQ(info.exists() || info.isSymLink(), e.stays) << e.name;
    }
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(UnfinishedFiles::leftBehind().isEmpty());
}

// Notes a hostile program could plant, or a user's folder could come to
// match: each names an item of another kind than our writers make under its
// name, or one reached through a link. None of them costs anything that is
// not ours. A writer of ours that writes into a folder reached through a
// link notes where the folder really is, and its leftover still goes.
TEST(UnfinishedFiles, ANoteRemovesOnlyAnItemOfItsKindReachedWithoutALink)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString partial = QStringLiteral(".Demo.gif.0123456789ab.partial");
    const QString package = QStringLiteral(".5D7A0A44-0000-4000-8000-000000000000.stillwick-tmp");
    // Makes what the case needs in `dir` and gives the path its note names.
    using Plant = std::function<QString(const QDir& dir)>;
    struct Case {
        const char* name;
        Plant plant;
        bool goes;
        // Paths in the case's folder that must stay whatever happens.
        QStringList keeps;
        // Noted by our writers' notes rather than planted.
        bool ours = false;
    };
    const Case cases[] = {
        {"a file under a partial name",
         [&](const QDir& dir) {
             writeFile(dir.filePath(partial));
             return dir.filePath(partial);
         },
         true,
         {}},
        {"a folder under a partial name",
         [&](const QDir& dir) {
             dir.mkpath(partial);
             writeFile(dir.filePath(partial + QStringLiteral("/keep.txt")));
             return dir.filePath(partial);
         },
         false,
         {partial + QStringLiteral("/keep.txt")}},
        {"a link under a partial name to a file",
         [&](const QDir& dir) {
             writeFile(dir.filePath(QStringLiteral("keep.txt")));
             QFile::link(dir.filePath(QStringLiteral("keep.txt")), dir.filePath(partial));
             return dir.filePath(partial);
         },
         false,
         {QStringLiteral("keep.txt")}},
        {"a named pipe under a partial name",
         [&](const QDir& dir) {
             ::mkfifo(QFile::encodeName(dir.filePath(partial)).constData(), 0600);
             return dir.filePath(partial);
         },
         false,
         {}},
        {"a file under a partial name in a folder reached through a link",
         [&](const QDir& dir) {
             dir.mkpath(QStringLiteral("real"));
             writeFile(dir.filePath(QStringLiteral("real/") + partial));
             QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("linked")));
             return dir.filePath(QStringLiteral("linked/") + partial);
         },
         false,
         {QStringLiteral("real/") + partial}},
        {"a file our export wrote into a folder reached through a link",
         [&](const QDir& dir) {
             dir.mkpath(QStringLiteral("real"));
             writeFile(dir.filePath(QStringLiteral("real/") + partial));
             QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("linked")));
             return dir.filePath(QStringLiteral("linked/") + partial);
         },
         true,
         {QStringLiteral("real")},
         true},
        {"a file under a partial name named with a step back",
         [&](const QDir& dir) {
             dir.mkpath(QStringLiteral("sub"));
             writeFile(dir.filePath(partial));
             return dir.filePath(QStringLiteral("sub/../") + partial);
         },
         false,
         {partial}},
        {"a package folder with its files",
         [&](const QDir& dir) {
             dir.mkpath(package + QStringLiteral("/assets"));
             writeFile(dir.filePath(package + QStringLiteral("/assets/1.png")));
             writeFile(dir.filePath(package + QStringLiteral("/project.json")));
             return dir.filePath(package);
         },
         true,
         {}},
        {"a package folder holding links to a folder and a file",
         [&](const QDir& dir) {
             dir.mkpath(QStringLiteral("theirs"));
             writeFile(dir.filePath(QStringLiteral("theirs/keep.txt")));
             dir.mkpath(package + QStringLiteral("/assets"));
             QFile::link(dir.filePath(QStringLiteral("theirs")), dir.filePath(package + QStringLiteral("/assets/in")));
             QFile::link(dir.filePath(QStringLiteral("theirs/keep.txt")),
                         dir.filePath(package + QStringLiteral("/project.json")));
             return dir.filePath(package);
         },
         true,
         {QStringLiteral("theirs/keep.txt")}},
        {"a file under a package name",
         [&](const QDir& dir) {
             writeFile(dir.filePath(package));
             return dir.filePath(package);
         },
         false,
         {}},
        {"a link under a package name to a folder",
         [&](const QDir& dir) {
             dir.mkpath(QStringLiteral("theirs"));
             writeFile(dir.filePath(QStringLiteral("theirs/keep.txt")));
             QFile::link(dir.filePath(QStringLiteral("theirs")), dir.filePath(package));
             return dir.filePath(package);
         },
         false,
         {QStringLiteral("theirs/keep.txt")}},
        {"a package folder reached through a link",
         [&](const QDir& dir) {
             dir.mkpath(QStringLiteral("real/") + package);
             writeFile(dir.filePath(QStringLiteral("real/") + package + QStringLiteral("/project.json")));
             QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("linked")));
             return dir.filePath(QStringLiteral("linked/") + package);
         },
         false,
         {QStringLiteral("real/") + package + QStringLiteral("/project.json")}},
    };
    std::vector<std::unique_ptr<UnfinishedFiles::Note>> killedNotes;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDir dir(root.filePath(QString::number(++number)));
        ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
        const QString noted = c.plant(dir);
        ASSERT_TRUE(isThere(noted));
        if (c.ours) // never ended, as in a run that was killed
            killedNotes.push_back(std::make_unique<UnfinishedFiles::Note>(noted));
        else
            plantNote(noted);
        const QStringList notes = UnfinishedFiles::leftBehind();
        ASSERT_EQ(notes.size(), 1);
        EXPECT_EQ(UnfinishedFiles::removeLeftovers(notes, partialFileOrPackage), c.goes ? 1 : 0);
        EXPECT_EQ(isThere(noted), !c.goes);
        for (const QString& kept : c.keeps)
            EXPECT_TRUE(isThere(dir.filePath(kept))) << kept.toStdString();
        EXPECT_TRUE(UnfinishedFiles::leftBehind().isEmpty());
    }
}

// A note is read only when it is a regular file, reached without a link,
// of no more than a path's size, and without waiting: a named pipe planted
// as a note would keep the reader waiting for a writer, a link to a device
// would feed it without end, and a link or a huge file is no note of ours.
// Each case runs in a child process of its own, ended when it outlasts its
// time or its memory.
TEST(UnfinishedFiles, ANoteIsReadOnlyAsARegularFileOfAPathsSizeReachedWithoutALink)
{
    // Makes the note at `note`; `leftover` is the path of a leftover it could
    // name.
    using Plant = std::function<void(const QString& note, const QString& leftover)>;
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    struct Case {
        const char* name;
        Plant plant;
        bool read;
    };
    const Case cases[] = {
        {"a regular file",
         [&](const QString& note, const QString& leftover) { write(note, QFile::encodeName(leftover)); }, true},
        {"a link to a regular file",
         [&](const QString& note, const QString& leftover) {
             const QString elsewhere = QFileInfo(leftover).absolutePath() + QStringLiteral("/elsewhere.note");
             write(elsewhere, QFile::encodeName(leftover));
             ASSERT_TRUE(QFile::link(elsewhere, note));
         },
         false},
        {"a named pipe",
         [](const QString& note, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(note).constData(), 0600), 0); },
         false},
        {"a link to /dev/zero",
         [](const QString& note, const QString&) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), note)); },
         false},
        {"a file larger than a path",
         [&](const QString& note, const QString& leftover) {
             write(note, QByteArray(256 * 1024, '/') + QFile::encodeName(leftover));
         },
         false},
    };
    const char* const caseVariable = "STILLWICK_TEST_NOTE_CASE";
    if (test::isChildRun()) {
        const Case& c = cases[qEnvironmentVariableIntValue(caseVariable)];
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString leftover = folder.filePath(QStringLiteral(".Demo.gif.0123456789ab.partial"));
        writeFile(leftover);
        ASSERT_TRUE(QDir().mkpath(UnfinishedFiles::notesFolder()));
        c.plant(UnfinishedFiles::notesFolder() + QStringLiteral("/planted.note"), leftover);
        const QStringList notes = UnfinishedFiles::leftBehind();
        ASSERT_EQ(notes.size(), 1);
        EXPECT_EQ(UnfinishedFiles::removeLeftovers(notes, partialFileOrPackage), c.read ? 1 : 0);
        EXPECT_EQ(isThere(leftover), !c.read);
        EXPECT_TRUE(UnfinishedFiles::leftBehind().isEmpty());
        return;
    }
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        qputenv(caseVariable, QByteArray::number(i));
        const test::BoundedRun child = test::runThisTestBounded(30000, 500);
        EXPECT_FALSE(child.outOfTime) << "the clean-up did not end";
        EXPECT_FALSE(child.outOfMemory) << "the clean-up took " << child.peakMB << " MB";
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
    }
    qunsetenv(caseVariable);
}

// What another user owns is no leftover of ours, whatever its name, even
// for an app run as root: it stays, and so does a folder of ours that holds
// it. Root gives the items away here.
TEST(UnfinishedFiles, WhatAnotherUserOwnsStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const uid_t nobody = 65534;
    const QString partial = QStringLiteral(".Demo.gif.0123456789ab.partial");
    const QString package = QStringLiteral(".5D7A0A44-0000-4000-8000-000000000000.stillwick-tmp");
    const QString movedAside = QStringLiteral(".5d7a0a44-0000-4000-8000-000000000000.Project.stillwick-old");
    const auto giveAway = [&](const QString& path) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), nobody, nobody), 0) << path.toStdString();
    };
    struct Case {
        const char* name;
        // Makes the leftover in `dir`, gives what the case says away, and
        // gives the path its note names.
        std::function<QString(const QDir& dir)> plant;
        // Paths in the case's folder that stay.
        QStringList keeps;
    };
    const Case cases[] = {
        {"a file under a partial name",
         [&](const QDir& dir) {
             writeFile(dir.filePath(partial));
             giveAway(dir.filePath(partial));
             return dir.filePath(partial);
         },
         {partial}},
        {"a package folder",
         [&](const QDir& dir) {
             dir.mkpath(package);
             writeFile(dir.filePath(package + QStringLiteral("/project.json")));
             giveAway(dir.filePath(package));
             return dir.filePath(package);
         },
         {package + QStringLiteral("/project.json")}},
        {"a package folder of ours that holds a file of theirs",
         [&](const QDir& dir) {
             dir.mkpath(package);
             writeFile(dir.filePath(package + QStringLiteral("/project.json")));
             giveAway(dir.filePath(package + QStringLiteral("/project.json")));
             return dir.filePath(package);
         },
         {package + QStringLiteral("/project.json")}},
        {"a folder moved aside",
         [&](const QDir& dir) {
             dir.mkpath(movedAside);
             writeFile(dir.filePath(movedAside + QStringLiteral("/project.json")));
             giveAway(dir.filePath(movedAside));
             return dir.filePath(movedAside);
         },
         {movedAside + QStringLiteral("/project.json")}},
    };
    const auto leftoverOf = [](const QString& name) -> std::optional<Leftover> {
        if (const std::optional<QString> former = AtomicFile::movedAsideFrom(name))
            return Leftover{Leftover::Kind::folder, *former};
        return partialFileOrPackage(name);
    };
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDir dir(root.filePath(QString::number(++number)));
        ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
        plantNote(c.plant(dir));
        EXPECT_EQ(UnfinishedFiles::removeLeftovers(UnfinishedFiles::leftBehind(), leftoverOf), 0);
        for (const QString& kept : c.keeps)
            EXPECT_TRUE(isThere(dir.filePath(kept))) << kept.toStdString();
        EXPECT_FALSE(isThere(dir.filePath(QStringLiteral("Project.stillwick"))));
        EXPECT_TRUE(UnfinishedFiles::leftBehind().isEmpty());
    }
}

// Where the file system cannot exchange two folders in one step, the old
// folder steps aside while the new one takes its place. A run killed
// meanwhile leaves it noted: the next start puts it back when the new folder
// never arrived, and removes it when it did.
TEST(UnfinishedFiles, AFolderMovedAsideByAKilledRunGoesBackOrGoes)
{
    const char* const killAfter = "STILLWICK_TEST_KILL_AFTER_RENAMES";
    if (test::isChildRun()) {
        qputenv("XDG_DATA_HOME", qgetenv("STILLWICK_TEST_KILLED_DATA"));
        const QString into = qEnvironmentVariable("STILLWICK_TEST_KILLED_FOLDER");
        const int renames = qEnvironmentVariableIntValue(killAfter);
        AtomicFile::setExchangeFunctionForTesting([](const QByteArray&, const QByteArray&) {
            errno = EINVAL;
            return -1;
        });
        int done = 0;
        AtomicFile::setRenameFunctionForTesting([&](const QString& from, const QString& to, QString*) {
            const bool renamed =
                std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
            if (++done == renames)
                ::raise(SIGKILL);
            return renamed;
        });
        AtomicFile::replaceFolder(into + QStringLiteral("/.new.stillwick-tmp"), into + QStringLiteral("/Project"));
        ::raise(SIGKILL);
    }

    struct Case {
        const char* when;
        int renames;
        // What the folder holds after the next start: the project folder
        // with this file, and the new folder when it never took its place
        // (its writer notes it, not this test).
        const char* project;
        QStringList entries;
    };
    const QString project = QStringLiteral("Project");
    const QString replacement = QStringLiteral(".new.stillwick-tmp");
    const Case cases[] = {
        {"killed once the old folder stepped aside", 1, "old.json", {replacement, project}},
        {"killed once the new folder took its place", 2, "new.json", {project}},
        {"killed after it ended", 0, "new.json", {project}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QDir dir(folder.path());
        ASSERT_TRUE(dir.mkpath(project));
        writeFile(dir.filePath(project + QStringLiteral("/old.json")));
        ASSERT_TRUE(dir.mkpath(replacement));
        writeFile(dir.filePath(replacement + QStringLiteral("/new.json")));

        const test::ChildRun killed = test::runThisTestUnder(
            {QStringLiteral("env"), QStringLiteral("STILLWICK_TEST_KILLED_DATA=") + Folders::applicationSupport(),
             QStringLiteral("STILLWICK_TEST_KILLED_FOLDER=") + folder.path(),
             QStringLiteral("%1=%2").arg(QLatin1String(killAfter)).arg(c.renames)});
        EXPECT_EQ(killed.exitCode, -1) << killed.output.toStdString();

        UnfinishedFiles::removeLeftovers(UnfinishedFiles::leftBehind(),
                                         [](const QString& name) -> std::optional<Leftover> {
                                             if (const std::optional<QString> former = AtomicFile::movedAsideFrom(name))
                                                 return Leftover{Leftover::Kind::folder, *former};
                                             return std::nullopt;
                                         });
        EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), c.entries);
        EXPECT_EQ(QDir(dir.filePath(project)).entryList(QDir::Files), QStringList{QString::fromLatin1(c.project)});
        EXPECT_TRUE(UnfinishedFiles::leftBehind().isEmpty());
    }
}

TEST(UnfinishedFiles, ANameAFolderIsMovedAsideUnderTellsWhereItCameFrom)
{
    struct Case {
        const char* name;
        std::optional<QString> from;
    };
    const Case cases[] = {
        {".5d7a0a44-0000-4000-8000-000000000000.Project.stillwick-old", QStringLiteral("Project.stillwick")},
        {".5d7a0a44-0000-4000-8000-000000000000.a.b-old-old", QStringLiteral("a.b-old")},
        {".5D7A0A44-0000-4000-8000-000000000000.Project-old", std::nullopt},
        {"5d7a0a44-0000-4000-8000-000000000000.Project-old", std::nullopt},
        {".5d7a0a44-0000-4000-8000-000000000000.-old", std::nullopt},
        {".5d7a0a44-0000-4000-8000-000000000000.Project", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtomicFile::movedAsideFrom(QString::fromUtf8(c.name)), c.from) << c.name;
}

TEST(UnfinishedFiles, AWriterThatEndsLeavesNoNote)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        PartialFile failed(folder.filePath(QStringLiteral("Failed.gif")));
        writeFile(failed.path());
        EXPECT_EQ(UnfinishedFiles::leftBehind().size(), 1);
    }
    {
        PartialFile done(folder.filePath(QStringLiteral("Done.gif")));
        writeFile(done.path());
        done.commit();
    }
    EXPECT_TRUE(UnfinishedFiles::leftBehind().isEmpty());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Done.gif")});
}

TEST(UnfinishedFiles, OnlyTheNamesPartialFilesGiveArePartialNames)
{
    struct Case {
        const char* name;
        bool partial;
    };
    const Case cases[] = {
        {".Demo.gif.0123456789ab.partial", true}, {".Demo (edited).mp4.abcdefabcdef.partial", true},
        {"Demo.gif.0123456789ab.partial", false}, {".Demo.gif.0123456789AB.partial", false},
        {".Demo.gif.0123456789a.partial", false}, {".Demo.gif.0123456789ab.partial.txt", false},
        {"..0123456789ab.partial", false},        {"Demo.gif", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PartialFile::isPartialName(QString::fromUtf8(c.name)), c.partial) << c.name;
}

} // namespace
