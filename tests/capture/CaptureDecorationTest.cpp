// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureDecoration.h"
#include "foundation/BackgroundPool.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/Await.h"
#include "support/HostileFiles.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

using namespace stillwick;

namespace stillwick {
// Failure messages show every field.
void PrintTo(const CaptureDecoration& d, std::ostream* out)
{
    *out << "{shadow " << d.shadow << ", " << rawValue(d.backdrop).toStdString() << ", padding " << d.padding
         << ", radius " << d.cornerRadius << ", " << rawValue(d.aspect).toStdString() << ", autoBalance "
         << d.autoBalance << ", picture " << (d.backgroundImage ? "yes" : "no") << ", border " << d.borderWidth << " "
         << d.borderColor.toStdString() << "}";
}
} // namespace stillwick

namespace {

// A settings store of its own for each test.
class CaptureDecorationTest : public testing::Test {
protected:
    CaptureDecorationTest() : m_defaults(m_dir.filePath(QStringLiteral("defaults.json"))) {}

    CaptureDecoration current(bool isWindowCapture)
    {
        return test::await(CaptureDecoration::current(isWindowCapture, m_defaults));
    }
    ImageAssetRef backgroundPicture() { return test::await(CaptureDecoration::loadBackgroundImage(m_defaults)); }
    // Rewrites the backdrop's file at `path` with `data` stamped `modified`;
    // `renamed` then moves it to another name and points the backdrop there.
    void changeBackdropFile(const QString& path, const QByteArray& data, const QDateTime& modified, bool renamed);

    QTemporaryDir m_dir;
    UserDefaults m_defaults;
};

QImage smallPicture()
{
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    return picture;
}

QByteArray pngBytes(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return {};
    return bytes;
}

// Writes `data` to `path` and then gives the file the modification time
// `modified` (writing sets the time again).
void writeStamped(const QString& path, const QByteArray& data, const QDateTime& modified)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

void CaptureDecorationTest::changeBackdropFile(const QString& path, const QByteArray& data, const QDateTime& modified,
                                               bool renamed)
{
    writeStamped(path, data, modified);
    if (!renamed)
        return;
    const QString moved = m_dir.filePath(QStringLiteral("renamed-") + QFileInfo(path).fileName());
    ASSERT_TRUE(QFile::rename(path, moved));
    m_defaults.setString(SettingsKey::backdropImagePath, moved);
}

CaptureDecoration decoration(bool shadow, Backdrop backdrop, double padding, double radius, CanvasAspect aspect,
                             bool autoBalance, double borderWidth, const char* borderColor)
{
    CaptureDecoration result;
    result.shadow = shadow;
    result.backdrop = backdrop;
    result.padding = padding;
    result.cornerRadius = radius;
    result.aspect = aspect;
    result.autoBalance = autoBalance;
    result.borderWidth = borderWidth;
    result.borderColor = QString::fromLatin1(borderColor);
    return result;
}

} // namespace

TEST_F(CaptureDecorationTest, SettingsBecomeTheDecorationOfWindowAndOtherCaptures)
{
    using Settings = std::function<void(UserDefaults&)>;
    struct Case {
        const char* name;
        Settings settings;
        CaptureDecoration window;
        CaptureDecoration other;
    };
    const Case cases[] = {
        {"nothing stored", [](UserDefaults&) {},
         decoration(true, Backdrop::none, 48, 0, CanvasAspect::auto_, false, 0, "#1D1D1F"),
         decoration(false, Backdrop::none, 0, 0, CanvasAspect::auto_, false, 0, "#1D1D1F")},
        {"backdrop kept to window captures",
         [](UserDefaults& d) {
             d.setString(SettingsKey::backdrop, QStringLiteral("ocean"));
             d.setBool(SettingsKey::backdropAutoBalance, true);
             d.setString(SettingsKey::backdropAspect, QStringLiteral("square"));
         },
         decoration(true, Backdrop::ocean, 48, 0, CanvasAspect::square, false, 0, "#1D1D1F"),
         decoration(false, Backdrop::none, 0, 0, CanvasAspect::auto_, false, 0, "#1D1D1F")},
        {"backdrop applied to area captures",
         [](UserDefaults& d) {
             d.setString(SettingsKey::backdrop, QStringLiteral("ocean"));
             d.setBool(SettingsKey::backdropAppliesToAreaCaptures, true);
             d.setBool(SettingsKey::backdropAutoBalance, true);
             d.setBool(SettingsKey::windowShadow, false);
             d.setDouble(SettingsKey::backdropPadding, 30);
             d.setString(SettingsKey::backdropAspect, QStringLiteral("landscape16x9"));
             d.setDouble(SettingsKey::captureBorderWidth, 2);
             d.setString(SettingsKey::captureBorderColor, QStringLiteral("#FF0000"));
         },
         decoration(false, Backdrop::ocean, 30, 0, CanvasAspect::landscape16x9, false, 2, "#FF0000"),
         decoration(true, Backdrop::ocean, 30, 10, CanvasAspect::landscape16x9, true, 2, "#FF0000")},
        {"applying to areas needs a backdrop",
         [](UserDefaults& d) {
             d.setBool(SettingsKey::backdropAppliesToAreaCaptures, true);
             d.setDouble(SettingsKey::captureBorderWidth, 3);
             d.setString(SettingsKey::captureBorderColor, QStringLiteral("#00FF00"));
         },
         decoration(true, Backdrop::none, 48, 0, CanvasAspect::auto_, false, 3, "#00FF00"),
         decoration(false, Backdrop::none, 0, 0, CanvasAspect::auto_, false, 3, "#00FF00")},
        {"a border of no width takes no colour outside window captures",
         [](UserDefaults& d) {
             d.setDouble(SettingsKey::captureBorderWidth, -1);
             d.setString(SettingsKey::captureBorderColor, QStringLiteral("#00FF00"));
         },
         decoration(true, Backdrop::none, 48, 0, CanvasAspect::auto_, false, 0, "#00FF00"),
         decoration(false, Backdrop::none, 0, 0, CanvasAspect::auto_, false, 0, "#1D1D1F")},
        {"lengths past the window's sliders are held at their ends",
         [](UserDefaults& d) {
             d.setString(SettingsKey::backdrop, QStringLiteral("mint"));
             d.setBool(SettingsKey::backdropAppliesToAreaCaptures, true);
             d.setDouble(SettingsKey::backdropPadding, 5000);
             d.setDouble(SettingsKey::captureBorderWidth, 5000);
         },
         decoration(true, Backdrop::mint, 160, 0, CanvasAspect::auto_, false, 16, "#1D1D1F"),
         decoration(true, Backdrop::mint, 160, 10, CanvasAspect::auto_, false, 16, "#1D1D1F")},
        {"and below them",
         [](UserDefaults& d) {
             d.setString(SettingsKey::backdrop, QStringLiteral("mint"));
             d.setInteger(SettingsKey::backdropPadding, -40);
             d.setInteger(SettingsKey::captureBorderWidth, -2);
         },
         decoration(true, Backdrop::mint, 16, 0, CanvasAspect::auto_, false, 0, "#1D1D1F"),
         decoration(false, Backdrop::none, 0, 0, CanvasAspect::auto_, false, 0, "#1D1D1F")},
        {"values of the wrong kind or unknown names read as their fallbacks",
         [](UserDefaults& d) {
             d.setString(SettingsKey::windowShadow, QStringLiteral("false"));
             d.setString(SettingsKey::backdrop, QStringLiteral("Ocean"));
             d.setString(SettingsKey::backdropPadding, QStringLiteral("10"));
             d.setString(SettingsKey::backdropAspect, QStringLiteral("wide"));
             d.setInteger(SettingsKey::backdropAppliesToAreaCaptures, 1);
             d.setString(SettingsKey::captureBorderWidth, QStringLiteral("4"));
             d.setInteger(SettingsKey::captureBorderColor, 5);
         },
         decoration(true, Backdrop::none, 48, 0, CanvasAspect::auto_, false, 0, "#1D1D1F"),
         decoration(false, Backdrop::none, 0, 0, CanvasAspect::auto_, false, 0, "#1D1D1F")},
        {"whole numbers read as lengths, wrong kinds under area keys read as off",
         [](UserDefaults& d) {
             d.setString(SettingsKey::backdrop, QStringLiteral("paper"));
             d.setBool(SettingsKey::backdropAppliesToAreaCaptures, true);
             d.setInteger(SettingsKey::backdropPadding, 20);
             d.setInteger(SettingsKey::captureBorderWidth, 1);
             d.setInteger(SettingsKey::backdropAutoBalance, 1);
         },
         decoration(true, Backdrop::paper, 20, 0, CanvasAspect::auto_, false, 1, "#1D1D1F"),
         decoration(true, Backdrop::paper, 20, 10, CanvasAspect::auto_, false, 1, "#1D1D1F")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& key : m_defaults.keys())
            m_defaults.remove(key);
        c.settings(m_defaults);
        EXPECT_EQ(current(true), c.window);
        EXPECT_EQ(current(false), c.other);
    }
}

TEST_F(CaptureDecorationTest, PictureIsReadOnlyForTheImageBackdrop)
{
    const QString path = m_dir.filePath(QStringLiteral("backdrop.png"));
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path));

    m_defaults.setString(SettingsKey::backdrop, QStringLiteral("image"));
    EXPECT_EQ(backgroundPicture(), nullptr) << "no path stored";
    const CaptureDecoration withoutPicture = current(true);
    EXPECT_EQ(withoutPicture.backdrop, Backdrop::image);
    EXPECT_EQ(withoutPicture.backgroundImage, nullptr);

    m_defaults.setString(SettingsKey::backdropImagePath, path);
    const ImageAssetRef loaded = backgroundPicture();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->image().size(), QSize(40, 20));
    EXPECT_EQ(loaded->image().pixel(3, 3), picture.pixel(3, 3));

    // The file unchanged, every capture gets the very same asset.
    const CaptureDecoration first = current(true);
    const CaptureDecoration second = current(true);
    ASSERT_NE(first.backgroundImage, nullptr);
    EXPECT_EQ(first.backgroundImage, loaded);
    EXPECT_EQ(first, second);
    EXPECT_EQ(current(false).backgroundImage, nullptr) << "not applied to areas";

    m_defaults.setBool(SettingsKey::backdropAppliesToAreaCaptures, true);
    EXPECT_NE(current(false).backgroundImage, nullptr);

    m_defaults.setString(SettingsKey::backdrop, QStringLiteral("ocean"));
    EXPECT_EQ(backgroundPicture(), nullptr) << "another backdrop has no picture";

    m_defaults.setString(SettingsKey::backdrop, QStringLiteral("image"));
    m_defaults.setString(SettingsKey::backdropImagePath, m_dir.filePath(QStringLiteral("gone.png")));
    EXPECT_EQ(backgroundPicture(), nullptr);
    const QString notAnImage = m_dir.filePath(QStringLiteral("notes.png"));
    QFile file(notAnImage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    m_defaults.setString(SettingsKey::backdropImagePath, notAnImage);
    EXPECT_EQ(backgroundPicture(), nullptr);
}

// A picture file the decoder refuses is not read again for every capture
// while it stays the file it was: a file rewritten with a picture under the
// same size and modification time still gives none, one whose size or time
// changed, or another path, is read again.
TEST_F(CaptureDecorationTest, AFileThatCouldNotBeReadIsReadAgainOnlyOnceItChanged)
{
    const QImage picture = smallPicture();
    const QByteArray readable = pngBytes(picture);
    ASSERT_FALSE(readable.isEmpty());
    const QByteArray refused(readable.size(), 'x');
    const QDateTime stamp(QDate(2026, 3, 1), QTime(9, 30), QTimeZone::utc());
    m_defaults.setString(SettingsKey::backdrop, QStringLiteral("image"));
    struct Case {
        const char* change;
        QByteArray now;
        QDateTime modified;
        bool renamed;
        bool read;
    };
    const Case cases[] = {
        {"nothing the file system tells", readable, stamp, false, false},
        {"the modification time", readable, stamp.addSecs(1), false, true},
        {"the size", readable + QByteArray(1, '\0'), stamp, false, true},
        {"the path", readable, stamp, true, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        const QString path = m_dir.filePath(QStringLiteral("backdrop-%1.png").arg(++row));
        writeStamped(path, refused, stamp);
        m_defaults.setString(SettingsKey::backdropImagePath, path);
        ASSERT_EQ(backgroundPicture(), nullptr);

        ASSERT_NO_FATAL_FAILURE(changeBackdropFile(path, c.now, c.modified, c.renamed));
        const ImageAssetRef read = backgroundPicture();
        EXPECT_EQ(read != nullptr, c.read);
        if (read) {
            EXPECT_EQ(read->image().size(), picture.size());
        }
    }
}

// A picture file that was read is not decoded again for every capture while
// it stays the file it was: rewritten with bytes that are no picture under
// the same size and modification time, it still gives the very picture it
// gave; one whose size or time changed, or another path, is read again. A
// backdrop that names no picture lets the picture go.
TEST_F(CaptureDecorationTest, APictureThatWasReadIsKeptUntilItsFileChanges)
{
    const QImage picture = smallPicture();
    const QByteArray readable = pngBytes(picture);
    ASSERT_FALSE(readable.isEmpty());
    const QByteArray garbage(readable.size(), 'x');
    const QDateTime stamp(QDate(2026, 3, 1), QTime(9, 30), QTimeZone::utc());
    m_defaults.setString(SettingsKey::backdrop, QStringLiteral("image"));
    struct Case {
        const char* change;
        QByteArray now;
        QDateTime modified;
        bool renamed;
        bool kept;
    };
    const Case cases[] = {
        {"nothing the file system tells", garbage, stamp, false, true},
        {"the modification time", readable, stamp.addSecs(1), false, false},
        {"the size", readable + QByteArray(1, '\0'), stamp, false, false},
        {"the path", readable, stamp, true, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        const QString path = m_dir.filePath(QStringLiteral("kept-%1.png").arg(++row));
        writeStamped(path, readable, stamp);
        m_defaults.setString(SettingsKey::backdropImagePath, path);
        const ImageAssetRef first = backgroundPicture();
        ASSERT_NE(first, nullptr);

        ASSERT_NO_FATAL_FAILURE(changeBackdropFile(path, c.now, c.modified, c.renamed));
        const ImageAssetRef now = backgroundPicture();
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now == first, c.kept);
        EXPECT_EQ(now->image().pixel(3, 3), picture.pixel(3, 3));
    }

    const ImageAssetRef kept = backgroundPicture();
    m_defaults.setString(SettingsKey::backdrop, QStringLiteral("ocean"));
    EXPECT_EQ(backgroundPicture(), nullptr);
    m_defaults.setString(SettingsKey::backdrop, QStringLiteral("image"));
    const ImageAssetRef again = backgroundPicture();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, kept) << "read again once the backdrop had let it go";
}

// The picture is read as every still picture is: a named pipe, which would
// keep a reader waiting for a writer, and a folder are never opened, and a
// file whose header declares more pixels than any picture may have is never
// decoded.
TEST_F(CaptureDecorationTest, PictureComesOnlyFromARegularFileWithinThePictureLimits)
{
    const QString pipe = m_dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = m_dir.filePath(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString huge = m_dir.filePath(QStringLiteral("huge.png"));
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::pngDeclaring(9000, 9000));
    file.close();

    m_defaults.setString(SettingsKey::backdrop, QStringLiteral("image"));
    for (const QString& path : {pipe, folder, huge}) {
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        m_defaults.setString(SettingsKey::backdropImagePath, path);
        ImageAssetRef read;
        try {
            read = test::await(CaptureDecoration::loadBackgroundImage(m_defaults), std::chrono::seconds(20));
        } catch (const std::runtime_error&) {
            // Lets a reader that did wait go, so that the test can end.
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            backgroundPool().waitForDone();
            FAIL() << "reading the picture waited for a writer";
        }
        EXPECT_EQ(read, nullptr);
    }
}

TEST(CanvasAspect, FitGrowsTheCanvasToTheRatio)
{
    struct Case {
        CanvasAspect aspect;
        double width, height;
        double expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {CanvasAspect::square, 300, 100, 300, 300},
        {CanvasAspect::square, 100, 300, 300, 300},
        {CanvasAspect::landscape16x9, 100, 300, 533, 300},
        {CanvasAspect::landscape16x9, 1920, 1080, 1920, 1080},
        {CanvasAspect::landscape16x9, 1921, 100, 1921, 1081}, // 1080.56 rounds up
        {CanvasAspect::landscape4x3, 400, 100, 400, 300},
        {CanvasAspect::portrait9x16, 100, 100, 100, 178}, // 177.78
        {CanvasAspect::portrait4x5, 100, 200, 160, 200},
        {CanvasAspect::portrait4x5, 2, 1, 2, 3}, // 2.5: halves away from zero
        {CanvasAspect::auto_, 300, 100, 300, 100},
        {CanvasAspect::square, 0, 100, 0, 100},
        {CanvasAspect::landscape4x3, 100, 0, 100, 0},
        {CanvasAspect::portrait9x16, -5, 100, -5, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.aspect).toStdString() + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const QSizeF grown = fit(c.aspect, c.width, c.height);
        EXPECT_EQ(grown.width(), c.expectedWidth);
        EXPECT_EQ(grown.height(), c.expectedHeight);
    }
    EXPECT_FALSE(ratio(CanvasAspect::auto_).has_value());
    EXPECT_DOUBLE_EQ(*ratio(CanvasAspect::portrait9x16), 9.0 / 16.0);
}
