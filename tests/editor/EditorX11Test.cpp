// SPDX-License-Identifier: GPL-3.0-or-later
// The editor as a person uses it on the session's X server: a picture handed
// to the running app by a second start opens in an editor window, an arrow is
// drawn with the pointer, Ctrl+S saves over the file and copies it, opening
// the file again brings the arrow back still editable, and closing with
// changes asks first. The app is built inside this test process from the
// objects main() builds; the second start is the built program; the pointer
// and keys come from xdotool, and the window manager closes the window.
#include "annotation/Annotation.h"
#include "annotation/AnnotationDocument.h"
#include "annotation/ProjectFile.h"
#include "annotation/SidecarProjects.h"
#include "app/AppModel.h"
#include "editor/AnnotationEditorController.h"
#include "editor/AnnotationEditorView.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindow.h"
#include "editor/canvas/EditorCanvas.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/AppProcess.h"
#include "support/Desktop.h"
#include "support/InProcessApp.h"
#include "support/MessageBoxes.h"
#include "support/RunningApp.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "support/X11Input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

class EditorX11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        UserDefaults::standard().setBool(SettingsKey::didCompleteOnboarding, true);
        m_app = std::make_unique<test::InProcessApp>();
        ASSERT_TRUE(m_app->isRunning()) << "another instance holds the bus name";
    }

    AnnotationEditorController& editors() const { return m_app->model().editor(); }

    // The editor a second start with `path` opened, once its window is on
    // screen and has the keyboard; null when none opened.
    AnnotationEditorController::OpenEditor* openBySecondStart(const QString& path)
    {
        const std::size_t before = editors().editors().size();
        EXPECT_TRUE(test::RunningApp::openInThisProcess({path}));
        AnnotationEditorController::OpenEditor* editor = nullptr;
        test::waitUntil(
            [&] {
                if (editors().editors().size() != before + 1)
                    return false;
                editor = editors().editors().back().get();
                return editor->window && editor->window->windowHandle() && editor->window->windowHandle()->isExposed()
                    && QApplication::activeWindow() == editor->window;
            },
            15s);
        test::processEventsFor(300ms);
        return editor;
    }

    // Where the image pixel is on the root window.
    static QPoint onScreen(EditorCanvas& canvas, QPointF imagePixel)
    {
        return canvas.viewport()->mapToGlobal(canvas.transform().toView(imagePixel).toPoint());
    }

    // The arrow tool by its key, then a drag by hand from `from` to `to`
    // (image pixels), the event loop running between the steps.
    static void drawArrow(EditorCanvas& canvas, QPointF from, QPointF to)
    {
        ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("a")}), 0);
        ASSERT_TRUE(test::waitUntil([&] { return canvas.model().tool() == AnnotationTool::arrow; }))
            << "the A key did not pick the arrow";
        const QPoint start = onScreen(canvas, from);
        ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y())}),
                  0);
        ASSERT_EQ(test::xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}), 0);
        for (const double part : {0.1, 0.4, 0.7, 1.0}) {
            test::processEventsFor(80ms);
            const QPoint at = onScreen(canvas, from + (to - from) * part);
            ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}),
                      0);
        }
        test::processEventsFor(80ms);
        ASSERT_EQ(test::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}), 0);
        test::processEventsFor(200ms);
    }

    std::unique_ptr<test::InProcessApp> m_app;
};

} // namespace

TEST_F(EditorX11, AFileHandedToTheRunningAppIsAnnotatedSavedCopiedRestoredAndAskedAboutOnClose)
{
    const QString folder = QDir::homePath() + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Shot.png");
    const QImage original = test::sampleImage(QSize(1000, 640));
    ASSERT_TRUE(original.save(path));
    const QString notes = folder + QStringLiteral("/notes.txt");
    {
        QFile text(notes);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture\n");
    }

    // A text file opens nothing.
    test::RunningApp::openInThisProcess({notes});
    test::processEventsFor(1s);
    EXPECT_TRUE(editors().editors().empty()) << "a text file opened an editor";

    AnnotationEditorController::OpenEditor* editor = openBySecondStart(path);
    ASSERT_TRUE(editor) << "the picture did not open in an editor";
    EXPECT_EQ(QDir::cleanPath(editor->document->fileURL().toLocalFile()), QDir::cleanPath(path));
    EXPECT_EQ(editor->window->windowTitle(), QStringLiteral("Shot"));
    EditorCanvas* canvas = editor->window->view()->canvas();
    const QPointF tail(200, 160);
    const QPointF head(700, 420);
    drawArrow(*canvas, tail, head);
    ASSERT_EQ(editor->document->annotations().size(), 1) << "the drag drew nothing";
    EXPECT_EQ(editor->document->annotations().front().kind(), Annotation::Kind::arrow);
    EXPECT_EQ(editor->document->undoStack().size(), 1);

    // Ctrl+S writes the arrow into the file, copies it and keeps the project.
    const QByteArray unsaved = test::fileContents(path);
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return editor->window->subtitle() == QStringLiteral("Saved and copied"); }, 15s))
        << "the status line reads " << editor->window->subtitle().toStdString();
    EXPECT_TRUE(editor->window->view()->statusLine()->isVisible());
    test::saveArtifact(test::grabScreen(editor->window->frameGeometry()), QStringLiteral("editor-saved-arrow-x11"));
    EXPECT_NE(test::fileContents(path), unsaved);
    const QImage saved(path);
    ASSERT_EQ(saved.size(), original.size());
    const QPoint middle = ((tail + head) / 2).toPoint();
    EXPECT_NE(saved.pixelColor(middle), original.pixelColor(middle)) << "no arrow in the saved file";
    EXPECT_EQ(saved.pixelColor(20, 600), original.pixelColor(20, 600));
    const std::optional<QByteArray> targets = test::clipboardData(QStringLiteral("TARGETS"));
    EXPECT_TRUE(targets && targets->contains("image/png")) << targets.value_or(QByteArray()).toStdString();
    const QString sidecar = ProjectFile::sidecarURL(QUrl::fromLocalFile(path), SidecarProjects::folder()).toLocalFile();
    EXPECT_TRUE(QFileInfo::exists(sidecar)) << sidecar.toStdString();

    // Saved, the window closes at once when the window manager asks.
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return editors().editors().empty(); })) << "the saved editor did not close";

    // Opened again: the arrow is back as an annotation over the picture
    // without it.
    editor = openBySecondStart(path);
    ASSERT_TRUE(editor) << "the picture did not open again";
    EXPECT_EQ(editor->window->subtitle(), AnnotationEditorController::restoredSubtitle);
    EXPECT_EQ(editor->window->view()->status(), QStringLiteral("Annotations restored \u2014 still editable"));
    ASSERT_EQ(editor->document->annotations().size(), 1);
    EXPECT_EQ(editor->document->annotations().front().kind(), Annotation::Kind::arrow);
    EXPECT_EQ(editor->document->image().pixelColor(middle), original.pixelColor(middle));
    test::saveArtifact(test::grabScreen(editor->window->frameGeometry()), QStringLiteral("editor-restored-x11"));

    // A change, then a close: the question, its buttons in order, and Don't
    // Save leaves the file as it was.
    canvas = editor->window->view()->canvas();
    drawArrow(*canvas, QPointF(600, 100), QPointF(300, 500));
    ASSERT_EQ(editor->document->annotations().size(), 2);
    const QByteArray before = test::fileContents(path);
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}), 0);
    QMessageBox* question = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        question = test::shownMessageBox();
        return question && question->windowHandle() && question->windowHandle()->isExposed();
    })) << "closing with changes asked nothing";
    test::processEventsFor(300ms);
    test::saveArtifact(test::grabScreen(editor->window->frameGeometry()), QStringLiteral("editor-close-question-x11"));
    EXPECT_EQ(question->text(), QStringLiteral("Save your annotations?"));
    EXPECT_EQ(test::buttonsLeftToRight(*question),
              (QStringList{QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")}));
    QAbstractButton* discard = test::buttonTitled(*question, QStringLiteral("Don't Save"));
    ASSERT_TRUE(discard);
    ASSERT_TRUE(test::clickWithPointer(discard->mapToGlobal(discard->rect().center())));
    ASSERT_TRUE(test::waitUntil([&] { return editors().editors().empty(); })) << "Don't Save did not close";
    test::processEventsFor(300ms);
    EXPECT_EQ(test::fileContents(path), before);
}
