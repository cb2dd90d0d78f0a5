// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureStore.h"

#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "platform/imageio/HeicCodec.h"
#include "platform/imageio/ImageDecoder.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using namespace stillwick;
using stillwick::test::sampleImage;

namespace {

// 7 March 2026, 09:05:02 in a zone one hour ahead of UTC.
QDateTime fixedInstant()
{
    // The fields are the UTC reading, 08:05:02. Paired with fixedZone they give 08 + 1 = 09, the
    // 09.05.02 seen in the expected file names.
    return QDateTime(QDate(2026, 3, 7), QTime(8, 5, 2), Qt::UTC);
}
// A plain offset in seconds has no daylight saving and ignores the machine's own zone, so the
// expected names hold wherever the tests run.
const QTimeZone fixedZone(3600);

// A file that cannot be opened reads as empty, the same as an empty file. Comparisons with
// non-empty text therefore also prove that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE leaves only this helper; the calling test goes on with the failure recorded. The
// file is closed on return, so a date set afterwards is not overwritten by a late flush.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

// Sets the modification date of the entry itself (a link, not its target).
void setModified(const QString& path, const QDateTime& date)
{
    // utimensat takes the access time first and the modification time second; both get the same
    // value. With zero nanoseconds, ages come out in whole seconds, which the purge test needs for
    // its one-second boundary.
    timespec times[2];
    times[0].tv_sec = date.toSecsSinceEpoch();
    times[0].tv_nsec = 0;
    times[1] = times[0];
    // Without AT_SYMLINK_NOFOLLOW, dating a link would change its target and leave the link itself
    // looking new.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Hidden and system entries are listed too, so a leftover dot-named temporary file or a broken
// link shows up in the counts. Sorting by name lets a test compare the result with a fixed list.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Asks the store for the folder instead of spelling it out; SettingsReadersApplyTheirFallbacks is
// where the literal path is pinned.
QString unsavedPath()
{
    return CaptureStore::unsavedDirectory().toLocalFile();
}

// GoogleTest builds a new fixture for each test, so m_dir and m_defaults start out fresh every
// time. The folders given by Folders and unsavedDirectory() are not derived from m_dir, so that
// isolation does not extend to them.
class CaptureStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Checked first because the settings file is placed inside this directory. A fatal failure
        // in SetUp keeps the test body from running.
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
    }

    // Returns the path of a folder below m_dir, creating it with its parents. mkpath also succeeds
    // on an existing folder, so asking for the same name twice is harmless.
    QString folder(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Declared before m_defaults so that it is destroyed after it: the settings object is gone by
    // the time the directory holding its file is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
};

} // namespace

// Checks that the instant is converted to the given zone before it is formatted, on a 24-hour
// clock and with dots in the time.
TEST_F(CaptureStoreTest, FileNamesCarryTheLocalDateAndTime)
{
    struct Case {
        QDateTime date;
        QTimeZone zone;
        Capture::Kind kind;
        // No value asks for the default of the kind: mp4 for a recording, png for a screenshot.
        std::optional<QString> extension;
        QString expected;
    };
    // The recording at 23:30 UTC on 6 March is nine hours later on its local clock, 08:30 on 7
    // March, so the date must roll over with the time. An invalid QDateTime gives zeros in every
    // field instead of failing.
    const std::vector<Case> cases{
        {fixedInstant(), fixedZone, Capture::Kind::screenshot, QStringLiteral("png"),
         QStringLiteral("Stillwick 2026-03-07 at 09.05.02.png")},
        {QDateTime(QDate(2026, 3, 7), QTime(20, 7, 3), Qt::UTC), fixedZone, Capture::Kind::screenshot,
         QStringLiteral("jpg"), QStringLiteral("Stillwick 2026-03-07 at 21.07.03.jpg")},
        {QDateTime(QDate(2026, 3, 6), QTime(23, 30, 0), Qt::UTC), QTimeZone(9 * 3600), Capture::Kind::recording,
         QStringLiteral("mov"), QStringLiteral("Stillwick 2026-03-07 at 08.30.00.mov")},
        {fixedInstant(), fixedZone, Capture::Kind::recording, std::nullopt,
         QStringLiteral("Stillwick 2026-03-07 at 09.05.02.mp4")},
        {fixedInstant(), fixedZone, Capture::Kind::screenshot, std::nullopt,
         QStringLiteral("Stillwick 2026-03-07 at 09.05.02.png")},
        {QDateTime(), fixedZone, Capture::Kind::screenshot, QStringLiteral("png"),
         QStringLiteral("Stillwick 0000-00-00 at 00.00.00.png")},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(CaptureStore::fileName(testCase.date, testCase.kind, testCase.extension, testCase.zone),
                  testCase.expected);
}

// Both writes ask for the same name, so the second has to move on to a numbered one without
// touching the first.
TEST_F(CaptureStoreTest, TwoScreenshotsInOneSecondGetTwoFiles)
{
    const QString shots = folder(QStringLiteral("Shots"));
    const QUrl shotsURL = QUrl::fromLocalFile(shots);
    const QString name =
        CaptureStore::fileName(fixedInstant(), Capture::Kind::screenshot, pathExtension(ImageFormat::png), fixedZone);
    // The two pictures are made with different last arguments because the comparisons below could
    // not notice an overwritten file if both were alike.
    const QImage first = sampleImage({320, 200}, QImage::Format_RGB32, 1);
    const QImage second = sampleImage({320, 200}, QImage::Format_RGB32, 2);

    const auto firstURL = CaptureStore::writeUnique(first, shotsURL, name, ImageFormat::png);
    const auto secondURL = CaptureStore::writeUnique(second, shotsURL, name, ImageFormat::png);
    ASSERT_TRUE(firstURL && secondURL);
    EXPECT_EQ(firstURL->fileName(), QStringLiteral("Stillwick 2026-03-07 at 09.05.02.png"));
    EXPECT_EQ(secondURL->fileName(), QStringLiteral("Stillwick 2026-03-07 at 09.05.02 2.png"));
    // QImage's equality also compares pixel formats, and a loaded PNG need not come back as RGB32,
    // hence the conversion before comparing.
    EXPECT_EQ(QImage(firstURL->toLocalFile()).convertToFormat(QImage::Format_RGB32), first);
    EXPECT_EQ(QImage(secondURL->toLocalFile()).convertToFormat(QImage::Format_RGB32), second);

    // A folder carrying the next name takes it as well.
    QDir(shots).mkdir(QStringLiteral("Stillwick 2026-03-07 at 09.05.02 3.png"));
    // The plain name and number 2 are taken by files and number 3 by the folder, so the search has
    // to reach 4.
    const auto thirdURL = CaptureStore::writeUnique(first, shotsURL, name, ImageFormat::png);
    ASSERT_TRUE(thirdURL);
    EXPECT_EQ(thirdURL->fileName(), QStringLiteral("Stillwick 2026-03-07 at 09.05.02 4.png"));
    // Three pictures and the one folder make four; a stray temporary file would make it five, even
    // a hidden one.
    EXPECT_EQ(entriesOf(shots).size(), 4) << "no temporary file is left behind";
}

// Eight threads ask for one name at once. Looking for a free name and then writing to it in two
// separate steps could let two writers pick the same one; the test demands distinct names and
// intact pictures.
TEST_F(CaptureStoreTest, SimultaneousCapturesNeverShareAFile)
{
    const QUrl shots = QUrl::fromLocalFile(folder(QStringLiteral("Race")));
    const QString name =
        CaptureStore::fileName(fixedInstant(), Capture::Kind::screenshot, QStringLiteral("png"), fixedZone);
    constexpr int writers = 8;
    // Sized up front so that each thread assigns only its own element. That needs no lock, whereas
    // growing the vector from several threads would be a data race.
    std::vector<std::optional<QUrl>> results(writers);
    // Filled completely before the first thread starts, since the threads read it by reference and
    // a later push_back could move the elements.
    std::vector<QImage> images;
    for (int i = 0; i < writers; ++i)
        images.push_back(sampleImage({256, 160}, QImage::Format_RGB32, quint32(100 + i)));
    std::vector<std::thread> threads;
    // The index is captured by value; by reference, a thread could see the loop's next number, or
    // a variable that no longer exists. The rest is shared by reference and outlives the threads
    // because they are joined below.
    for (int i = 0; i < writers; ++i)
        threads.emplace_back(
            [&, i] { results[i] = CaptureStore::writeUnique(images[i], shots, name, ImageFormat::png); });
    // Results may be read only after the joins. Joining before the first ASSERT also matters:
    // leaving the test with a joinable std::thread would end the program.
    for (std::thread& thread : threads)
        thread.join();

    // A set drops duplicates, so its size equals the number of writers only if no two were given
    // the same name.
    QSet<QString> names;
    for (int i = 0; i < writers; ++i) {
        ASSERT_TRUE(results[i].has_value()) << i;
        names.insert(results[i]->fileName());
        EXPECT_EQ(QImage(results[i]->toLocalFile()).convertToFormat(QImage::Format_RGB32), images[i])
            << "writer " << i << " found another's picture in its file";
    }
    EXPECT_EQ(names.size(), writers);
}

// Numbering starts at 2 and goes before the last extension only, so archive.tar.gz becomes
// "archive.tar 2.gz". A folder blocks a name just as a file does, and a taken name without an
// extension is expected to end in a bare dot, "notes 2.".
TEST_F(CaptureStoreTest, UniqueNamesSkipTakenFilesAndFolders)
{
    struct Case {
        QStringList takenFiles;
        QStringList takenFolders;
        QString name;
        QString expected;
    };
    const std::vector<Case> cases{
        {{}, {}, QStringLiteral("a.png"), QStringLiteral("a.png")},
        {{QStringLiteral("a.png")}, {}, QStringLiteral("a.png"), QStringLiteral("a 2.png")},
        {{QStringLiteral("a.png"), QStringLiteral("a 2.png")}, {}, QStringLiteral("a.png"), QStringLiteral("a 3.png")},
        {{}, {QStringLiteral("b.png")}, QStringLiteral("b.png"), QStringLiteral("b 2.png")},
        {{QStringLiteral("notes")}, {}, QStringLiteral("notes"), QStringLiteral("notes 2.")},
        {{QStringLiteral("archive.tar.gz")}, {}, QStringLiteral("archive.tar.gz"), QStringLiteral("archive.tar 2.gz")},
        {{QStringLiteral("Demo (edited).mp4")},
         {},
         QStringLiteral("Demo (edited).mp4"),
         QStringLiteral("Demo (edited) 2.mp4")},
    };
    int index = 0;
    for (const Case& testCase : cases) {
        // Each case gets its own folder, unique-0, unique-1 and so on, so names taken in one case
        // cannot influence the next.
        const QString base = folder(QStringLiteral("unique-%1").arg(index++));
        for (const QString& file : testCase.takenFiles)
            writeFile(base + QLatin1Char('/') + file, "x");
        for (const QString& sub : testCase.takenFolders)
            QDir(base).mkdir(sub);
        EXPECT_EQ(CaptureStore::uniqueURL(QUrl::fromLocalFile(base), testCase.name),
                  QUrl::fromLocalFile(base + QLatin1Char('/') + testCase.expected));
    }
}

TEST_F(CaptureStoreTest, PurgeKeepsADayAndRemovesWhatIsOlder)
{
    // The purge is told what the time is, so ages are exact and do not depend on the clock of the
    // machine.
    const QDateTime now = fixedInstant();
    CaptureStore::purgeUnsaved(now, 86400); // no folder yet: nothing happens

    const QString unsaved = unsavedPath();
    ASSERT_TRUE(QDir().mkpath(unsaved));
    const QString outside = folder(QStringLiteral("Outside"));
    writeFile(outside + QStringLiteral("/keep.png"), "mine");

    struct Entry {
        QString name;
        qint64 ageSeconds;
        bool kept;
    };
    // The limit is 86400 seconds and only what is strictly older goes: 86400 stays, 86401 is
    // removed. The last three entries show that hidden files, folders with contents and links are
    // purged by the same rule.
    const std::vector<Entry> entries{
        {QStringLiteral("exactly a day.png"), 86400, true},
        {QStringLiteral("a day and a second.png"), 86401, false},
        {QStringLiteral("fresh.png"), 5, true},
        {QStringLiteral(".hidden.png"), 90000, false},
        {QStringLiteral("old folder"), 200000, false},
        {QStringLiteral("old link"), 200000, false},
    };
    for (const Entry& entry : entries) {
        const QString path = unsaved + QLatin1Char('/') + entry.name;
        // The old folder is given nested contents because removing it then takes a recursive
        // delete; a plain rmdir would fail.
        if (entry.name == QLatin1String("old folder")) {
            QDir().mkpath(path + QStringLiteral("/inner"));
            writeFile(path + QStringLiteral("/inner/a.png"), "x");
        } else if (entry.name == QLatin1String("old link")) {
            ASSERT_TRUE(QFile::link(outside, path));
        } else {
            writeFile(path, "x");
        }
        // The date has to be set last, because creating "inner" inside the old folder updates that
        // folder's own modification time. Only the top entry is dated, not what lies inside it.
        setModified(path, now.addSecs(-entry.ageSeconds));
    }

    CaptureStore::purgeUnsaved(now, 86400);
    // exists() follows links and would report a link with a lost target as gone, so isSymLink() is
    // asked as well to catch a link that is still there.
    for (const Entry& entry : entries)
        EXPECT_EQ(QFileInfo::exists(unsaved + QLatin1Char('/') + entry.name)
                      || QFileInfo(unsaved + QLatin1Char('/') + entry.name).isSymLink(),
                  entry.kept)
            << entry.name.toStdString();
    // The old link points to the Outside folder. A purge that descended through it would delete
    // keep.png, and readAll would then return nothing.
    EXPECT_EQ(readAll(outside + QStringLiteral("/keep.png")), "mine") << "a link's target is not purged";
}

TEST_F(CaptureStoreTest, UnsavedTestGoesByTheResolvedPath)
{
    const QString unsaved = unsavedPath();
    // The parent of the unsaved folder, used to build sibling names that begin with the same
    // letters.
    const QString caches = QFileInfo(unsaved).path();
    struct Case {
        QUrl url;
        bool expected;
    };
    // Paths that leave the folder with ".." and come back count as inside; those that only leave
    // it do not. "Unsaved Old" and "UnsavedX" rule out a bare prefix comparison, the folder itself
    // is not one of its own files, and a web address with the same path is not local. The case
    // through the pictures folder relies on that folder lying directly in the home folder.
    const std::vector<Case> cases{
        {QUrl::fromLocalFile(unsaved + QStringLiteral("/a.png")), true},
        {QUrl::fromLocalFile(unsaved + QStringLiteral("/sub/a.png")), true},
        {QUrl::fromLocalFile(unsaved + QStringLiteral("/../Unsaved/a.png")), true},
        {QUrl::fromLocalFile(Folders::pictures() + QStringLiteral("/../")
                             + QDir(Folders::home()).relativeFilePath(unsaved) + QStringLiteral("/b.png")),
         true},
        {QUrl::fromLocalFile(unsaved + QStringLiteral("/../a.png")), false},
        {QUrl::fromLocalFile(caches + QStringLiteral("/Unsaved Old/a.png")), false},
        {QUrl::fromLocalFile(caches + QStringLiteral("/UnsavedX/a.png")), false},
        {QUrl::fromLocalFile(unsaved), false},
        {QUrl::fromLocalFile(Folders::pictures() + QStringLiteral("/Stillwick/a.png")), false},
        {QUrl(QStringLiteral("https://example.org") + unsaved + QStringLiteral("/a.png")), false},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(CaptureStore::isUnsaved(testCase.url), testCase.expected) << testCase.url.toString().toStdString();
}

TEST_F(CaptureStoreTest, SettingsReadersApplyTheirFallbacks)
{
    struct FormatCase {
        QVariant stored;
        ImageFormat expected;
    };
    // Stored values are matched exactly, case included, so "JPEG" falls back to PNG. So does
    // "jpg", which is the file extension and not the stored name "jpeg".
    const std::vector<FormatCase> formats{
        {QVariant(), ImageFormat::png},
        {QStringLiteral("jpeg"), ImageFormat::jpeg},
        {QStringLiteral("heic"), ImageFormat::heic},
        {QStringLiteral("JPEG"), ImageFormat::png},
        {QStringLiteral("gif"), ImageFormat::png},
        {QStringLiteral("jpg"), ImageFormat::png},
    };
    for (const FormatCase& testCase : formats) {
        m_defaults->set(SettingsKey::imageFormat, testCase.stored);
        EXPECT_EQ(CaptureStore::imageFormat(*m_defaults), testCase.expected)
            << testCase.stored.toString().toStdString();
    }

    struct BoolCase {
        QVariant stored;
        bool expected;
    };
    // Only a real boolean is obeyed. The text "false" and the integer 0 are of the wrong type, so
    // they give the default, true, instead of being converted.
    const std::vector<BoolCase> bools{
        {QVariant(), true},          {QVariant(false), false},
        {QVariant(true), true},      {QVariant(QStringLiteral("false")), true},
        {QVariant(qint64(0)), true},
    };
    const QString pictures = Folders::pictures() + QStringLiteral("/Stillwick");
    // Both settings default to true, so one table serves both. For saveToFolder the answer shows
    // in the folder chosen: the Stillwick folder in pictures when true, the unsaved folder when
    // false.
    for (const BoolCase& testCase : bools) {
        m_defaults->set(SettingsKey::copyToClipboard, testCase.stored);
        EXPECT_EQ(CaptureStore::copyToClipboard(*m_defaults), testCase.expected)
            << testCase.stored.toString().toStdString();
        m_defaults->set(SettingsKey::saveToFolder, testCase.stored);
        EXPECT_EQ(CaptureStore::currentDirectory(*m_defaults).toLocalFile(),
                  testCase.expected ? pictures : unsavedPath())
            << testCase.stored.toString().toStdString();
    }

    EXPECT_EQ(CaptureStore::saveDirectory(*m_defaults).toLocalFile(), pictures);
    EXPECT_EQ(unsavedPath(), Folders::caches() + QStringLiteral("/local.stillwick.Stillwick/Unsaved"));
    // A chosen folder comes back unchanged, with its spaces and trailing slash.
    m_defaults->setString(SettingsKey::saveDirectory, QStringLiteral("/srv/shots with space/"));
    EXPECT_EQ(CaptureStore::saveDirectory(*m_defaults).toLocalFile(), QStringLiteral("/srv/shots with space/"));
    // The loop above left an integer in saveToFolder; a real true makes the choice explicit before
    // a store is built from the settings.
    m_defaults->setBool(SettingsKey::saveToFolder, true);
    EXPECT_EQ(CaptureStore(*m_defaults).directory().toLocalFile(), QStringLiteral("/srv/shots with space/"));
    m_defaults->setInteger(SettingsKey::saveDirectory, 5);
    EXPECT_EQ(CaptureStore::saveDirectory(*m_defaults).toLocalFile(), pictures) << "only text names a folder";
    EXPECT_FALSE(QFileInfo::exists(pictures)) << "looking a folder up does not create it";
}

TEST(ImageFormatFiles, ExtensionsMapBothWays)
{
    // Unlike the stored setting, extensions are matched without regard to case. Two spellings lead
    // to JPEG but only "jpg" is written back, so "jpeg" does not survive a round trip; an unknown
    // or absent extension means PNG.
    const std::vector<std::pair<QString, ImageFormat>> cases{
        {QStringLiteral("JPG"), ImageFormat::jpeg},  {QStringLiteral("jpeg"), ImageFormat::jpeg},
        {QStringLiteral("Heic"), ImageFormat::heic}, {QStringLiteral("png"), ImageFormat::png},
        {QStringLiteral("tiff"), ImageFormat::png},  {QString(), ImageFormat::png},
    };
    for (const auto& [extension, format] : cases)
        EXPECT_EQ(imageFormatFromPathExtension(extension), format) << extension.toStdString();
    EXPECT_EQ(pathExtension(ImageFormat::png), QStringLiteral("png"));
    EXPECT_EQ(pathExtension(ImageFormat::jpeg), QStringLiteral("jpg"));
    EXPECT_EQ(pathExtension(ImageFormat::heic), QStringLiteral("heic"));
}

// A null image makes encoding fail in each format. The test then checks that neither the old file
// nor the folder listing has changed.
TEST_F(CaptureStoreTest, FailedEncodeLeavesNothingAndKeepsTheReplacedFile)
{
    const QString shots = folder(QStringLiteral("Failures"));
    const QString existing = shots + QStringLiteral("/edited.png");
    const QImage before = sampleImage({64, 48}, QImage::Format_RGB32, 3);
    ASSERT_TRUE(CaptureStore::write(before, QUrl::fromLocalFile(existing), ImageFormat::png));
    // The raw bytes are kept, not the picture, so that even a rewrite with equal pixels but
    // different encoding would be noticed.
    const QByteArray original = readAll(existing);

    for (const ImageFormat format : allCases<ImageFormat>()) {
        EXPECT_FALSE(CaptureStore::write(QImage(), QUrl::fromLocalFile(existing), format))
            << rawValue(format).toStdString();
        EXPECT_FALSE(CaptureStore::writeUnique(QImage(), QUrl::fromLocalFile(shots),
                                               QStringLiteral("new.") + pathExtension(format), format));
        EXPECT_EQ(readAll(existing), original) << "the file being replaced is intact";
        EXPECT_EQ(entriesOf(shots), QStringList{QStringLiteral("edited.png")}) << "no partial or temporary file";
    }

    const QString missing = shots + QStringLiteral("/missing/shot.png");
    // Neither write creates a missing parent folder; both just report failure. Moving through a
    // store differs: it creates its folder, as MovesRecordingsAndCapturesUnderUniqueNames shows.
    EXPECT_FALSE(CaptureStore::write(before, QUrl::fromLocalFile(missing), ImageFormat::png));
    EXPECT_FALSE(CaptureStore::writeUnique(before, QUrl::fromLocalFile(shots + QStringLiteral("/missing")),
                                           QStringLiteral("shot.png"), ImageFormat::png));
    EXPECT_FALSE(QFileInfo::exists(shots + QStringLiteral("/missing")));

    // A successful write over the file replaces it in full.
    const QImage after = sampleImage({80, 20}, QImage::Format_RGB32, 4);
    // The new picture has other dimensions, 80 by 20 instead of 64 by 48, so the old one cannot
    // pass for it.
    ASSERT_TRUE(CaptureStore::write(after, QUrl::fromLocalFile(existing), ImageFormat::png));
    EXPECT_EQ(QImage(existing).convertToFormat(QImage::Format_RGB32), after);
    EXPECT_EQ(entriesOf(shots), QStringList{QStringLiteral("edited.png")});
}

TEST_F(CaptureStoreTest, EachFormatRoundTrips)
{
    const QString shots = folder(QStringLiteral("Formats"));
    const QImage transparent = sampleImage({333, 211}, QImage::Format_ARGB32, 5);

    // PNG keeps every pixel, alpha included.
    const QString png = shots + QStringLiteral("/a.png");
    ASSERT_TRUE(CaptureStore::write(transparent, QUrl::fromLocalFile(png), ImageFormat::png));
    EXPECT_EQ(ImageDecoder::read(png).convertToFormat(QImage::Format_ARGB32), transparent);

    // JPEG has white where the image was transparent, and the picture elsewhere.
    QImage redOnClear(120, 80, QImage::Format_ARGB32);
    // A QImage built from a size has uninitialised memory, so it must be filled before only part
    // of it is painted. The loops then cover x 60 to 119 and y 20 to 59.
    redOnClear.fill(Qt::transparent);
    for (int y = 20; y < 60; ++y)
        for (int x = 60; x < 120; ++x)
            redOnClear.setPixel(x, y, qRgba(220, 20, 20, 255));
    const QString jpeg = shots + QStringLiteral("/b.jpg");
    ASSERT_TRUE(CaptureStore::write(redOnClear, QUrl::fromLocalFile(jpeg), ImageFormat::jpeg));
    // JPEG data starts with these three bytes, which proves the format independently of the file's
    // extension.
    EXPECT_TRUE(readAll(jpeg).startsWith("\xff\xd8\xff"));
    const QImage decodedJpeg = ImageDecoder::read(jpeg);
    ASSERT_EQ(decodedJpeg.size(), redOnClear.size());
    EXPECT_FALSE(decodedJpeg.hasAlphaChannel());
    // All three points have x below 60 and so lie in the transparent part. The limit is 250, not
    // 255, because JPEG is lossy.
    for (const QPoint point : {QPoint(5, 5), QPoint(30, 70), QPoint(55, 10)}) {
        const QColor color = decodedJpeg.pixelColor(point);
        EXPECT_GE(std::min({color.red(), color.green(), color.blue()}), 250) << point.x() << "," << point.y();
    }
    // The point lies well inside the red block, 30 pixels from its left edge and 20 from its top,
    // where compression artefacts from the border should not reach. The tolerance of 6 covers
    // ordinary loss.
    const QColor red = decodedJpeg.pixelColor(90, 40);
    EXPECT_NEAR(red.red(), 220, 6);
    EXPECT_NEAR(red.green(), 20, 6);
    EXPECT_NEAR(red.blue(), 20, 6);
    test::saveArtifact(decodedJpeg, QStringLiteral("capture-store-jpeg-on-white"));

    // HEIC is a HEIF file that libheif decodes to the same size.
    const QString heic = shots + QStringLiteral("/c.heic");
    const QImage opaque = sampleImage({333, 211}, QImage::Format_RGB32, 6);
    ASSERT_TRUE(CaptureStore::write(opaque, QUrl::fromLocalFile(heic), ImageFormat::heic));
    // The beginning of the file is enough to recognise the format; the first 64 bytes are passed
    // here.
    EXPECT_TRUE(HeicCodec::canDecode(readAll(heic).left(64)));
    const QImage decodedHeic = HeicCodec::decode(readAll(heic), ImageLimits::stills().pixels);
    ASSERT_EQ(decodedHeic.size(), opaque.size());
    const QColor panel = decodedHeic.pixelColor(300, 5); // the dark title bar
    // HEIC is lossy too, so the colour is only compared within 12 steps per channel and not pixel
    // by pixel.
    EXPECT_NEAR(panel.red(), 40, 12);
    EXPECT_NEAR(panel.blue(), 52, 12);
    test::saveArtifact(decodedHeic, QStringLiteral("capture-store-heic"));
}

TEST_F(CaptureStoreTest, BackgroundWritesReportTheirResult)
{
    const QUrl shots = QUrl::fromLocalFile(folder(QStringLiteral("Background")));
    const QImage image = sampleImage({200, 120}, QImage::Format_RGB32, 8);
    // waitFor blocks the test until the coroutine has finished while events are still processed,
    // so the result can be checked in plain sequential code.
    const auto written = QCoro::waitFor(CaptureStore::writeUniqueInBackground(
        image, shots, QStringLiteral("Stillwick 2026-03-07 at 09.05.02.heic"), ImageFormat::heic));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(ImageDecoder::read(written->url.toLocalFile()).size(), image.size());
    // The bytes handed back are the file's.
    EXPECT_EQ(written->bytes, readAll(written->url.toLocalFile()));
    // A failed encode in the background arrives as a false result, not as an exception.
    EXPECT_FALSE(QCoro::waitFor(CaptureStore::writeInBackground(
        QImage(), QUrl::fromLocalFile(shots.toLocalFile() + QStringLiteral("/x.png")), ImageFormat::png)));
}

TEST_F(CaptureStoreTest, MovesRecordingsAndCapturesUnderUniqueNames)
{
    const QString incoming = folder(QStringLiteral("Incoming"));
    // Neither Library nor Captures exists yet, so the first move also has to create the
    // destination with its parents.
    const CaptureStore store(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Library/Captures"))), fixedZone);

    writeFile(incoming + QStringLiteral("/recording-1.mp4"), "first");
    writeFile(incoming + QStringLiteral("/recording-2.mp4"), "second");
    // moveRecording drops the incoming name and builds one from the instant and the store's zone.
    // Both recordings carry the same instant, so the second gets the number 2.
    const QUrl first =
        store.moveRecording(QUrl::fromLocalFile(incoming + QStringLiteral("/recording-1.mp4")), fixedInstant());
    const QUrl second =
        store.moveRecording(QUrl::fromLocalFile(incoming + QStringLiteral("/recording-2.mp4")), fixedInstant());
    EXPECT_EQ(first.fileName(), QStringLiteral("Stillwick 2026-03-07 at 09.05.02.mp4"));
    EXPECT_EQ(second.fileName(), QStringLiteral("Stillwick 2026-03-07 at 09.05.02 2.mp4"));
    EXPECT_EQ(readAll(first.toLocalFile()), "first");
    EXPECT_EQ(readAll(second.toLocalFile()), "second");
    EXPECT_TRUE(entriesOf(incoming).isEmpty());

    writeFile(incoming + QStringLiteral("/Stillwick 2026-03-07 at 09.05.02.mp4"), "third");
    // move keeps the file's own name, unlike moveRecording. That name and its number 2 are already
    // taken, so this file becomes number 3.
    const QUrl third =
        store.move(QUrl::fromLocalFile(incoming + QStringLiteral("/Stillwick 2026-03-07 at 09.05.02.mp4")));
    EXPECT_EQ(third.fileName(), QStringLiteral("Stillwick 2026-03-07 at 09.05.02 3.mp4"));
    EXPECT_EQ(readAll(third.toLocalFile()), "third");

    // A missing file is an error and leaves nothing behind.
    EXPECT_THROW(store.move(QUrl::fromLocalFile(incoming + QStringLiteral("/gone.png"))), CaptureStore::FileError);
    // Just the three files moved above; the failed move must not have left a placeholder.
    EXPECT_EQ(entriesOf(store.directory().toLocalFile()).size(), 3);

    // A folder that cannot be created is an error; the file stays where it was.
    writeFile(m_dir.filePath(QStringLiteral("blocker")), "a file, not a folder");
    writeFile(incoming + QStringLiteral("/stays.png"), "stays");
    // "blocker" is a regular file, so no folder can be made beneath it and the move has to fail
    // before it touches the source.
    const CaptureStore blocked(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("blocker/Captures"))));
    EXPECT_THROW(blocked.move(QUrl::fromLocalFile(incoming + QStringLiteral("/stays.png"))), CaptureStore::FileError);
    EXPECT_EQ(readAll(incoming + QStringLiteral("/stays.png")), "stays");
}

TEST_F(CaptureStoreTest, MovesAcrossFileSystems)
{
    // /dev/shm is a memory file system, apart from the test's home folder.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/stillwick-test-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    const QString target = m_dir.filePath(QStringLiteral("Captures"));
    QDir().mkpath(target);
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat(QFile::encodeName(elsewhere.path()).constData(), &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &b), 0);
    // On a single file system a plain rename would do, and the copying that this test is about
    // would never run.
    ASSERT_NE(a.st_dev, b.st_dev) << "the two folders must lie on different file systems";

    const QString source = elsewhere.filePath(QStringLiteral("shot.png"));
    // 3 << 20 is 3,145,728 bytes. The single 'q' breaks the uniform content, so a block copied to
    // the wrong place or in the wrong order can be noticed.
    QByteArray payload(3 << 20, 'p'); // several copy rounds
    payload[12345] = 'q';
    writeFile(source, payload);
    // Set explicitly to owner read and write, 0600, because the mode of a new file depends on the
    // umask.
    QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Comes after the write, which would otherwise reset the date. Whole seconds keep the later
    // comparison exact.
    setModified(source, fixedInstant());
    writeFile(target + QStringLiteral("/shot.png"), "already here");

    const CaptureStore store(QUrl::fromLocalFile(target));
    const QUrl moved = store.move(QUrl::fromLocalFile(source));
    // The taken name is respected across file systems as well: shot.png is there already, so the
    // copy is numbered 2 and the existing file keeps its content.
    EXPECT_EQ(moved.fileName(), QStringLiteral("shot 2.png"));
    EXPECT_EQ(readAll(moved.toLocalFile()), payload);
    EXPECT_EQ(readAll(target + QStringLiteral("/shot.png")), "already here");
    // A copy alone is not a move, so the source has to be gone once the copy is in place.
    EXPECT_FALSE(QFileInfo::exists(source));
    // QDateTime compares instants, so a local time read from disk can equal the UTC value it was
    // set from.
    EXPECT_EQ(QFileInfo(moved.toLocalFile()).lastModified(), fixedInstant());
    struct stat movedInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(moved.toLocalFile()).constData(), &movedInfo), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions to compare with
    // those set on the source.
    EXPECT_EQ(movedInfo.st_mode & 0777, 0600u);
    EXPECT_EQ(entriesOf(target).size(), 2) << "no temporary copy is left behind";
}
