// SPDX-License-Identifier: GPL-3.0-or-later
// The check before sharing as a person meets it on the session's X server:
// a screenshot showing an e-mail address, copied from its card, stops at an
// alert; going on copies it, reviewing opens the editor whose review covers
// the address in one step that one undo takes back. The app is built inside
// this test process from the objects main() builds, the screenshot is taken
// by its coordinator, the words come from the real recogniser, and the
// pointer and keys come from xdotool.
#include "annotation/AnnotationDocument.h"
#include "app/AppModel.h"
#include "app/CommandRouter.h"
#include "coordination/CaptureCoordinator.h"
#include "coordination/ScreenshotFlows.h"
#include "editor/AnnotationEditorController.h"
#include "editor/AnnotationEditorView.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindow.h"
#include "editor/Popover.h"
#include "editor/canvas/EditorCanvas.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "quickaccess/QuickAccessController.h"
#include "quickaccess/QuickAccessView.h"

#include "support/AppProcess.h"
#include "support/Desktop.h"
#include "support/InProcessApp.h"
#include "support/MessageBoxes.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/TextImages.h"
#include "support/X11Input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace stillwick;
using namespace std::chrono_literals;
using Entry = QuickAccessController::Entry;
using Control = QuickAccessView::Control;

namespace {

const QString address = QStringLiteral("jane@example.com");

// Whether every pixel of `rect` in `image` is black.
bool allBlack(const QImage& image, const QRect& rect)
{
    const QImage part = image.copy(rect).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            if (qGray(part.pixel(x, y)) > 40)
                return false;
        }
    }
    return !part.isNull();
}

class SharingCheckX11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
        defaults.setBool(SettingsKey::copyToClipboard, false);
        defaults.setInteger(SettingsKey::thumbnailCloseAfterSeconds, 0);
        defaults.setBool(SettingsKey::checkBeforeSharing, true);
        // Black boxes show plainly on the screen.
        defaults.setString(SettingsKey::redactionStyle, QStringLiteral("blackBox"));
        test::xdotool({QStringLiteral("mousemove"), QStringLiteral("960"), QStringLiteral("100")});

        // The address, large and alone on a white page, is all the screen
        // shows besides the desktop.
        test::TestWindow::Options page;
        page.geometry.moveTopLeft(QPoint(360, 260));
        page.image = test::printedText(address, QSize(1000, 300), 64);
        m_page = std::make_unique<test::TestWindow>(page);

        m_app = std::make_unique<test::InProcessApp>();
        ASSERT_TRUE(m_app->isRunning()) << "another instance holds the bus name";
        // Something of another program on the clipboard, which an unfinished
        // copy leaves alone.
        test::setClipboardText(QStringLiteral("before"));
    }

    void TearDown() override
    {
        m_app.reset();
        m_page.reset();
    }

    QuickAccessController& quickAccess() const { return m_app->model().quickAccess(); }
    AnnotationEditorController& editors() const { return m_app->model().editor(); }

    // A full-screen capture as the shortcut takes it; its card once shown.
    std::shared_ptr<Entry> capture()
    {
        QCoro::Task<void> capturing = m_app->model().router().screenshots().captureFullscreen();
        Q_UNUSED(capturing);
        std::shared_ptr<Entry> entry;
        const bool shown = test::waitUntil(
            [&] {
                if (quickAccess().entries().empty())
                    return false;
                entry = quickAccess().entries().front();
                return entry->isShown && entry->panel->windowHandle()->isExposed();
            },
            20s);
        EXPECT_TRUE(shown) << "no card after the capture";
        test::processEventsFor(600ms); // it slides in
        return shown ? entry : nullptr;
    }

    // The pointer onto the card, then a click on its Copy.
    bool clickCopy(const std::shared_ptr<Entry>& entry)
    {
        QWidget* panel = entry->panel;
        test::xdotool({QStringLiteral("mousemove"), QString::number(panel->mapToGlobal(panel->rect().center()).x()),
                       QString::number(panel->mapToGlobal(panel->rect().center()).y())});
        if (!test::waitUntil([&] { return entry->view->isHovering(); }))
            return false;
        test::processEventsFor(200ms); // the controls fade in
        for (const auto& item : entry->view->visibleControls()) {
            if (item.control == Control::copy)
                return test::clickWithPointer(entry->view->mapToGlobal(item.rect.center().toPoint()));
        }
        return false;
    }

    // Copy clicked on the card, then the alert once it is on screen; null
    // after a minute without one (the recogniser reads the whole screen
    // first).
    QMessageBox* copyFromCard(const std::shared_ptr<Entry>& entry)
    {
        if (!clickCopy(entry))
            return nullptr;
        QMessageBox* box = nullptr;
        test::waitUntil(
            [&] {
                box = test::shownMessageBox();
                return box && box->windowHandle() && box->windowHandle()->isExposed();
            },
            60s);
        test::processEventsFor(300ms);
        return box;
    }

    bool clickButton(QMessageBox& box, const QString& title)
    {
        QAbstractButton* button = test::buttonTitled(box, title);
        return button && test::clickWithPointer(button->mapToGlobal(button->rect().center()));
    }

    std::unique_ptr<test::TestWindow> m_page;
    std::unique_ptr<test::InProcessApp> m_app;
};

} // namespace

TEST_F(SharingCheckX11, CopyFromTheCardWarnsOfTheAddressCancelLeavesTheClipboardCopyAnywayCopies)
{
    const auto card = capture();
    ASSERT_TRUE(card);

    QMessageBox* alert = copyFromCard(card);
    ASSERT_TRUE(alert) << "no alert before copying";
    test::saveArtifact(test::grabScreen(alert->frameGeometry().adjusted(-10, -10, 10, 10)),
                       QStringLiteral("redaction-sharing-check-alert-x11"));
    EXPECT_EQ(alert->text(), QStringLiteral("This capture shows 1 email address"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("Review it and hide what shouldn't be shared, or copy it as it is."));
    EXPECT_EQ(
        test::buttonsLeftToRight(*alert),
        (QStringList{QStringLiteral("Review and Redact"), QStringLiteral("Copy Anyway"), QStringLiteral("Cancel")}));

    ASSERT_TRUE(clickButton(*alert, QStringLiteral("Cancel")));
    ASSERT_TRUE(test::waitUntil([] { return !test::shownMessageBox(); }));
    test::processEventsFor(500ms);
    EXPECT_EQ(test::clipboardData(QStringLiteral("UTF8_STRING")).value_or(QByteArray()), QByteArray("before"));
    EXPECT_TRUE(editors().editors().empty());
    EXPECT_EQ(quickAccess().entries().size(), 1u) << "a cancelled copy keeps the card";

    alert = copyFromCard(card);
    ASSERT_TRUE(alert) << "no alert the second time";
    ASSERT_TRUE(clickButton(*alert, QStringLiteral("Copy Anyway")));
    std::optional<QByteArray> targets;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            targets = test::clipboardData(QStringLiteral("TARGETS"));
            return targets && targets->contains("image/png");
        },
        20s))
        << "the clipboard offers " << targets.value_or(QByteArray()).toStdString();
    const QImage pasted =
        QImage::fromData(test::clipboardData(QStringLiteral("image/png")).value_or(QByteArray()), "PNG");
    const QImage shot(card->capture.fileURL.toLocalFile());
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(pasted.size(), shot.size());
    const QPoint onThePage(560, 300);
    EXPECT_EQ(pasted.pixelColor(onThePage), shot.pixelColor(onThePage));
    EXPECT_TRUE(editors().editors().empty());
}

TEST_F(SharingCheckX11, ReviewAndRedactOpensTheEditorWhoseReviewCoversTheAddressInOneUndoStep)
{
    const auto card = capture();
    ASSERT_TRUE(card);
    QMessageBox* alert = copyFromCard(card);
    ASSERT_TRUE(alert) << "no alert before copying";
    ASSERT_TRUE(clickButton(*alert, QStringLiteral("Review and Redact")));

    // The editor on that capture, its review under the button.
    ASSERT_TRUE(test::waitUntil([&] { return editors().editors().size() == 1; }, 10s)) << "no editor opened";
    AnnotationEditorController::OpenEditor& editor = *editors().editors().front();
    EXPECT_EQ(editor.document->fileURL(), card->capture.fileURL);
    AnnotationDocument& document = *editor.document;
    EditorWindow* window = editor.window;
    ASSERT_TRUE(window);
    ASSERT_TRUE(test::waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    // The review closes itself once it has covered what it found: hold it
    // weakly.
    QPointer<Popover> popover;
    QCheckBox* row = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            popover = window->view()->reviewPopover();
            if (!popover || !popover->isVisible())
                return false;
            for (QCheckBox* box : popover->findChildren<QCheckBox*>()) {
                if (box->toolTip() == address && box->isVisible())
                    row = box;
            }
            return row != nullptr;
        },
        60s))
        << "the review lists no row for the address";
    EXPECT_TRUE(row->isChecked());
    ASSERT_TRUE(document.redactionSuggestions().has_value());
    ASSERT_EQ(document.redactionSuggestions()->size(), 1);
    const QRect found = document.redactionSuggestions()->front().rect.toAlignedRect();
    auto* redact = popover->findChild<QPushButton*>(QStringLiteral("redact"));
    ASSERT_TRUE(redact);
    EXPECT_EQ(redact->text(), QStringLiteral("Redact 1 Item"));
    ASSERT_TRUE(redact->isEnabled());
    test::processEventsFor(300ms);
    test::saveArtifact(test::grabScreen(window->frameGeometry().united(popover->frameGeometry())),
                       QStringLiteral("redaction-review-in-editor-x11"));

    const QImage uncovered = document.renderedImage().value_or(QImage());
    ASSERT_FALSE(uncovered.isNull());
    ASSERT_FALSE(allBlack(uncovered, found)) << "the address is not on the picture";
    ASSERT_TRUE(test::clickWithPointer(redact->mapToGlobal(redact->rect().center())));

    // One black box over the address, one undo step, the review closed.
    ASSERT_TRUE(test::waitUntil([&] { return document.annotations().size() == 1; })) << "nothing was covered";
    EXPECT_EQ(document.undoStack().size(), 1);
    EXPECT_FALSE(editor.model->isReviewingRedactions());
    EXPECT_TRUE(test::waitUntil([&] { return !popover || !popover->isVisible(); }));
    // Inside its antialiased edge.
    EXPECT_TRUE(allBlack(document.renderedImage().value_or(QImage()), found.adjusted(1, 1, -1, -1)));
    // And on screen, where the canvas shows the address.
    EditorCanvas* canvas = window->view()->canvas();
    const QRect onCanvas = canvas->transform().toView(QRectF(found)).toAlignedRect().adjusted(2, 2, -2, -2);
    const QRect onScreen(canvas->viewport()->mapToGlobal(onCanvas.topLeft()), onCanvas.size());
    test::processEventsFor(300ms);
    EXPECT_TRUE(allBlack(test::grabScreen(onScreen), QRect(QPoint(0, 0), onScreen.size())))
        << "the canvas does not show the box";
    test::saveArtifact(test::grabScreen(window->frameGeometry()), QStringLiteral("redaction-review-applied-x11"));

    // One undo, by its key, brings the picture back as it was.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == window; }));
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return document.annotations().isEmpty(); })) << "undo left the box";
    EXPECT_TRUE(document.undoStack().isEmpty());
    EXPECT_EQ(document.renderedImage().value_or(QImage()).copy(found), uncovered.copy(found));
    test::processEventsFor(300ms);
    EXPECT_FALSE(allBlack(test::grabScreen(onScreen), QRect(QPoint(0, 0), onScreen.size())))
        << "the canvas still shows the box";
    // The clipboard was never touched.
    EXPECT_EQ(test::clipboardData(QStringLiteral("UTF8_STRING")).value_or(QByteArray()), QByteArray("before"));
}
