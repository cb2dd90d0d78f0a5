// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationDocument.h"
#include "editor/AnnotationEditorView.h"
#include "editor/EditorModel.h"
#include "editor/Popover.h"
#include "editor/canvas/CanvasPainter.h"
#include "editor/canvas/EditorCanvas.h"
#include "editor/palette/PaletteButton.h"
#include "editor/toolbar/EditorToolbar.h"
#include "editor/toolbar/ToolOptionsBar.h"
#include "editor/toolbar/ToolbarButtons.h"
#include "foundation/UserDefaults.h"
#include "support/Await.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace stillwick;
using stillwick::test::filledImage;
using stillwick::test::gradientImage;

namespace {

class EditorSurface : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas.resize(900, 700);
        canvas.setBeep([this] { ++beeps; });
        canvas.show();
    }

    AnnotationDocument document{gradientImage(800, 600, QColor(230, 236, 245), QColor(170, 190, 220)),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/Shot.png")), 1};
    EditorModel editor{document, UserDefaults::standard()};
    EditorCanvas canvas{editor};
    int beeps = 0;
};

} // namespace

// The real widget's mouse events reach the document through the transform.
TEST_F(EditorSurface, MouseDragDrawsAnArrowWhereThePointerWent)
{
    const CanvasTransform transform = canvas.transform();
    const QPoint from = transform.toView(QPointF(100, 100)).toPoint();
    const QPoint to = transform.toView(QPointF(400, 300)).toPoint();
    QWidget* surface = canvas.viewport();
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), surface->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    ASSERT_TRUE(canvas.interaction().draft()) << "a live draft while dragging";
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_EQ(document.annotations().size(), 1);
    const Annotation::Arrow* arrow = document.annotations().first().as<Annotation::Arrow>();
    ASSERT_NE(arrow, nullptr);
    EXPECT_NEAR(arrow->from.x(), 100, 1);
    EXPECT_NEAR(arrow->to.y(), 300, 1);

    // Its letter key picks a tool; with a modifier the key is not the canvas's.
    QTest::keyClick(&canvas, Qt::Key_R);
    EXPECT_EQ(editor.tool(), AnnotationTool::rectangle);
    QTest::keyClick(&canvas, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(editor.tool(), AnnotationTool::rectangle);
}

TEST_F(EditorSurface, PasteTakesAFileFirstThenTheImageAndBeepsWithoutEither)
{
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("pasted.png"));
    ASSERT_TRUE(filledImage(200, 100, Qt::red).save(picture));

    auto* withFile = new QMimeData;
    withFile->setUrls({QUrl::fromLocalFile(picture)});
    withFile->setImageData(filledImage(10, 10, Qt::blue));
    QGuiApplication::clipboard()->setMimeData(withFile);
    canvas.pasteImage();
    ASSERT_TRUE(test::waitUntil([&] { return document.annotations().size() == 1; }));
    const Annotation::Image* fromFile = document.annotations().last().as<Annotation::Image>();
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->rect.size(), QSizeF(200, 100)) << "the file's own pixels";
    EXPECT_EQ(document.selectedID(), document.annotations().last().id);
    EXPECT_EQ(editor.tool(), AnnotationTool::select);

    // A file that is not a picture falls back to the image.
    const QString text = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    auto* withText = new QMimeData;
    withText->setUrls({QUrl::fromLocalFile(text)});
    withText->setImageData(filledImage(30, 20, Qt::blue));
    QGuiApplication::clipboard()->setMimeData(withText);
    canvas.pasteImage();
    ASSERT_TRUE(test::waitUntil([&] { return document.annotations().size() == 2; }));
    EXPECT_EQ(document.annotations().last().as<Annotation::Image>()->rect.size(), QSizeF(30, 20));

    auto* nothing = new QMimeData;
    nothing->setText(QStringLiteral("words"));
    QGuiApplication::clipboard()->setMimeData(nothing);
    canvas.pasteImage();
    EXPECT_TRUE(test::waitUntil([&] { return beeps == 1; }));
    EXPECT_EQ(document.annotations().size(), 2);
}

TEST_F(EditorSurface, DroppedImagesFanOutFromTheDropPoint)
{
    QTemporaryDir folder;
    QList<QUrl> urls;
    for (int i = 0; i < 3; ++i) {
        const QString path = folder.filePath(QStringLiteral("d%1.png").arg(i));
        ASSERT_TRUE(filledImage(40, 40, Qt::green).save(path));
        urls.append(QUrl::fromLocalFile(path));
    }
    const QString text = folder.filePath(QStringLiteral("skip.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    EXPECT_FALSE(test::await(canvas.dropImages({QUrl::fromLocalFile(text)}, QPointF(10, 10))));

    urls.insert(1, QUrl::fromLocalFile(text));
    const QPointF at = canvas.transform().toView(QPointF(300, 200));
    ASSERT_TRUE(test::await(canvas.dropImages(urls, at)));
    ASSERT_EQ(document.annotations().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QRectF rect = document.annotations()[i].as<Annotation::Image>()->rect;
        EXPECT_NEAR(rect.center().x(), 300 + 24 * i, 0.5);
        EXPECT_NEAR(rect.center().y(), 200 + 24 * i, 0.5);
    }
    EXPECT_EQ(document.selectedID(), document.annotations().last().id);
    EXPECT_EQ(document.undoStack().size(), 3);
}

// A move while drawing a stroke repaints only the piece it changed; what
// the window then shows must equal a repaint of the whole canvas. The
// stroke loops back over itself, so a repaint that drew its parts apart
// would blend a translucent marker twice where they cross; it then runs
// straight along each axis, where the last points' rectangle is a line.
TEST_F(EditorSurface, StrokeMovesRepaintOnlyWhatChangedAndShowTheWholeStroke)
{
    for (const AnnotationTool tool : {AnnotationTool::pen, AnnotationTool::highlighter}) {
        SCOPED_TRACE(int(tool));
        editor.setTool(tool);
        const CanvasTransform transform = canvas.transform();
        const auto at = [&](int i) {
            // A loop of radius 150 drawn twice round, then right and down.
            const double turn = i * 0.05;
            if (i < 250)
                return transform.toView(QPointF(400 + 150 * std::cos(turn), 300 + 150 * std::sin(turn)));
            if (i < 300)
                return transform.toView(QPointF(550 + (i - 250) * 3.0, 290));
            return transform.toView(QPointF(700, 290 + (i - 300) * 3.0));
        };
        const QPointF start = at(0);
        const QSize size = canvas.viewport()->size();
        QImage shown(size, QImage::Format_ARGB32_Premultiplied);
        canvas.dragChanged(start, start);
        canvas.viewport()->render(&shown);
        int partial = 0;
        for (int i = 1; i < 350; ++i) {
            const QRect changed = canvas.dragChanged(start, at(i));
            if (changed.isEmpty())
                continue;
            if (changed != canvas.viewport()->rect())
                ++partial;
            canvas.viewport()->render(&shown, changed.topLeft(), QRegion(changed));
        }
        EXPECT_GT(partial, 300) << "moves repaint a piece, not the canvas";
        QImage whole(size, QImage::Format_ARGB32_Premultiplied);
        canvas.viewport()->render(&whole);
        int differing = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                differing += shown.pixel(x, y) != whole.pixel(x, y);
        }
        EXPECT_EQ(differing, 0);
        canvas.interaction().dragEnded(at(349), at(349) - start, transform);
        document.removeAllAnnotations();
    }
}

// A pen of a million points takes long to draw: the canvas draws its marks
// on the thread pool, shows the picture it has meanwhile, and then shows
// exactly what drawing it at once gives.
TEST_F(EditorSurface, AMillionPointPenIsDrawnOffTheMainThread)
{
    PointList points;
    points.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
        const double turn = i / 4000.0;
        points.append(QPointF(400 + (20 + turn * 0.7) * std::cos(turn), 300 + (20 + turn * 0.7) * std::sin(turn)));
    }
    EXPECT_FALSE(canvas.drawsInBackground());
    document.loadProject({Annotation(Annotation::Pen{points}, AnnotationColors::red, 3)}, std::nullopt);
    EXPECT_TRUE(canvas.drawsInBackground());

    const QSize size = canvas.viewport()->size();
    QImage meanwhile(size, QImage::Format_ARGB32_Premultiplied);
    canvas.viewport()->render(&meanwhile);
    EXPECT_FALSE(canvas.isLayerCurrent()) << "drawn on the main thread";
    ASSERT_TRUE(test::waitUntil([&] { return canvas.isLayerCurrent(); }, std::chrono::seconds(60)));

    QImage shown(size, QImage::Format_ARGB32_Premultiplied);
    canvas.viewport()->render(&shown);
    QImage atOnce(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&atOnce);
    canvas.render(painter);
    painter.end();
    test::saveArtifact(shown, QStringLiteral("editor-million-point-pen"));
    EXPECT_EQ(shown, atOnce);
    EXPECT_NE(shown, meanwhile) << "the pen shows once it is drawn";
}

// The window with each tool's options, and the palette open; the
// renderings go to the artifacts folder.
TEST(EditorViewRendering, ToolbarOptionsAndPalette)
{
    AnnotationDocument document(gradientImage(1600, 1000, QColor(235, 240, 248), QColor(160, 180, 215)),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/Shot.png")), 2);
    document.addAnnotation(Annotation(Annotation::Arrow{{200, 200}, {700, 500}}, AnnotationColors::red, 8));
    document.addAnnotation(Annotation(Annotation::Rectangle{QRectF(800, 300, 500, 300)}, AnnotationColors::black, 8));
    document.addAnnotation(Annotation(Annotation::Counter{{300, 700}, 1}, AnnotationColors::red, 8));
    document.addAnnotation(
        Annotation(Annotation::Text{{900, 750}, QStringLiteral("Look here")}, AnnotationColors::red, 8));
    EditorModel editor(document, UserDefaults::standard());
    AnnotationEditorView view(editor, UserDefaults::standard(), {});
    view.resize(1280, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    for (const AnnotationTool tool : allCases<AnnotationTool>()) {
        editor.setTool(tool);
        if (tool == AnnotationTool::crop)
            document.setCrop(QRectF(150, 150, 1200, 700));
        if (tool == AnnotationTool::select)
            document.setSelectedID(document.annotations()[1].id);
        QApplication::processEvents();
        const QImage shot = view.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        test::saveArtifact(shot, QStringLiteral("editor-tool-%1").arg(rawValue(tool)));
    }
    document.setCrop(std::nullopt);
    editor.setTool(AnnotationTool::arrow);
    QApplication::processEvents();

    PaletteButton* palette = view.toolbar()->paletteButton();
    ASSERT_NE(palette, nullptr);
    QTest::mouseClick(palette, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return palette->popover() && palette->popover()->isVisible(); }));
    test::saveArtifact(palette->popover()->grab().toImage(), QStringLiteral("editor-palette"));
    palette->popover()->close();
}

// An editor opens with the canvas holding the keyboard, so a tool's letter
// picks it at once; Ctrl+W closes the window.
TEST(EditorViewRendering, TheCanvasTakesTheKeysAndCtrlWClosesTheWindow)
{
    AnnotationDocument document(filledImage(800, 500, QColor(240, 240, 240)),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/Shot.png")), 1);
    EditorModel editor(document, UserDefaults::standard());
    AnnotationEditorView view(editor, UserDefaults::standard(), {});
    view.resize(1220, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_EQ(QApplication::focusWidget(), view.canvas());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    EXPECT_EQ(editor.tool(), AnnotationTool::arrow);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(view.isVisible());
}

// Picking one tool after another, with or without a crop or a selection
// that brings options of its own, never moves a tool: the strip keeps the
// room of the widest options, so a second click lands where the first did.
// At the window's default widths and its smallest.
TEST(EditorViewRendering, PickingAToolNeverMovesATool)
{
    AnnotationDocument document(gradientImage(1600, 1000, QColor(235, 240, 248), QColor(160, 180, 215)),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/Shot.png")), 2);
    document.addAnnotation(Annotation(Annotation::Magnifier{{300, 300, 80, 80}, {500, 300, 240, 240}}));
    EditorModel editor(document, UserDefaults::standard());
    AnnotationEditorView view(editor, UserDefaults::standard(), {});
    view.resize(1220, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EditorToolbar* bar = view.toolbar();

    // Where each tool button is, and whether it shows at all (a hidden one
    // has no place).
    using Places = std::vector<std::pair<bool, QRect>>;
    const auto placeOf = [&](QWidget* button) {
        return button->isVisible() ? QRect(button->mapTo(&view, QPoint(0, 0)), button->size()) : QRect();
    };
    const auto places = [&] {
        Places found;
        for (const AnnotationTool tool : allCases<AnnotationTool>()) {
            QWidget* button = bar->toolButton(tool);
            found.emplace_back(button->isVisible(), placeOf(button));
        }
        found.emplace_back(bar->moreToolsButton()->isVisible(), placeOf(bar->moreToolsButton()));
        return found;
    };
    // Until the window has its size and the strip has stopped moving: on a
    // busy machine the window manager's answer to a resize can come late.
    const auto settle = [&] {
        Places last = places();
        for (int round = 0; round < 40; ++round) {
            test::processEventsFor(std::chrono::milliseconds(250));
            const Places now = places();
            if (now == last)
                return;
            last = now;
        }
    };

    for (const int width : {1220, 1728, 900, 720}) {
        view.resize(width, 760);
        ASSERT_TRUE(test::waitUntil([&] { return view.width() == width; })) << "the window stays " << view.width();
        editor.setTool(AnnotationTool::select);
        settle();
        const Places before = places();
        struct Pick {
            AnnotationTool tool;
            bool withCrop = false;
            bool withSelection = false;
        };
        std::vector<Pick> picks;
        for (const AnnotationTool tool : allCases<AnnotationTool>())
            picks.push_back({tool});
        // A crop brings Clear and Done; a selected magnifier its zoom.
        picks.push_back({AnnotationTool::crop, true});
        picks.push_back({AnnotationTool::select, false, true});
        for (const Pick& pick : picks) {
            SCOPED_TRACE(testing::Message()
                         << "width " << width << ", " << rawValue(pick.tool).toStdString()
                         << (pick.withCrop ? " with a crop" : "") << (pick.withSelection ? " with a selection" : ""));
            ToolButton* button = bar->toolButton(pick.tool);
            if (button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                editor.setTool(pick.tool);
            }
            ASSERT_EQ(editor.tool(), pick.tool);
            if (pick.withCrop)
                document.setCrop(QRectF(150, 150, 1200, 700));
            if (pick.withSelection)
                document.setSelectedID(document.annotations()[0].id);
            settle();
            EXPECT_EQ(places(), before);
            if (width == 1220
                && (pick.tool == AnnotationTool::select || pick.tool == AnnotationTool::text
                    || pick.tool == AnnotationTool::hide || pick.withCrop))
                test::saveArtifact(
                    view.grab().toImage(),
                    QStringLiteral("editor-toolbar-steady-%1%2")
                        .arg(rawValue(pick.tool), pick.withCrop ? QStringLiteral("-cropped") : QString()));
            document.setCrop(std::nullopt);
            document.setSelectedID(std::nullopt);
        }
    }
}

// The well under "Any color" opens the colour dialog in place of the
// popover: the dialog outlives the popover, and the colour picked in it is
// the document's and the selected arrow's.
TEST(EditorViewRendering, AnyColorOpensADialogThatOutlivesThePopover)
{
    AnnotationDocument document(gradientImage(800, 500, QColor(235, 240, 248), QColor(160, 180, 215)),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/Shot.png")), 1);
    document.addAnnotation(Annotation(Annotation::Arrow{{100, 100}, {400, 300}}, AnnotationColors::red, 8));
    EditorModel editor(document, UserDefaults::standard());
    AnnotationEditorView view(editor, UserDefaults::standard(), {});
    view.resize(1280, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    editor.setTool(AnnotationTool::select);
    document.setSelectedID(document.annotations()[0].id);

    PaletteButton* palette = view.toolbar()->paletteButton();
    QTest::mouseClick(palette, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return palette->popover() && palette->popover()->isVisible(); }));
    QPushButton* well = nullptr;
    for (QPushButton* button : palette->popover()->findChildren<QPushButton*>()) {
        if (button->accessibleName() == QStringLiteral("Any color"))
            well = button;
    }
    ASSERT_TRUE(well);
    QTest::mouseClick(well, Qt::LeftButton);
    QPointer<QColorDialog> dialog;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<QColorDialog*>(top); found && found->isVisible())
            dialog = found;
    }
    ASSERT_TRUE(dialog) << "no colour dialog appeared";
    // A click into the dialog is a click outside the popover, which closes.
    if (palette->popover())
        palette->popover()->close();
    ASSERT_TRUE(test::waitUntil([&] { return !palette->popover(); }));
    test::processEventsFor(std::chrono::milliseconds(50));
    ASSERT_TRUE(dialog) << "the dialog went with the popover";
    EXPECT_TRUE(dialog->isVisible());

    dialog->setCurrentColor(QColor(0x12, 0x88, 0x6A));
    EXPECT_EQ(editor.color().toQColor(), QColor(0x12, 0x88, 0x6A));
    EXPECT_EQ(document.annotations()[0].color.toQColor(), QColor(0x12, 0x88, 0x6A));
    EXPECT_TRUE(PaletteButton::isCustom(editor.color()));

    // The well again brings back the same dialog, set to the colour in use.
    QTest::mouseClick(palette, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return palette->popover() && palette->popover()->isVisible(); }));
    for (QPushButton* button : palette->popover()->findChildren<QPushButton*>()) {
        if (button->accessibleName() == QStringLiteral("Any color"))
            QTest::mouseClick(button, Qt::LeftButton);
    }
    int dialogs = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        dialogs += qobject_cast<QColorDialog*>(top) && top->isVisible() ? 1 : 0;
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(dialog->currentColor(), QColor(0x12, 0x88, 0x6A));
    dialog->close();
}

// At every width down to the window's smallest, the strip keeps the current
// tool, the palette and the tool's options in view without scrolling: the
// colours and widths fold into menus and the last tools move into the More
// Tools menu, and where one row would hide more than half the tools the
// strip takes a second row of its own. Renderings at each width go to the
// artifacts folder.
TEST(EditorViewRendering, TheToolStripFitsTheWindow)
{
    AnnotationDocument document(gradientImage(1600, 1000, QColor(235, 240, 248), QColor(160, 180, 215)),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/Shot.png")), 2);
    document.addAnnotation(Annotation(Annotation::Arrow{{200, 200}, {700, 500}}, AnnotationColors::red, 8));
    EditorModel editor(document, UserDefaults::standard());
    AnnotationEditorView view(editor, UserDefaults::standard(), {});
    view.resize(1600, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EditorToolbar* bar = view.toolbar();
    QScrollArea* strip = bar->toolStrip();
    const auto inView = [&](QWidget* widget) {
        const QRect rect(widget->mapTo(strip->viewport(), QPoint(0, 0)), widget->size());
        return strip->viewport()->rect().contains(rect);
    };
    const auto inWindow = [&](QWidget* widget) {
        const QRect rect(widget->mapTo(&view, QPoint(0, 0)), widget->size());
        return view.rect().contains(rect);
    };

    const AnnotationTool tools[] = {AnnotationTool::arrow, AnnotationTool::text, AnnotationTool::hide,
                                    AnnotationTool::magnifier, AnnotationTool::crop};
    for (const int width : {1600, 1220, 1000, 900, 800, 720}) {
        view.resize(width, 760);
        for (const AnnotationTool tool : tools) {
            editor.setTool(tool);
            if (tool == AnnotationTool::crop)
                document.setCrop(QRectF(150, 150, 1200, 700));
            // The options are laid out anew, then the strip is fitted.
            test::processEventsFor(std::chrono::milliseconds(50));
            test::waitUntil([&] {
                return strip->horizontalScrollBar()->maximum() == 0 && bar->optionsBar()->width() > 0
                    && inView(bar->optionsBar());
            });
            SCOPED_TRACE(testing::Message() << "width " << width << ", " << rawValue(tool).toStdString());
            EXPECT_EQ(strip->horizontalScrollBar()->maximum(), 0) << "the strip has to scroll";
            EXPECT_TRUE(inView(bar->optionsBar()));
            EXPECT_TRUE(inWindow(bar->optionsBar()));
            EXPECT_TRUE(inWindow(bar->saveButton()));
            if (tool != AnnotationTool::crop) {
                EXPECT_TRUE(inView(bar->paletteButton()));
            }
            ToolButton* current = bar->toolButton(tool);
            if (current->isVisible()) {
                EXPECT_TRUE(inView(current));
            } else {
                EXPECT_TRUE(inView(bar->moreToolsButton()) && bar->moreToolsButton()->isChecked());
            }
            EXPECT_LE(bar->toolsInMenu(), 6) << "more than half the tools hidden";
            if (width == 1600) {
                EXPECT_FALSE(bar->colorMenuButton()->isVisible());
                EXPECT_EQ(bar->toolsInMenu(), 0);
            }
            if (width >= 1220) {
                EXPECT_FALSE(bar->isWrapped());
            }
            if (width <= 1000 || tool == AnnotationTool::hide || tool == AnnotationTool::crop)
                test::saveArtifact(view.grab().toImage(),
                                   QStringLiteral("editor-toolbar-%1-%2").arg(width).arg(rawValue(tool)));
            document.setCrop(std::nullopt);
        }
    }

    // In one narrow row, the folded menus and the More Tools menu pick what
    // the buttons would.
    view.resize(1220, 760);
    editor.setTool(AnnotationTool::hide);
    ASSERT_TRUE(test::waitUntil([&] {
        return !bar->isWrapped() && bar->colorMenuButton()->isVisible() && bar->toolsInMenu() > 0;
    })) << "tools in menu: "
        << bar->toolsInMenu() << ", wrapped: " << bar->isWrapped();
    const auto choose = [](QToolButton* button, const QString& title) {
        QMenu* menu = button->menu();
        Q_EMIT menu->aboutToShow();
        for (QAction* action : menu->actions()) {
            if (action->text() == title) {
                action->trigger();
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(choose(bar->colorMenuButton(), QStringLiteral("Blue")));
    EXPECT_EQ(editor.color(), AnnotationColor::presets()[4].color);
    ASSERT_TRUE(choose(bar->strokeMenuButton(), QStringLiteral("Thick line")));
    EXPECT_EQ(editor.strokeLevel(), StrokeLevel::thick);
    ASSERT_TRUE(choose(bar->moreToolsButton(), EditorToolbar::toolTitle(AnnotationTool::crop)));
    EXPECT_EQ(editor.tool(), AnnotationTool::crop);
    test::processEventsFor(std::chrono::milliseconds(100));
    // Without the colours the crop tool may have room of its own again.
    EXPECT_TRUE(bar->toolButton(AnnotationTool::crop)->isVisible() || bar->moreToolsButton()->isChecked());
}

// The shadow under the picture fades over 16 pixels from its edges, 4 pixels
// lower than the picture, in square rings, and is at its darkest right under
// the picture; it never covers the picture.
TEST(EditorCanvasDrawing, TheShadowFadesInSquareRingsBelowThePicture)
{
    AnnotationDocument document(filledImage(100, 60, Qt::red), QUrl::fromLocalFile(QStringLiteral("/tmp/Red.png")), 1);
    CanvasPainter::BaseLayer layer;
    layer.image = document.image();
    layer.transform = CanvasTransform{1, 40, 40};
    layer.shown = QRectF(0, 0, 100, 60);
    QImage drawn(200, 160, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        CanvasPainter::drawBaseLayer(painter, layer, nullptr);
    }
    // The picture covers x 40–139 and y 40–99; its shadow's rect y 44–103.
    const auto shade = [](int d) {
        const double fall = 1.0 - d / 17.0;
        return qRound(0.125 * fall * fall * 255);
    };
    struct Case {
        QPoint at;
        int distance; // 0: within the shadow's rectangle, under the picture's edge
    };
    for (const Case c : {Case{{39, 70}, 1}, Case{{32, 70}, 8}, Case{{23, 70}, 17}, Case{{140, 70}, 1},
                         Case{{90, 104}, 1}, Case{{90, 110}, 7}, Case{{90, 101}, 0}, Case{{90, 39}, 5},
                         Case{{37, 39}, 5}, Case{{145, 110}, 7}, Case{{20, 20}, 24}}) {
        const int expected = c.distance >= 0 && c.distance <= 16 ? shade(c.distance) : 0;
        const QRgb pixel = drawn.pixel(c.at);
        EXPECT_NEAR(qAlpha(pixel), expected, 1) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(qRed(pixel), 0) << c.at.x() << "," << c.at.y();
    }
    EXPECT_EQ(drawn.pixel(40, 40), qRgb(255, 0, 0));
    EXPECT_EQ(drawn.pixel(139, 99), qRgb(255, 0, 0));
}

// Every toolbar shows the same symbols: each is drawn once, and anew for
// other colours.
TEST(EditorViewRendering, ASymbolIsDrawnOnceForEachTint)
{
    QPalette light = QApplication::palette();
    light.setColor(QPalette::Active, QPalette::ButtonText, Qt::black);
    QPalette dark = light;
    dark.setColor(QPalette::Active, QPalette::ButtonText, Qt::white);
    const QIcon first = ToolbarButtons::symbol(QStringLiteral("arrow.up.right"), light);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(ToolbarButtons::symbol(QStringLiteral("arrow.up.right"), light).cacheKey(), first.cacheKey());
    const QIcon other = ToolbarButtons::symbol(QStringLiteral("arrow.up.right"), dark);
    EXPECT_NE(other.cacheKey(), first.cacheKey());
    const QImage blackOnes = first.pixmap(QSize(16, 16)).toImage();
    const QImage whiteOnes = other.pixmap(QSize(16, 16)).toImage();
    int black = 0;
    int white = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QColor a = blackOnes.pixelColor(x, y);
            const QColor b = whiteOnes.pixelColor(x, y);
            black += a.alpha() > 128 && a.lightness() < 60;
            white += b.alpha() > 128 && b.lightness() > 200;
        }
    }
    EXPECT_GT(black, 0);
    EXPECT_GT(white, 0);
}
