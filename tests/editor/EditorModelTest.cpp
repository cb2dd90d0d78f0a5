// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/EditorModel.h"
#include "foundation/Async.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/TestImages.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace stillwick;
using stillwick::test::filledImage;

namespace {

// Gives each test a white document of 1000 × 800 pixels at two pixels per point, settings in a
// temporary file and an editor over both. The order of the fields matters: the editor is built
// from the document and the settings, and the settings from the folder, so each must exist before
// the next and outlive it.
class EditorModelTest : public ::testing::Test {
protected:
    AnnotationDocument document{filledImage(1000, 800, Qt::white),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/capture.png")), 2};
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    EditorModel editor{document, defaults};
};

// A scan that answers after a turn of the event loop, counting its runs; it
// throws while `fails` is set.
struct ScriptedScan {
    // What a scan reports. It is read when the scan ends, not when it starts, so it must stay as
    // it is while one is running.
    QList<RedactionDetection> found;
    bool fails = false;
    // Goes up when a scan starts, so one that is still waiting already counts.
    int runs = 0;

    // The returned callback points back at this object, which therefore has to outlive the scans
    // started with it.
    AnnotationDocument::RedactionScan function()
    {
        return [this](QImage) -> QCoro::Task<QList<RedactionDetection>> {
            ++runs;
            QCoro::Task<bool> waiting = sleepFor(std::chrono::milliseconds(20));
            // The pause guarantees a time in which the document is still detecting, which the
            // tests on double starts and cancels need.
            co_await waiting;
            if (fails)
                throw std::runtime_error("the recogniser broke");
            // A copy: QCoro moves from an lvalue handed to co_return.
            co_return QList<RedactionDetection>(found);
        };
    }
};

// Each call makes a new id, so two suggestions with the same rectangle stay distinct. A face has
// no text to carry.
RedactionDetection suggestion(const QString& kind, QRectF rect)
{
    return {QUuid::createUuid(), kind, rect, kind == QLatin1String("face") ? QString() : QStringLiteral("x@y.z")};
}

// Waits up to five seconds for the running scan to end, whether it succeeds or throws. With no
// scan running it returns true at once, so it doesn't prove that one took place.
bool scanned(const AnnotationDocument& document)
{
    return QTest::qWaitFor([&] { return !document.isDetectingRedactions(); }, 5000);
}

} // namespace

TEST(EditorModelStart, InitialState)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    // Must be set before the editor is built, as its styles are expected to start from this
    // setting.
    defaults.setString(SettingsKey::redactionStyle, QStringLiteral("pixelate"));
    // A scale of 0.5 is below the minimum and is raised to 1.
    AnnotationDocument document(filledImage(10, 10, Qt::white), QUrl(), 0.5);
    const EditorModel editor(document, defaults);
    EXPECT_EQ(document.pointScale(), 1) << "at least one pixel per point";
    EXPECT_EQ(editor.tool(), AnnotationTool::arrow);
    EXPECT_EQ(editor.color(), AnnotationColors::red);
    EXPECT_EQ(editor.strokeLevel(), StrokeLevel::medium);
    EXPECT_EQ(editor.cropRatio(), CropRatio::free);
    EXPECT_EQ(editor.magnifierZoom(), 3);
    EXPECT_FALSE(editor.zoom());
    EXPECT_EQ(editor.fitScale(), 1);
    EXPECT_EQ(document.revision(), 0);
    EXPECT_FALSE(document.hasUnsavedChanges());
    EXPECT_EQ(editor.hideStyle(), RedactionStyle::pixelate);
    EXPECT_EQ(editor.redactionStyle(), RedactionStyle::pixelate);
    EXPECT_FALSE(document.redactionSuggestions());
}

TEST_F(EditorModelTest, ToolSetterClearsTheSelectionExceptForSelect)
{
    const Annotation arrow = Annotation(Annotation::Arrow{{0, 0}, {50, 50}});
    document.addAnnotation(arrow);
    // The editor starts with the arrow tool, so going to select and then to the pen makes two
    // changes; the repeated pen adds none.
    QSignalSpy toolChanged(&editor, &EditorModel::toolChanged);
    document.setSelectedID(arrow.id);
    editor.setTool(AnnotationTool::select);
    EXPECT_EQ(document.selectedID(), arrow.id);
    editor.setTool(AnnotationTool::pen);
    EXPECT_FALSE(document.selectedID());
    document.setSelectedID(arrow.id);
    // Picking the tool that is already active still drops the selection, although no signal is
    // sent.
    editor.setTool(AnnotationTool::pen); // the same tool again
    EXPECT_FALSE(document.selectedID());
    EXPECT_EQ(toolChanged.count(), 2) << "only real changes are announced";
}

TEST_F(EditorModelTest, StyleApplies)
{
    editor.applyStyleToSelection();
    EXPECT_TRUE(document.undoStack().isEmpty()) << "nothing selected";

    Annotation arrow = Annotation(Annotation::Arrow{{0, 0}, {9, 9}});
    // Gives the arrow the editor's current style first, so that applying it below changes nothing
    // visible.
    editor.styled(arrow);
    document.addAnnotation(arrow);
    editor.setTool(AnnotationTool::select);
    document.setSelectedID(arrow.id);
    editor.applyStyleToSelection();
    EXPECT_EQ(document.undoStack().size(), 1) << "a step even when the style matches";

    editor.setColor(AnnotationColor::presets()[4].color);
    editor.setStrokeLevel(StrokeLevel::thick);
    editor.setCurvedArrows(true);
    editor.setFillShapes(true);
    editor.applyStyleToSelection();
    // Looked up again by its id, because the local arrow is a copy that keeps the old style.
    const Annotation restyled = *document.annotation(arrow.id);
    EXPECT_EQ(restyled.color, AnnotationColor::presets()[4].color);
    EXPECT_EQ(restyled.lineWidth, 14);
    EXPECT_TRUE(restyled.curved);
    EXPECT_FALSE(restyled.filled) << "an arrow takes no fill";
}

TEST_F(EditorModelTest, MagnifierZoom)
{
    // The source is 40 wide and the target 120.01, a zoom of 3.00025. That is close enough to the
    // editor's 3 to count as unchanged, so no undo step is made.
    const Annotation magnifier = Annotation(Annotation::Magnifier{{0, 0, 40, 40}, {100, 100, 120.01, 120.01}});
    document.addAnnotation(magnifier);
    editor.setTool(AnnotationTool::select);
    document.setSelectedID(magnifier.id);
    editor.applyMagnifierZoom(); // 60.005 / 20 is within 0.01 of 3
    EXPECT_TRUE(document.undoStack().isEmpty());
    editor.setMagnifierZoom(4);
    editor.applyMagnifierZoom();
    EXPECT_EQ(document.undoStack().size(), 1);
    const QRectF target = document.annotation(magnifier.id)->as<Annotation::Magnifier>()->target;
    // Four times the source width of 40. The target grows around its centre, 100 + 60.005 =
    // 160.005, which must not move.
    EXPECT_NEAR(target.width(), 160, 1e-9);
    EXPECT_NEAR(target.center().x(), 160.005, 1e-9);
}

TEST_F(EditorModelTest, InsertImageFitsAndKeepsInside)
{
    // Wider than the document, so it has to be scaled down, and at 4:1 a wrong aspect ratio would
    // show.
    const QImage wide = filledImage(4000, 1000, Qt::blue);
    editor.insertImage(wide, std::nullopt, 2);
    const Annotation inserted = document.annotations().last();
    // Scaled to 600 × 150 and centred: (1000 - 600) / 2 = 200 and (800 - 150) / 2 = 325.
    EXPECT_EQ(inserted.as<Annotation::Image>()->rect, QRectF(200, 325, 600, 150));
    EXPECT_EQ(editor.tool(), AnnotationTool::select);
    EXPECT_EQ(document.selectedID(), inserted.id);
    EXPECT_EQ(inserted.lineWidth, 8);

    editor.insertImage(wide, QPointF(990, 10), 2);
    // Centred on (990, 10) the image would span x from 690 to 1290 and y from -65 to 85. It is
    // pushed back inside, to 1000 - 600 = 400 and 0, without shrinking.
    EXPECT_EQ(document.annotations().last().as<Annotation::Image>()->rect, QRectF(400, 0, 600, 150));
    EXPECT_EQ(document.undoStack().size(), 2);

    // A null image must add neither an annotation nor an undo step.
    editor.insertImage(QImage(), std::nullopt, 1);
    EXPECT_EQ(document.undoStack().size(), 2) << "nothing to insert";
}

TEST(EditorModelZoom, LadderWithTolerance)
{
    struct Case {
        double from;
        double in;
        double out;
    };
    // 1.00005 counts as the step 1, so zooming in goes on to 1.5 instead of sticking at 1. Beyond
    // the ends the result is the nearest end: from 0.05 both directions give 0.1, from 20 both
    // give 8.
    const Case cases[] = {
        {0.42, 0.5, 0.33}, {8, 8, 6},        {1, 1.5, 0.67}, {1.00005, 1.5, 0.67},
        {0.1, 0.15, 0.1},  {0.05, 0.1, 0.1}, {20, 8, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditorModel::zoomLevelAbove(c.from), c.in) << c.from;
        EXPECT_EQ(EditorModel::zoomLevelBelow(c.from), c.out) << c.from;
    }
    AnnotationDocument document(filledImage(10, 10, Qt::white), QUrl(), 1);
    EditorModel editor(document, UserDefaults::standard());
    // With no zoom chosen yet, stepping starts from the fit scale: 0.42 goes up to 0.5, then down
    // through 0.33 to 0.25.
    editor.setFitScale(0.42);
    editor.zoomIn();
    EXPECT_EQ(editor.zoom(), 0.5);
    editor.zoomOut();
    editor.zoomOut();
    EXPECT_EQ(editor.zoom(), 0.25);
}

TEST_F(EditorModelTest, CoveringForRedaction)
{
    // Grown by 2, this cover spans x from 98 to 152 and y from 98 to 122. The first rectangle
    // below fills that exactly, and the second starts one pixel outside.
    document.addAnnotation(Annotation::hiding({100, 100, 50, 20}, RedactionStyle::blur));
    Annotation outline = Annotation(Annotation::Rectangle{{300, 300, 50, 50}});
    document.addAnnotation(outline);
    EXPECT_TRUE(document.isCoveredByHide({98, 98, 54, 24})) << "grown by 2 on every side";
    EXPECT_FALSE(document.isCoveredByHide({97, 98, 54, 24}));
    EXPECT_FALSE(document.isCoveredByHide({310, 310, 5, 5})) << "an outline hides nothing";

    editor.setTool(AnnotationTool::pen);
    // The first area is already hidden and the second has no width, so nothing is left to add;
    // undo stack and tool must then stay as they are.
    EXPECT_EQ(editor.addHideAnnotations({{110, 105, 10, 5}, {0, 0, 0, 5}}, RedactionStyle::blackBox), 0);
    EXPECT_TRUE(document.undoStack().isEmpty());
    EXPECT_EQ(editor.tool(), AnnotationTool::pen);

    EXPECT_EQ(editor.addHideAnnotations({{400, 400, 30, 10}, {500, 500, 30, 10}}, RedactionStyle::blackBox), 2);
    EXPECT_EQ(document.undoStack().size(), 1) << "one step for all";
    EXPECT_EQ(editor.tool(), AnnotationTool::select);
    // A black box is an ordinary filled rectangle in black, which is why it also counts as a
    // cover.
    const Annotation added = document.annotations().last();
    EXPECT_TRUE(added.filled);
    EXPECT_EQ(added.color, AnnotationColors::black);
    EXPECT_TRUE(document.isCoveredByHide({500, 500, 30, 10}));
    document.undo();
    // The blur and the outline remain, as a single undo took back both boxes.
    EXPECT_EQ(document.annotations().size(), 2);
}

TEST_F(EditorModelTest, ReviewScansOnceAndKeepsItsAnswerAcrossCancels)
{
    ScriptedScan scan;
    scan.found = {suggestion(QStringLiteral("email"), {10, 10, 50, 12}),
                  suggestion(QStringLiteral("face"), {200, 200, 80, 80})};
    editor.startRedactionReview(scan.function());
    // Called before the event loop runs, so the first scan is certainly still under way.
    editor.startRedactionReview(scan.function());
    EXPECT_TRUE(editor.isReviewingRedactions());
    ASSERT_TRUE(scanned(document));
    EXPECT_EQ(scan.runs, 1) << "a second start while scanning starts nothing";
    ASSERT_TRUE(document.redactionSuggestions());
    EXPECT_EQ(document.redactionSuggestions()->size(), 2);

    // Unticks the face; the id is kept among the skipped ones, apart from the list of suggestions.
    document.toggleSuggestion(scan.found[1].id);
    editor.setIsReviewingRedactions(false);
    editor.startRedactionReview(scan.function());
    // The stored answer is used again, so reopening must not start a scan.
    EXPECT_FALSE(document.isDetectingRedactions());
    EXPECT_EQ(scan.runs, 1);
    EXPECT_EQ(document.skippedSuggestionIDs(), QSet<QUuid>{scan.found[1].id}) << "ticks survive the cancel";

    // A scan that ends after a cancel is kept for the next opening.
    AnnotationDocument other(filledImage(100, 100, Qt::white), QUrl(), 1);
    EditorModel otherEditor(other, defaults);
    otherEditor.startRedactionReview(scan.function());
    // Closing the panel hides the review but doesn't stop the scan.
    otherEditor.setIsReviewingRedactions(false);
    ASSERT_TRUE(scanned(other));
    EXPECT_TRUE(other.redactionSuggestions());
}

TEST_F(EditorModelTest, ReviewOffersNothingAlreadyHidden)
{
    // Filled rectangles of any colour hide; an outline or an ellipse does not.
    editor.addHideAnnotations({{0, 0, 100, 100}}, RedactionStyle::blur);
    Annotation outline(Annotation::Rectangle{{300, 300, 100, 100}});
    document.addAnnotation(outline);
    ScriptedScan scan;
    // The blur grown by 2 spans -2 to 102. The first suggestion, 2 to 98, lies inside; the third
    // starts at x = -3, one pixel too far out, and is offered although most of it is covered.
    scan.found = {suggestion(QStringLiteral("email"), {2, 2, 96, 96}),
                  suggestion(QStringLiteral("email"), {301, 301, 50, 10}),
                  suggestion(QStringLiteral("email"), {-3, 10, 20, 20})};
    editor.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    ASSERT_TRUE(document.redactionSuggestions());
    QList<QUuid> offered;
    for (const RedactionDetection& offer : *document.redactionSuggestions())
        offered.append(offer.id);
    EXPECT_EQ(offered, (QList<QUuid>{scan.found[1].id, scan.found[2].id}))
        << "inside a blur grown by 2 pixels is hidden; under an outline or 1 pixel past the margin is not";
}

TEST_F(EditorModelTest, ApplyingCoversTheTickedInOneStepAndRemembersTheStyle)
{
    // Differs from the style applied below, so the stored value can only match at the end if
    // applying writes it.
    defaults.setString(SettingsKey::redactionStyle, QStringLiteral("blur"));
    ScriptedScan scan;
    // The first cover hides the second suggestion: both still get a cover,
    // coverage is judged before the step.
    scan.found = {suggestion(QStringLiteral("email"), {100, 100, 200, 40}),
                  suggestion(QStringLiteral("email"), {110, 105, 50, 10}),
                  suggestion(QStringLiteral("face"), {500, 500, 80, 80}),
                  suggestion(QStringLiteral("card"), {10, 600, 90, 12})};
    editor.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    // Unticks the card, which leaves three of the four to be covered.
    document.toggleSuggestion(scan.found[3].id);
    editor.setRedactionStyle(RedactionStyle::blackBox);
    editor.setTool(AnnotationTool::pen);

    EXPECT_EQ(editor.applySuggestions(), 3);
    EXPECT_EQ(document.annotations().size(), 3);
    // Three covers but one step, so a single undo takes the whole review back.
    EXPECT_EQ(document.undoStack().size(), 1);
    EXPECT_EQ(editor.tool(), AnnotationTool::select);
    EXPECT_FALSE(editor.isReviewingRedactions());
    ASSERT_TRUE(document.redactionSuggestions());
    ASSERT_EQ(document.redactionSuggestions()->size(), 1) << "the unticked one stays on offer";
    EXPECT_EQ(document.redactionSuggestions()->first().id, scan.found[3].id);
    EXPECT_EQ(defaults.stringForKey(SettingsKey::redactionStyle), QStringLiteral("blackBox"));
    // A second document with the same settings shows that the style carries over to the next
    // editor.
    AnnotationDocument next(filledImage(10, 10, Qt::white), QUrl(), 1);
    const EditorModel nextEditor(next, defaults);
    EXPECT_EQ(nextEditor.redactionStyle(), RedactionStyle::blackBox);

    // Undoing the covers uncovers those areas: the next review looks again.
    document.undo();
    EXPECT_TRUE(document.annotations().isEmpty());
    // No list at all, unlike an empty one, means the answer is unknown and makes the next review
    // scan.
    EXPECT_FALSE(document.redactionSuggestions());
    editor.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    EXPECT_EQ(scan.runs, 2);
    // All four again, including the card: the new scan replaces the list instead of adding to what
    // was left.
    EXPECT_EQ(document.redactionSuggestions()->size(), 4);
}

TEST_F(EditorModelTest, ApplyingWithEverythingUntickedOnlyCloses)
{
    ScriptedScan scan;
    scan.found = {suggestion(QStringLiteral("email"), {10, 10, 50, 12}),
                  suggestion(QStringLiteral("phone"), {10, 40, 50, 12})};
    editor.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    for (const RedactionDetection& found : std::as_const(scan.found))
        document.toggleSuggestion(found.id);
    // Zero covers also means no undo step, but the panel still closes.
    EXPECT_EQ(editor.applySuggestions(), 0);
    EXPECT_TRUE(document.undoStack().isEmpty());
    EXPECT_FALSE(editor.isReviewingRedactions());
    editor.startRedactionReview(scan.function());
    // Both are still on offer after reopening, without a new scan to wait for.
    EXPECT_EQ(document.redactionSuggestions()->size(), 2);
    EXPECT_TRUE(document.acceptedSuggestions().isEmpty()) << "still unticked";
}

TEST_F(EditorModelTest, AFailedScanIsNotACleanBillAndIsTriedAgain)
{
    ScriptedScan scan;
    scan.fails = true;
    editor.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    EXPECT_TRUE(document.redactionDetectionFailed());
    // A failed scan leaves no list, whereas a scan that finds nothing leaves an empty one; a
    // reader of the results must not mix up the two.
    EXPECT_FALSE(document.redactionSuggestions());

    scan.fails = false;
    scan.found = {suggestion(QStringLiteral("email"), {10, 10, 50, 12})};
    editor.setIsReviewingRedactions(false);
    editor.startRedactionReview(scan.function());
    // Cleared as soon as the new scan starts, so the old error isn't shown while it runs.
    EXPECT_FALSE(document.redactionDetectionFailed());
    ASSERT_TRUE(scanned(document));
    EXPECT_EQ(scan.runs, 2);
    EXPECT_EQ(document.redactionSuggestions()->size(), 1);
}

TEST_F(EditorModelTest, ANewBaseImageDropsSuggestionsFoundInTheOldOne)
{
    ScriptedScan scan;
    scan.found = {suggestion(QStringLiteral("email"), {10, 10, 50, 12})};
    editor.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    editor.setIsReviewingRedactions(false);
    // Rotating replaces the base image; with the review closed, the suggestions are dropped and no
    // new scan starts.
    ASSERT_TRUE(document.applyImageTransform(ImageTransform::rotateRight()));
    EXPECT_FALSE(document.redactionSuggestions()) << "their rectangles belong to the unrotated picture";

    // With the review open, the new picture is looked at straight away; a
    // scan of the old one that ends later is dropped.
    editor.startRedactionReview(scan.function());
    ASSERT_TRUE(document.isDetectingRedactions());
    // Undo brings back the unrotated picture while the scan of the rotated one is still waiting.
    document.undo();
    EXPECT_TRUE(document.isDetectingRedactions()) << "the open review scans the restored picture";
    ASSERT_TRUE(scanned(document));
    // One for the first picture, one for the rotated picture, and one for the restored picture.
    EXPECT_EQ(scan.runs, 3);
    EXPECT_EQ(document.redactionSuggestions()->size(), 1);
}

// While the review is open, suggestions the document drops are looked for
// again: undoing the covers with the panel up shows the uncovered areas.
TEST_F(EditorModelTest, AnOpenReviewScansAgainWhenUndoUncoversItsCovers)
{
    ScriptedScan scan;
    scan.found = {suggestion(QStringLiteral("email"), {10, 10, 50, 12})};
    editor.startRedactionReview(scan.function());
    ASSERT_TRUE(scanned(document));
    // Applying closes the review and leaves an empty list, which counts as a known answer when it
    // is opened again.
    EXPECT_EQ(editor.applySuggestions(), 1);
    editor.startRedactionReview(scan.function());
    EXPECT_EQ(scan.runs, 1) << "what is left on offer is known";

    document.undo();
    // The list went away with the covers, and because the panel is open the scan starts without
    // another call from the test.
    EXPECT_TRUE(document.isDetectingRedactions());
    ASSERT_TRUE(scanned(document));
    EXPECT_EQ(scan.runs, 2);
    ASSERT_TRUE(document.redactionSuggestions());
    EXPECT_EQ(document.redactionSuggestions()->size(), 1);

    // Closed, it waits for the next opening.
    editor.setIsReviewingRedactions(false);
    // Applying works with the review closed too. That sets up the same undo as before, with the
    // closed panel as the one difference.
    EXPECT_EQ(editor.applySuggestions(), 1);
    document.undo();
    EXPECT_FALSE(document.isDetectingRedactions());
    EXPECT_EQ(scan.runs, 2);
}
