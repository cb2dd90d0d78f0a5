// SPDX-License-Identifier: GPL-3.0-or-later
// Text capture's results: what lands on the clipboard and what the toast
// says, shows and offers for each kind of reading, and the flow around them
// (busy guard, permission, failures) run on a selection handed in the way the
// all-in-one toolbar hands one over.
#include "coordination/TextCapture.h"

#include "coordination/CaptureCoordinator.h"
#include "foundation/UserDefaults.h"
#include "platform/screen/NullScreenSource.h"
#include "platform/workspace/PermissionsManager.h"
#include "ui/ToastController.h"
#include "ui/ToastView.h"

#include "support/TestSupport.h"
#include "support/TextImages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

using TextLine = TextRecognizer::TextLine;

class GrantablePermissions final : public workspace::PermissionSystem {
public:
    // Keeps a reference to the fixture's flag and not its value, so a test can take access away
    // after everything has been built. The flag must outlive this object.
    explicit GrantablePermissions(bool& granted) : m_granted(granted) {}
    bool preflightScreenCapture() override { return m_granted; }
    // Asking gives the same answer as looking: a request does not grant access here, so a refusal
    // stays one.
    bool requestScreenCapture() override { return m_granted; }
    bool isAccessibilityTrusted() override { return true; }
    bool openScreenCaptureSettings() override { return false; }

private:
    bool& m_granted;
};

// A piece whose box starts at `x` on the row whose middle is at `midY`
// (normalised, y up).
TextLine piece(const QString& text, double x, double midY, double width = 0.3)
{
    // The box is 0.04 high and centred on `midY`: 0.8 gives 0.78 to 0.82. As y points up, a larger
    // `midY` means a row further up.
    return TextLine{text, QRectF(x, midY - 0.02, width, 0.04)};
}

// Three rows of two cells.
std::vector<TextLine> tablePieces()
{
    // Cells start at 0.1 and 0.6. Even the widest in the first column ends at 0.4, which leaves a
    // clear gap between the columns in each row.
    return {piece("Name", 0.1, 0.8),    piece("Qty", 0.6, 0.8),   piece("Apples", 0.1, 0.5),
            piece("3", 0.6, 0.5, 0.05), piece("Pears", 0.1, 0.2), piece("12", 0.6, 0.2, 0.1)};
}

// One column of three rows.
std::vector<TextLine> columnPieces()
{
    return {piece("Apples", 0.1, 0.8), piece("Pears", 0.1, 0.5), piece("Plums", 0.1, 0.2)};
}

// Two rows at different indentations.
std::vector<TextLine> codePieces()
{
    // The second row starts 0.1 further right, and this offset is what makes the two rows count as
    // indented.
    return {piece("if (ready) {", 0.05, 0.8, 0.4), piece("start();", 0.15, 0.74, 0.3)};
}

QImage blankImage()
{
    // Holds no text at all. Passed along with pieces, it shows which results come from the pieces
    // and which from reading the picture again.
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// What the toast on screen says; empty title when there is none.
struct Toast {
    QString title;
    std::optional<QString> detail;
    QString symbol;
    std::optional<QString> action;
};

Toast currentToast()
{
    // The cast gives null when there is no panel or when it is not a ToastView; both count as no
    // toast.
    auto* view = qobject_cast<ToastView*>(ToastController::shared().panel());
    if (!view)
        return {};
    Toast toast{view->title(), view->detail(), view->systemImage(), std::nullopt};
    if (view->actionButton())
        toast.action = view->actionButton()->text();
    return toast;
}

void pressToastButton()
{
    // A failed assertion here leaves only this helper and not the calling test, so callers still
    // check what the press brought about.
    auto* view = qobject_cast<ToastView*>(ToastController::shared().panel());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->actionButton(), nullptr);
    view->actionButton()->click();
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

const QString untouched = QStringLiteral("what was on the clipboard before");

class TextCaptureTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each object below is built on the one before it, and the members are declared in the
        // same order, so they are torn down in reverse.
        permissions = std::make_unique<PermissionsManager>(std::make_unique<GrantablePermissions>(granted), nullptr,
                                                           UserDefaults::standard());
        coordinator = std::make_unique<CaptureCoordinator>(*permissions, screen, workspace, UserDefaults::standard());
        // Addresses to open are collected in a list, so no browser starts and a test can count
        // them.
        textCapture = std::make_unique<TextCapture>(*coordinator, ToastController::shared(),
                                                    [this](const QUrl& url) { opened.push_back(url); });
        // The toast controller is shared by all tests in the process, so a toast left by an
        // earlier one is taken away first.
        ToastController::shared().hide();
        QGuiApplication::clipboard()->setText(untouched, QClipboard::Clipboard);
    }

    // Hands `image` over as the selection of the next text capture, as the
    // all-in-one toolbar does, with the selection `pixelRect` of it.
    void preselect(const QImage& image, QRect pixelRect)
    {
        // Frame and bounds have the picture's own size and start at zero, so one point is one
        // pixel and `pixelRect` can be given directly in pixels.
        DisplaySnapshot snapshot;
        snapshot.displayID = 1;
        snapshot.screenFrame = QRectF(QPointF(0, 0), image.size());
        snapshot.displayBounds = snapshot.screenFrame;
        snapshot.image = image;
        coordinator->setPreselected(CaptureCoordinator::Preselection{
            {snapshot}, {}, CaptureSelection::area(AreaSelection{snapshot, pixelRect})});
    }

    bool granted = true;
    std::vector<QUrl> opened;
    screen::NullScreenSource screen{QStringLiteral("This test has no screen to capture.")};
    workspace::NullWorkspace workspace;
    std::unique_ptr<PermissionsManager> permissions;
    std::unique_ptr<CaptureCoordinator> coordinator;
    std::unique_ptr<TextCapture> textCapture;
};

} // namespace

// --- Plain results --------------------------------------------------------------------

TEST_F(TextCaptureTest, PlainResultsCopyCodesOrTextAndSayWhatWasCopied)
{
    const QString text = QStringLiteral("Quarterly report");
    struct Case {
        const char* name;
        QString text;
        QStringList codes;
        std::vector<TextLine> pieces;
        QString clipboard;
        Toast toast;
    };
    // The rules behind the rows: codes take precedence over text, several codes are joined by line
    // breaks, and Open depends on the first payload being a web address. Lines are counted without
    // blank ones, so "alpha", a blank and "beta" make 2, and the pieces decide which follow-up is
    // offered.
    const std::vector<Case> cases{
        {"a code beside text: only its payload",
         text,
         {"WIFI:S:home;T:WPA;;"},
         {piece(text, 0.1, 0.5)},
         "WIFI:S:home;T:WPA;;",
         {"Copied QR code contents", "WIFI:S:home;T:WPA;;", "qrcode", std::nullopt}},
        {"two codes: both, first one shown and opened",
         QString(),
         {"https://example.org/menu", "TABLE 12"},
         {},
         "https://example.org/menu\nTABLE 12",
         {"Copied 2 codes", "https://example.org/menu", "qrcode", QStringLiteral("Open")}},
        {"Open follows the first payload only",
         QString(),
         {"TABLE 12", "https://example.org/menu"},
         {},
         "TABLE 12\nhttps://example.org/menu",
         {"Copied 2 codes", "TABLE 12", "qrcode", std::nullopt}},
        {"a web address in capitals",
         QString(),
         {"HTTPS://EXAMPLE.ORG/"},
         {},
         "HTTPS://EXAMPLE.ORG/",
         {"Copied QR code contents", "HTTPS://EXAMPLE.ORG/", "qrcode", QStringLiteral("Open")}},
        {"another scheme",
         QString(),
         {"ftp://example.org/file"},
         {},
         "ftp://example.org/file",
         {"Copied QR code contents", "ftp://example.org/file", "qrcode", std::nullopt}},
        {"one line",
         text,
         {},
         {piece(text, 0.1, 0.5)},
         text,
         {"Copied 1 line of text", text, "text.viewfinder", std::nullopt}},
        {"blank lines are not counted",
         "alpha\n\nbeta",
         {},
         {piece("alpha", 0.1, 0.8), piece("beta", 0.1, 0.2)},
         "alpha\n\nbeta",
         {"Copied 2 lines of text", "alpha\n\nbeta", "text.viewfinder", std::nullopt}},
        {"a table offers itself as one",
         "Name Qty\nApples 3\nPears 12",
         {},
         tablePieces(),
         "Name Qty\nApples 3\nPears 12",
         {"Copied 3 lines of text", "Name Qty\nApples 3\nPears 12", "text.viewfinder",
          QStringLiteral("Copy as Table")}},
        {"code offers its indentation",
         "if (ready) {\nstart();",
         {},
         codePieces(),
         "if (ready) {\nstart();",
         {"Copied 2 lines of text", "if (ready) {\nstart();", "text.viewfinder", QStringLiteral("Keep Indentation")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back for each row, so the text of the previous one cannot pass for this one's
        // result.
        QGuiApplication::clipboard()->setText(untouched, QClipboard::Clipboard);
        textCapture->showRecognizedText(c.text, c.codes, c.pieces, blankImage());
        EXPECT_EQ(clipboardText(), c.clipboard);
        const Toast toast = currentToast();
        EXPECT_EQ(toast.title, c.toast.title);
        EXPECT_EQ(toast.detail, c.toast.detail);
        EXPECT_EQ(toast.symbol, c.toast.symbol);
        EXPECT_EQ(toast.action, c.toast.action);
    }
}

TEST_F(TextCaptureTest, TheClipboardHoldsOnlyTheText)
{
    // Starts with a picture on the clipboard, so the check shows that the text replaces what was
    // there and is not added to it.
    QGuiApplication::clipboard()->setImage(blankImage(), QClipboard::Clipboard);
    textCapture->showRecognizedText(QStringLiteral("Quarterly report"), {}, {}, blankImage());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasImage());
    EXPECT_EQ(data->text(), QStringLiteral("Quarterly report"));
}

TEST_F(TextCaptureTest, NothingReadLeavesTheClipboardAlone)
{
    textCapture->showRecognizedText(QString(), {}, {}, blankImage());
    EXPECT_EQ(clipboardText(), untouched);
    const Toast toast = currentToast();
    EXPECT_EQ(toast.title, QStringLiteral("No text found"));
    EXPECT_EQ(toast.detail, QStringLiteral("Try selecting a larger area."));
    EXPECT_EQ(toast.symbol, QStringLiteral("text.magnifyingglass"));
    EXPECT_EQ(toast.action, std::nullopt);

    // The two follow-ups meet the same case by themselves: no pieces, and for the table no text
    // either, so there is nothing they could copy.
    QCoro::waitFor(textCapture->copyKeepingIndentation({}));
    EXPECT_EQ(clipboardText(), untouched);
    EXPECT_EQ(currentToast().title, QStringLiteral("No text found"));

    QCoro::waitFor(textCapture->copyAsTable(QString(), {}, blankImage(), TextFormat::csv));
    EXPECT_EQ(clipboardText(), untouched);
    EXPECT_EQ(currentToast().title, QStringLiteral("No text found"));
}

TEST_F(TextCaptureTest, OpenOpensTheFirstPayloadAsAWebPage)
{
    textCapture->showRecognizedText(QString(), {QStringLiteral("HTTPS://Example.org/menu?table=12")}, {}, blankImage());
    pressToastButton();
    ASSERT_EQ(opened.size(), 1u);
    // Both sides are built by QUrl from the same text, so they agree on how the capitals are
    // treated. The path and the query have to come through as well.
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("HTTPS://Example.org/menu?table=12")));

    // Pressed after the flow has gone: nothing happens.
    textCapture->showRecognizedText(QString(), {QStringLiteral("https://example.org/")}, {}, blankImage());
    // Destroyed before the coordinator, which it was built on. The toast belongs to the shared
    // controller and stays on screen, so its button can still be pressed and must not reach into
    // the destroyed flow.
    textCapture.reset();
    coordinator.reset();
    pressToastButton();
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(TextCaptureTest, OnlyWebAddressesCanBeOpened)
{
    // Only the scheme decides, in any mix of capitals. "example.org/page" has none and is refused,
    // although it looks like a web address.
    const std::vector<std::pair<QString, bool>> cases{
        {"http://example.org", true}, {"https://example.org/a?b=c", true}, {"HtTpS://example.org", true},
        {"ftp://example.org", false}, {"mailto:ann@example.org", false},   {"file:///etc/passwd", false},
        {"example.org/page", false},  {"javascript:alert(1)", false},
    };
    for (const auto& [address, openable] : cases) {
        const QUrl url(address);
        EXPECT_EQ(TextCapture::openableURL(url), openable ? std::optional<QUrl>(url) : std::nullopt)
            << address.toStdString();
    }
}

// --- Follow-ups -------------------------------------------------------------------------

TEST_F(TextCaptureTest, CopyAsTableAlwaysGivesMarkdown)
{
    textCapture->showRecognizedText(QStringLiteral("Name Qty\nApples 3\nPears 12"), {}, tablePieces(), blankImage());
    pressToastButton();
    // The press starts work that finishes later. The first toast has the symbol "text.viewfinder",
    // so the change to "tablecells" marks the arrival of the second one.
    ASSERT_TRUE(test::waitUntil([] { return currentToast().symbol == QStringLiteral("tablecells"); }));
    const QString markdown = QStringLiteral("| Name | Qty |\n| --- | --- |\n| Apples | 3 |\n| Pears | 12 |");
    EXPECT_EQ(clipboardText(), markdown);
    // Rows come first and the heading row is counted: three rows with two cells each.
    EXPECT_EQ(currentToast().title, QStringLiteral("Copied a 3\u00D72 table as Markdown"));
    EXPECT_EQ(currentToast().detail, markdown);
    EXPECT_EQ(currentToast().action, std::nullopt);
}

TEST_F(TextCaptureTest, KeepIndentationReadsTheImageAgain)
{
    // A blank picture reads as nothing the second time, whatever the first
    // reading said.
    textCapture->showRecognizedText(QStringLiteral("if (ready) {\nstart();"), {}, codePieces(), blankImage());
    pressToastButton();
    ASSERT_TRUE(test::waitUntil([] { return currentToast().title == QStringLiteral("No text found"); }));
    // The first reading had already copied this text. A second reading that finds nothing leaves
    // it there and does not empty the clipboard.
    EXPECT_EQ(clipboardText(), QStringLiteral("if (ready) {\nstart();"));
}

TEST_F(TextCaptureTest, IndentedCopiesCountEveryLine)
{
    struct Case {
        const char* name;
        std::vector<TextLine> pieces;
        QString title;
    };
    // The single line keeps the plural in its title. In the other row the pitch is 0.1 and the
    // last step is 0.2, which leaves room for one blank line: 4 + 1 = 5, so blank lines count
    // here, unlike in the plain result.
    const std::vector<Case> cases{
        {"one line, no singular", {piece("return 0;", 0.1, 0.5)}, "Copied 1 lines with indentation"},
        // Rows at an even pitch, then a gap of two: one blank line.
        {"a blank line counts",
         {piece("alpha", 0.1, 0.9, 0.1), piece("beta", 0.1, 0.8, 0.1), piece("gamma", 0.1, 0.7, 0.1),
          piece("delta", 0.1, 0.5, 0.1)},
         "Copied 5 lines with indentation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QCoro::waitFor(textCapture->copyKeepingIndentation(c.pieces));
        // The expected text comes from the same formatter, so the loop checks that it is passed on
        // unchanged, not what it contains.
        const QString code = TextFormats::codeText(c.pieces);
        EXPECT_EQ(clipboardText(), code);
        const Toast toast = currentToast();
        EXPECT_EQ(toast.title, c.title);
        EXPECT_EQ(toast.detail, code);
        EXPECT_EQ(toast.symbol, QStringLiteral("chevron.left.forwardslash.chevron.right"));
        EXPECT_EQ(toast.action, std::nullopt);
    }
    // Spells out the result of the last row, which is still on the clipboard, so the blank line is
    // also checked without the formatter. A row added after it would change what is found here.
    EXPECT_EQ(clipboardText().split(QLatin1Char('\n')), (QStringList{"alpha", "beta", "gamma", QString(), "delta"}));
}

TEST_F(TextCaptureTest, TablesAreCopiedInTheirFormatOrFallBackToTheText)
{
    QCoro::waitFor(textCapture->copyAsTable(QStringLiteral("Name Qty\nApples 3\nPears 12"), tablePieces(), blankImage(),
                                            TextFormat::csv));
    // The commas come from the pieces; the text passed along has only spaces and is kept for the
    // case that no table is found.
    EXPECT_EQ(clipboardText(), QStringLiteral("Name,Qty\nApples,3\nPears,12"));
    Toast toast = currentToast();
    EXPECT_EQ(toast.title, QStringLiteral("Copied a 3\u00D72 table as CSV"));
    EXPECT_EQ(toast.detail, QStringLiteral("Name,Qty\nApples,3\nPears,12"));
    EXPECT_EQ(toast.symbol, QStringLiteral("tablecells"));

    QCoro::waitFor(textCapture->copyAsTable(QStringLiteral("Apples\nPears\nPlums"), columnPieces(), blankImage(),
                                            TextFormat::csv));
    // One column does not make a table, so the requested CSV is dropped and the given text is
    // copied as it is.
    EXPECT_EQ(clipboardText(), QStringLiteral("Apples\nPears\nPlums"));
    toast = currentToast();
    EXPECT_EQ(toast.title, QStringLiteral("No table found, copied the text"));
    EXPECT_EQ(toast.detail, QStringLiteral("Tables need at least two columns and two rows."));
    EXPECT_EQ(toast.symbol, QStringLiteral("tablecells.badge.ellipsis"));
    EXPECT_EQ(toast.action, std::nullopt);
}

// --- The flow ---------------------------------------------------------------------------

TEST_F(TextCaptureTest, TheSelectedTextEndsOnTheClipboard)
{
    // This local hides the fixture's `screen`. It is a rendered picture, so from here on the
    // recogniser really reads, where the tests above handed its results in.
    const QImage screen = test::renderUiScreenshot(QStringLiteral("Quarterly report"));
    preselect(screen, screen.rect());
    QCoro::waitFor(textCapture->captureText(TextFormat::plain));
    // Checks only that the words are contained, which leaves room for whatever else is read from
    // the picture.
    EXPECT_TRUE(clipboardText().contains(QStringLiteral("Quarterly report"))) << clipboardText().toStdString();
    EXPECT_TRUE(currentToast().title.startsWith(QStringLiteral("Copied "))) << currentToast().title.toStdString();
    EXPECT_FALSE(coordinator->isCapturing());
    // A preselection serves one capture. If it stayed, the next capture would take this old
    // selection.
    EXPECT_FALSE(coordinator->hasPreselection());
    EXPECT_EQ(coordinator->lastErrorMessage(), std::nullopt);
}

TEST_F(TextCaptureTest, ACodeOnTheScreenIsReadInPlainButIgnoredForCode)
{
    // A QR code beside a large word.
    QImage screen(900, 400, QImage::Format_RGB32);
    screen.fill(Qt::white);
    {
        // The inner block ends the painter before the picture is handed over. The code fills x
        // from 20 to 319 and the words start at 360, so the two do not touch.
        QPainter painter(&screen);
        painter.drawImage(QPoint(20, 20), test::makeQrCode(QStringLiteral("https://example.org/menu"), 300));
        test::usePrintFont(painter, 56, Qt::black);
        painter.drawText(QRect(360, 120, 520, 120), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Dessert menu"));
    }
    preselect(screen, screen.rect());
    QCoro::waitFor(textCapture->captureText(TextFormat::plain));
    EXPECT_EQ(clipboardText(), QStringLiteral("https://example.org/menu"));
    EXPECT_EQ(currentToast().title, QStringLiteral("Copied QR code contents"));
    EXPECT_EQ(currentToast().action, QStringLiteral("Open"));

    // Handed over again, because the first capture has used up the selection.
    preselect(screen, screen.rect());
    QCoro::waitFor(textCapture->captureText(TextFormat::code));
    EXPECT_TRUE(clipboardText().contains(QStringLiteral("Dessert menu"))) << clipboardText().toStdString();
    // With the code format the payload must not appear at all, although the same picture gave
    // nothing but the payload in the plain format.
    EXPECT_FALSE(clipboardText().contains(QStringLiteral("example.org")));
    EXPECT_TRUE(currentToast().title.endsWith(QStringLiteral(" lines with indentation")));
}

TEST_F(TextCaptureTest, FailuresGoToTheMenuAndAToast)
{
    // A selection outside the frozen picture has nothing to crop.
    preselect(blankImage(), QRect(1000, 1000, 50, 50));
    QCoro::waitFor(textCapture->captureText(TextFormat::plain));
    // The failure is reported twice with the same words: here as the coordinator's message and
    // below as the detail of the toast.
    EXPECT_EQ(coordinator->lastErrorMessage(), QStringLiteral("The screenshot couldn't be saved."));
    const Toast toast = currentToast();
    EXPECT_EQ(toast.title, QStringLiteral("Couldn't read text"));
    EXPECT_EQ(toast.detail, QStringLiteral("The screenshot couldn't be saved."));
    EXPECT_EQ(toast.symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(toast.action, std::nullopt);
    // The capture must be released after a failure too, or each later one would be turned away as
    // busy.
    EXPECT_FALSE(coordinator->isCapturing());
    EXPECT_EQ(clipboardText(), untouched);

    // A later success leaves the message for the user to read.
    const QImage screen = test::renderUiScreenshot();
    preselect(screen, screen.rect());
    QCoro::waitFor(textCapture->captureText(TextFormat::plain));
    EXPECT_NE(clipboardText(), untouched);
    // Not cleared by the capture that succeeded, so a message here does not mean that the latest
    // capture failed.
    EXPECT_EQ(coordinator->lastErrorMessage(), QStringLiteral("The screenshot couldn't be saved."));
}

TEST_F(TextCaptureTest, NoCaptureWithoutAccessOrWhileAnotherRuns)
{
    const QImage screen = test::renderUiScreenshot();
    preselect(screen, screen.rect());
    // The test holds the guard itself, as a capture in progress would. Until it is released,
    // captureText() has to turn back before it touches the selection, and without a message.
    std::optional<CaptureSession::BusyGuard> busy = coordinator->beginCapture();
    QCoro::waitFor(textCapture->captureText(TextFormat::plain));
    EXPECT_TRUE(coordinator->hasPreselection()) << "the selection waits";
    // True because of the test's own guard: the capture that was turned away must not release it.
    EXPECT_TRUE(coordinator->isCapturing());
    EXPECT_EQ(coordinator->lastErrorMessage(), std::nullopt);
    EXPECT_EQ(clipboardText(), untouched);
    // Released before the second half; otherwise the next call would stop at the busy check and
    // not get as far as the permission.
    busy.reset();

    // Reaches the permission object through its reference, so the same coordinator now finds
    // access refused. The selection from above is still waiting.
    granted = false;
    QCoro::waitFor(textCapture->captureText(TextFormat::plain));
    EXPECT_EQ(coordinator->lastErrorMessage(), QStringLiteral("Stillwick needs Screen Recording access."));
    EXPECT_FALSE(coordinator->isCapturing());
    EXPECT_TRUE(coordinator->hasPreselection());
    // A lack of access is reported only through the coordinator's message. The toast that follows
    // other failures does not appear.
    EXPECT_EQ(ToastController::shared().panel(), nullptr);
    EXPECT_EQ(clipboardText(), untouched);
}
