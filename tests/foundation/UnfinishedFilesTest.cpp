// SPDX-License-Identifier: GPL-3.0-or-later
// What a killed run left of its temporary files, removed at the next start
// by the notes it left: only the items the notes name, and of those only the
// ones under names our writers give; a link goes as a link, never what it
// points to; the notes go with them.
#include "foundation/PartialFile.h"
#include "foundation/UnfinishedFiles.h"

#include "support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace stillwick;

namespace {

void writeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pictures");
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
    // goes, the folder and what it holds stay.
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
    const int removed = UnfinishedFiles::removeLeftovers(notes, PartialFile::isPartialName);
    EXPECT_EQ(removed, 3);

    struct Expected {
        const char* name;
        QString path;
        bool stays;
    };
    const Expected expected[] = {
        {"a partial GIF", gif, false},
        {"a partial movie", movie, false},
        {"a file of a foreign name", foreign, true},
        {"a link of our name", link, false},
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
