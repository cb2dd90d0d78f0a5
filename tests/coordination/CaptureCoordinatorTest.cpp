// SPDX-License-Identifier: GPL-3.0-or-later
// The coordinator's state and the capture-and-save pipeline with grab steps
// the test hands in: everything from the busy guard to the saved file, the
// clipboard, the history hand-off and the failure report, without a screen
// to grab.
#include "capture/CaptureError.h"
#include "capture/CaptureStore.h"
#include "coordination/CaptureCoordinator.h"
#include "coordination/ScreenshotFlows.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/screen/NullScreenSource.h"
#include "platform/workspace/PermissionsManager.h"

#include "support/LogCapture.h"
#include "support/MessageBoxes.h"
#include "support/TestSupport.h"
#include "support/UnwritableFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Answers permission questions from variables of the test. It holds references, so a test can
// change the answer after the object has been handed to the permissions manager; the two variables
// must outlive it.
class SwitchablePermissions final : public workspace::PermissionSystem {
public:
    explicit SwitchablePermissions(bool& granted, int& requests) : m_granted(granted), m_requests(requests) {}
    bool preflightScreenCapture() override { return m_granted; }
    // Asking is counted but grants nothing: the answer is whatever the test has set at that
    // moment.
    bool requestScreenCapture() override
    {
        ++m_requests;
        return m_granted;
    }
    bool isAccessibilityTrusted() override { return true; }
    bool openScreenCaptureSettings() override { return false; }

private:
    bool& m_granted;
    int& m_requests;
};

// A capture whose fields are all fixed, the ID included, so two calls give equal values. Tests
// rely on this when they set one and later compare with a new one. Its file is just a path and is
// not created.
Capture sampleCapture()
{
    Capture capture;
    capture.id = QUuid::fromString(QStringLiteral("{6f1c7c9e-8d5e-4d3c-9a43-1f2b3c4d5e6f}"));
    capture.fileURL = QUrl::fromLocalFile(QStringLiteral("/pictures/Stillwick 2026-03-07 at 09.05.02.png"));
    capture.createdAt = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2), QTimeZone::utc());
    capture.context.pixelWidth = 640;
    capture.context.pixelHeight = 480;
    capture.context.scaleFactor = 2;
    capture.tags = {QStringLiteral("receipt")};
    return capture;
}

QImage filledImage(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Names in the folder, hidden ones included.
QStringList entries(const QString& folder)
{
    // Hidden files count so that a temporary file left behind under a dotted name would be
    // noticed. Subfolders do not count.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Builds a real coordinator on temporary folders, with a screen source that has nothing to grab.
// The grab itself comes from each test, and the services record what they are given in vectors, so
// a test can look at each result of the pipeline afterwards.
class CaptureCoordinatorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder paths are used right below, so a folder that could not be created must stop
        // the test here.
        ASSERT_TRUE(saveFolder.isValid());
        ASSERT_TRUE(settingsFolder.isValid());
        defaults.setString(SettingsKey::saveDirectory, saveFolder.path());
        permissions = std::make_unique<PermissionsManager>(std::make_unique<SwitchablePermissions>(granted, requests),
                                                           nullptr, defaults);
        // The coordinator is built on the permissions manager and the screenshot flows on the
        // coordinator, so they are made in this order. The members are declared in the same order
        // and are therefore destroyed in reverse.
        coordinator = std::make_unique<CaptureCoordinator>(*permissions, screen, workspace, defaults);
        screenshots = std::make_unique<ScreenshotFlows>(*coordinator, defaults, CountdownController::GlobalKey());
        CaptureCoordinator::Services services;
        // Every capture is saved in the same second.
        services.now = [] { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2), QTimeZone::utc()); };
        // With a fixed zone the file names show 09.05.02 on any machine, whatever its local time
        // is.
        services.timeZone = QTimeZone::utc();
        // The services capture `this` and write into the fixture's vectors, so a test sees both
        // that a step ran and the exact record it was given.
        services.addToHistory = [this](const Capture& capture, const QImage&) { history.push_back(capture); };
        services.updateHistoryContext = [this](const Capture& capture) { contextUpdates.push_back(capture); };
        services.showQuickAccess = [this](const Capture& capture, const QImage& image, QScreen*, double scale) {
            thumbnails.push_back({capture, image.size(), scale});
        };
        coordinator->setServices(services);
    }

    // A grab step that hands over `result` and counts its calls.
    CaptureCoordinator::GrabStep grabbing(std::optional<CaptureCoordinator::GrabResult> result)
    {
        // The returned step is a coroutine lambda. Its captures live in the lambda object and not
        // in the coroutine's frame, so the step has to stay alive until its task has finished.
        return [this,
                result](CaptureCoordinator::Frontmost) -> QCoro::Task<std::optional<CaptureCoordinator::GrabResult>> {
            // Counted when the task runs, not when the step is made. A count of 0 therefore shows
            // that the pipeline stopped before the grab.
            ++grabs;
            co_return result;
        };
    }
    CaptureCoordinator::GrabResult areaGrab(QSize size = QSize(64, 48), double scale = 1.0)
    {
        // A plain grab with a default decoration, so the saved image has the size of the grabbed
        // one. Tests that need a window or a backdrop fill those fields in afterwards.
        return CaptureCoordinator::GrabResult{filledImage(size, QColor(0x1A, 0x2B, 0x3C)), scale, 7, std::nullopt,
                                              CaptureDecoration{}};
    }
    // Runs the pipeline to its end while Qt events are still handled, so the tests can check the
    // results on the next line. A step that waits for a user to close something would block here.
    void capture(CaptureCoordinator::GrabStep grab) { QCoro::waitFor(coordinator->captureAndSave(std::move(grab))); }

    struct Thumbnail {
        Capture capture;
        QSize size;
        double scale;
    };

    QTemporaryDir saveFolder;
    QTemporaryDir settingsFolder;
    // Built from a path inside `settingsFolder`, so that member has to be declared before this
    // one. The user's own settings are not touched.
    UserDefaults defaults{settingsFolder.filePath(QStringLiteral("defaults.json"))};
    bool granted = true;
    int requests = 0;
    int grabs = 0;
    std::vector<Capture> history;
    std::vector<Capture> contextUpdates;
    std::vector<Thumbnail> thumbnails;
    screen::NullScreenSource screen{QStringLiteral("This test has no screen to capture.")};
    workspace::NullWorkspace workspace;
    std::unique_ptr<PermissionsManager> permissions;
    std::unique_ptr<CaptureCoordinator> coordinator;
    std::unique_ptr<ScreenshotFlows> screenshots;
};

} // namespace

// --- Change rules -------------------------------------------------------------------

TEST_F(CaptureCoordinatorTest, LastCaptureTellsObserversOnlyOfADifferentValue)
{
    // The steps are run in a row on one coordinator, each starting from the value the one before
    // it left. The change signal may come just when the new value differs from the old in some
    // field.
    QSignalSpy spy(coordinator.get(), &CaptureCoordinator::lastCaptureChanged);
    const Capture first = sampleCapture();
    Capture retagged = first;
    retagged.tags.append(QStringLiteral("tax"));

    struct Step {
        std::optional<Capture> value;
        int told;
    };
    const std::vector<Step> steps{
        {std::nullopt, 0}, // absent stays absent
        {first, 1}, // absent to present
        {first, 0}, // equal in all fields
        {retagged, 1}, // only the tags differ
        {retagged, 0},     {std::nullopt, 1}, // present to absent
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        // Clearing the spy makes each count belong to one step and not to the sum so far.
        spy.clear();
        coordinator->setLastCapture(steps[i].value);
        EXPECT_EQ(spy.count(), steps[i].told) << "step " << i;
        EXPECT_EQ(coordinator->lastCapture(), steps[i].value) << "step " << i;
    }
}

TEST_F(CaptureCoordinatorTest, TheOtherFieldsFollowTheirOwnRules)
{
    QSignalSpy error(coordinator.get(), &CaptureCoordinator::lastErrorMessageChanged);
    QSignalSpy capturing(coordinator.get(), &CaptureCoordinator::isCapturingChanged);
    QSignalSpy area(coordinator.get(), &CaptureCoordinator::lastAreaChanged);

    // The same text twice must tell observers once. The empty text after it is a change, since an
    // optional that holds an empty string is not an empty optional, and so is the step to no text
    // at all. That makes counts of 1, 2 and 3.
    coordinator->setLastErrorMessage(QStringLiteral("The screenshot couldn't be saved."));
    coordinator->setLastErrorMessage(QStringLiteral("The screenshot couldn't be saved."));
    EXPECT_EQ(error.count(), 1);
    coordinator->setLastErrorMessage(QString()); // an empty text is a text
    EXPECT_EQ(error.count(), 2);
    coordinator->setLastErrorMessage(std::nullopt);
    coordinator->setLastErrorMessage(std::nullopt);
    EXPECT_EQ(error.count(), 3);

    // The flag is set through its guard only: a second command finds it set
    // and changes nothing.
    std::optional<CaptureSession::BusyGuard> busy = coordinator->beginCapture();
    // The first guard is still held, so this one comes back empty and the signal count stays at 1.
    std::optional<CaptureSession::BusyGuard> second = coordinator->beginCapture();
    EXPECT_EQ(capturing.count(), 1);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(second);
    EXPECT_TRUE(coordinator->isCapturing());
    // The guard is released by hand and then destroyed. The count of 2, one for set and one for
    // cleared, shows that the destruction after a release does not signal a second time.
    busy->release();
    busy.reset();
    EXPECT_EQ(capturing.count(), 2);
    EXPECT_FALSE(coordinator->isCapturing());

    // The last area tells every time, even when nothing changed.
    const CaptureCoordinator::LastArea remembered{7, QRect(10, 20, 30, 40)};
    coordinator->setLastArea(remembered);
    coordinator->setLastArea(remembered);
    coordinator->setLastArea(std::nullopt);
    EXPECT_EQ(area.count(), 3);
}

TEST_F(CaptureCoordinatorTest, CopyingAnImageReplacesTheClipboardWithItsPixels)
{
    // Text is put on the clipboard first so the test can see that it is gone afterwards: a copy
    // replaces the contents and does not add an image beside them.
    QGuiApplication::clipboard()->setText(QStringLiteral("older"));
    CaptureCoordinator::copyImageToPasteboard(filledImage(QSize(2880, 1800), Qt::red), 2);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasText());
    const QImage copied = QGuiApplication::clipboard()->image();
    // The scale factor of 2 must not shrink the image: 2880 by 1800 pixels go in and the same
    // number comes out.
    EXPECT_EQ(copied.size(), QSize(2880, 1800));
    EXPECT_EQ(copied.pixelColor(0, 0), QColor(Qt::red));
}

// Pasting into another program asks for PNG bytes on the main thread: they
// are made in the background from the moment of the copy, by our encoder.
TEST_F(CaptureCoordinatorTest, TheClipboardOffersPngBytesEncodedInTheBackground)
{
    QImage image = filledImage(QSize(640, 360), QColor(0x20, 0x60, 0xA0));
    // One pixel of another colour makes position count. After decoding, (5, 7) must be yellow and
    // its neighbour (6, 7) must not, which a shifted or smoothed image would fail.
    image.setPixelColor(5, 7, Qt::yellow);
    CaptureCoordinator::copyImageToPasteboard(image, 2);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat(QStringLiteral("image/png")));
    EXPECT_TRUE(data->formats().contains(QStringLiteral("image/png")));
    // The bytes are asked for right after the copy, when the encoding may still be running. The
    // call has to return the complete PNG even then.
    const QByteArray png = data->data(QStringLiteral("image/png"));
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage decoded = QImage::fromData(png, "PNG");
    EXPECT_EQ(decoded.size(), QSize(640, 360));
    EXPECT_EQ(decoded.pixelColor(5, 7), QColor(Qt::yellow));
    EXPECT_EQ(decoded.pixelColor(6, 7), QColor(0x20, 0x60, 0xA0));
}

// --- The pipeline ---------------------------------------------------------------------------

TEST_F(CaptureCoordinatorTest, ASavedCaptureIsWrittenCopiedRecordedAndShown)
{
    // An old message is set so that its absence at the end shows that a successful capture clears
    // it.
    coordinator->setLastErrorMessage(QStringLiteral("an older failure"));
    QSignalSpy capturing(coordinator.get(), &CaptureCoordinator::isCapturingChanged);
    capture(grabbing(areaGrab(QSize(64, 48), 2.0)));

    const QString path = saveFolder.path() + QStringLiteral("/Stillwick 2026-03-07 at 09.05.02.png");
    // The list must hold this one name and nothing else. Because hidden files are listed too, this
    // also shows that saving leaves no temporary file behind.
    EXPECT_EQ(entries(saveFolder.path()), QStringList{QFileInfo(path).fileName()});
    EXPECT_EQ(QImage(path).size(), QSize(64, 48));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(64, 48));
    // The clipboard's PNG is the saved file, not a second encoding of it.
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), saved.readAll());

    ASSERT_TRUE(coordinator->lastCapture());
    const Capture& record = *coordinator->lastCapture();
    EXPECT_EQ(record.fileURL, QUrl::fromLocalFile(path));
    EXPECT_EQ(record.kind, Capture::Kind::screenshot);
    EXPECT_EQ(record.createdAt, QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2), QTimeZone::utc()));
    EXPECT_FALSE(record.id.isNull());
    EXPECT_FALSE(record.isFavourite);
    EXPECT_TRUE(record.tags.isEmpty());
    // Width and height are pixels of the saved image. The scale of 2 is recorded beside them and
    // does not divide them.
    EXPECT_EQ(record.context.pixelWidth, 64);
    EXPECT_EQ(record.context.pixelHeight, 48);
    EXPECT_EQ(record.context.scaleFactor, 2.0);
    EXPECT_FALSE(record.context.windowTitle);
    EXPECT_FALSE(record.context.sourceURL);

    // The history, the thumbnail and the coordinator must all have the same record, ID included,
    // so that later updates can find the capture by it.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0], record);
    ASSERT_EQ(thumbnails.size(), 1u);
    EXPECT_EQ(thumbnails[0].capture, record);
    EXPECT_EQ(thumbnails[0].scale, 2.0);
    EXPECT_FALSE(coordinator->lastErrorMessage());
    EXPECT_FALSE(coordinator->isCapturing());
    // One signal for the flag being set and one for it being cleared. A third would mean that the
    // flag flickered during the capture.
    EXPECT_EQ(capturing.count(), 2); // set, then cleared

    // The same second again: a second file, never an overwrite.
    capture(grabbing(areaGrab()));
    // The fixed clock gives the second capture the same name as the first. The number 2 is added
    // before the extension, and the first file stays.
    EXPECT_EQ(entries(saveFolder.path()).size(), 2);
    EXPECT_TRUE(QFile::exists(saveFolder.path() + QStringLiteral("/Stillwick 2026-03-07 at 09.05.02 2.png")));
}

// With saving off the image still needs a file, because the thumbnail works with a capture that
// has one. It goes to a separate folder, the save folder stays empty and the history hears
// nothing.
TEST_F(CaptureCoordinatorTest, WithSavingOffTheFileGoesToTheUnsavedFolderAndNotToTheHistory)
{
    defaults.setBool(SettingsKey::saveToFolder, false);
    defaults.setBool(SettingsKey::copyToClipboard, false);
    // With copying off as well, this text must survive the capture.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    capture(grabbing(areaGrab()));

    ASSERT_TRUE(coordinator->lastCapture());
    EXPECT_TRUE(CaptureStore::isUnsaved(coordinator->lastCapture()->fileURL));
    EXPECT_TRUE(QFile::exists(coordinator->lastCapture()->fileURL.toLocalFile()));
    EXPECT_TRUE(entries(saveFolder.path()).isEmpty());
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(thumbnails.size(), 1u);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(CaptureCoordinatorTest, TheContextNamesTheCapturedWindowAndTheDecoratedSize)
{
    // The grab names a window and asks for a backdrop with padding. The context must take the
    // names from that window and the size from the finished picture, not from the raw grab.
    CaptureCoordinator::GrabResult grab = areaGrab(QSize(200, 100), 1.0);
    WindowTarget window;
    window.windowID = 42;
    window.title = QStringLiteral("Notes");
    window.appName = QStringLiteral("Gedit");
    window.bundleID = QStringLiteral("org.gnome.gedit");
    grab.window = window;
    grab.decoration.backdrop = Backdrop::ocean;
    grab.decoration.padding = 20;
    capture(grabbing(grab));

    ASSERT_TRUE(coordinator->lastCapture());
    const CaptureContext& context = coordinator->lastCapture()->context;
    EXPECT_EQ(context.sourceAppName, QStringLiteral("Gedit"));
    EXPECT_EQ(context.sourceBundleID, QStringLiteral("org.gnome.gedit"));
    EXPECT_EQ(context.windowTitle, QStringLiteral("Notes"));
    // The padding is added on both sides: 200 + 2 * 20 = 240 and 100 + 2 * 20 = 140. The saved
    // file has that size too.
    EXPECT_EQ(context.pixelWidth, 240);
    EXPECT_EQ(context.pixelHeight, 140);
    EXPECT_EQ(context.scaleFactor, 1.0);
    EXPECT_EQ(QImage(coordinator->lastCapture()->fileURL.toLocalFile()).size(), QSize(240, 140));
}

TEST_F(CaptureCoordinatorTest, AFolderThatCannotBeWrittenLeavesNoFileAndSaysSo)
{
    const QString folder = saveFolder.path() + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(test::makeUnwritable(folder));
    defaults.setString(SettingsKey::saveDirectory, folder);
    // An earlier capture is set so the test can see that a failed save does not replace it.
    coordinator->setLastCapture(sampleCapture());

    capture(grabbing(areaGrab()));
    // The failure must stop the pipeline before the hand-offs: no file, no history entry and no
    // thumbnail, but the busy flag is cleared so the next command can run.
    EXPECT_EQ(coordinator->lastErrorMessage(), QStringLiteral("The screenshot couldn't be saved."));
    EXPECT_TRUE(entries(folder).isEmpty());
    EXPECT_EQ(coordinator->lastCapture(), sampleCapture());
    EXPECT_TRUE(history.empty());
    EXPECT_TRUE(thumbnails.empty());
    EXPECT_FALSE(coordinator->isCapturing());
    // Made writable again so that the temporary folder around it can be removed at the end.
    test::makeWritable(folder);
}

// A plain file stands where a parent folder would have to be, so the folder inside it can't be
// created. This is a different failure from a folder that exists but can't be written, and it has
// its own message.
TEST_F(CaptureCoordinatorTest, AFolderThatCannotBeMadeGivesTheFileSystemsReason)
{
    const QString blocker = saveFolder.path() + QStringLiteral("/plain-file");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    defaults.setString(SettingsKey::saveDirectory, blocker + QStringLiteral("/inside"));
    capture(grabbing(areaGrab()));
    ASSERT_TRUE(coordinator->lastErrorMessage());
    // Just the start is compared, because the reason after it comes from the file system and can
    // differ between machines.
    EXPECT_TRUE(coordinator->lastErrorMessage()->startsWith(
        QStringLiteral("The folder “%1/inside” couldn't be created").arg(blocker)))
        << coordinator->lastErrorMessage()->toStdString();
    EXPECT_FALSE(coordinator->lastCapture());
}

TEST_F(CaptureCoordinatorTest, ABusyCoordinatorIgnoresTheCommand)
{
    // The guard lives until the end of the test, so the coordinator is busy for the whole capture
    // below. A dropped command must neither grab, nor report an error, nor clear a flag that
    // belongs to someone else.
    const std::optional<CaptureSession::BusyGuard> busy = coordinator->beginCapture();
    QSignalSpy error(coordinator.get(), &CaptureCoordinator::lastErrorMessageChanged);
    capture(grabbing(areaGrab()));
    EXPECT_EQ(grabs, 0);
    EXPECT_TRUE(coordinator->isCapturing());
    EXPECT_EQ(error.count(), 0);
    EXPECT_EQ(requests, 0);
}

TEST_F(CaptureCoordinatorTest, ACommandTheBusyGuardDropsLeavesALine)
{
    const std::optional<CaptureSession::BusyGuard> busy = coordinator->beginCapture();
    // Started after the guard was taken, so it records what the dropped command writes. The
    // comparison with a list of one entry requires the line to come exactly once.
    test::LogCapture log;
    capture(grabbing(areaGrab()));
    EXPECT_EQ(grabs, 0);
    EXPECT_EQ(log.lines(QStringLiteral("local.stillwick.Stillwick.Capture"), QtInfoMsg),
              QStringList{QStringLiteral("A capture is already running; the new command is dropped")});
}

TEST_F(CaptureCoordinatorTest, WithoutScreenAccessTheCommandAsksAndStops)
{
    granted = false;
    // The manager is told to look again, so that it knows of the missing access before the command
    // starts.
    permissions->refresh();
    capture(grabbing(areaGrab()));
    EXPECT_EQ(grabs, 0);
    // The command asks for access once and the answer is still no, so it ends with a message and
    // without a grab.
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(coordinator->lastErrorMessage(), QStringLiteral("Stillwick needs Screen Recording access."));
    EXPECT_FALSE(coordinator->isCapturing());

    // Granted outside the app: the next command sees it.
    granted = true;
    // No refresh is called this time: the command itself has to notice the new answer. Its success
    // also clears the message left by the first try.
    capture(grabbing(areaGrab()));
    EXPECT_EQ(grabs, 1);
    EXPECT_FALSE(coordinator->lastErrorMessage());
}

// An empty result means that there is nothing to save, and it is not a failure. The older message
// stays, unlike after a successful capture, which clears it.
TEST_F(CaptureCoordinatorTest, NothingGrabbedEndsSilently)
{
    coordinator->setLastErrorMessage(QStringLiteral("kept"));
    capture(grabbing(std::nullopt));
    EXPECT_EQ(grabs, 1);
    EXPECT_FALSE(coordinator->isCapturing());
    EXPECT_EQ(coordinator->lastErrorMessage(), QStringLiteral("kept"));
    EXPECT_TRUE(entries(saveFolder.path()).isEmpty());
}

TEST_F(CaptureCoordinatorTest, AFailedGrabBecomesTheLastErrorMessage)
{
    CaptureCoordinator::GrabStep failing =
        [](CaptureCoordinator::Frontmost) -> QCoro::Task<std::optional<CaptureCoordinator::GrabResult>> {
        // The `co_return` after the throw is not reached but is needed: it makes the lambda a
        // coroutine. The exception is then kept in the task and thrown where the task is awaited,
        // and does not escape from the call itself.
        throw CaptureError::windowUnavailable();
        co_return std::nullopt;
    };
    capture(std::move(failing));
    EXPECT_EQ(coordinator->lastErrorMessage(), QStringLiteral("That window closed before it could be captured."));
    EXPECT_FALSE(coordinator->isCapturing());
    // This kind of error is reported through the message alone. A `UserFacingError` opens an alert
    // as well, as the next test shows.
    EXPECT_EQ(test::shownMessageBox(), nullptr);
}

TEST_F(CaptureCoordinatorTest, AUserFacingErrorHoldsTheFlagUntilItsAlertIsClosed)
{
    CaptureCoordinator::GrabStep failing =
        [](CaptureCoordinator::Frontmost) -> QCoro::Task<std::optional<CaptureCoordinator::GrabResult>> {
        throw UserFacingError(QStringLiteral("Page capture failed"), QStringLiteral("The page stopped scrolling."));
        co_return std::nullopt;
    };
    bool finished = false;
    // The task is started without waiting for it, because it can't end before the alert is closed
    // and the test has to do that itself. The continuation sets `finished` when the pipeline is
    // through.
    auto running = coordinator->captureAndSave(std::move(failing)).then([&finished] { finished = true; });

    QMessageBox* alert = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (alert = test::shownMessageBox()) != nullptr; }));
    EXPECT_EQ(alert->text(), QStringLiteral("Page capture failed"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("The page stopped scrolling."));
    // The last error message takes the detailed text, not the alert's title.
    EXPECT_EQ(coordinator->lastErrorMessage(), QStringLiteral("The page stopped scrolling."));
    // Gives the pipeline time to run on if it did not wait for the alert. After it the task must
    // still be open and the flag set.
    test::processEventsFor(100ms);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(coordinator->isCapturing());

    alert->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_FALSE(coordinator->isCapturing());
}

// The address of a browser page may take a while, so the capture is saved first and completed
// later. The test holds the answer back, checks the saved record without it, then gives the answer
// and checks the update.
TEST_F(CaptureCoordinatorTest, TheBrowserPageArrivesAfterTheSave)
{
    // Shared between the test and the lookup coroutine: the coroutine waits on it and the test
    // resolves it when it is ready.
    auto lookup = std::make_shared<Completion<std::optional<CaptureCoordinator::BrowserPage>>>();
    std::vector<std::optional<QString>> askedTitles;
    // Starts from a copy of the services in use and replaces just the browser ones, so the
    // recorders of the fixture go on working.
    CaptureCoordinator::Services services = coordinator->services();
    services.isSupportedBrowser = [](const std::optional<QString>& id) { return id == QStringLiteral("firefox"); };
    services.browserPage =
        [lookup, &askedTitles](std::optional<QString>, std::optional<QString> title,
                               std::optional<qint64>) -> QCoro::Task<std::optional<CaptureCoordinator::BrowserPage>> {
        askedTitles.push_back(title);
        co_return co_await *lookup;
    };
    coordinator->setServices(services);

    CaptureCoordinator::GrabResult grab = areaGrab();
    WindowTarget window;
    window.bundleID = QStringLiteral("firefox");
    grab.window = window; // without a title
    // Returns although the lookup is still waiting, which shows that the lookup holds up neither
    // the save nor the busy flag.
    capture(grabbing(grab));
    ASSERT_TRUE(coordinator->lastCapture());
    ASSERT_EQ(askedTitles.size(), 1u);
    // A window without a title is passed on as no title, not as an empty one.
    EXPECT_FALSE(askedTitles[0]);
    EXPECT_FALSE(coordinator->lastCapture()->context.sourceURL);
    EXPECT_FALSE(coordinator->isCapturing());

    lookup->resolve(CaptureCoordinator::BrowserPage{QStringLiteral("Release notes"),
                                                    QUrl(QStringLiteral("https://example.org/notes"))});
    // The waiting lookup may go on through the event loop, so the update is waited for and not
    // expected right after the answer.
    ASSERT_TRUE(test::waitUntil([&] { return !contextUpdates.empty(); }));
    EXPECT_EQ(coordinator->lastCapture()->context.sourceURL, QUrl(QStringLiteral("https://example.org/notes")));
    // The window had no title, so the page's title fills the gap. The last capture and the update
    // sent to the history are the same completed record.
    EXPECT_EQ(coordinator->lastCapture()->context.windowTitle, QStringLiteral("Release notes"));
    EXPECT_EQ(contextUpdates[0], *coordinator->lastCapture());
}

TEST_F(CaptureCoordinatorTest, ALateBrowserPageLeavesANewerLastCaptureAlone)
{
    auto lookup = std::make_shared<Completion<std::optional<CaptureCoordinator::BrowserPage>>>();
    CaptureCoordinator::Services services = coordinator->services();
    services.isSupportedBrowser = [](const std::optional<QString>& id) { return id == QStringLiteral("chromium"); };
    services.browserPage = [lookup](std::optional<QString>, std::optional<QString>, std::optional<qint64>)
        -> QCoro::Task<std::optional<CaptureCoordinator::BrowserPage>> { co_return co_await *lookup; };
    coordinator->setServices(services);

    CaptureCoordinator::GrabResult grab = areaGrab();
    WindowTarget window;
    window.bundleID = QStringLiteral("chromium");
    window.title = QStringLiteral("Docs - Chromium");
    grab.window = window;
    capture(grabbing(grab));
    // A copy, since the next line replaces the coordinator's last capture and the ID is needed
    // later.
    const Capture browserCapture = *coordinator->lastCapture();

    coordinator->setLastCapture(sampleCapture());
    lookup->resolve(
        CaptureCoordinator::BrowserPage{QStringLiteral("Docs"), QUrl(QStringLiteral("https://example.org"))});
    ASSERT_TRUE(test::waitUntil([&] { return !contextUpdates.empty(); }));
    // The late answer belongs to an older capture. The newer one must stay as it is, while the
    // history still gets the update under the older capture's ID.
    EXPECT_EQ(coordinator->lastCapture(), sampleCapture());
    EXPECT_EQ(contextUpdates[0].id, browserCapture.id);
    // A title of its own is kept.
    EXPECT_EQ(contextUpdates[0].context.windowTitle, QStringLiteral("Docs - Chromium"));
}

TEST_F(CaptureCoordinatorTest, AnAllInOneSelectionIsUsedOnceWithoutANewOverlay)
{
    DisplaySnapshot snapshot;
    snapshot.displayID = 9;
    snapshot.image = filledImage(QSize(400, 300), QColor(0x40, 0x80, 0xC0));
    // The marked pixel is the top left corner of the area chosen below. In the saved image it must
    // be at (0, 0) with the plain colour at (1, 1), so a cut that is off by one pixel fails.
    snapshot.image.setPixelColor(120, 80, Qt::white);
    snapshot.scaleFactor = 2;
    coordinator->setPreselected(CaptureCoordinator::Preselection{
        {snapshot}, {}, CaptureSelection::area(AreaSelection{snapshot, QRect(120, 80, 60, 50)})});
    QSignalSpy area(coordinator.get(), &CaptureCoordinator::lastAreaChanged);

    QCoro::waitFor(screenshots->captureArea(false));
    // The selection is taken out when it is used, so a later area capture would not reuse it.
    EXPECT_FALSE(coordinator->hasPreselection());
    ASSERT_TRUE(coordinator->lastCapture()) << coordinator->lastErrorMessage().value_or(QString()).toStdString();
    const QImage saved(coordinator->lastCapture()->fileURL.toLocalFile());
    // The area is counted in pixels of the snapshot: 60 by 50 is saved as 60 by 50, and the scale
    // of 2 is just recorded in the context.
    EXPECT_EQ(saved.size(), QSize(60, 50));
    EXPECT_EQ(saved.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(saved.pixelColor(1, 1), QColor(0x40, 0x80, 0xC0));
    EXPECT_EQ(coordinator->lastCapture()->context.scaleFactor, 2.0);
    EXPECT_EQ(area.count(), 1);
    EXPECT_EQ(coordinator->lastArea(), (CaptureCoordinator::LastArea{9, QRect(120, 80, 60, 50)}));
}

TEST_F(CaptureCoordinatorTest, AnAreaThatCannotBeCutOutLeavesTheLastAreaAsItWas)
{
    DisplaySnapshot snapshot;
    snapshot.displayID = 9;
    snapshot.image = filledImage(QSize(400, 300), Qt::gray);
    // Set before the spy exists, so its own signal is not counted below.
    coordinator->setLastArea(CaptureCoordinator::LastArea{9, QRect(10, 10, 20, 20)});
    // Wholly outside the display's image.
    coordinator->setPreselected(CaptureCoordinator::Preselection{
        {snapshot}, {}, CaptureSelection::area(AreaSelection{snapshot, QRect(500, 400, 30, 30)})});
    QSignalSpy area(coordinator.get(), &CaptureCoordinator::lastAreaChanged);

    // The snapshot is 400 by 300 pixels and the area starts at (500, 400), so there is nothing to
    // cut out. The command must report the failure and keep the remembered area, since one that
    // gave no image is of no use for a repeat.
    QCoro::waitFor(screenshots->captureArea(false));
    EXPECT_EQ(coordinator->lastErrorMessage(), QStringLiteral("The screenshot couldn't be saved."));
    EXPECT_EQ(area.count(), 0);
    EXPECT_EQ(coordinator->lastArea(), (CaptureCoordinator::LastArea{9, QRect(10, 10, 20, 20)}));
    EXPECT_TRUE(entries(saveFolder.path()).isEmpty());
}

TEST_F(CaptureCoordinatorTest, APreselectedColourSavesNothing)
{
    DisplaySnapshot snapshot;
    snapshot.image = filledImage(QSize(10, 10), Qt::black);
    coordinator->setPreselected(
        CaptureCoordinator::Preselection{{snapshot}, {}, CaptureSelection::color(SRGBColor{0.5, 0.5, 0.5})});
    // A picked colour has no area and no image. The area command uses up the selection and ends
    // without a file, a last capture or a last area, and with the busy flag cleared.
    QCoro::waitFor(screenshots->captureArea(false));
    EXPECT_FALSE(coordinator->hasPreselection());
    EXPECT_FALSE(coordinator->lastCapture());
    EXPECT_FALSE(coordinator->isCapturing());
    EXPECT_FALSE(coordinator->lastArea());
    EXPECT_TRUE(entries(saveFolder.path()).isEmpty());
}
