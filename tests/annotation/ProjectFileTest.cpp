// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ProjectFile.h"
#include "annotation/SidecarProjects.h"
#include "foundation/FilePresence.h"
#include "support/ChildRun.h"
#include "support/HostileFiles.h"
#include "support/ResidentMemory.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

using namespace stillwick;
using stillwick::test::filledImage;

namespace {

const AnnotationColor kColor{0.2, 0.78, 0.35};

// One of each kind, two pictures sharing an asset and one of their own.
ProjectFile::Contents fullContents()
{
    ProjectFile::Contents contents;
    contents.image = filledImage(320, 200, QColor::fromRgba(0xff336699u));
    contents.pointScale = 2;
    // The negative height is deliberate: a reader or writer that standardized the crop would not
    // give it back equal.
    contents.crop = QRectF(10, 20, 200.5, -100);
    const ImageAssetRef shared = ImageAsset::make(filledImage(16, 8, QColor::fromRgba(0xffff0000u)));
    const ImageAssetRef own = ImageAsset::make(filledImage(4, 4, QColor::fromRgba(0xff00ff00u)));
    Annotation curved = Annotation(Annotation::Arrow{{1, 2}, {30, 40}}, kColor, 6.5);
    curved.curved = true;
    // The order matters to the tests: the lines below set fields by index (2 the rectangle, 6 the
    // text, 7 the counter), and the round trip looks for the pictures at 12, 13 and 14, of which
    // 12 and 14 share an asset.
    contents.annotations = {
        curved,
        Annotation(Annotation::Line{{5, 5}, {6.25, 7}}, kColor, 6.5),
        Annotation(Annotation::Rectangle{{50, 50, -20, 10}}, kColor, 6.5),
        Annotation(Annotation::Ellipse{{0, 0, 10, 20}}, kColor, 6.5),
        Annotation(Annotation::Pen{{{1, 1}, {2, 3}, {4, 9}}}, kColor, 6.5),
        Annotation(Annotation::Highlighter{{{7, 7}}}, kColor, 6.5),
        Annotation(Annotation::Text{{3, 4}, QStringLiteral("Line one\nand a/slash \u00e9")}, kColor, 6.5),
        Annotation(Annotation::Counter{{9, 9}, -3}, kColor, 6.5),
        Annotation(Annotation::Pixelate{{1, 1, 5, 5}}, kColor, 6.5),
        Annotation(Annotation::Blur{{2, 2, 6, 6}}, kColor, 6.5),
        Annotation(Annotation::Magnifier{{0, 0, 10, 10}, {20, 20, 30, 30}}, kColor, 6.5),
        Annotation(Annotation::Spotlight{{5, 5, 50, 50}, true}, kColor, 6.5),
        Annotation(Annotation::Image{shared, {10, 10, 16, 8}}, kColor, 6.5),
        Annotation(Annotation::Image{own, {30, 30, 4, 4}}, kColor, 6.5),
        Annotation(Annotation::Image{shared, {60, 10, 32, 16}}, kColor, 6.5),
    };
    contents.annotations[6].textStyle = TextStyle::label;
    contents.annotations[7].sizeScale = 1.5;
    contents.annotations[2].filled = true;
    return contents;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, with no failure reported here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // Truncating lets a shorter text replace a longer one with no old tail left. A failed
    // assertion ends only this helper, yet marks the running test as failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Equal except that pictures are new assets after reading: compared by pixels.
void expectSameAnnotations(const QList<Annotation>& read, const QList<Annotation>& written)
{
    // Fatal on purpose: with lists of different lengths the loop would index past the end of the
    // shorter one.
    ASSERT_EQ(read.size(), written.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        Annotation expected = written[i];
        if (const auto* image = expected.as<Annotation::Image>()) {
            const auto* got = read[i].as<Annotation::Image>();
            ASSERT_TRUE(got);
            // The picture read back may have another pixel format, so it is converted to that of
            // the one written before the two are compared.
            EXPECT_EQ(got->asset->image().convertToFormat(QImage::Format_ARGB32_Premultiplied), image->asset->image());
            // With the pixels found equal, the expected copy takes over the asset that was read.
            // The comparison below then covers the rectangle and the other fields without failing
            // on the asset's identity.
            expected.shape = Annotation::Image{got->asset, image->rect};
        }
        EXPECT_EQ(read[i], expected) << "annotation " << i;
    }
}

std::string failureText(const std::function<void()>& action)
{
    // Only an Error is turned into its text; another exception passes through and fails the test.
    // Where nothing is thrown the words "no failure" come back, which match none of the expected
    // texts, so a read that wrongly succeeds shows up in the comparison.
    try {
        action();
    } catch (const Error& error) {
        return error.description().toStdString();
    }
    return "no failure";
}

class ProjectFileTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test's body, so no test works
    // with an invalid folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    QStringList entries() const
    {
        // Hidden entries are listed too, since a temporary whose name starts with a dot would
        // otherwise go unnoticed by the tests that look for leftovers.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // A valid package whose project.json then gets `manifest`.
    QUrl packageWithManifest(const QByteArray& manifest)
    {
        // Writing a real package first gives a valid base.png and an assets folder, so a failure
        // later on comes from the manifest or from what the test changed. The name is the same on
        // each call: a second call in one test replaces the first package.
        ProjectFile::Contents contents;
        contents.image = filledImage(8, 8, QColor::fromRgba(0xffffffffu));
        const QUrl package = url(QStringLiteral("fixture.stillwick"));
        ProjectFile::write(contents, package);
        writeAll(package.toLocalFile() + QStringLiteral("/project.json"), manifest);
        return package;
    }

    // Created anew for each test and deleted with all its contents when the fixture object goes.
    QTemporaryDir m_dir;
};

QByteArray manifestWithRecord(const QByteArray& record, const QByteArray& version = "1")
{
    // The version goes in as raw text, so a test can ask for "0" or "2". The record may be empty,
    // which gives an empty list, or hold several records already joined by commas.
    return "{\"version\": " + version + ", \"pointScale\": 1, \"annotations\": [" + record + "]}";
}

QByteArray record(const QByteArray& kind, const QByteArray& geometry, const QByteArray& extra = {})
{
    // The kind must bring its own quotes, the geometry is a run of members without braces, and
    // extra has to begin with a comma. Tests edit the result by searching for exact pieces such as
    // "lineWidth": 4, so a change of spacing here would make those replacements do nothing. All
    // records share one id, which the reader accepts.
    return "{\"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\", \"kind\": " + kind + ", " + geometry
        + ", \"red\": 1, \"green\": 0, \"blue\": 0, \"lineWidth\": 4, \"filled\": false, \"curved\": false, "
          "\"textStyle\": \"outlined\""
        + extra + "}";
}

} // namespace

TEST_F(ProjectFileTest, WritesAndReadsBackEqual)
{
    const ProjectFile::Contents contents = fullContents();
    const QUrl package = url(QStringLiteral("Work.stillwick"));
    ProjectFile::write(contents, package);

    const ProjectFile::Contents read = ProjectFile::read(package);
    // Converted because a decoded PNG need not come back in the premultiplied format of the
    // fixture.
    EXPECT_EQ(read.image.convertToFormat(QImage::Format_ARGB32_Premultiplied), contents.image);
    EXPECT_EQ(read.pointScale, 2);
    EXPECT_EQ(read.crop, contents.crop);
    EXPECT_EQ(read.crop->height(), -100) << "stored as drawn, not standardized";
    // A plain write leaves the capture's date unset; the sidecar test further down expects it
    // after saveSidecar.
    EXPECT_FALSE(read.captureModified);
    expectSameAnnotations(read.annotations, contents.annotations);
    // Entries 12 and 14 were written from one asset, so reading must build one asset for both and
    // not decode the file twice into two.
    const auto* first = read.annotations[12].as<Annotation::Image>();
    const auto* third = read.annotations[14].as<Annotation::Image>();
    EXPECT_EQ(first->asset, third->asset) << "one file, one asset";
    EXPECT_NE(first->asset, read.annotations[13].as<Annotation::Image>()->asset);

    // Three pictures but two files, since the shared asset is stored once; the files are named by
    // number from 0.
    EXPECT_EQ(QDir(package.toLocalFile() + QStringLiteral("/assets")).entryList(QDir::Files),
              QStringList({QStringLiteral("0.png"), QStringLiteral("1.png")}));
    const QByteArray manifest = readAll(package.toLocalFile() + QStringLiteral("/project.json"));
    // JSON allows a slash to be written plain or escaped. The bytes are checked because the parsed
    // values would be equal either way.
    EXPECT_TRUE(manifest.contains("\"assetName\": \"assets\\/0.png\"")) << "slashes escaped";
    EXPECT_TRUE(manifest.contains("a\\/slash"));
    EXPECT_TRUE(manifest.contains("\"version\": 1"));
    // Ids are stored in upper case without braces, whereas QUuid::toString gives lower case, hence
    // the toUpper.
    EXPECT_TRUE(manifest.contains(contents.annotations[0].id.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    // Sorted keys: in a record "assetName" first, "textStyle" last.
    const qsizetype assetName = manifest.indexOf("\"assetName\"");
    // Both searches start at the "assetName" found above, so the same keys in the records before
    // it are passed over.
    const qsizetype blue = manifest.indexOf("\"blue\"", assetName);
    const qsizetype textStyle = manifest.indexOf("\"textStyle\"", assetName);
    EXPECT_LT(assetName, blue);
    EXPECT_LT(blue, textStyle);
    EXPECT_TRUE(manifest.contains("\n  \"annotations\": [\n")) << "pretty-printed";
    EXPECT_TRUE(entries() == QStringList{QStringLiteral("Work.stillwick")}) << "no temporary left";
}

TEST_F(ProjectFileTest, OptionalKeysStayOut)
{
    ProjectFile::Contents contents;
    contents.image = filledImage(4, 4, QColor::fromRgba(0xff000000u));
    contents.pointScale = 1.5;
    const QUrl package = url(QStringLiteral("Plain.stillwick"));
    ProjectFile::write(contents, package);
    const QByteArray manifest = readAll(package.toLocalFile() + QStringLiteral("/project.json"));
    // An unset optional must leave out its key altogether, not write it as null; reading then
    // gives an empty optional again.
    EXPECT_FALSE(manifest.contains("crop"));
    EXPECT_FALSE(manifest.contains("captureModified"));
    const ProjectFile::Contents read = ProjectFile::read(package);
    EXPECT_FALSE(read.crop);
    EXPECT_FALSE(read.captureModified);
    EXPECT_TRUE(read.annotations.isEmpty());
}

TEST_F(ProjectFileTest, BadManifestsFailWithTheirTexts)
{
    const std::string annotations = "The project's annotations couldn't be read.";
    const std::string format = "The data couldn't be read because it isn't in the correct format.";
    const std::string missing = "The data couldn't be read because it is missing.";
    struct Case {
        const char* name;
        QByteArray manifest;
        std::string text;
    };
    // The texts sort the faults. A record whose kind, points, rectangles or asset do not fit
    // together gives the annotations text, an absent required key the missing text, and a value of
    // the wrong type, broken syntax or excessive nesting the format text. The record without
    // lineWidth is spelled out by hand because record() always writes that key.
    const Case cases[] = {
        {"arrow with three points",
         manifestWithRecord(record("\"arrow\"", "\"points\": [[0,0],[1,1],[2,2]], \"rects\": []")), annotations},
        {"capitalised kind", manifestWithRecord(record("\"Arrow\"", "\"points\": [[0,0],[1,1]], \"rects\": []")),
         annotations},
        {"unknown kind", manifestWithRecord(record("\"star\"", "\"points\": [], \"rects\": []")), annotations},
        {"image without asset", manifestWithRecord(record("\"image\"", "\"points\": [], \"rects\": [[[0,0],[4,4]]]")),
         annotations},
        {"magnifier with one rect",
         manifestWithRecord(record("\"magnifier\"", "\"points\": [], \"rects\": [[[0,0],[4,4]]]")), annotations},
        {"version 2", manifestWithRecord("", "2"), "This project was made by a newer version of Stillwick."},
        {"no version", "{\"pointScale\": 1, \"annotations\": []}", missing},
        {"no lineWidth",
         manifestWithRecord("{\"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\", \"kind\": \"pen\", "
                            "\"points\": [], \"rects\": [], \"red\": 1, \"green\": 0, \"blue\": 0, "
                            "\"filled\": false, \"curved\": false, \"textStyle\": \"plain\"}"),
         missing},
        {"text as pointScale", "{\"version\": 1, \"pointScale\": \"two\", \"annotations\": []}", format},
        {"not JSON", "{\"version\": 1,", format},
        {"nested far deeper than ours",
         "{\"version\": 1, \"pointScale\": 1, \"annotations\": [" + QByteArray(100000, '[') + QByteArray(100000, ']')
             + "]}",
         format},
        {"bad id", manifestWithRecord(record("\"pen\"", "\"points\": [], \"rects\": []").replace("0f8fad5b", "zz")),
         format},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl package = packageWithManifest(c.manifest);
        // The whole text is compared, so a manifest that fails for another reason than the one
        // meant does not pass.
        EXPECT_EQ(failureText([&] { ProjectFile::read(package); }), c.text);
    }
}

TEST_F(ProjectFileTest, LenientRecordsReadWithDefaults)
{
    // Each record strays in its own way: a text without its string, a counter without its number,
    // a spotlight with a needless point, an unknown style and no word on its shape, and a pen with
    // a null sizeScale and an unknown key. None of this is refused; the defaults checked below
    // take the place of what is absent or not understood.
    const QByteArray records = record("\"text\"", "\"points\": [[1,2]], \"rects\": []") + ", "
        + record("\"counter\"", "\"points\": [[1,2]], \"rects\": []") + ", "
        + record("\"spotlight\"", "\"points\": [[9,9]], \"rects\": [[[0,0],[4,4]]]").replace("outlined", "fancy") + ", "
        + record("\"pen\"", "\"points\": [], \"rects\": []", ", \"sizeScale\": null, \"unknownKey\": 5");
    // Version 0 is read like version 1; compare version 2 in the test above, which is refused as
    // newer.
    const ProjectFile::Contents read = ProjectFile::read(packageWithManifest(manifestWithRecord(records, "0")));
    ASSERT_EQ(read.annotations.size(), 4);
    EXPECT_EQ(read.annotations[0].as<Annotation::Text>()->string, QString());
    EXPECT_EQ(read.annotations[1].as<Annotation::Counter>()->number, 1);
    EXPECT_FALSE(read.annotations[2].as<Annotation::Spotlight>()->oval);
    EXPECT_EQ(read.annotations[2].textStyle, TextStyle::outlined);
    EXPECT_TRUE(read.annotations[3].as<Annotation::Pen>()->points.isEmpty());
    EXPECT_EQ(read.annotations[3].sizeScale, 1);
    // The record holds the id in lower case. QUuid compares values and not spelling, so this shows
    // that lower case is read as well as the upper case that is written.
    EXPECT_EQ(read.annotations[0].id, QUuid(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
}

TEST_F(ProjectFileTest, MissingPartsFailWithTheirTexts)
{
    // The order of removal matters: with only base.png gone the manifest still reads and the image
    // is at fault. Once the manifest is gone too, its text comes first although the image is still
    // missing. A package that does not exist at all fails in the same way.
    const QUrl package = packageWithManifest(manifestWithRecord(""));
    QFile::remove(package.toLocalFile() + QStringLiteral("/base.png"));
    EXPECT_EQ(failureText([&] { ProjectFile::read(package); }), "The project's image couldn't be read.");
    QFile::remove(package.toLocalFile() + QStringLiteral("/project.json"));
    EXPECT_EQ(failureText([&] { ProjectFile::read(package); }), "The project's data couldn't be read.");
    EXPECT_EQ(failureText([&] { ProjectFile::read(url(QStringLiteral("none.stillwick"))); }),
              "The project's data couldn't be read.");
}

TEST_F(ProjectFileTest, HostilePackagesOpenNothingOutside)
{
    // A picture beside the package that a hostile manifest tries to reach.
    const QString outside = path(QStringLiteral("x.png"));
    ASSERT_TRUE(filledImage(4, 4, QColor::fromRgba(0xffff00ffu)).save(outside));
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    // It has the name the manifest asks for, so a reader that followed a linked assets folder
    // would find a valid picture here and succeed.
    ASSERT_TRUE(filledImage(4, 4, QColor::fromRgba(0xffff00ffu)).save(path(QStringLiteral("elsewhere/0.png"))));
    const std::string overlay = "The project's overlay image couldn't be read.";
    struct Case {
        const char* name;
        QByteArray assetName;
        // Run on the finished package just before it is read; left empty where the asset's name
        // alone is the test.
        std::function<void(const QString& package)> prepare;
        std::string text;
    };
    // The name goes into the JSON unescaped, so it must not hold quotes or backslashes.
    const auto image = [](const QByteArray& name) {
        return manifestWithRecord(
            record("\"image\"", "\"points\": [], \"rects\": [[[0,0],[4,4]]]", ", \"assetName\": \"" + name + "\""));
    };
    // QFile::link does not replace an existing entry, so whatever stands there goes first: the
    // first call removes a file, the second a folder with its contents.
    const auto link = [](const QString& target, const QString& at) {
        QFile::remove(at);
        QDir(at).removeRecursively();
        ASSERT_TRUE(QFile::link(target, at));
    };
    // Where a case names or links to x.png, a real picture lies there, so the refusal comes from
    // the way it is reached and not from a missing file. A link is refused in each role it can
    // take: overlay, assets folder, base image and manifest. The text tells which of these parts
    // was turned down.
    const Case cases[] = {
        {"parent step", "../x.png", {}, overlay},
        {"parent inside assets", "assets/../../x.png", {}, overlay},
        {"absolute path", QFile::encodeName(outside), {}, overlay},
        {"not a number", "assets/x.png", {}, overlay},
        {"linked overlay", "assets/0.png",
         [&](const QString& package) { link(outside, package + QStringLiteral("/assets/0.png")); }, overlay},
        {"linked assets folder", "assets/0.png",
         [&](const QString& package) { link(path(QStringLiteral("elsewhere")), package + QStringLiteral("/assets")); },
         overlay},
        {"linked base", "assets/0.png",
         [&](const QString& package) {
             // A valid overlay is put in place so that the linked base is the only thing wrong
             // with this package.
             ASSERT_TRUE(
                 filledImage(4, 4, QColor::fromRgba(0xff0000ffu)).save(package + QStringLiteral("/assets/0.png")));
             link(outside, package + QStringLiteral("/base.png"));
         },
         "The project's image couldn't be read."},
        {"linked manifest", "assets/0.png",
         [&](const QString& package) {
             // The outside manifest is valid in itself; a reader that followed the link would open
             // the project without complaint.
             writeAll(path(QStringLiteral("outside.json")), manifestWithRecord(""));
             link(path(QStringLiteral("outside.json")), package + QStringLiteral("/project.json"));
         },
         "The project's data couldn't be read."},
        {"pipe as manifest", "assets/0.png",
         [&](const QString& package) {
             QFile::remove(package + QStringLiteral("/project.json"));
             // Opening a pipe for reading normally waits until someone writes to it, and nobody
             // does here. A reader that did not look at the kind of file first would hang the test
             // instead of failing it.
             ASSERT_EQ(::mkfifo(QFile::encodeName(package + QStringLiteral("/project.json")).constData(), 0600), 0);
         },
         "The project's data couldn't be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one package name, so the links or the pipe left by the case before are
        // cleared away first.
        QDir(path(QStringLiteral("fixture.stillwick"))).removeRecursively();
        const QUrl package = packageWithManifest(image(c.assetName));
        // Calling an empty std::function throws std::bad_function_call, hence the check.
        if (c.prepare)
            c.prepare(package.toLocalFile());
        EXPECT_EQ(failureText([&] { ProjectFile::read(package); }), c.text);
    }
}

TEST_F(ProjectFileTest, OversizedPicturesAndListsAreRefused)
{
    // A tiny file whose header promises 8200 × 8200 grey pixels: past the
    // cap for an overlay, so it is never decoded.
    QImage huge(8200, 8200, QImage::Format_Grayscale8);
    // A new QImage holds undefined pixels. Filling them with one value makes the contents definite
    // and lets the PNG shrink to next to nothing.
    huge.fill(0);
    const QUrl package = packageWithManifest(manifestWithRecord(
        record("\"image\"", "\"points\": [], \"rects\": [[[0,0],[4,4]]]", ", \"assetName\": \"assets/0.png\"")));
    ASSERT_TRUE(huge.save(package.toLocalFile() + QStringLiteral("/assets/0.png")));
    // Drops the test's own 67 MB of pixels, which are no longer needed once the file is saved.
    huge = QImage();
    EXPECT_EQ(failureText([&] { ProjectFile::read(package); }), "The project's overlay image couldn't be read.");

    // One record and 100000 more make 100001. An empty record also lacks required keys, which
    // would give the text for missing data, so the annotations text shows that the length of the
    // list is what was refused.
    QByteArray many = "{}";
    for (int i = 0; i < 100000; ++i)
        many += ",{}";
    EXPECT_EQ(failureText([&] { ProjectFile::read(packageWithManifest(manifestWithRecord(many))); }),
              "The project's annotations couldn't be read.");
}

// 30 overlays of 8192 × 8192 in a package of a few MB decode to 7.5 GB: the
// headers alone refuse them, before anything is decoded.
TEST_F(ProjectFileTest, PicturesTooLargeTogetherAreRefusedFromTheirHeaders)
{
    // Each record names a file of its own. Records sharing a name would share one asset, and the
    // sum of the pictures would not grow.
    QByteArrayList records;
    for (int i = 0; i < 30; ++i) {
        records.append(record("\"image\"", "\"points\": [], \"rects\": [[[0,0],[4,4]]]",
                              ", \"assetName\": \"assets/" + QByteArray::number(i) + ".png\""));
    }
    const QUrl package = packageWithManifest(manifestWithRecord(records.join(',')));
    // The picture is encoded once and the same bytes are written under all 30 names, which keeps
    // the test quick.
    const QByteArray overlay = test::blackPng(8192, 8192);
    for (int i = 0; i < 30; ++i)
        writeAll(package.toLocalFile() + QStringLiteral("/assets/%1.png").arg(i), overlay);

    // Made only after the package is written, so that building the fixture is not counted as
    // growth during the read.
    const test::ResidentMemory memory;
    EXPECT_EQ(failureText([&] { ProjectFile::read(package); }), "The project's overlay image couldn't be read.");
    // A single overlay at four bytes a pixel takes 8192 × 8192 × 4 bytes = 256 MB, so decoding
    // even one of them that way would break this limit.
    EXPECT_LT(memory.peakGrowthMB(), 200);
}

// What a manifest holds besides the format is skipped, not built: 64 MB of
// empty lists under a key the reader does not know cost it nothing.
TEST_F(ProjectFileTest, UnknownKeysAreSkippedWithoutBuildingThem)
{
    QByteArray junk;
    // Reserving the full size spares the loop repeated copying as the array grows.
    junk.reserve(64 << 20);
    junk += "[";
    while (junk.size() < (64 << 20))
        junk += "[],";
    // The loop leaves a trailing comma, which JSON does not allow before a bracket, so a last
    // empty list is added before the outer one is closed.
    junk += "[]]";
    // The unknown key stands before the version, so it has to be skipped before anything useful is
    // known. The second one sits inside a record. Its cut at 4096 is exact: one opening bracket
    // and 1365 times the three bytes of "[],", so it ends after a comma and the added "[]]" closes
    // it. Another length must also be one more than a multiple of three.
    const QUrl package = packageWithManifest("{\"junk\": " + junk
                                             + ", \"version\": 1, \"pointScale\": 2, "
                                               "\"annotations\": ["
                                             + record("\"pen\"",
                                                      "\"points\": [[1,2]], "
                                                      "\"rects\": [], \"more\": "
                                                          + junk.left(4096) + "[]]")
                                             + "]}");
    // Frees the test's own copy before the measurement starts.
    junk = QByteArray();
    const test::ResidentMemory memory;
    const ProjectFile::Contents contents = ProjectFile::read(package);
    EXPECT_LT(memory.peakGrowthMB(), 200);
    EXPECT_EQ(contents.pointScale, 2);
    ASSERT_EQ(contents.annotations.size(), 1);

    // One string longer than any a project holds ends the reading.
    EXPECT_EQ(failureText([&] {
                  // The record is otherwise a sound text annotation; only its string of 17 MB is
                  // out of bounds. The failure is reported for the data as a whole and not for the
                  // annotations.
                  ProjectFile::read(packageWithManifest(
                      manifestWithRecord(record("\"text\"", "\"points\": [[1,2]], \"rects\": []",
                                                ", \"text\": \"" + QByteArray(17 << 20, 'a') + "\""))));
              }),
              "The project's data couldn't be read.");
}

TEST_F(ProjectFileTest, NonsenseValuesAreRefusedOrKeptInRange)
{
    // Which text appears depends on where the value stands: the scale, the crop and the date
    // belong to the project and fail as its data, while values inside a record fail as
    // annotations.
    const std::string data = "The project's data couldn't be read.";
    const std::string annotations = "The project's annotations couldn't be read.";
    // QByteArray::replace changes the array it is called on, so the uses below work on copies and
    // this one stays as it is.
    const QByteArray arrow = record("\"arrow\"", "\"points\": [[0,0],[10,10]], \"rects\": []");
    const auto withScale = [&](const QByteArray& scale) {
        return "{\"version\": 1, \"pointScale\": " + scale + ", \"annotations\": []}";
    };
    struct Case {
        const char* name;
        QByteArray manifest;
        std::string text;
    };
    // All of these are well-formed JSON numbers of the right type; what is refused is their range.
    // Zero and negative scales are turned down as well as 1e300, and so are a negative line width
    // and a size scale of 0.
    const Case refused[] = {
        {"pointScale 0", withScale("0"), data},
        {"pointScale below 0", withScale("-2"), data},
        {"pointScale 1e300", withScale("1e300"), data},
        {"crop far away", "{\"version\": 1, \"pointScale\": 1, \"crop\": [[1e300, 0], [5, 5]], \"annotations\": []}",
         data},
        {"date beyond any calendar",
         "{\"version\": 1, \"pointScale\": 1, \"captureModified\": 1e300, \"annotations\": []}", data},
        {"point at 1e300", manifestWithRecord(record("\"arrow\"", "\"points\": [[1e300,0],[10,10]], \"rects\": []")),
         annotations},
        {"rectangle 1e300 wide",
         manifestWithRecord(record("\"rectangle\"", "\"points\": [], \"rects\": [[[0,0],[1e300,10]]]")), annotations},
        {"negative line width", manifestWithRecord(QByteArray(arrow).replace("\"lineWidth\": 4", "\"lineWidth\": -1")),
         annotations},
        {"size scale 0",
         manifestWithRecord(record("\"counter\"", "\"points\": [[5,5]], \"rects\": []", ", \"sizeScale\": 0")),
         annotations},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureText([&] { ProjectFile::read(packageWithManifest(c.manifest)); }), c.text);
    }

    // What honest files may come to hold stays, within range.
    const QByteArray kept = QByteArray(arrow)
                                .replace("\"lineWidth\": 4", "\"lineWidth\": 1e12")
                                .replace("\"red\": 1", "\"red\": 7")
                                .replace("\"green\": 0", "\"green\": -0.5")
        + "," + record("\"text\"", "\"points\": [[5,5]], \"rects\": []", ", \"sizeScale\": 1e9");
    // A scale of 0.5 is unusual but positive, and the reader hands it on unchanged.
    const ProjectFile::Contents contents = ProjectFile::read(
        packageWithManifest("{\"version\": 1, \"pointScale\": 0.5, \"annotations\": [" + kept + "]}"));
    ASSERT_EQ(contents.annotations.size(), 2);
    EXPECT_EQ(contents.pointScale, 0.5) << "the document raises it to 1";
    // Too large a width is lowered to the limit, 1e12 becoming 16384, whereas a negative one was
    // refused above.
    EXPECT_EQ(contents.annotations[0].lineWidth, 16384);
    // Each component is brought into 0 to 1 by itself: red 7 becomes 1, green -0.5 becomes 0, and
    // blue stays 0.
    EXPECT_EQ(contents.annotations[0].color, (AnnotationColor{1, 0, 0}));
    // Limited from 1e9 to 100; the size scale of 0 above had no such correction and was refused.
    EXPECT_EQ(contents.annotations[1].sizeScale, 100);
}

// A pen of 4 M points opens within what its points take, tells how far the
// reading has come, and stops when it is cancelled.
TEST_F(ProjectFileTest, AFourMillionPointPenReadsAsAStreamAndCanBeStopped)
{
    const QUrl package = packageWithManifest(manifestWithRecord(test::penRecord(4000000)));
    // Declared before the observer because the callback keeps a reference to it.
    std::vector<double> told;
    ProjectFile::ReadObserver observer;
    observer.progress = [&told](double share) { told.push_back(share); };
    const test::ResidentMemory memory;
    const ProjectFile::Contents contents = ProjectFile::read(package, observer);
    // Each point is two doubles, 16 bytes, so 4 million take 64 MB. The rest of the 200 MB leaves
    // room for the list's growth and the reading buffers, but not for a tree of JSON values.
    EXPECT_LT(memory.peakGrowthMB(), 200) << "64 MB of points";
    ASSERT_EQ(contents.annotations.size(), 1);
    EXPECT_EQ(contents.annotations[0].as<Annotation::Pen>()->points.size(), 4000000);
    // More than ten reports show that progress is told along the way and not just at the start and
    // end.
    ASSERT_GT(told.size(), 10u);
    // Shares may repeat but never fall back, and the last one has to be exactly 1.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), 1.0);

    // Cancelled a tenth of the way in: it stops there.
    const CancellationToken cancellation;
    // The observer gets a copy, while the callback below cancels through the original; the two
    // must share one state for the read to notice.
    observer.cancellation = cancellation;
    // Emptied so that the checks at the end see only the shares of the cancelled read and not the
    // 1.0 of the full one.
    told.clear();
    observer.progress = [&](double share) {
        told.push_back(share);
        if (share > 0.1)
            cancellation.cancel();
    };
    // Cancelling has an exception type of its own, so a caller can tell it from a file that could
    // not be read.
    EXPECT_THROW(ProjectFile::read(package, observer), CancelledError);
    ASSERT_FALSE(told.empty());
    // The token is set at the first share above 0.1. Some reports may still follow before the
    // reader looks at it, but none may get as far as 0.2.
    EXPECT_LT(told.back(), 0.2);
}

TEST_F(ProjectFileTest, ReplacingLeavesNothingBehind)
{
    const QUrl package = url(QStringLiteral("Work.stillwick"));
    // The first package holds two overlay files and the second none, so anything left in assets
    // could only come from a merge of the two instead of a replacement.
    ProjectFile::write(fullContents(), package);
    ProjectFile::Contents smaller;
    smaller.image = filledImage(10, 10, QColor::fromRgba(0xff00ff00u));
    ProjectFile::write(smaller, package);
    EXPECT_TRUE(QDir(package.toLocalFile() + QStringLiteral("/assets")).entryList(QDir::Files).isEmpty())
        << "no overlay of the old package";
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Work.stillwick")});
    EXPECT_EQ(ProjectFile::read(package).image.size(), QSize(10, 10));

    // A failed write leaves the package as it was and nothing beside it.
    ProjectFile::Contents broken;
    // These contents have a null image, so the write fails at the base picture.
    EXPECT_EQ(failureText([&] { ProjectFile::write(broken, package); }), "The project's image couldn't be written.");
    ProjectFile::Contents badOverlay = smaller;
    // Here the base is fine and the overlay is null, so the write fails at a different part, and
    // the old package must survive that too.
    badOverlay.annotations = {Annotation(Annotation::Image{ImageAsset::make(QImage()), {0, 0, 1, 1}}, kColor, 6.5)};
    EXPECT_EQ(failureText([&] { ProjectFile::write(badOverlay, package); }),
              "The project's overlay image couldn't be written.");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Work.stillwick")});
    // The size of 10 × 10 belongs to the last write that succeeded, so the package is still there
    // and still readable after both failures.
    EXPECT_EQ(ProjectFile::read(package).image.size(), QSize(10, 10));

    // A plain file in the way is replaced too.
    writeAll(path(QStringLiteral("File.stillwick")), "not a package");
    // The target is an ordinary file, whereas a package is a folder, so it cannot be written over
    // in place and has to give way.
    ProjectFile::write(smaller, url(QStringLiteral("File.stillwick")));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("File.stillwick"))).isDir());
}

TEST_F(ProjectFileTest, SidecarIsTrustedOnlyWithinASecond)
{
    const QString capture = path(QStringLiteral("Stillwick 2026-01-02 at 10.00.00.png"));
    ASSERT_TRUE(filledImage(40, 30, QColor::fromRgba(0xff808080u)).save(capture));
    const QUrl captureURL = QUrl::fromLocalFile(capture);
    const QUrl folder = url(QStringLiteral("Projects"));
    ProjectFile::Contents contents = fullContents();
    ProjectFile::saveSidecar(contents, captureURL, folder);

    const QUrl sidecar = ProjectFile::sidecarURL(captureURL, folder);
    // 24 characters of name and the 10 of ".stillwick".
    EXPECT_EQ(sidecar.fileName().size(), 24 + 10);
    EXPECT_TRUE(QFileInfo(sidecar.toLocalFile()).isDir());
    // saveSidecar created this folder. Neither the group nor others may read it, and masking the
    // flags leaves the owner's rights out of the comparison.
    EXPECT_EQ(QFileInfo(folder.toLocalFile()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    const std::optional<ProjectFile::Contents> restored = ProjectFile::restoreSidecar(captureURL, folder);
    ASSERT_TRUE(restored);
    ASSERT_TRUE(restored->captureModified);
    expectSameAnnotations(restored->annotations, contents.annotations);
    // The times below are counted from the stamp stored in the sidecar and not from the clock, so
    // the distances are exact however long the test takes.
    const QDateTime stamp = *restored->captureModified;

    // Sets the capture's modification time to the stored stamp plus the given milliseconds. QFile
    // needs an open file for that; ReadWrite does not truncate, so the picture itself stays as it
    // was.
    const auto touch = [&](qint64 ms) {
        QFile file(capture);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp.addMSecs(ms), QFileDevice::FileModificationTime));
    };
    touch(500);
    EXPECT_TRUE(ProjectFile::restoreSidecar(captureURL, folder)) << "0.5 s away";
    touch(-500);
    EXPECT_TRUE(ProjectFile::restoreSidecar(captureURL, folder));
    touch(1000);
    // The limit itself is outside: 500 ms either way is accepted, 1000 ms is not.
    EXPECT_FALSE(ProjectFile::restoreSidecar(captureURL, folder)) << "1 s away";

    // The same capture by a path with a step out and back in.
    const QUrl detour = QUrl::fromLocalFile(path(QStringLiteral("Projects/../")) + QFileInfo(capture).fileName());
    // The sidecar is found through the capture's path, so two spellings of one path must lead to
    // the same name, or the edits would seem lost.
    EXPECT_EQ(ProjectFile::sidecarURL(detour, folder), sidecar);
    // A capture without a sidecar gives an empty result and not an exception.
    EXPECT_FALSE(ProjectFile::restoreSidecar(url(QStringLiteral("other.png")), folder));
}

TEST_F(ProjectFileTest, SidecarsGoWithTheirCaptures)
{
    const QUrl folder = url(QStringLiteral("Projects"));
    ProjectFile::Contents contents;
    contents.image = filledImage(4, 4, QColor::fromRgba(0xff000000u));
    QList<QUrl> captures;
    // Each capture gets a sidecar and then a fate of its own: 0 stays, 1 has its sidecar removed
    // directly, 2 is deleted without the sidecars being told.
    for (const char* name : {"kept.png", "trashed.png", "vanished.png"}) {
        const QString capture = path(QString::fromLatin1(name));
        ASSERT_TRUE(filledImage(4, 4, QColor::fromRgba(0xffffffffu)).save(capture));
        captures.append(QUrl::fromLocalFile(capture));
        ProjectFile::saveSidecar(contents, captures.last(), folder);
    }
    // Trashed through the history: its sidecar goes at once.
    EXPECT_TRUE(SidecarProjects::remove(captures[1], folder));
    EXPECT_FALSE(QFileInfo::exists(ProjectFile::sidecarURL(captures[1], folder).toLocalFile()));
    // A second removal finds nothing and still reports success, so callers need not check first
    // whether a sidecar exists.
    EXPECT_TRUE(SidecarProjects::remove(captures[1], folder)) << "nothing left is fine";

    // Deleted by other means: purged at the next launch.
    QFile::remove(captures[2].toLocalFile());
    // Shaped like the temporary of a write that never finished: a hidden name with an ending of
    // its own.
    const QString leftover =
        folder.toLocalFile() + QStringLiteral("/.5D7A0A44-0000-4000-8000-000000000000.stillwick-tmp");
    writeAll(leftover, "an interrupted write");
    const QString foreign = folder.toLocalFile() + QStringLiteral("/0123456789abcdef01234567.stillwick");
    ProjectFile::write(contents, QUrl::fromLocalFile(foreign)); // says nothing of its capture
    {
        // Dates the leftover an hour back, so that the purge meets an old temporary and not one
        // just written. The inner block closes the file before the purge runs.
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    // The two are the sidecar of the vanished capture and the old temporary. The kept capture
    // still has its file, the trashed one's sidecar went earlier, and the foreign project names no
    // capture that could be missing.
    EXPECT_EQ(SidecarProjects::purgeOrphans(folder), 2);
    EXPECT_TRUE(QFileInfo::exists(ProjectFile::sidecarURL(captures[0], folder).toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(ProjectFile::sidecarURL(captures[2], folder).toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(QFileInfo::exists(foreign));
    EXPECT_TRUE(
        SidecarProjects::folder().toLocalFile().endsWith(QStringLiteral("/local.stillwick.Stillwick/Projects")));
}

// A capture that cannot be seen is not gone: its sidecar stays while the
// capture's folder lies on a disk that is not mounted (its empty mount point
// says nothing) or cannot be read, and goes once the folder says the file
// is gone.
TEST_F(ProjectFileTest, SidecarsOfCapturesThatCannotBeSeenAreKept)
{
    // Root may read any folder whatever its permissions, so the locked folder below would not be
    // locked. When the helper has run the test as another user, nothing is left to do here.
    if (test::rerunAsNobodyWhenRoot())
        return;
    const QUrl folder = url(QStringLiteral("Projects"));
    ProjectFile::Contents contents;
    contents.image = filledImage(4, 4, QColor::fromRgba(0xff000000u));
    const QString disk = path(QStringLiteral("disk"));
    const QString locked = path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(disk) && QDir().mkpath(locked));
    QList<QUrl> captures;
    // Index 0 is the capture on the disk, index 1 the one in the locked folder. Both sidecars are
    // saved while the captures can still be seen.
    for (const QString& capture : {disk + QStringLiteral("/away.png"), locked + QStringLiteral("/private.png")}) {
        ASSERT_TRUE(filledImage(4, 4, QColor::fromRgba(0xffffffffu)).save(capture));
        captures.append(QUrl::fromLocalFile(capture));
        ProjectFile::saveSidecar(contents, captures.last(), folder);
    }
    const auto sidecarExists = [&](int i) {
        return QFileInfo::exists(ProjectFile::sidecarURL(captures[i], folder).toLocalFile());
    };
    // The disk's mount point is empty while it is not mounted.
    ASSERT_TRUE(QFile::remove(captures[0].toLocalFile()));
    const QString fstab = path(QStringLiteral("fstab"));
    const QString mounts = path(QStringLiteral("mounts"));
    // The first table says that a disk belongs at this folder, the second that only /proc is
    // mounted. Together they describe a known disk that is away at the moment.
    writeAll(fstab, QFile::encodeName(QStringLiteral("UUID=1234 %1 ext4 defaults,nofail 0 2\n").arg(disk)));
    writeAll(mounts, "proc /proc proc rw 0 0\n");
    // The purge takes no mount tables as arguments, so they are set globally and have to be put
    // back before the test ends.
    FilePresence::setMountTablesForTesting(fstab, mounts);
    // Without the right to read or search the folder, its owner can neither list it nor look up
    // the file inside, so the capture's presence cannot be told.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));

    // Neither absence is proved: one capture's disk is away and the other's folder gives no
    // answer, so nothing may be deleted.
    EXPECT_EQ(SidecarProjects::purgeOrphans(folder), 0);
    EXPECT_TRUE(sidecarExists(0));
    EXPECT_TRUE(sidecarExists(1));

    // Mounted, the empty folder is the disk's answer; readable, the folder
    // still holds its capture.
    writeAll(mounts, QFile::encodeName(QStringLiteral("/dev/sdb1 %1 ext4 rw 0 0\n").arg(disk)));
    // Searching a folder takes the execute right, so it is given back along with reading. The
    // temporary folder can then also be cleared away after the test.
    ASSERT_TRUE(
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Only the capture on the disk is now known to be gone: its folder counts as mounted and is
    // empty. The other one is visible again and keeps its sidecar.
    EXPECT_EQ(SidecarProjects::purgeOrphans(folder), 1);
    // Lets go of the two test tables, whose files vanish with the temporary folder, so that later
    // tests in the same process do not use them.
    FilePresence::setMountTablesForTesting({}, {});
    EXPECT_FALSE(sidecarExists(0));
    EXPECT_TRUE(sidecarExists(1));
}
