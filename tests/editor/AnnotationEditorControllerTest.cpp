// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationDocument.h"
#include "annotation/ProjectFile.h"
#include "editor/AnnotationEditorController.h"
#include "editor/AnnotationEditorView.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindow.h"
#include "editor/canvas/EditorCanvas.h"
#include "editor/image/DeviceScreenshotSize.h"
#include "editor/image/ResizeForm.h"
#include "editor/toolbar/EditorToolbar.h"
#include "foundation/UserDefaults.h"
#include "platform/imageio/ImageDecoder.h"
#include "support/Await.h"
#include "support/HostileFiles.h"
#include "support/MessageBoxes.h"
#include "text/RedactionDetector.h"
#include "video/Sharing.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using stillwick::test::filledImage;

namespace {

// Fingerprints a file's content so a test can show that it was left untouched. A file that can't
// be opened gives an empty array, which differs from the 32 bytes of any readable one.
QByteArray digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Gives each test its own controller, with the effects on the outside replaced by recorders:
// copied images are collected in a list, beeps and reviews are counted, alerts are stored and
// answered from a field. The callbacks read the fixture's fields at the moment they are called, so
// a test can change the findings or the answer between two calls on the same controller.
class EditorController : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running with a half-built fixture.
        ASSERT_TRUE(folder.isValid());
        shot = folder.filePath(QStringLiteral("Shot.png"));
        // Plain white without alpha, so a pixel of another colour later must come from an
        // annotation.
        ASSERT_TRUE(filledImage(300, 200, Qt::white, QImage::Format_RGB32).save(shot));
        AnnotationEditorController::Services services;
        services.copyImage = [this](const QImage& image, double) { copied.append(image); };
        services.beep = [this] { ++beeps; };
        services.startReview = [this](EditorModel&) { ++reviews; };
        services.sharing.detect = [this](const QImage&) -> QCoro::Task<std::vector<RedactionDetector::Detection>> {
            // A copy, because co_return may move from the variable it is given and the findings
            // are needed again for the next check.
            std::vector<RedactionDetector::Detection> found = findings;
            co_return found;
        };
        services.sharing.ask = [this](const Sharing::Alert& alert) -> QCoro::Task<int> {
            alerts.append(alert);
            co_return answer;
        };
        // The sidecars outlive an editor's window but not the test, so a test can close and reopen
        // a file without meeting state from another test.
        services.sidecarFolder = QUrl::fromLocalFile(folder.filePath(QStringLiteral("sidecars")));
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        controller = std::make_unique<AnnotationEditorController>(std::move(services), *defaults);
    }
    // Message boxes are top-level widgets that would otherwise survive into the next test, where a
    // search for a visible box could find the wrong one.
    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget))
                box->deleteLater();
        }
        // The controller goes first, while the fields its callbacks write to still exist.
        controller.reset();
    }

    // Returns a fresh value that names the shared picture; tests point the copy at another file
    // where they need one.
    Capture capture() const
    {
        Capture capture;
        capture.kind = Capture::Kind::screenshot;
        capture.fileURL = QUrl::fromLocalFile(shot);
        capture.context.scaleFactor = 1;
        return capture;
    }

    // Opens and waits until the reading in the background is over.
    void openAndWait(const Capture& opened, bool findSensitiveInfo = false)
    {
        controller->open(opened, findSensitiveInfo);
        // The list empties after a failed read as well as after a good one, so callers check the
        // editors or the alert next.
        EXPECT_TRUE(test::waitUntil([&] { return controller->loading().empty(); }, std::chrono::seconds(30)));
    }

    // For tests that expect exactly one open editor. The reference belongs to that editor, so it
    // has to be fetched again after closing and reopening.
    AnnotationEditorController::OpenEditor& onlyEditor()
    {
        EXPECT_EQ(controller->editors().size(), 1u);
        return *controller->editors().front();
    }

    // The arrow runs from (20, 20) to (200, 150), so its midpoint is (110, 85), the pixel that
    // tests probe to see whether the arrow was drawn.
    static void drawArrow(AnnotationDocument& document)
    {
        // The undo step has to be taken before the change, since it keeps the state to return to.
        document.pushUndo();
        document.addAnnotation(Annotation(Annotation::Arrow{{20, 20}, {200, 150}}, AnnotationColors::red, 8));
    }

    // Returns the first visible message box, or null while there is none, so it can be polled
    // until the question comes up. The visibility check skips boxes that were answered but not yet
    // deleted.
    QMessageBox* question() const
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                return box;
        }
        return nullptr;
    }

    QTemporaryDir folder;
    QString shot;
    QList<QImage> copied;
    int beeps = 0;
    int reviews = 0;
    std::vector<RedactionDetector::Detection> findings;
    QList<Sharing::Alert> alerts;
    // Index of the button the next alert is answered with; -1 matches no button and leads to
    // neither a copy nor a review.
    int answer = -1;
    // Declared before the controller, which is given a reference to it, and so destroyed after it.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AnnotationEditorController> controller;
};

} // namespace

TEST(EditorWindowSize, FitsTheImageWithinTheScreen)
{
    struct Case {
        QSize pixels;
        double scale;
        QSizeF expected;
    };
    // The upper limits come from this rectangle: 0.9 × 1920 = 1728 wide and 0.85 × 1055 = 896.75
    // high.
    const QRectF visible(0, 25, 1920, 1055);
    // The expected sizes add 48 to the width and 100 to the height of the image in points, then
    // apply the limits. 2400 × 1400 at scale 2 is 1200 × 700 points and gives 1248 × 800. 800 ×
    // 400 at scale 1 would give 848 × 500, and the width is raised to 1220.
    const QList<Case> cases = {
        {{800, 400}, 1, {1220, 500}}, // toolbar's width at least
        {{600, 200}, 2, {1220, 480}}, // at least 480 high
        {{3000, 2000}, 1, {1728, 896.75}}, // at most 90 % × 85 %
        {{2400, 1400}, 2, {1248, 800}}, // points, not pixels
        {{1000, 1000}, 0.5, {1220, 896.75}}, // below one pixel per point counts as one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels.width());
        EXPECT_EQ(AnnotationEditorController::windowContentSize(c.pixels, c.scale, visible), c.expected);
    }
}

TEST_F(EditorController, AnOpenEditorLeftAloneDoesNoWork)
{
    // Counts what the editor's window lays out and paints.
    class Watcher : public QObject {
    public:
        explicit Watcher(QWidget* window) : m_window(window) {}
        int layouts = 0;
        int paints = 0;

    protected:
        // Installed on the application, the filter sees the events of child widgets too, which a
        // filter on the window alone would miss. Returning false lets each event go on to its
        // receiver, so counting changes nothing.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* widget = qobject_cast<QWidget*>(watched);
            // Compares the top-level window of the receiver, so children count and other windows
            // don't.
            if (widget && widget->window() == m_window) {
                if (event->type() == QEvent::LayoutRequest)
                    ++layouts;
                else if (event->type() == QEvent::Paint)
                    ++paints;
            }
            return false;
        }

    private:
        QWidget* m_window;
    };

    openAndWait(capture());
    EditorWindow* window = onlyEditor().window;
    ASSERT_TRUE(window);
    ASSERT_TRUE(test::waitUntil([&] { return window->isVisible(); }));
    // The first layout and painting after showing must be over before counting begins, or they
    // would be taken for idle work.
    test::processEventsFor(std::chrono::milliseconds(500));
    Watcher watcher(window);
    qApp->installEventFilter(&watcher);
    test::processEventsFor(std::chrono::milliseconds(500));
    qApp->removeEventFilter(&watcher);
    EXPECT_EQ(watcher.layouts, 0);
    EXPECT_EQ(watcher.paints, 0);
}

TEST_F(EditorController, OneWindowPerFileAndNothingForUnreadableFiles)
{
    // A second open while the first still reads the file waits for it.
    controller->open(capture(), false);
    // Both requests name the same file, so one editor must come out of the two.
    openAndWait(capture());
    EXPECT_EQ(controller->editors().size(), 1u);
    // This time the editor is already open, a different case from the file still being read.
    openAndWait(capture());
    EXPECT_EQ(controller->editors().size(), 1u);
    EXPECT_EQ(onlyEditor().window->windowTitle(), QStringLiteral("Shot"));

    const QString text = folder.filePath(QStringLiteral("notes.png"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    // The name says PNG but the content is text, so it is the decoding that fails, not the lookup
    // of the file.
    Capture broken = capture();
    broken.fileURL = QUrl::fromLocalFile(text);
    openAndWait(broken);
    EXPECT_EQ(controller->editors().size(), 1u);
    // A total of one also shows that the three good opens above made no sound.
    EXPECT_EQ(beeps, 1);
}

// A file that declares a picture larger than any the app opens is refused
// from its header, with an alert that says so, not a beep.
TEST_F(EditorController, APictureTooLargeToOpenSaysSoAndOpensNothing)
{
    const QString huge = folder.filePath(QStringLiteral("huge.png"));
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The header declares 10,000 million pixels, far above the limit of 67.1 million, without the
    // file having to hold them.
    file.write(test::pngDeclaring(100000, 100000));
    file.close();
    Capture handed = capture();
    handed.fileURL = QUrl::fromLocalFile(huge);
    openAndWait(handed);
    EXPECT_TRUE(controller->editors().empty());
    EXPECT_EQ(beeps, 0);
    ASSERT_TRUE(test::waitUntil([] { return test::shownMessageBox() != nullptr; }));
    EXPECT_EQ(test::shownMessageBox()->text(),
              QStringLiteral("The picture \u201chuge.png\u201d couldn't be opened because it is too large: 100000 "
                             "\u00d7 100000 pixels, where a picture may have 67.1 million at most."));
}

// A package that takes a while to read gets its window at once, which shows
// how far the reading has come; closing it stops the reading, and a
// package that turns out damaged leaves no window behind, only its alert.
TEST_F(EditorController, APackageIsReadInTheBackgroundWithItsProgressShown)
{
    const QString slow = folder.filePath(QStringLiteral("Slow.stillwick"));
    // Four million pen points keep the reader busy long enough for the test to catch the window
    // while it is still opening.
    test::writePackage(slow, "{\"version\": 1, \"pointScale\": 1, \"annotations\": [" + test::penRecord(4000000) + "]}",
                       QSize(1600, 1000));
    Capture project = capture();
    project.fileURL = QUrl::fromLocalFile(slow);

    controller->open(project, false);
    ASSERT_EQ(controller->loading().size(), 1u);
    // Becomes null by itself if the window is deleted while the test waits, so the checks below
    // can't touch a dead window.
    QPointer<EditorWindow> window;
    ASSERT_TRUE(test::waitUntil([&] {
        // The list may already be empty when reading was quick; the pointer then stays null and
        // the wait runs out.
        window = controller->loading().empty() ? nullptr : controller->loading().front()->window.data();
        return window && window->isVisible();
    }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Slow"));
    EXPECT_TRUE(window->isOpening());
    // The wait also ends when the window is gone or reading is over, so a fast machine doesn't sit
    // out the timeout; the assertion after it tells that case apart.
    EXPECT_TRUE(test::waitUntil([&] { return !window || !window->isOpening() || window->openingBar()->value() > 0; }))
        << "no progress shown";
    ASSERT_TRUE(window && window->isOpening()) << "read before the test could look";
    test::saveArtifact(window->grab().toImage(), QStringLiteral("editor-opening-package"));

    // Closed while it reads: it stops, and no editor comes.
    window->close();
    // Checked without running the event loop: closing takes the entry off the list at once.
    EXPECT_TRUE(controller->loading().empty());
    // Leaves time for a late result to arrive, which must not bring up an editor.
    test::processEventsFor(std::chrono::milliseconds(1500));
    EXPECT_TRUE(controller->editors().empty());

    // Left to read, the same window becomes the editor.
    controller->open(project, false);
    ASSERT_TRUE(test::waitUntil([&] { return controller->loading().empty(); }, std::chrono::seconds(60)));
    AnnotationEditorController::OpenEditor& editor = onlyEditor();
    ASSERT_EQ(editor.document->annotations().size(), 1);
    // The full number of points shows that the cancelled first reading left nothing half done for
    // the second.
    EXPECT_EQ(editor.document->annotations().front().as<Annotation::Pen>()->points.size(), 4000000);
    EXPECT_FALSE(editor.window->isOpening());
    EXPECT_NE(editor.window->view(), nullptr);
    editor.window->close();
    ASSERT_TRUE(test::waitUntil([&] { return controller->editors().empty(); }));

    const QString damaged = folder.filePath(QStringLiteral("Damaged.stillwick"));
    // The JSON is well formed, but a point scale of 0 is not accepted, so the failure comes from
    // checking the values.
    test::writePackage(damaged, "{\"version\": 1, \"pointScale\": 0, \"annotations\": []}");
    Capture broken = capture();
    broken.fileURL = QUrl::fromLocalFile(damaged);
    openAndWait(broken);
    EXPECT_TRUE(controller->editors().empty());
    ASSERT_TRUE(test::waitUntil([] { return test::shownMessageBox() != nullptr; }));
    EXPECT_EQ(test::shownMessageBox()->text(), QStringLiteral("The project's data couldn't be read."));
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<EditorWindow*>(widget) && widget->isVisible()) << "a window was left";
}

TEST_F(EditorController, SaveWritesTheFileCopiesAndRestoresFromTheSidecar)
{
    openAndWait(capture());
    AnnotationEditorController::OpenEditor& editor = onlyEditor();
    drawArrow(*editor.document);
    ASSERT_TRUE(editor.document->hasUnsavedChanges());

    // Saving is asynchronous; a true result means that the file was written, and the document then
    // counts as unchanged.
    EXPECT_TRUE(test::await(controller->save(editor.document.get(), editor.capture, editor.window)));
    EXPECT_FALSE(editor.document->hasUnsavedChanges());
    EXPECT_EQ(editor.window->subtitle(), QStringLiteral("Saved and copied"));
    ASSERT_EQ(copied.size(), 1);
    const QImage written = ImageDecoder::read(shot);
    ASSERT_FALSE(written.isNull());
    // The midpoint of the arrow, white before the save.
    EXPECT_NE(written.pixelColor(110, 85), QColor(Qt::white)) << "the arrow is in the file";
    EXPECT_EQ(copied.first().pixelColor(110, 85), written.pixelColor(110, 85));

    // Closed and opened again: the arrow is back as an annotation, over the
    // picture without it.
    editor.window->close();
    // The old editor must be gone first, or opening the same file would lead back to it instead of
    // reading from disk.
    test::waitUntil([&] { return controller->editors().empty(); });
    openAndWait(capture());
    AnnotationEditorController::OpenEditor& again = onlyEditor();
    EXPECT_EQ(again.window->subtitle(), AnnotationEditorController::restoredSubtitle);
    ASSERT_EQ(again.document->annotations().size(), 1);
    EXPECT_EQ(again.document->annotations().first().kind(), Annotation::Kind::arrow);
    // The file on disk now has the arrow painted in at this pixel. White here means the base
    // picture came from the sidecar, so the arrow isn't there twice.
    EXPECT_EQ(again.document->image().pixelColor(110, 85), QColor(Qt::white));
    EXPECT_FALSE(again.document->hasUnsavedChanges());
}

TEST_F(EditorController, SaveInPlaceOnlyForFormatsItWrites)
{
    struct Case {
        const char* extension;
        bool inPlace;
    };
    // The upper-case JPG shows that the comparison ignores case.
    for (const Case c : {Case{"png", true}, Case{"JPG", true}, Case{"jpeg", true}, Case{"heic", true},
                         Case{"gif", false}, Case{"tiff", false}, Case{"webp", false}}) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(AnnotationEditorController::savesInPlace(QString::fromLatin1(c.extension)), c.inPlace);
    }
}

TEST_F(EditorController, CloseAsksWithSaveCancelDontSaveInThatOrder)
{
    // Taken before the editor opens, so any write during the whole test would show.
    const QByteArray before = digest(shot);
    openAndWait(capture());
    AnnotationEditorController::OpenEditor& editor = onlyEditor();

    drawArrow(*editor.document);
    editor.window->close();
    ASSERT_TRUE(test::waitUntil([&] { return question() != nullptr; }));
    QMessageBox* box = question();
    EXPECT_EQ(box->text(), QStringLiteral("Save your annotations?"));
    auto* buttons = box->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QList<QPushButton*> shown = buttons->findChildren<QPushButton*>();
    // The order in which children are found need not be the order on screen, so the buttons are
    // sorted by their horizontal position.
    std::sort(shown.begin(), shown.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QStringList order;
    for (QPushButton* button : shown)
        order.append(button->text());
    EXPECT_EQ(order, QStringList({QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")}));

    // Cancel keeps the window and its changes.
    shown[1]->click();
    test::processEventsFor(std::chrono::milliseconds(50));
    ASSERT_EQ(controller->editors().size(), 1u);
    EXPECT_TRUE(editor.document->hasUnsavedChanges());

    // Don't Save closes it and leaves the file as it was.
    editor.window->close();
    ASSERT_TRUE(test::waitUntil([&] { return question() != nullptr; }));
    // The second close asks with a new box, so the buttons from the first one can't be used again.
    // This time the button is found by its text.
    QList<QPushButton*> again = question()->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>();
    const auto dontSave = std::find_if(again.begin(), again.end(),
                                       [](QPushButton* b) { return b->text() == QStringLiteral("Don't Save"); });
    ASSERT_NE(dontSave, again.end());
    (*dontSave)->click();
    EXPECT_TRUE(test::waitUntil([&] { return controller->editors().empty(); }));
    EXPECT_EQ(digest(shot), before);
    // Closing without saving must not touch the clipboard either.
    EXPECT_TRUE(copied.isEmpty());
}

TEST_F(EditorController, ProjectsOpenWithTheirAnnotationsAndSaveInPlace)
{
    const QUrl package = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Work.stillwick")));
    // The document carries the package's address as its own, and the package is written straight
    // from it, so the editor starts from a known project on disk.
    AnnotationDocument source(filledImage(120, 80, Qt::white), package, 1);
    drawArrow(source);
    ProjectFile::write(source.projectContents(), package);

    controller->openProject(package);
    ASSERT_TRUE(test::waitUntil([&] { return controller->loading().empty(); }));
    AnnotationEditorController::OpenEditor& editor = onlyEditor();
    ASSERT_EQ(editor.document->annotations().size(), 1);
    // Makes the removal undoable, as an edit in the window would be.
    editor.document->pushUndo();
    editor.document->removeAllAnnotations();
    EXPECT_TRUE(test::await(controller->save(editor.document.get(), editor.capture, editor.window)));
    EXPECT_EQ(editor.window->subtitle(), QStringLiteral("Project saved"));
    // Read back from disk, so the check doesn't depend on what the editor still holds in memory.
    EXPECT_TRUE(ProjectFile::read(package).annotations.isEmpty());
}

TEST_F(EditorController, CopyChecksThenPutsTheFlattenedImageOnTheClipboard)
{
    openAndWait(capture());
    AnnotationEditorController::OpenEditor& editor = onlyEditor();
    drawArrow(*editor.document);
    // The crop is smaller than the 300 × 200 picture, so the copied size tells whether it was
    // applied.
    editor.document->setCrop(QRectF(10, 10, 100, 50));
    test::await(controller->copy(editor.document.get()));
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied.first().size(), QSize(100, 50));
    EXPECT_TRUE(alerts.isEmpty()) << "nothing found, nothing asked";
    EXPECT_TRUE(editor.document->hasUnsavedChanges()) << "copying saves nothing";

    // Something sensitive: the answer decides. Buttons: review, copy anyway, cancel.
    findings = {RedactionDetector::Detection{QUuid::createUuid(), SensitiveKind::email, QRect(0, 0, 10, 10),
                                             QStringLiteral("a@b.example")}};
    struct Case {
        int answer;
        int copies;
        int reviews;
    };
    // Counts the alerts expected so far; it goes up once per case, since each copy must ask again.
    qsizetype asked = 0;
    // The counts are running totals that start from the one copy above. Cancel (2) and no button
    // (-1) leave one copy and no review, 0 starts a review without copying, and 1 makes the second
    // copy.
    for (const Case c : {Case{2, 1, 0}, Case{-1, 1, 0}, Case{0, 1, 1}, Case{1, 2, 1}}) {
        SCOPED_TRACE(c.answer);
        answer = c.answer;
        test::await(controller->copy(editor.document.get()));
        EXPECT_EQ(copied.size(), c.copies);
        EXPECT_EQ(reviews, c.reviews);
        EXPECT_EQ(alerts.size(), ++asked);
    }
    ASSERT_FALSE(alerts.isEmpty());
    // Ties the index used above to its label: button 1 is the one that copies.
    EXPECT_EQ(alerts.last().buttons.value(1), QStringLiteral("Copy Anyway"));
}

TEST_F(EditorController, ShareFoldersArePrivateAndPurged)
{
    const QString parent = AnnotationEditorController::shareFolderParent();
    const QFileInfo info(parent);
    // Neither the group nor others may read the parent folder, so what is shared through it stays
    // with the user.
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/Stillwick-share-TEST")));
    // At least one, not exactly one: the parent lies outside the test's temporary folder and may
    // hold folders from earlier runs.
    EXPECT_GE(AnnotationEditorController::purgeShareFolders(), 1);
    EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("/Stillwick-share-TEST")));
}
