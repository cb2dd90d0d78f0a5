// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationDocument.h"
#include "editor/EditorModel.h"
#include "editor/canvas/CanvasInteraction.h"
#include "editor/canvas/CanvasLayout.h"
#include "foundation/UserDefaults.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

using namespace stillwick;
using stillwick::test::filledImage;

namespace {

// 1 view point per image pixel, image origin at the view's origin: view
// points below are image pixels.
const CanvasTransform identity{1, 0, 0};

// One pointer gesture in view points: the press, the positions passed on the way, and the release.
// An empty `moves` means the pointer jumps straight from press to release, and `to` equal to
// `from` makes the gesture a click.
struct Drag {
    QPointF from;
    QList<QPointF> moves;
    QPointF to;
};

// Feeds the gesture in the order the interaction expects: a change with no travel stands for the
// press, then each move, then the release point. That last point arrives twice, once as a change
// and once through dragEnded, so the tests also show that the repeat does no harm. The start point
// stays the same in every call, since travel is measured from it.
void run(CanvasInteraction& interaction, const Drag& drag, const CanvasTransform& transform = identity)
{
    interaction.dragChanged(drag.from, drag.from, transform);
    for (const QPointF& p : drag.moves)
        interaction.dragChanged(drag.from, p, transform);
    interaction.dragChanged(drag.from, drag.to, transform);
    interaction.dragEnded(drag.to, drag.to - drag.from, transform);
}

// The members are built in the order they are declared, and each one takes the one before it, so
// the order must stay document, editor, interaction. Every test gets a new set, with an empty undo
// stack and a document at point scale 1.
class CanvasGesture : public ::testing::Test {
protected:
    AnnotationDocument document{filledImage(400, 300, Qt::white), QUrl::fromLocalFile(QStringLiteral("/tmp/shot.png")),
                                1};
    EditorModel editor{document, UserDefaults::standard()};
    CanvasInteraction interaction{editor};
};

} // namespace

// Each drawing tool: what one drag adds and how many undo steps it records.
TEST_F(CanvasGesture, DrawingToolsAddOneAnnotationPerLongEnoughDrag)
{
    // `hide` is set for every case but matters only to the Hide tool, where it decides which kind
    // of annotation the drag adds.
    struct Case {
        AnnotationTool tool;
        RedactionStyle hide;
        Drag drag;
        std::optional<Annotation::Kind> added; // none: nothing is added
    };
    // The short drags sit at or under the limit: the arrow travels exactly 3 pixels and the
    // magnifier about 2.8, and both are dropped. The pen case ends about 2.2 pixels from its press
    // after a path of hundreds of pixels, so the straight distance decides and not the length
    // drawn.
    const QList<Case> cases = {
        {AnnotationTool::arrow, RedactionStyle::blur, {{10, 10}, {}, {60, 40}}, Annotation::Kind::arrow},
        {AnnotationTool::line, RedactionStyle::blur, {{10, 10}, {}, {60, 40}}, Annotation::Kind::line},
        {AnnotationTool::rectangle, RedactionStyle::blur, {{10, 10}, {}, {60, 40}}, Annotation::Kind::rectangle},
        {AnnotationTool::ellipse, RedactionStyle::blur, {{10, 10}, {}, {60, 40}}, Annotation::Kind::ellipse},
        {AnnotationTool::pen, RedactionStyle::blur, {{10, 10}, {{20, 12}, {30, 20}}, {50, 30}}, Annotation::Kind::pen},
        {AnnotationTool::highlighter,
         RedactionStyle::blur,
         {{10, 10}, {{20, 12}}, {50, 30}},
         Annotation::Kind::highlighter},
        {AnnotationTool::hide, RedactionStyle::blur, {{10, 10}, {}, {60, 40}}, Annotation::Kind::blur},
        {AnnotationTool::hide, RedactionStyle::pixelate, {{10, 10}, {}, {60, 40}}, Annotation::Kind::pixelate},
        {AnnotationTool::hide, RedactionStyle::blackBox, {{10, 10}, {}, {60, 40}}, Annotation::Kind::rectangle},
        {AnnotationTool::spotlight, RedactionStyle::blur, {{10, 10}, {}, {60, 40}}, Annotation::Kind::spotlight},
        {AnnotationTool::magnifier, RedactionStyle::blur, {{100, 100}, {}, {104, 103}}, Annotation::Kind::magnifier},
        // Three pixels or less from press to release add nothing.
        {AnnotationTool::arrow, RedactionStyle::blur, {{10, 10}, {}, {13, 10}}, std::nullopt},
        {AnnotationTool::rectangle, RedactionStyle::blur, {{10, 10}, {}, {10, 10}}, std::nullopt},
        {AnnotationTool::magnifier, RedactionStyle::blur, {{10, 10}, {}, {12, 12}}, std::nullopt},
        // However long the path, a stroke ending near its start is dropped.
        {AnnotationTool::pen, RedactionStyle::blur, {{10, 10}, {{200, 10}, {200, 200}}, {12, 11}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 to (%2, %3)").arg(title(c.tool)).arg(c.drag.to.x()).arg(c.drag.to.y()).toStdString());
        // All cases share one document and one interaction, so what the previous case drew has to
        // go before annotations are counted.
        document.removeAllAnnotations();
        editor.setHideStyle(c.hide);
        editor.setTool(c.tool);
        // Read after the clean-up and the settings, so that the difference below comes from the
        // drag alone.
        const qsizetype undoBefore = document.undoStack().size();
        run(interaction, c.drag);
        EXPECT_FALSE(interaction.draft()) << "the draft goes at the release";
        if (!c.added) {
            EXPECT_TRUE(document.annotations().isEmpty());
            EXPECT_EQ(document.undoStack().size(), undoBefore);
            continue;
        }
        ASSERT_EQ(document.annotations().size(), 1);
        const Annotation& added = document.annotations().first();
        EXPECT_EQ(added.kind(), *c.added);
        // One step for the whole gesture, however many changes came before the release.
        EXPECT_EQ(document.undoStack().size(), undoBefore + 1);
        // The drag from (100, 100) to (104, 103) is 5 pixels long. With radius 8 around the press,
        // the source starts at 100 - 8 = 92 and is 16 wide and high.
        if (c.tool == AnnotationTool::magnifier) {
            // Drawn with a 5-pixel drag: the magnified circle has radius 8;
            // the tool then becomes Select with the magnifier selected.
            EXPECT_EQ(added.as<Annotation::Magnifier>()->source, QRectF(92, 92, 16, 16));
            EXPECT_EQ(editor.tool(), AnnotationTool::select);
            EXPECT_EQ(document.selectedID(), added.id);
        } else {
            EXPECT_EQ(editor.tool(), c.tool) << "the tool stays";
            EXPECT_FALSE(document.selectedID());
        }
        // A black box has no kind of its own: it is a rectangle, and only the fill tells it apart
        // from one drawn with the Rectangle tool.
        if (c.hide == RedactionStyle::blackBox && c.tool == AnnotationTool::hide) {
            EXPECT_TRUE(added.filled);
        }
        // The press, two moves and the release make four points. The release position is delivered
        // twice but is stored once.
        if (c.added == Annotation::Kind::pen) {
            EXPECT_EQ(added.as<Annotation::Pen>()->points.size(), 4);
        }
    }
}

// The distance is taken from the last point kept, not from the last one delivered. From (10, 10),
// the points at 10.5 and 10.9 are 0.5 and about 0.92 away and are dropped; (11.2, 10) is 1.2 away
// and stays, although it lies less than half a pixel from the point before it. (11.5, 10) is then
// only 0.3 from the new reference and is dropped.
TEST_F(CanvasGesture, StrokeKeepsOnlyPointsAPixelApart)
{
    editor.setTool(AnnotationTool::pen);
    run(interaction, {{10, 10}, {{10.5, 10}, {10.9, 10.2}, {11.2, 10}, {11.5, 10}, {30, 10}}, {40, 10}});
    ASSERT_EQ(document.annotations().size(), 1);
    EXPECT_EQ(document.annotations().first().as<Annotation::Pen>()->points,
              PointList({{10, 10}, {11.2, 10}, {30, 10}, {40, 10}}));
}

// The fixture's document has point scale 1, so this test builds its own set at scale 2. No tool is
// picked: the drag relies on the tool a new EditorModel starts with.
TEST_F(CanvasGesture, NewAnnotationsTakeTheDocumentsStyleAtItsPointScale)
{
    AnnotationDocument retina(filledImage(400, 300, Qt::white), QUrl(), 2);
    EditorModel retinaEditor(retina, UserDefaults::standard());
    CanvasInteraction drawing(retinaEditor);
    retinaEditor.setColor(AnnotationColors::black);
    retinaEditor.setStrokeLevel(StrokeLevel::thick);
    retinaEditor.setCurvedArrows(true);
    run(drawing, {{10, 10}, {}, {80, 40}});
    ASSERT_EQ(retina.annotations().size(), 1);
    const Annotation& arrow = retina.annotations().first();
    EXPECT_EQ(arrow.color, AnnotationColors::black);
    // Widths are stored in image pixels: 14 at point scale 2 is 7 for each point.
    EXPECT_EQ(arrow.lineWidth, 14);
    EXPECT_TRUE(arrow.curved);
}

// Both sides have to exceed 8, not just reach it. From (10, 10), a release at (18, 110) gives 8 by
// 100 and is refused, (19, 19) gives 9 by 9 and is kept, and (110, 18) gives 100 by 8 and is
// refused.
TEST_F(CanvasGesture, CropsMustBeLargerThanEightPixelsEachWay)
{
    struct Case {
        QPointF to;
        bool kept;
    };
    for (const Case& c : QList<Case>{{{18, 110}, false}, {{19, 19}, true}, {{110, 18}, false}}) {
        SCOPED_TRACE(c.to.x());
        // The second case leaves a crop that touches the next press point. Without this reset, the
        // third drag could act on that crop instead of drawing a new one.
        document.setCrop(std::nullopt);
        editor.setTool(AnnotationTool::crop);
        const qsizetype undoBefore = document.undoStack().size();
        run(interaction, {{10, 10}, {}, c.to});
        // The draft is gone after the release whether or not the crop was kept.
        EXPECT_FALSE(interaction.draftCrop());
        EXPECT_EQ(document.crop().has_value(), c.kept);
        EXPECT_EQ(document.undoStack().size(), undoBefore + (c.kept ? 1 : 0));
    }
}

TEST_F(CanvasGesture, MovingACropStopsAtTheImageEdge)
{
    document.setCrop(QRectF(100, 100, 50, 40));
    editor.setTool(AnnotationTool::crop);
    run(interaction, {{120, 120}, {{0, 0}}, {-300, 500}});
    // The travel of (-420, 380) would put the origin at (-320, 480). It is held to x = 0 and to y
    // = 300 - 40 = 260, and the crop keeps its size instead of being cut at the edge.
    EXPECT_EQ(document.crop(), QRectF(0, 260, 50, 40));
    EXPECT_EQ(document.undoStack().size(), 1) << "one step, on the press";
}

TEST_F(CanvasGesture, SelectToolSelectsMovesAndResizes)
{
    editor.setTool(AnnotationTool::rectangle);
    run(interaction, {{100, 100}, {}, {200, 160}});
    const QUuid id = document.annotations().first().id;
    // The Rectangle tool stays active after drawing, so without this switch the next press would
    // start another rectangle.
    editor.setTool(AnnotationTool::select);

    // A click on it selects it and records a step even without movement.
    document.markSaved();
    run(interaction, {{150, 130}, {}, {150, 130}});
    EXPECT_EQ(document.selectedID(), id);
    EXPECT_TRUE(document.hasUnsavedChanges());
    EXPECT_EQ(document.undoStack().size(), 2);

    // A drag moves it by the pointer's travel.
    run(interaction, {{150, 130}, {{160, 135}}, {170, 150}});
    // The travel counts from the press and does not add up over the moves: (10, 5) and then (20,
    // 20) shift the origin by (20, 20) in all, from (100, 100) to (120, 120).
    EXPECT_EQ(document.annotations().first().as<Annotation::Rectangle>()->rect, QRectF(120, 120, 100, 60));
    EXPECT_EQ(document.undoStack().size(), 3);

    // Its bottom-right handle, grabbed within 12 view points at half size
    // (24 pixels), resizes it.
    const CanvasTransform half{0.5, 0, 0};
    // The corner is at (220, 180), so the press is about 21 image pixels away, which at half size
    // is about 10.6 view points and within reach. At full size the same press would miss the
    // handle.
    run(interaction, {half.toView(QPointF(235, 195)), {}, half.toView(QPointF(300, 250))}, half);
    // The corner goes to the pointer itself, and the offset of the grab is not kept: from (120,
    // 120) to (300, 250) is 180 by 130.
    EXPECT_EQ(document.annotations().first().as<Annotation::Rectangle>()->rect, QRectF(120, 120, 180, 130));
    EXPECT_EQ(document.undoStack().size(), 4);

    // A press on empty space clears the selection and records nothing.
    run(interaction, {{10, 290}, {}, {30, 290}});
    EXPECT_FALSE(document.selectedID());
    EXPECT_EQ(document.undoStack().size(), 4);
}

// Neither tool needs a minimum travel: the text is placed by a plain click, and the counter lands
// where the pointer is released, not where it was pressed.
TEST_F(CanvasGesture, TextAndCountersActOnRelease)
{
    editor.setTool(AnnotationTool::counter);
    for (const qint64 number : {1, 2, 5})
        document.addAnnotation(Annotation(Annotation::Counter{{10, 10}, number}));
    run(interaction, {{50, 50}, {}, {90, 70}});
    ASSERT_EQ(document.annotations().size(), 4);
    // The new number follows the existing 5. It is not the count of counters, which would give 4.
    EXPECT_EQ(document.annotations().last().as<Annotation::Counter>()->number, 6);
    EXPECT_EQ(document.annotations().last().as<Annotation::Counter>()->center, QPointF(90, 70));

    editor.setTool(AnnotationTool::text);
    run(interaction, {{200, 200}, {}, {200, 200}});
    ASSERT_EQ(document.annotations().size(), 5);
    const QUuid text = document.annotations().last().id;
    EXPECT_EQ(document.editingTextID(), text);
    // Left empty, it goes when editing ends (here: by the next press).
    interaction.dragChanged({300, 100}, {300, 100}, identity);
    // Only a press is sent, with no release. The Text tool is still active, but it places text on
    // release, so the empty text goes and no new one takes its place: the four counters remain.
    EXPECT_FALSE(document.editingTextID());
    EXPECT_EQ(document.annotations().size(), 4);
}

TEST(CanvasResize, TextAndCounterHandlesSetTheirSize)
{
    Annotation text(Annotation::Text{{0, 0}, QStringLiteral("one\ntwo")}, AnnotationColors::red, 4);
    CanvasInteraction::resizeAnnotation(text, AnnotationResize::Handle::bottomRight, {50, 30});
    EXPECT_DOUBLE_EQ(text.sizeScale, 12.0 / 32);

    // The pointer is hypot(30, 30), about 42.43, from the centre. Divided by 1.414 and then by 22
    // this gives about 1.364. The tolerance is tight enough to tell 1.414 from the exact square
    // root of two, which would change the result by about 0.0002.
    Annotation counter(Annotation::Counter{{100, 100}, 1}, AnnotationColors::red, 4);
    CanvasInteraction::resizeAnnotation(counter, AnnotationResize::Handle::bottomRight, {130, 130});
    EXPECT_NEAR(counter.sizeScale, (std::hypot(30.0, 30.0) / 1.414) / 22, 1e-9);
}

TEST(CanvasKeys, LettersPickToolsOnlyWithoutModifiers)
{
    AnnotationDocument document(filledImage(100, 100, Qt::white), QUrl(), 1);
    EditorModel editor(document, UserDefaults::standard());
    CanvasInteraction interaction(editor);
    struct Case {
        QString text;
        Qt::KeyboardModifiers modifiers;
        bool handled;
        AnnotationTool tool;
    };
    // The order of the rows matters, because they share one editor. The capital B without Shift
    // picks Hide, and each later row is refused and so expects Hide to be still active.
    const QList<Case> cases = {
        {QStringLiteral("v"), Qt::NoModifier, true, AnnotationTool::select},
        {QStringLiteral("a"), Qt::NoModifier, true, AnnotationTool::arrow},
        {QStringLiteral("l"), Qt::NoModifier, true, AnnotationTool::line},
        {QStringLiteral("r"), Qt::NoModifier, true, AnnotationTool::rectangle},
        {QStringLiteral("o"), Qt::NoModifier, true, AnnotationTool::ellipse},
        {QStringLiteral("p"), Qt::NoModifier, true, AnnotationTool::pen},
        {QStringLiteral("h"), Qt::NoModifier, true, AnnotationTool::highlighter},
        {QStringLiteral("t"), Qt::NoModifier, true, AnnotationTool::text},
        {QStringLiteral("n"), Qt::NoModifier, true, AnnotationTool::counter},
        {QStringLiteral("m"), Qt::NoModifier, true, AnnotationTool::magnifier},
        {QStringLiteral("s"), Qt::NoModifier, true, AnnotationTool::spotlight},
        {QStringLiteral("c"), Qt::NoModifier, true, AnnotationTool::crop},
        {QStringLiteral("B"), Qt::NoModifier, true, AnnotationTool::hide}, // caps lock: still "b"
        {QStringLiteral("B"), Qt::ShiftModifier, false, AnnotationTool::hide},
        {QStringLiteral("a"), Qt::ControlModifier, false, AnnotationTool::hide},
        {QStringLiteral("q"), Qt::NoModifier, false, AnnotationTool::hide},
        {QString(), Qt::NoModifier, false, AnnotationTool::hide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " modifiers " + std::to_string(int(c.modifiers)));
        // The key code is 0 throughout, so the letter is recognised by its text alone.
        EXPECT_EQ(interaction.handleKey(0, c.text, c.modifiers), c.handled);
        EXPECT_EQ(editor.tool(), c.tool);
    }

    // "b" and "x" pick the Hide tool together with its style.
    interaction.handleKey(Qt::Key_X, QStringLiteral("x"), Qt::NoModifier);
    EXPECT_EQ(editor.tool(), AnnotationTool::hide);
    EXPECT_EQ(editor.hideStyle(), RedactionStyle::pixelate);
    // Leaves Hide first, so that the next key has to bring back the tool as well as change the
    // style from pixelate to blur.
    interaction.handleKey(Qt::Key_R, QStringLiteral("r"), Qt::NoModifier);
    interaction.handleKey(Qt::Key_B, QStringLiteral("b"), Qt::NoModifier);
    EXPECT_EQ(editor.tool(), AnnotationTool::hide);
    EXPECT_EQ(editor.hideStyle(), RedactionStyle::blur);
}

TEST(CanvasKeys, DeleteReturnAndEscape)
{
    AnnotationDocument document(filledImage(100, 100, Qt::white), QUrl(), 1);
    EditorModel editor(document, UserDefaults::standard());
    CanvasInteraction interaction(editor);

    // Delete with nothing selected is consumed and changes nothing.
    EXPECT_TRUE(interaction.handleKey(Qt::Key_Delete, QString(), Qt::NoModifier));
    EXPECT_EQ(document.undoStack().size(), 0);

    // The copy in the document keeps this object's id, which is why `line.id` can select it below.
    const Annotation line(Annotation::Line{{1, 1}, {50, 50}});
    document.addAnnotation(line);
    editor.setTool(AnnotationTool::select);
    document.setSelectedID(line.id);
    EXPECT_TRUE(interaction.handleKey(Qt::Key_Escape, QString(), Qt::NoModifier));
    EXPECT_FALSE(document.selectedID());
    // Escape has just cleared the selection, and Backspace removes only what is selected.
    document.setSelectedID(line.id);
    EXPECT_TRUE(interaction.handleKey(Qt::Key_Backspace, QString(), Qt::NoModifier));
    EXPECT_TRUE(document.annotations().isEmpty());
    // This is the total for the test so far: adding the line, selecting it twice, Escape and
    // Backspace come to one step together.
    EXPECT_EQ(document.undoStack().size(), 1);

    // Return applies a crop by leaving the Crop tool; without one it is not used.
    editor.setTool(AnnotationTool::crop);
    // An unused Return is reported as not handled and leaves the Crop tool active, which the next
    // Return depends on.
    EXPECT_FALSE(interaction.handleKey(Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier));
    document.setCrop(QRectF(10, 10, 50, 50));
    EXPECT_TRUE(interaction.handleKey(Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier));
    EXPECT_EQ(editor.tool(), AnnotationTool::select);

    // While a text is typed, letters are the text's and Escape ends it.
    Annotation text(Annotation::Text{{5, 5}, QStringLiteral("  hi  ")});
    document.addAnnotation(text);
    // Key handling depends on this id: while it is set, the letter A is refused instead of picking
    // the arrow.
    document.setEditingTextID(text.id);
    EXPECT_FALSE(interaction.handleKey(Qt::Key_A, QStringLiteral("a"), Qt::NoModifier));
    EXPECT_EQ(editor.tool(), AnnotationTool::select);
    EXPECT_TRUE(interaction.handleKey(Qt::Key_Escape, QString(), Qt::NoModifier));
    EXPECT_FALSE(document.editingTextID());
    // Unlike the empty text in TextAndCountersActOnRelease, this one survives the end of editing.
    ASSERT_EQ(document.annotations().size(), 1) << "a text with characters stays, untrimmed";
    EXPECT_EQ(document.annotations().first().as<Annotation::Text>()->string, QStringLiteral("  hi  "));
}

// The margin is 24 points on each side, 48 in all, and the tighter direction sets the scale. In
// the tiny area, 10 - 48 is negative, so 1 point is used instead and 1 / 100 gives 0.01.
TEST(CanvasLayoutMath, FittedAndZoomedLayouts)
{
    // Smaller than the area: actual size, centred.
    const CanvasTransform small = CanvasLayout::fitted({1000, 800}, QRectF(0, 0, 400, 200), 2);
    // At point scale 2, actual size is half a view point per pixel. The 400 by 200 image takes 200
    // by 100 points, which leaves (1000 - 200) / 2 = 400 at the left and (800 - 100) / 2 = 350 at
    // the top.
    EXPECT_DOUBLE_EQ(small.scale, 0.5);
    EXPECT_DOUBLE_EQ(small.offsetX, 400);
    EXPECT_DOUBLE_EQ(small.offsetY, 350);
    // Larger: shrunk to keep 24 points each side.
    EXPECT_DOUBLE_EQ(CanvasLayout::fittedScale({1048, 800}, QRectF(0, 0, 4000, 1000), 1), 0.25);
    // The width decides: (1048 - 48) / 4000 = 0.25 view points per pixel, which is what
    // fittedScale returns. fitScale is relative to actual size, so at point scale 2 the same fit
    // reads 0.5.
    EXPECT_DOUBLE_EQ(CanvasLayout::fitScale({1048, 800}, QRectF(0, 0, 4000, 1000), 2), 0.5);
    // A crop shown is centred by its own origin.
    const CanvasTransform cropped = CanvasLayout::fitted({600, 600}, QRectF(100, 100, 200, 200), 1);
    // The crop's corner lands at (600 - 200) / 2 = 200, so the offset has to make up for the
    // crop's origin and is 100 here, not 200.
    EXPECT_EQ(cropped.toView(QPointF(100, 100)), QPointF(200, 200));
    // Tiny areas count as 1 point.
    EXPECT_DOUBLE_EQ(CanvasLayout::fittedScale({10, 10}, QRectF(0, 0, 100, 100), 1), 0.01);
    // Zoom 2 at point scale 2 is one view point per pixel, so the content is 400 by 300 plus the
    // 48 points of margin each way.
    EXPECT_EQ(CanvasLayout::zoomedContentSize(2, QRectF(0, 0, 400, 300), 2), QSizeF(448, 348));
    // Pinch factors compound from the stored zoom and stay within 0.1 … 8.
    EXPECT_DOUBLE_EQ(CanvasLayout::pinched(std::nullopt, 0.5, 1.1), 0.55);
    // The stored zoom is used and the second argument ignored: 6 * 2 = 12 is cut to 8, where 0.5 *
    // 2 would have given 1. The second argument counts only when no zoom is stored, as in the case
    // above.
    EXPECT_DOUBLE_EQ(CanvasLayout::pinched(6, 0.5, 2), 8);
    // 0.2 * 0.1 = 0.02 is raised to the lower limit.
    EXPECT_DOUBLE_EQ(CanvasLayout::pinched(0.2, 0.5, 0.1), 0.1);
}
