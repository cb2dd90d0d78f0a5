// SPDX-License-Identifier: GPL-3.0-or-later
// Text capture: select, read the text there, put it on the clipboard in the
// chosen format and tell what was copied; and the follow-up buttons that copy
// the same reading again as a table or with its indentation.
#include "coordination/TextCapture.h"

#include "capture/CaptureError.h"
#include "capture/ScreenshotService.h"
#include "coordination/ScreenshotFlows.h"
#include "foundation/Log.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"

#include <QTimer>

namespace stillwick {

namespace {

using TextLine = TextRecognizer::TextLine;

} // namespace

// The session and the toasts are kept as references and must outlive this object. The callback for
// opening addresses may be empty; the Open button checks for that when it is pressed.
TextCapture::TextCapture(CaptureSession& session, ToastController& toasts, OpenURL openURL, QObject* parent)
    : QObject(parent), m_session(session), m_toasts(toasts), m_openURL(std::move(openURL))
{
}

// The common ending when a reading is empty, used by the plain, indented and table paths. The
// clipboard is left as it was.
void TextCapture::showNoTextFound()
{
    m_toasts.show(QStringLiteral("No text found"), QStringLiteral("Try selecting a larger area."),
                  QStringLiteral("text.magnifyingglass"));
}

// Decides whether a scanned address gets an Open button: web addresses do, while any other scheme,
// such as tel or file, gives nothing and the code is merely copied.
std::optional<QUrl> TextCapture::openableURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url;
    return std::nullopt;
}

// --- The flow -----------------------------------------------------------------------

QCoro::Task<void> TextCapture::captureText(TextFormat format)
{
    // The guard is a local, so the session stays busy through selection, reading and any error
    // message, and is released on every way out. If it cannot be had, the command ends without a
    // word.
    const std::optional<CaptureSession::BusyGuard> busy = m_session.beginCapture();
    if (!busy)
        co_return;
    // Noted before the selection begins, which is then told which application was in front.
    const CaptureSession::Frontmost frontmost = m_session.frontmostApplication();

    // One handler covers selecting, capturing, reading and copying. The exception is kept and
    // reported after the block, in the log, as the session's last error and as a toast.
    std::exception_ptr failure;
    try {
        const std::optional<QImage> image = co_await selectTextImage(frontmost);
        // No image means that nothing usable was selected, which ends the command quietly and is
        // not an error.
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
            // Both table formats take the same path; the format only decides how the rows are
            // written out. The plain text goes along as the fallback when no table is found.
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
        const QString text = CaptureSession::failureText(failure);
        qCWarning(log::Capture).noquote() << QStringLiteral("Text capture failed: %1").arg(text);
        m_session.setLastErrorMessage(text);
        m_toasts.show(QStringLiteral("Couldn't read text"), text, QStringLiteral("exclamationmark.triangle.fill"));
    }
}

QCoro::Task<std::optional<QImage>> TextCapture::selectTextImage(CaptureSession::Frontmost frontmost)
{
    const std::optional<CaptureSelection> selection =
        co_await m_session.selectOnScreens(frontmost, SelectionMode::area);
    if (!selection)
        co_return std::nullopt;
    // An area is read from the picture frozen for the selection, so the text is what the user saw
    // while dragging; a window is captured again.
    if (const AreaSelection* area = selection->area()) {
        std::optional<QImage> image = cropImage(area->snapshot.image, area->pixelRect);
        if (!image)
            throw CaptureError::encodingFailed();
        co_return image;
    }
    if (const CaptureSelection::Window* window = selection->window()) {
        const ScreenshotService screens = m_session.screenshots();
        ScreenshotService::WindowImage grabbed = co_await screens.captureWindow(window->target.windowID);
        co_return std::move(grabbed.image);
    }
    // A colour or a measurement has no text to read.
    co_return std::nullopt;
}

// --- Results ------------------------------------------------------------------------

void TextCapture::showRecognizedText(const QString& text, const QStringList& codes, const std::vector<TextLine>& pieces,
                                     const QImage& image)
{
    if (!codes.isEmpty()) {
        // A code says what the user meant to read more surely than the
        // print around it.
        CaptureSession::copyTextToPasteboard(codes.join(QLatin1Char('\n')));
        const QString title = codes.size() == 1 ? QStringLiteral("Copied QR code contents")
                                                : QStringLiteral("Copied %1 codes").arg(codes.size());
        std::optional<ToastController::Action> action;
        // With several codes all are copied, one per line, but only the first is tested as an
        // address and offered for opening.
        const QUrl url(codes.first(), QUrl::StrictMode);
        if (url.isValid()) {
            if (const std::optional<QUrl> openable = openableURL(url)) {
                // The toast can outlast this object, so the button holds a guarded pointer and
                // does nothing once the object is gone.
                action = ToastController::Action{QStringLiteral("Open"),
                                                 [self = QPointer<TextCapture>(this), address = *openable] {
                                                     if (self && self->m_openURL)
                                                         self->m_openURL(address);
                                                 }};
            }
        }
        m_toasts.show(title, codes.first(), QStringLiteral("qrcode"), action);
        return;
    }
    if (text.isEmpty()) {
        showNoTextFound();
        return;
    }

    CaptureSession::copyTextToPasteboard(text);
    // Empty lines are left out of the count, so two lines with a blank one between them are
    // announced as 2, though the clipboard gets the text with the blank line.
    // copyKeepingIndentation would count 3.
    const qsizetype lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    const QString title =
        lines == 1 ? QStringLiteral("Copied 1 line of text") : QStringLiteral("Copied %1 lines of text").arg(lines);

    // The follow-ups start on the next turn of the event loop: the pressed
    // toast goes away once its button returns, and must not take the
    // follow-up's own toast with it.
    std::optional<ToastController::Action> action;
    const QPointer<TextCapture> self(this);
    // A toast has one button, so the table offer takes precedence and the code test runs only when
    // the pieces form no table.
    if (TextFormats::table(pieces)) {
        action = ToastController::Action{
            QStringLiteral("Copy as Table"), [self, text, pieces, image] {
                QTimer::singleShot(0, self, [self, text, pieces, image] {
                    if (self)
                        detach(self->copyAsTable(text, pieces, image, TextFormat::markdownTable),
                               QStringLiteral("Copying as a table"), log::Capture());
                });
            }};
    } else if (TextFormats::looksLikeCode(pieces)) {
        // Only the image is kept for this button because the text is read anew, whereas the table
        // button reuses the pieces already read.
        action = ToastController::Action{QStringLiteral("Keep Indentation"), [self, image] {
                                             QTimer::singleShot(0, self, [self, image] {
                                                 detach(keepIndentationOf(self, image),
                                                        QStringLiteral("Copying with indentation"), log::Capture());
                                             });
                                         }};
    }
    m_toasts.show(title, text, QStringLiteral("text.viewfinder"), action);
}

// Takes a guarded pointer and its own copy of the image, since the object may be deleted while the
// reading is under way.
QCoro::Task<void> TextCapture::keepIndentationOf(QPointer<TextCapture> capture, QImage image)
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
    // Checked after the await, as the object may have gone meanwhile; the new reading is then
    // dropped and the clipboard keeps the first one.
    if (capture)
        co_await capture->copyKeepingIndentation(std::move(result->pieces));
}

QCoro::Task<void> TextCapture::copyKeepingIndentation(std::vector<TextLine> pieces)
{
    // The text is rebuilt from the recognised pieces, and the clipboard is written only if
    // something came out of it.
    const QString code = TextFormats::codeText(pieces);
    if (code.isEmpty()) {
        showNoTextFound();
        co_return;
    }
    CaptureSession::copyTextToPasteboard(code);
    // Blank lines are part of the layout, so they count.
    const qsizetype lines = code.count(QLatin1Char('\n')) + 1;
    m_toasts.show(QStringLiteral("Copied %1 lines with indentation").arg(lines), code,
                  QStringLiteral("chevron.left.forwardslash.chevron.right"));
    co_return;
}

// Every argument is a copy in this coroutine's frame, because the toast button that started it may
// be gone before the table has been worked out.
QCoro::Task<void> TextCapture::copyAsTable(QString text, std::vector<TextLine> pieces, QImage image, TextFormat format)
{
    // Taken before the await, while the object surely exists. After the await it has to be tested
    // before any member is used.
    const QPointer<TextCapture> self(this);
    // The pieces and the image are given away here and must not be used below; the text is kept
    // back for the fallback.
    const std::optional<TextFormats::Table> rows =
        co_await TextRecognizer::recognizeTable(std::move(pieces), std::move(image));
    if (!self)
        co_return;
    if (rows) {
        const bool csv = format == TextFormat::csv;
        const QString table = csv ? TextFormats::csvText(*rows) : TextFormats::markdownText(*rows);
        CaptureSession::copyTextToPasteboard(table);
        // The width comes from the first row, so three rows whose first has four cells are
        // announced as 3×4. The test for no rows keeps front() from being called on an empty list.
        const qsizetype columns = rows->empty() ? 0 : rows->front().size();
        m_toasts.show(QStringLiteral("Copied a %1\u00D7%2 table as %3")
                          .arg(rows->size())
                          .arg(columns)
                          .arg(csv ? QStringLiteral("CSV") : QStringLiteral("Markdown")),
                      table, QStringLiteral("tablecells"));
        co_return;
    }
    // Without a table the plain text is copied instead, so the command still yields something
    // unless the reading was empty too.
    if (text.isEmpty()) {
        showNoTextFound();
        co_return;
    }
    CaptureSession::copyTextToPasteboard(text);
    m_toasts.show(QStringLiteral("No table found, copied the text"),
                  QStringLiteral("Tables need at least two columns and two rows."),
                  QStringLiteral("tablecells.badge.ellipsis"));
}

} // namespace stillwick
