// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationDocument.h"
#include "support/TestImages.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace stillwick;
using stillwick::test::filledImage;

namespace {

// Checks the annotation document's change signals, undo history, lookups, image transforms,
// rendering, project loading and redaction suggestions. GoogleTest builds a new fixture for each
// test, so every test starts from its own blank 1000 by 800 document with no history. Callers
// record a step with pushUndo before they edit, and the expected revision numbers follow from
// that: recording a step and undoing one each add 1, while adding or moving an annotation adds
// nothing.
Annotation counter(qint64 number)
{
    return Annotation(Annotation::Counter{{10, 10}, number});
}

class AnnotationDocumentTest : public ::testing::Test {
protected:
    AnnotationDocument document{filledImage(1000, 800, Qt::white),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/capture.png")), 2};
};

} // namespace

TEST_F(AnnotationDocumentTest, ObserversAreToldOnlyOfRealChanges)
{
    QSignalSpy crop(&document, &AnnotationDocument::cropChanged);
    QSignalSpy annotations(&document, &AnnotationDocument::annotationsChanged);
    QSignalSpy image(&document, &AnnotationDocument::imageChanged);
    document.setCrop(QRectF(10, 10, 20, 20));
    // The negative width and height reach back from 30 to 10, giving the 20 by 20 rectangle
    // already set, so no signal may follow.
    document.setCrop(QRectF(30, 30, -20, -20)); // the same rectangle, standardized
    document.setCrop(std::nullopt);
    document.setCrop(std::nullopt);
    // One signal for setting the crop and one for clearing it; the two repeats add none.
    EXPECT_EQ(crop.count(), 2);

    const Annotation arrow = Annotation(Annotation::Arrow{{0, 0}, {50, 50}});
    document.addAnnotation(arrow);
    document.moveAnnotation(arrow.id, 0, 0);
    // The callback changes nothing, so a signal here would mean the document reports the call and
    // not its result.
    document.updateAnnotation(arrow.id, [](Annotation&) {});
    // A fresh id matches no annotation, so the move must pass silently.
    document.moveAnnotation(QUuid::createUuid(), 5, 5);
    EXPECT_EQ(annotations.count(), 1);
    document.moveAnnotation(arrow.id, 5, 5);
    EXPECT_EQ(annotations.count(), 2);
    document.pushUndo();
    document.undo();
    EXPECT_EQ(image.count(), 0) << "the same image restored";
}

TEST_F(AnnotationDocumentTest, UndoKeepsTwoHundredSteps)
{
    // One step more than the history holds, so the first snapshot has to be dropped.
    for (int i = 0; i < 201; ++i) {
        document.pushUndo();
        document.addAnnotation(counter(i));
    }
    EXPECT_EQ(document.undoStack().size(), 200);
    // The 201 recorded steps alone make this number, although the history keeps just 200 of them.
    EXPECT_EQ(document.revision(), 201);
    while (!document.undoStack().isEmpty())
        document.undo();
    // The first recorded state (no annotations) is gone; the oldest left
    // holds the first counter.
    EXPECT_EQ(document.annotations().size(), 1);
    EXPECT_EQ(document.redoStack().size(), 200);
    // 201 from recording plus one for each of the 200 undos.
    EXPECT_EQ(document.revision(), 401);
}

TEST_F(AnnotationDocumentTest, RedoIsLostOnTheNextStep)
{
    document.pushUndo();
    document.addAnnotation(counter(1));
    document.undo();
    EXPECT_EQ(document.redoStack().size(), 1);
    // Recording a step is enough to drop the redo list; no edit has to follow.
    document.pushUndo();
    EXPECT_TRUE(document.redoStack().isEmpty());
}

TEST_F(AnnotationDocumentTest, UndoToTheSavedContentStillCountsAsChanged)
{
    const Annotation text = Annotation(Annotation::Text{{5, 5}, QStringLiteral("x")});
    document.addAnnotation(text);
    document.markSaved();
    document.setSelectedID(text.id);
    document.setEditingTextID(text.id);
    // The snapshot has to be taken before the move, or undo would restore the moved text.
    document.pushUndo();
    document.moveAnnotation(text.id, 3, 3);
    document.undo();
    // Saved at revision 0, then one recorded step and one undo make 2. The revision never returns
    // to the saved number, which is why the document still counts as changed with its old content
    // back.
    EXPECT_EQ(document.revision(), 2);
    EXPECT_TRUE(document.hasUnsavedChanges());
    // Undo also ends the selection and the text editing, even though the text itself is still
    // there.
    EXPECT_FALSE(document.selectedID());
    EXPECT_FALSE(document.editingTextID());
    document.redo();
    // Redo brings the move back: origin (5, 5) shifted by (3, 3).
    EXPECT_EQ(document.annotations().first().as<Annotation::Text>()->origin, QPointF(8, 8));
}

TEST_F(AnnotationDocumentTest, SnapshotsShareStrokesInsteadOfCopyingThem)
{
    PointList points;
    for (int i = 0; i < 2000; ++i)
        points.append(QPointF(i, i));
    const Annotation pen = Annotation(Annotation::Pen{points});
    document.addAnnotation(pen);
    document.addAnnotation(counter(1));
    document.pushUndo();
    document.moveAnnotation(document.annotations().last().id, 1, 1); // another annotation
    const auto& before = document.undoStack().last().annotations.first();
    const auto& now = document.annotations().first();
    // This compares addresses, not points: a copied list with equal values would fail. constData
    // is used because it doesn't detach a shared Qt container, so the check can't cause the copy
    // it looks for.
    EXPECT_EQ(before.as<Annotation::Pen>()->points.constData(), now.as<Annotation::Pen>()->points.constData());
    EXPECT_EQ(document.undoStack().last().image.constBits(), document.image().constBits()) << "no pixels copied";
}

TEST_F(AnnotationDocumentTest, Lookups)
{
    EXPECT_EQ(document.nextCounterNumber(), 1);
    document.addAnnotation(counter(1));
    document.addAnnotation(counter(2));
    document.addAnnotation(counter(5));
    // One above the highest number, 5. Counting the entries would give 4, and filling the first
    // gap would give 3.
    EXPECT_EQ(document.nextCounterNumber(), 6);

    const Annotation below = Annotation(Annotation::Rectangle{{0, 0, 100, 100}});
    const Annotation above = Annotation(Annotation::Rectangle{{50, 50, 100, 100}});
    document.addAnnotation(below);
    document.addAnnotation(above);
    // The point lies in both rectangles, since the first spans 0 to 100 and the second 50 to 150
    // on each axis. The next point, (10, 40), is inside the first alone.
    EXPECT_EQ(document.hitTest({60, 60})->id, above.id) << "later entries win";
    EXPECT_EQ(document.hitTest({10, 40})->id, below.id);
    EXPECT_FALSE(document.hitTest({500, 500}));

    const Annotation magnifier = Annotation(Annotation::Magnifier{{0, 0, 40, 40}, {100, 0, 120, 120}});
    document.addAnnotation(magnifier);
    document.setSelectedID(magnifier.id);
    EXPECT_TRUE(document.selectedMagnifier());
    EXPECT_FALSE(document.selectionIsSpotlight());
}

TEST_F(AnnotationDocumentTest, RemoveAllRecordsAStepOnlyWhenThereIsSomething)
{
    // With nothing to remove, no step may be recorded, or the user would get an undo that does
    // nothing.
    document.removeAllAnnotations();
    EXPECT_TRUE(document.undoStack().isEmpty());
    const Annotation arrow = Annotation(Annotation::Arrow{{0, 0}, {9, 9}});
    document.addAnnotation(arrow);
    document.setSelectedID(arrow.id);
    document.removeAllAnnotations();
    // The single step comes from the removal, because addAnnotation records none itself.
    EXPECT_EQ(document.undoStack().size(), 1);
    EXPECT_TRUE(document.annotations().isEmpty());
    EXPECT_FALSE(document.selectedID());
}

TEST_F(AnnotationDocumentTest, ImageTransformCarriesEverythingOrNothing)
{
    document.addAnnotation(Annotation(Annotation::Arrow{{10, 20}, {30, 40}}));
    document.setCrop(QRectF(0, 0, 100, 50));
    ASSERT_TRUE(document.applyImageTransform(ImageTransform::rotateRight()));
    EXPECT_EQ(document.image().size(), QSize(800, 1000));
    // A right turn of an image 800 high takes (x, y) to (800 - y, x), so (10, 20) lands on (780,
    // 10). The crop's bottom edge at 50 becomes its left edge at 750, and its sides swap to 50 by
    // 100.
    EXPECT_EQ(document.annotations().first().as<Annotation::Arrow>()->from, QPointF(780, 10));
    EXPECT_EQ(*document.crop(), QRectF(750, 0, 50, 100));
    EXPECT_EQ(document.undoStack().size(), 1);

    // One picture that cannot be turned stops the whole transform.
    document.addAnnotation(Annotation(Annotation::Image{ImageAsset::make(QImage()), {0, 0, 10, 10}}));
    const QList<Annotation> before = document.annotations();
    const QImage image = document.image();
    EXPECT_FALSE(document.applyImageTransform(ImageTransform::flipHorizontal()));
    EXPECT_EQ(document.annotations(), before);
    // An equal cache key shows the image was never replaced, which is stricter than comparing
    // pixels.
    EXPECT_EQ(document.image().cacheKey(), image.cacheKey());
    EXPECT_EQ(document.undoStack().size(), 1);

    // The history holds one step, from the rotation. The second undo meets an empty history and
    // must leave the restored image alone.
    document.undo();
    document.undo();
    EXPECT_EQ(document.image().size(), QSize(1000, 800));
}

TEST_F(AnnotationDocumentTest, RenderedImageLeavesOutEmptyTexts)
{
    document.addAnnotation(Annotation(Annotation::Text{{100, 100}, QString()}));
    const std::optional<QImage> empty = document.renderedImage();
    ASSERT_TRUE(empty);
    // QImage's comparison also looks at the format, so the source is converted to the rendered one
    // first.
    EXPECT_EQ(*empty, document.image().convertToFormat(empty->format()));

    Annotation spaces = Annotation(Annotation::Text{{100, 100}, QStringLiteral("   ")});
    spaces.textStyle = TextStyle::label; // spaces show only as the label's box
    document.addAnnotation(spaces);
    EXPECT_NE(*document.renderedImage(), *empty);

    document.setCrop(QRectF(10.5, 10, 100, 100));
    // The crop spans 10.5 to 110.5 across. Widened to whole pixels that is 10 to 111, hence 101;
    // the height is already whole.
    EXPECT_EQ(document.renderedImage()->size(), QSize(101, 100));
}

TEST_F(AnnotationDocumentTest, LoadProjectEmptiesTheHistoryAndMarksSaved)
{
    // Two recorded steps and one undo leave an entry in both the undo and the redo list, so the
    // checks for empty lists mean something.
    document.pushUndo();
    document.addAnnotation(counter(1));
    document.pushUndo();
    document.undo();
    document.loadProject({counter(4)}, QRectF(1, 2, 3, 4));
    EXPECT_TRUE(document.undoStack().isEmpty());
    EXPECT_TRUE(document.redoStack().isEmpty());
    EXPECT_EQ(document.savedRevision(), document.revision());
    // Two recorded steps and one undo make 3; loading adds nothing and takes the current revision
    // as the saved one.
    EXPECT_EQ(document.revision(), 3);
    EXPECT_EQ(document.annotations().size(), 1);
    EXPECT_EQ(*document.crop(), QRectF(1, 2, 3, 4));
}

TEST_F(AnnotationDocumentTest, SuggestionTicks)
{
    const RedactionDetection first{QUuid::createUuid(), QStringLiteral("email"), {1, 1, 5, 5}, QStringLiteral("a@b")};
    const RedactionDetection second{QUuid::createUuid(), QStringLiteral("face"), {9, 9, 5, 5}, QString()};
    EXPECT_TRUE(document.acceptedSuggestions().isEmpty());
    document.setRedactionSuggestions(QList<RedactionDetection>{first, second});
    document.toggleSuggestion(first.id);
    // New suggestions start out accepted, so the first toggle rejects one and leaves the other.
    // The assertion stops the test before first() could run on an empty list.
    ASSERT_EQ(document.acceptedSuggestions().size(), 1);
    EXPECT_EQ(document.acceptedSuggestions().first().id, second.id);
    document.toggleSuggestion(first.id);
    EXPECT_EQ(document.acceptedSuggestions().size(), 2);
}
