// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationDocument.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/TestImages.h"

#include "foundation/Async.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace stillwick;
using stillwick::test::filledImage;

namespace {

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

TEST(AnnotationDocumentStart, InitialState)
{
    UserDefaults::standard().setString(SettingsKey::redactionStyle, QStringLiteral("pixelate"));
    const AnnotationDocument document(filledImage(10, 10, Qt::white), QUrl(), 0.5);
    EXPECT_EQ(document.pointScale(), 1) << "at least one pixel per point";
    EXPECT_EQ(document.tool(), AnnotationTool::arrow);
    EXPECT_EQ(document.color(), AnnotationColors::red);
    EXPECT_EQ(document.strokeLevel(), StrokeLevel::medium);
    EXPECT_EQ(document.cropRatio(), CropRatio::free);
    EXPECT_EQ(document.magnifierZoom(), 3);
    EXPECT_FALSE(document.zoom());
    EXPECT_EQ(document.fitScale(), 1);
    EXPECT_EQ(document.revision(), 0);
    EXPECT_FALSE(document.hasUnsavedChanges());
    EXPECT_EQ(document.hideStyle(), RedactionStyle::pixelate);
    EXPECT_EQ(document.redactionStyle(), RedactionStyle::pixelate);
    EXPECT_FALSE(document.redactionSuggestions());
    UserDefaults::standard().remove(SettingsKey::redactionStyle);
}

TEST_F(AnnotationDocumentTest, ToolSetterClearsTheSelectionExceptForSelect)
{
    const Annotation arrow = Annotation(Annotation::Arrow{{0, 0}, {50, 50}});
    document.addAnnotation(arrow);
    QSignalSpy toolChanged(&document, &AnnotationDocument::toolChanged);
    document.setSelectedID(arrow.id);
    document.setTool(AnnotationTool::select);
    EXPECT_EQ(document.selectedID(), arrow.id);
    document.setTool(AnnotationTool::pen);
    EXPECT_FALSE(document.selectedID());
    document.setSelectedID(arrow.id);
    document.setTool(AnnotationTool::pen); // the same tool again
    EXPECT_FALSE(document.selectedID());
    EXPECT_EQ(toolChanged.count(), 2) << "only real changes are announced";
}

TEST_F(AnnotationDocumentTest, ObserversAreToldOnlyOfRealChanges)
{
    QSignalSpy crop(&document, &AnnotationDocument::cropChanged);
    QSignalSpy annotations(&document, &AnnotationDocument::annotationsChanged);
    QSignalSpy image(&document, &AnnotationDocument::imageChanged);
    document.setCrop(QRectF(10, 10, 20, 20));
    document.setCrop(QRectF(30, 30, -20, -20)); // the same rectangle, standardized
    document.setCrop(std::nullopt);
    document.setCrop(std::nullopt);
    EXPECT_EQ(crop.count(), 2);

    const Annotation arrow = Annotation(Annotation::Arrow{{0, 0}, {50, 50}});
    document.addAnnotation(arrow);
    document.moveAnnotation(arrow.id, 0, 0);
    document.updateAnnotation(arrow.id, [](Annotation&) {});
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
    for (int i = 0; i < 201; ++i) {
        document.pushUndo();
        document.addAnnotation(counter(i));
    }
    EXPECT_EQ(document.undoStack().size(), 200);
    EXPECT_EQ(document.revision(), 201);
    while (!document.undoStack().isEmpty())
        document.undo();
    // The first recorded state (no annotations) is gone; the oldest left
    // holds the first counter.
    EXPECT_EQ(document.annotations().size(), 1);
    EXPECT_EQ(document.redoStack().size(), 200);
    EXPECT_EQ(document.revision(), 401);
}

TEST_F(AnnotationDocumentTest, RedoIsLostOnTheNextStep)
{
    document.pushUndo();
    document.addAnnotation(counter(1));
    document.undo();
    EXPECT_EQ(document.redoStack().size(), 1);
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
    document.pushUndo();
    document.moveAnnotation(text.id, 3, 3);
    document.undo();
    EXPECT_EQ(document.revision(), 2);
    EXPECT_TRUE(document.hasUnsavedChanges());
    EXPECT_FALSE(document.selectedID());
    EXPECT_FALSE(document.editingTextID());
    document.redo();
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
    EXPECT_EQ(before.as<Annotation::Pen>()->points.constData(), now.as<Annotation::Pen>()->points.constData());
    EXPECT_EQ(document.undoStack().last().image.constBits(), document.image().constBits()) << "no pixels copied";
}

TEST_F(AnnotationDocumentTest, Lookups)
{
    EXPECT_EQ(document.nextCounterNumber(), 1);
    document.addAnnotation(counter(1));
    document.addAnnotation(counter(2));
    document.addAnnotation(counter(5));
    EXPECT_EQ(document.nextCounterNumber(), 6);

    const Annotation below = Annotation(Annotation::Rectangle{{0, 0, 100, 100}});
    const Annotation above = Annotation(Annotation::Rectangle{{50, 50, 100, 100}});
    document.addAnnotation(below);
    document.addAnnotation(above);
    EXPECT_EQ(document.hitTest({60, 60})->id, above.id) << "later entries win";
    EXPECT_EQ(document.hitTest({10, 40})->id, below.id);
    EXPECT_FALSE(document.hitTest({500, 500}));

    const Annotation magnifier = Annotation(Annotation::Magnifier{{0, 0, 40, 40}, {100, 0, 120, 120}});
    document.addAnnotation(magnifier);
    document.setTool(AnnotationTool::select);
    document.setSelectedID(magnifier.id);
    EXPECT_TRUE(document.selectedMagnifier());
    EXPECT_FALSE(document.selectionIsSpotlight());
}

TEST_F(AnnotationDocumentTest, RemoveAllRecordsAStepOnlyWhenThereIsSomething)
{
    document.removeAllAnnotations();
    EXPECT_TRUE(document.undoStack().isEmpty());
    const Annotation arrow = Annotation(Annotation::Arrow{{0, 0}, {9, 9}});
    document.addAnnotation(arrow);
    document.setSelectedID(arrow.id);
    document.removeAllAnnotations();
    EXPECT_EQ(document.undoStack().size(), 1);
    EXPECT_TRUE(document.annotations().isEmpty());
    EXPECT_FALSE(document.selectedID());
}

TEST_F(AnnotationDocumentTest, StyleApplies)
{
    document.applyStyleToSelection();
    EXPECT_TRUE(document.undoStack().isEmpty()) << "nothing selected";

    Annotation arrow = Annotation(Annotation::Arrow{{0, 0}, {9, 9}});
    document.styled(arrow);
    document.addAnnotation(arrow);
    document.setTool(AnnotationTool::select);
    document.setSelectedID(arrow.id);
    document.applyStyleToSelection();
    EXPECT_EQ(document.undoStack().size(), 1) << "a step even when the style matches";

    document.setColor(AnnotationColor::presets()[4].color);
    document.setStrokeLevel(StrokeLevel::thick);
    document.setCurvedArrows(true);
    document.setFillShapes(true);
    document.applyStyleToSelection();
    const Annotation restyled = *document.annotation(arrow.id);
    EXPECT_EQ(restyled.color, AnnotationColor::presets()[4].color);
    EXPECT_EQ(restyled.lineWidth, 14);
    EXPECT_TRUE(restyled.curved);
    EXPECT_FALSE(restyled.filled) << "an arrow takes no fill";
}

TEST_F(AnnotationDocumentTest, MagnifierZoom)
{
    const Annotation magnifier = Annotation(Annotation::Magnifier{{0, 0, 40, 40}, {100, 100, 120.01, 120.01}});
    document.addAnnotation(magnifier);
    document.setTool(AnnotationTool::select);
    document.setSelectedID(magnifier.id);
    document.applyMagnifierZoom(); // 60.005 / 20 is within 0.01 of 3
    EXPECT_TRUE(document.undoStack().isEmpty());
    document.setMagnifierZoom(4);
    document.applyMagnifierZoom();
    EXPECT_EQ(document.undoStack().size(), 1);
    const QRectF target = document.annotation(magnifier.id)->as<Annotation::Magnifier>()->target;
    EXPECT_NEAR(target.width(), 160, 1e-9);
    EXPECT_NEAR(target.center().x(), 160.005, 1e-9);
}

TEST_F(AnnotationDocumentTest, InsertImageFitsAndKeepsInside)
{
    const QImage wide = filledImage(4000, 1000, Qt::blue);
    document.insertImage(wide, std::nullopt, 2);
    const Annotation inserted = document.annotations().last();
    EXPECT_EQ(inserted.as<Annotation::Image>()->rect, QRectF(200, 325, 600, 150));
    EXPECT_EQ(document.tool(), AnnotationTool::select);
    EXPECT_EQ(document.selectedID(), inserted.id);
    EXPECT_EQ(inserted.lineWidth, 8);

    document.insertImage(wide, QPointF(990, 10), 2);
    EXPECT_EQ(document.annotations().last().as<Annotation::Image>()->rect, QRectF(400, 0, 600, 150));
    EXPECT_EQ(document.undoStack().size(), 2);

    document.insertImage(QImage(), std::nullopt, 1);
    EXPECT_EQ(document.undoStack().size(), 2) << "nothing to insert";
}

TEST_F(AnnotationDocumentTest, ImageTransformCarriesEverythingOrNothing)
{
    document.addAnnotation(Annotation(Annotation::Arrow{{10, 20}, {30, 40}}));
    document.setCrop(QRectF(0, 0, 100, 50));
    ASSERT_TRUE(document.applyImageTransform(ImageTransform::rotateRight()));
    EXPECT_EQ(document.image().size(), QSize(800, 1000));
    EXPECT_EQ(document.annotations().first().as<Annotation::Arrow>()->from, QPointF(780, 10));
    EXPECT_EQ(*document.crop(), QRectF(750, 0, 50, 100));
    EXPECT_EQ(document.undoStack().size(), 1);

    // One picture that cannot be turned stops the whole transform.
    document.addAnnotation(Annotation(Annotation::Image{ImageAsset::make(QImage()), {0, 0, 10, 10}}));
    const QList<Annotation> before = document.annotations();
    const QImage image = document.image();
    EXPECT_FALSE(document.applyImageTransform(ImageTransform::flipHorizontal()));
    EXPECT_EQ(document.annotations(), before);
    EXPECT_EQ(document.image().cacheKey(), image.cacheKey());
    EXPECT_EQ(document.undoStack().size(), 1);

    document.undo();
    document.undo();
    EXPECT_EQ(document.image().size(), QSize(1000, 800));
}

TEST_F(AnnotationDocumentTest, RenderedImageLeavesOutEmptyTexts)
{
    document.addAnnotation(Annotation(Annotation::Text{{100, 100}, QString()}));
    const std::optional<QImage> empty = document.renderedImage();
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, document.image().convertToFormat(empty->format()));

    Annotation spaces = Annotation(Annotation::Text{{100, 100}, QStringLiteral("   ")});
    spaces.textStyle = TextStyle::label; // spaces show only as the label's box
    document.addAnnotation(spaces);
    EXPECT_NE(*document.renderedImage(), *empty);

    document.setCrop(QRectF(10.5, 10, 100, 100));
    EXPECT_EQ(document.renderedImage()->size(), QSize(101, 100));
}

TEST_F(AnnotationDocumentTest, LoadProjectEmptiesTheHistoryAndMarksSaved)
{
    document.pushUndo();
    document.addAnnotation(counter(1));
    document.pushUndo();
    document.undo();
    document.loadProject({counter(4)}, QRectF(1, 2, 3, 4));
    EXPECT_TRUE(document.undoStack().isEmpty());
    EXPECT_TRUE(document.redoStack().isEmpty());
    EXPECT_EQ(document.savedRevision(), document.revision());
    EXPECT_EQ(document.revision(), 3);
    EXPECT_EQ(document.annotations().size(), 1);
    EXPECT_EQ(*document.crop(), QRectF(1, 2, 3, 4));
}

TEST(AnnotationDocumentZoom, LadderWithTolerance)
{
    struct Case {
        double from;
        double in;
        double out;
    };
    const Case cases[] = {
        {0.42, 0.5, 0.33}, {8, 8, 6},        {1, 1.5, 0.67}, {1.00005, 1.5, 0.67},
        {0.1, 0.15, 0.1},  {0.05, 0.1, 0.1}, {20, 8, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnnotationDocument::zoomLevelAbove(c.from), c.in) << c.from;
        EXPECT_EQ(AnnotationDocument::zoomLevelBelow(c.from), c.out) << c.from;
    }
    AnnotationDocument document(filledImage(10, 10, Qt::white), QUrl(), 1);
    document.setFitScale(0.42);
    document.zoomIn();
    EXPECT_EQ(document.zoom(), 0.5);
    document.zoomOut();
    document.zoomOut();
    EXPECT_EQ(document.zoom(), 0.25);
}

TEST_F(AnnotationDocumentTest, CoveringForRedaction)
{
    document.addAnnotation(Annotation::hiding({100, 100, 50, 20}, RedactionStyle::blur));
    Annotation outline = Annotation(Annotation::Rectangle{{300, 300, 50, 50}});
    document.addAnnotation(outline);
    EXPECT_TRUE(document.isCoveredByHide({98, 98, 54, 24})) << "grown by 2 on every side";
    EXPECT_FALSE(document.isCoveredByHide({97, 98, 54, 24}));
    EXPECT_FALSE(document.isCoveredByHide({310, 310, 5, 5})) << "an outline hides nothing";

    document.setTool(AnnotationTool::pen);
    EXPECT_EQ(document.addHideAnnotations({{110, 105, 10, 5}, {0, 0, 0, 5}}, RedactionStyle::blackBox), 0);
    EXPECT_TRUE(document.undoStack().isEmpty());
    EXPECT_EQ(document.tool(), AnnotationTool::pen);

    EXPECT_EQ(document.addHideAnnotations({{400, 400, 30, 10}, {500, 500, 30, 10}}, RedactionStyle::blackBox), 2);
    EXPECT_EQ(document.undoStack().size(), 1) << "one step for all";
    EXPECT_EQ(document.tool(), AnnotationTool::select);
    const Annotation added = document.annotations().last();
    EXPECT_TRUE(added.filled);
    EXPECT_EQ(added.color, AnnotationColors::black);
    EXPECT_TRUE(document.isCoveredByHide({500, 500, 30, 10}));
    document.undo();
    EXPECT_EQ(document.annotations().size(), 2);
}

TEST_F(AnnotationDocumentTest, SuggestionTicks)
{
    const RedactionDetection first{QUuid::createUuid(), QStringLiteral("email"), {1, 1, 5, 5}, QStringLiteral("a@b")};
    const RedactionDetection second{QUuid::createUuid(), QStringLiteral("face"), {9, 9, 5, 5}, QString()};
    EXPECT_TRUE(document.acceptedSuggestions().isEmpty());
    document.setRedactionSuggestions(QList<RedactionDetection>{first, second});
    document.toggleSuggestion(first.id);
    ASSERT_EQ(document.acceptedSuggestions().size(), 1);
    EXPECT_EQ(document.acceptedSuggestions().first().id, second.id);
    document.toggleSuggestion(first.id);
    EXPECT_EQ(document.acceptedSuggestions().size(), 2);
}

namespace {

// A scan that answers after a turn of the event loop, counting its runs; it
// throws while `fails` is set.
struct ScriptedScan {
    QList<RedactionDetection> found;
    bool fails = false;
    int runs = 0;

    AnnotationDocument::RedactionScan function()
    {
        return [this](QImage) -> QCoro::Task<QList<RedactionDetection>> {
            ++runs;
            QCoro::Task<bool> waiting = sleepFor(std::chrono::milliseconds(20));
            co_await waiting;
            if (fails)
                throw std::runtime_error("the recogniser broke");
            // A copy: QCoro moves from an lvalue handed to co_return.
            co_return QList<RedactionDetection>(found);
        };
    }
};

RedactionDetection suggestion(const QString& kind, QRectF rect)
{
    return {QUuid::createUuid(), kind, rect, kind == QLatin1String("face") ? QString() : QStringLiteral("x@y.z")};
}

bool scanned(const AnnotationDocument& document)
{
    return QTest::qWaitFor([&] { return !document.isDetectingRedactions(); }, 5000);
}

} // namespace

TEST_F(AnnotationDocumentTest, ReviewScansOnceAndKeepsItsAnswerAcrossCancels)
{
    ScriptedScan scan;
    scan.found = {suggestion(QStringLiteral("email"), {10, 10, 50, 12}),
                  suggestion(QStringLiteral("face"), {200, 200, 80, 80})};
    document.startRedactionReview(scan.function());
    document.startRedactionReview(scan.function());
    EXPECT_TRUE(document.isReviewingRedactions());
    ASSERT_TRUE(scanned(document));
    EXPECT_EQ(scan.runs, 1) << "a second start while scanning starts nothing";
    ASSERT_TRUE(document.redactionSuggestions());
    EXPECT_EQ(document.redactionSuggestions()->size(), 2);

    document.toggleSuggestion(scan.found[1].id);
    document.setIsReviewingRedactions(false);
    document.startRedactionReview(scan.function());
    EXPECT_FALSE(document.isDetectingRedactions());
    EXPECT_EQ(scan.runs, 1);
    EXPECT_EQ(document.skippedSuggestionIDs(), QSet<QUuid>{scan.found[1].id}) << "ticks survive the cancel";

    // A scan that ends after a cancel is kept for the next opening.
    AnnotationDocument other(filledImage(100, 100, Qt::white), QUrl(), 1);
    other.startRedactionReview(scan.function());
    other.setIsReviewingRedactions(false);
    ASSERT_TRUE(scanned(other));
    EXPECT_TRUE(other.redactionSuggestions());
}

TEST_F(AnnotationDocumentTest, ReviewOffersNothingAlreadyHidden)
{
    // Filled rectangles of any colour hide; an outline or an ellipse does not.
    document.addHideAnnotations({{0, 0, 100, 100}}, RedactionStyle::blur);
    Annotation outline(Annotation::Rectangle{{300, 300, 100, 100}});
    document.addAnnotation(outline);
    ScriptedScan scan;
    scan.found = {suggestion(QStringLiteral("email"), {2, 2, 96, 96}),
                  suggestion(QStringLiteral("email"), {301, 301, 50, 10}),
                  suggestion(QStringLiteral("email"), {-3, 10, 20, 20})};
    document.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    ASSERT_TRUE(document.redactionSuggestions());
    QList<QUuid> offered;
    for (const RedactionDetection& offer : *document.redactionSuggestions())
        offered.append(offer.id);
    EXPECT_EQ(offered, (QList<QUuid>{scan.found[1].id, scan.found[2].id}))
        << "inside a blur grown by 2 pixels is hidden; under an outline or 1 pixel past the margin is not";
}

TEST_F(AnnotationDocumentTest, ApplyingCoversTheTickedInOneStepAndRemembersTheStyle)
{
    UserDefaults::standard().setString(SettingsKey::redactionStyle, QStringLiteral("blur"));
    ScriptedScan scan;
    // The first cover hides the second suggestion: both still get a cover,
    // coverage is judged before the step.
    scan.found = {suggestion(QStringLiteral("email"), {100, 100, 200, 40}),
                  suggestion(QStringLiteral("email"), {110, 105, 50, 10}),
                  suggestion(QStringLiteral("face"), {500, 500, 80, 80}),
                  suggestion(QStringLiteral("card"), {10, 600, 90, 12})};
    document.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    document.toggleSuggestion(scan.found[3].id);
    document.setRedactionStyle(RedactionStyle::blackBox);
    document.setTool(AnnotationTool::pen);

    EXPECT_EQ(document.applySuggestions(), 3);
    EXPECT_EQ(document.annotations().size(), 3);
    EXPECT_EQ(document.undoStack().size(), 1);
    EXPECT_EQ(document.tool(), AnnotationTool::select);
    EXPECT_FALSE(document.isReviewingRedactions());
    ASSERT_TRUE(document.redactionSuggestions());
    ASSERT_EQ(document.redactionSuggestions()->size(), 1) << "the unticked one stays on offer";
    EXPECT_EQ(document.redactionSuggestions()->first().id, scan.found[3].id);
    EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKey::redactionStyle), QStringLiteral("blackBox"));
    const AnnotationDocument next(filledImage(10, 10, Qt::white), QUrl(), 1);
    EXPECT_EQ(next.redactionStyle(), RedactionStyle::blackBox);

    // Undoing the covers uncovers those areas: the next review looks again.
    document.undo();
    EXPECT_TRUE(document.annotations().isEmpty());
    EXPECT_FALSE(document.redactionSuggestions());
    document.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    EXPECT_EQ(scan.runs, 2);
    EXPECT_EQ(document.redactionSuggestions()->size(), 4);
}

TEST_F(AnnotationDocumentTest, ApplyingWithEverythingUntickedOnlyCloses)
{
    ScriptedScan scan;
    scan.found = {suggestion(QStringLiteral("email"), {10, 10, 50, 12}),
                  suggestion(QStringLiteral("phone"), {10, 40, 50, 12})};
    document.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    for (const RedactionDetection& found : std::as_const(scan.found))
        document.toggleSuggestion(found.id);
    EXPECT_EQ(document.applySuggestions(), 0);
    EXPECT_TRUE(document.undoStack().isEmpty());
    EXPECT_FALSE(document.isReviewingRedactions());
    document.startRedactionReview(scan.function());
    EXPECT_EQ(document.redactionSuggestions()->size(), 2);
    EXPECT_TRUE(document.acceptedSuggestions().isEmpty()) << "still unticked";
}

TEST_F(AnnotationDocumentTest, AFailedScanIsNotACleanBillAndIsTriedAgain)
{
    ScriptedScan scan;
    scan.fails = true;
    document.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    EXPECT_TRUE(document.redactionDetectionFailed());
    EXPECT_FALSE(document.redactionSuggestions());

    scan.fails = false;
    scan.found = {suggestion(QStringLiteral("email"), {10, 10, 50, 12})};
    document.setIsReviewingRedactions(false);
    document.startRedactionReview(scan.function());
    EXPECT_FALSE(document.redactionDetectionFailed());
    ASSERT_TRUE(scanned(document));
    EXPECT_EQ(scan.runs, 2);
    EXPECT_EQ(document.redactionSuggestions()->size(), 1);
}

TEST_F(AnnotationDocumentTest, ANewBaseImageDropsSuggestionsFoundInTheOldOne)
{
    ScriptedScan scan;
    scan.found = {suggestion(QStringLiteral("email"), {10, 10, 50, 12})};
    document.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    document.setIsReviewingRedactions(false);
    ASSERT_TRUE(document.applyImageTransform(ImageTransform::rotateRight()));
    EXPECT_FALSE(document.redactionSuggestions()) << "their rectangles belong to the unrotated picture";

    // With the review open, the new picture is looked at straight away; a
    // scan of the old one that ends later is dropped.
    document.startRedactionReview(scan.function());
    ASSERT_TRUE(document.isDetectingRedactions());
    document.undo();
    EXPECT_TRUE(document.isDetectingRedactions()) << "the open review scans the restored picture";
    ASSERT_TRUE(scanned(document));
    EXPECT_EQ(scan.runs, 3);
    EXPECT_EQ(document.redactionSuggestions()->size(), 1);
}
