// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "coordination/CaptureSession.h"
#include "text/TextFormat.h"
#include "text/TextRecognizer.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace stillwick {

class ToastController;

// Text capture: select, read the text there and put it on the clipboard in
// the chosen format; a toast tells what was copied, with follow-up buttons
// that copy the same reading again as a table or with its indentation.
// Main thread.
class TextCapture : public QObject {
    Q_OBJECT
public:
    // Opens a web address in the user's browser.
    using OpenURL = std::function<void(const QUrl&)>;

    TextCapture(CaptureSession& session, ToastController& toasts, OpenURL openURL, QObject* parent = nullptr);

    // Select, read the text there and put it on the clipboard in `format`;
    // a toast tells what was copied.
    QCoro::Task<void> captureText(TextFormat format);

    // Copies the codes' payloads, else the text, and shows what was copied
    // with a follow-up button when the text looks like a table or code.
    void showRecognizedText(const QString& text, const QStringList& codes,
                            const std::vector<TextRecognizer::TextLine>& pieces, const QImage& image);
    // Copies the pieces laid out with their indentation.
    QCoro::Task<void> copyKeepingIndentation(std::vector<TextRecognizer::TextLine> pieces);
    // Copies the pieces as a CSV or Markdown table, or the text when they do
    // not form one.
    QCoro::Task<void> copyAsTable(QString text, std::vector<TextRecognizer::TextLine> pieces, QImage image,
                                  TextFormat format);
    // The address when it is a web page (http or https, in any case).
    static std::optional<QUrl> openableURL(const QUrl& url);

private:
    // The image the user selects for reading text, or nothing when cancelled.
    QCoro::Task<std::optional<QImage>> selectTextImage(CaptureSession::Frontmost frontmost);
    // The second, literal reading behind "Keep Indentation".
    static QCoro::Task<void> keepIndentationOf(QPointer<TextCapture> capture, QImage image);
    void showNoTextFound();

    CaptureSession& m_session;
    ToastController& m_toasts;
    OpenURL m_openURL;
};

} // namespace stillwick
