// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationDocument.h"
#include "editor/EditorModel.h"
#include "editor/review/RedactionReviewView.h"
#include "foundation/UserDefaults.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace stillwick;

namespace {

// Drives the redaction review panel through its document and editor and reads back what its
// widgets show. Suggestions are put into the document, the event loop is run so that the panel
// catches up, and then labels, rows and buttons are looked up by class or object name. Clicks and
// keys go the other way: unticked rows land in the document as skipped ids, while Return and
// Escape end the review through the editor. A failing scan is run on a document of its own.
RedactionDetection reviewSuggestion(const QString& kind, const QString& text)
{
    // The fresh id keeps two suggestions of the same kind apart even though they share one
    // rectangle.
    return {QUuid::createUuid(), kind, {10, 10, 40, 12}, text};
}

// Members are built from top to bottom and destroyed in reverse, so the document and the defaults
// outlive the editor that is given them, and the editor outlives the view that points to it. Keep
// that order.
class RedactionReviewViewTest : public ::testing::Test {
protected:
    // The panel after it has caught up with the document.
    void settle() { QCoreApplication::processEvents(); }

    QStringList texts(const QString& className) const
    {
        QStringList shown;
        for (QWidget* child : view.findChildren<QWidget*>()) {
            // isHidden() is asked rather than isVisible(), because a child of a window that was
            // not shown is never visible, yet counts as hidden only if it was hidden itself.
            // inherits() lets subclasses of the named class through too.
            if (child->isHidden() || !child->inherits(className.toLatin1()))
                continue;
            if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty())
                shown.append(label->text());
            if (auto* button = qobject_cast<QAbstractButton*>(child))
                shown.append(button->text());
        }
        return shown;
    }
    // Null while the panel has no such button, as during a scan or after one that found nothing,
    // so it is looked up afresh on each call.
    QPushButton* redactButton() const { return view.findChild<QPushButton*>(QStringLiteral("redact")); }

    QTemporaryDir folder;
    // The settings live in a throwaway folder, apart from the user's own.
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    AnnotationDocument document{test::filledImage(400, 300, Qt::white), QUrl(), 1};
    EditorModel editor{document, defaults};
    RedactionReviewView view{&editor};
};

} // namespace

TEST(RedactionReviewViewTexts, TitlesAndRowNames)
{
    EXPECT_EQ(RedactionReviewView::redactTitle(0), QStringLiteral("Redact 0 Items"));
    EXPECT_EQ(RedactionReviewView::redactTitle(1), QStringLiteral("Redact 1 Item"));
    EXPECT_EQ(RedactionReviewView::redactTitle(12), QStringLiteral("Redact 12 Items"));
    // The index counts from zero and the title from one, so index 1 gives "Face 2". A suggestion
    // with text is named by that text and its index is ignored.
    EXPECT_EQ(RedactionReviewView::rowTitle(QStringLiteral("face"), QString(), 1), QStringLiteral("Face 2"));
    EXPECT_EQ(RedactionReviewView::rowTitle(QStringLiteral("custom"), QString(), 0), QStringLiteral("Item 1"));
    EXPECT_EQ(RedactionReviewView::rowTitle(QStringLiteral("email"), QStringLiteral("a@b.c"), 4),
              QStringLiteral("a@b.c"));
    EXPECT_EQ(RedactionReviewView::sectionTitle(QStringLiteral("ipAddress")), QStringLiteral("IP addresses"));
    EXPECT_EQ(RedactionReviewView::sectionSymbol(QStringLiteral("apiKey")), QStringLiteral("key.fill"));
}

TEST_F(RedactionReviewViewTest, StatesFollowTheDocument)
{
    document.setIsDetectingRedactions(true);
    settle();
    EXPECT_TRUE(texts(QStringLiteral("QLabel")).contains(QStringLiteral("Looking for sensitive info…")));
    EXPECT_EQ(redactButton(), nullptr) << "no buttons while looking";

    document.setIsDetectingRedactions(false);
    // An empty list means a scan that ended and found nothing; std::nullopt further down means
    // there is no result at all.
    document.setRedactionSuggestions(QList<RedactionDetection>{});
    settle();
    EXPECT_TRUE(texts(QStringLiteral("QLabel")).contains(QStringLiteral("Nothing sensitive found")));
    EXPECT_EQ(redactButton(), nullptr);
    EXPECT_EQ(view.findChild<QToolButton*>(QStringLiteral("style-blur")), nullptr) << "no picker either";

    // A scan that failed says so rather than giving a clean bill.
    document.setRedactionSuggestions(std::nullopt);

    {
        AnnotationDocument failing(test::filledImage(40, 30, Qt::white), QUrl(), 1);
        EditorModel failingEditor(failing, defaults);
        RedactionReviewView panel(&failingEditor);
        // The co_return after the throw is never reached, but it makes the lambda a coroutine: the
        // exception is then kept in the task and comes out where the task is awaited, not from the
        // call itself.
        failingEditor.startRedactionReview([](QImage) -> QCoro::Task<QList<RedactionDetection>> {
            throw std::runtime_error("broken");
            co_return {};
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return failing.redactionDetectionFailed(); }, 5000));
        QCoreApplication::processEvents();
        QStringList shown;
        // texts() reads only the fixture's view, so this panel's labels are gathered here, hidden
        // ones included.
        for (QLabel* label : panel.findChildren<QLabel*>())
            shown.append(label->text());
        EXPECT_TRUE(shown.contains(QStringLiteral("Couldn't check for sensitive info")));
        EXPECT_FALSE(shown.contains(QStringLiteral("Nothing sensitive found")));
    }
}

TEST_F(RedactionReviewViewTest, SectionsInKindOrderWithTicksAndCount)
{
    const RedactionDetection face1 = reviewSuggestion(QStringLiteral("face"), QString());
    const RedactionDetection mail = reviewSuggestion(QStringLiteral("email"), QStringLiteral("jane@example.com"));
    const RedactionDetection face2 = reviewSuggestion(QStringLiteral("face"), QString());
    // The faces stand on either side of the address, so the sections checked below can't simply
    // follow the order of the list. Rows are numbered within their kind: the third suggestion is
    // "Face 2".
    document.setRedactionSuggestions(QList<RedactionDetection>{face1, mail, face2});
    editor.setIsReviewingRedactions(true);
    settle();

    QStringList sections;
    for (QWidget* child : view.findChildren<QWidget*>()) {
        if (child->objectName().startsWith(QStringLiteral("section-")))
            sections.append(child->objectName());
    }
    EXPECT_EQ(sections, (QStringList{QStringLiteral("section-email"), QStringLiteral("section-face")}));
    EXPECT_EQ(texts(QStringLiteral("QCheckBox")),
              (QStringList{QStringLiteral("jane@example.com"), QStringLiteral("Face 1"), QStringLiteral("Face 2")}));
    ASSERT_NE(redactButton(), nullptr);
    EXPECT_EQ(redactButton()->text(), QStringLiteral("Redact 3 Items"));

    // Rows untick through the document; the count follows.
    for (QCheckBox* row : view.findChildren<QCheckBox*>()) {
        if (row->text() != QStringLiteral("jane@example.com"))
            row->click();
    }
    settle();
    // Unticking doesn't remove a suggestion; its id joins the skipped set, and the button counts
    // the rest: 3 - 2 = 1.
    EXPECT_EQ(document.skippedSuggestionIDs(), (QSet<QUuid>{face1.id, face2.id}));
    EXPECT_EQ(redactButton()->text(), QStringLiteral("Redact 1 Item"));
    view.findChild<QCheckBox*>(QStringLiteral("suggestion-") + mail.id.toString(QUuid::WithoutBraces))->click();
    settle();
    EXPECT_EQ(redactButton()->text(), QStringLiteral("Redact 0 Items"));
    EXPECT_FALSE(redactButton()->isEnabled());
    // With the count at zero Return must leave the review open, while Escape closes it and adds no
    // annotation.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(editor.isReviewingRedactions()) << "nothing to redact";
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(editor.isReviewingRedactions());
    EXPECT_TRUE(document.annotations().isEmpty());
}

TEST_F(RedactionReviewViewTest, RedactAppliesInThePickedStyle)
{
    // 8 + 60 + 3 = 71 characters, long enough to be shortened in its row; the distinct ending
    // shows that the cut falls before the end.
    const RedactionDetection token = reviewSuggestion(
        QStringLiteral("apiKey"), QStringLiteral("sk_live_") + QString(60, QLatin1Char('Q')) + QStringLiteral("END"));
    document.setRedactionSuggestions(QList<RedactionDetection>{token});
    editor.setIsReviewingRedactions(true);
    settle();
    view.findChild<QToolButton*>(QStringLiteral("style-pixelate"))->click();
    EXPECT_EQ(editor.redactionStyle(), RedactionStyle::pixelate);
    settle();

    view.resize(view.sizeHint());
    view.show();
    QCoreApplication::processEvents();
    QCheckBox* row = view.findChild<QCheckBox*>();
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->text().contains(QStringLiteral("…"))) << "a long token is cut in the middle";
    EXPECT_TRUE(row->text().endsWith(QStringLiteral("END")));
    test::saveArtifact(view.grab().toImage(), QStringLiteral("redaction-review-panel"));

    // Return does the redaction: the review closes and the one suggestion becomes one annotation
    // that hides the same rectangle.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(editor.isReviewingRedactions());
    ASSERT_EQ(document.annotations().size(), 1);
    EXPECT_EQ(document.annotations().first().hiddenRect(), QRectF(10, 10, 40, 12));
}
