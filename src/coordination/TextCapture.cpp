// SPDX-License-Identifier: GPL-3.0-or-later
// Text capture: select, read the text there, put it on the clipboard in the
// chosen format and tell what was copied; and the follow-up buttons that copy
// the same reading again as a table or with its indentation.
#include "coordination/CaptureCoordinator.h"

#include "capture/CaptureError.h"
#include "capture/ScreenshotService.h"
#include "foundation/Log.h"
#include "quickaccess/FloatingPanel.h"
#include "quickaccess/ToastController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace stillwick {

namespace {

using TextLine = TextRecognizer::TextLine;

void showNoTextFound()
{
    ToastController::shared().show(QStringLiteral("No text found"), QStringLiteral("Try selecting a larger area."),
                                   QStringLiteral("text.magnifyingglass"));
}

} // namespace

void CaptureCoordinator::copyTextToPasteboard(const QString& text)
{
    // Cleared first so that nothing of an earlier copy (an image, other
    // types) stays beside the text.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
}

std::optional<QUrl> CaptureCoordinator::openableURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url;
    return std::nullopt;
}

// --- The flow -----------------------------------------------------------------------

QCoro::Task<void> CaptureCoordinator::captureText(TextFormat format)
{
    if (!beginCapture())
        co_return;
    // Taken before any overlay shows: afterwards we would be in front.
    const Frontmost frontmost = workspace::frontmostApplication();

    std::exception_ptr failure;
    try {
        const std::optional<QImage> image = co_await selectTextImage(frontmost);
        if (image) {
            // Correction would "fix" identifiers and operators in code.
            const TextRecognizer::Result result =
                co_await TextRecognizer::recognize(*image, format != TextFormat::code);
            switch (format) {
            case TextFormat::plain:
                showRecognizedText(result.text, result.codes, result.pieces, *image);
                break;
            case TextFormat::code:
                co_await copyKeepingIndentation(result.pieces);
                break;
            case TextFormat::markdownTable:
            case TextFormat::csv:
                co_await copyAsTable(result.text, result.pieces, *image, format);
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = failureText(failure);
        qCWarning(log::Capture).noquote() << QStringLiteral("Text capture failed: %1").arg(text);
        setLastErrorMessage(text);
        ToastController::shared().show(QStringLiteral("Couldn't read text"), text,
                                       QStringLiteral("exclamationmark.triangle.fill"));
    }
    setIsCapturing(false);
}

QCoro::Task<std::optional<QImage>> CaptureCoordinator::selectTextImage(Frontmost frontmost)
{
    const std::optional<CaptureSelection> selection = co_await selectOnScreens(frontmost, SelectionMode::area);
    if (!selection)
        co_return std::nullopt;
    if (const AreaSelection* area = selection->area()) {
        std::optional<QImage> image = crop(area->snapshot.image, area->pixelRect);
        if (!image)
            throw CaptureError::encodingFailed();
        co_return image;
    }
    if (const CaptureSelection::Window* window = selection->window()) {
        ScreenshotService::WindowImage grabbed = co_await ScreenshotService::captureWindow(window->target.windowID);
        co_return std::move(grabbed.image);
    }
    // A colour or a measurement has no text to read.
    co_return std::nullopt;
}

// --- Results ------------------------------------------------------------------------

void CaptureCoordinator::showRecognizedText(const QString& text, const QStringList& codes,
                                            const std::vector<TextLine>& pieces, const QImage& image)
{
    ToastController& toasts = ToastController::shared();
    if (!codes.isEmpty()) {
        // A code says what the user meant to read more surely than the
        // print around it.
        copyTextToPasteboard(codes.join(QLatin1Char('\n')));
        const QString title = codes.size() == 1 ? QStringLiteral("Copied QR code contents")
                                                : QStringLiteral("Copied %1 codes").arg(codes.size());
        std::optional<ToastController::Action> action;
        const QUrl url(codes.first(), QUrl::StrictMode);
        if (url.isValid()) {
            if (const std::optional<QUrl> openable = openableURL(url)) {
                action = ToastController::Action{
                    QStringLiteral("Open"), [self = QPointer<CaptureCoordinator>(this), address = *openable] {
                        if (self && self->m_services.openURL)
                            self->m_services.openURL(address);
                    }};
            }
        }
        toasts.show(title, codes.first(), QStringLiteral("qrcode"), action);
        return;
    }
    if (text.isEmpty()) {
        showNoTextFound();
        return;
    }

    copyTextToPasteboard(text);
    const qsizetype lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    const QString title = lines == 1 ? QStringLiteral("Copied 1 line of text")
                                     : QStringLiteral("Copied %1 lines of text").arg(lines);

    // The follow-ups start on the next turn of the event loop: the pressed
    // toast goes away once its button returns, and must not take the
    // follow-up's own toast with it.
    std::optional<ToastController::Action> action;
    const QPointer<CaptureCoordinator> self(this);
    if (TextFormats::table(pieces)) {
        action = ToastController::Action{QStringLiteral("Copy as Table"), [self, text, pieces, image] {
                                             QTimer::singleShot(0, self, [self, text, pieces, image] {
                                                 if (self)
                                                     self->copyAsTable(text, pieces, image, TextFormat::markdownTable);
                                             });
                                         }};
    } else if (TextFormats::looksLikeCode(pieces)) {
        action = ToastController::Action{QStringLiteral("Keep Indentation"), [self, image] {
                                             QTimer::singleShot(0, self, [self, image] { keepIndentationOf(self, image); });
                                         }};
    }
    toasts.show(title, text, QStringLiteral("text.viewfinder"), action);
}

QCoro::Task<void> CaptureCoordinator::keepIndentationOf(QPointer<CaptureCoordinator> coordinator, QImage image)
{
    // Read again without correction: the first reading may have changed the
    // very characters code needs.
    std::optional<TextRecognizer::Result> result;
    try {
        result = co_await TextRecognizer::recognize(image, false);
    } catch (...) {
        // The first result is on the clipboard already; nothing to add.
        co_return;
    }
    if (coordinator)
        co_await coordinator->copyKeepingIndentation(std::move(result->pieces));
}

QCoro::Task<void> CaptureCoordinator::copyKeepingIndentation(std::vector<TextLine> pieces)
{
    const QString code = TextFormats::codeText(pieces);
    if (code.isEmpty()) {
        showNoTextFound();
        co_return;
    }
    copyTextToPasteboard(code);
    // Blank lines are part of the layout, so they count.
    const qsizetype lines = code.count(QLatin1Char('\n')) + 1;
    ToastController::shared().show(QStringLiteral("Copied %1 lines with indentation").arg(lines), code,
                                   QStringLiteral("chevron.left.forwardslash.chevron.right"));
    co_return;
}

QCoro::Task<void> CaptureCoordinator::copyAsTable(QString text, std::vector<TextLine> pieces, QImage image,
                                                  TextFormat format)
{
    const QPointer<CaptureCoordinator> self(this);
    const std::optional<TextFormats::Table> rows = co_await TextRecognizer::recognizeTable(std::move(pieces),
                                                                                           std::move(image));
    if (!self)
        co_return;
    if (rows) {
        const bool csv = format == TextFormat::csv;
        const QString table = csv ? TextFormats::csvText(*rows) : TextFormats::markdownText(*rows);
        copyTextToPasteboard(table);
        const qsizetype columns = rows->empty() ? 0 : rows->front().size();
        ToastController::shared().show(QStringLiteral("Copied a %1\u00D7%2 table as %3")
                                           .arg(rows->size())
                                           .arg(columns)
                                           .arg(csv ? QStringLiteral("CSV") : QStringLiteral("Markdown")),
                                       table, QStringLiteral("tablecells"));
        co_return;
    }
    if (text.isEmpty()) {
        showNoTextFound();
        co_return;
    }
    copyTextToPasteboard(text);
    ToastController::shared().show(QStringLiteral("No table found, copied the text"),
                                   QStringLiteral("Tables need at least two columns and two rows."),
                                   QStringLiteral("tablecells.badge.ellipsis"));
}

} // namespace stillwick
