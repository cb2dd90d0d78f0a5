// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "automation/IntentOptions.h"
#include "capture/Capture.h"
#include "foundation/Async.h"
#include "foundation/preferences/SettingsEnums.h"
#include "selection/SRGBColor.h"
#include "text/TextFormat.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace stillwick {

class UserDefaults;

// The app's actions for scripts and other programs: take a screenshot,
// capture text, pick a colour, find captures, redact an image, start or stop
// a recording, each with a result for the caller. Failures are thrown as
// AutomationError, or as the error of the step that failed; the actions
// themselves show nothing (the flows they run still show their own toasts).
// Main thread.
class AppIntents : public QObject {
    Q_OBJECT
public:
    // A capture's failure as the user reads it, numbered in the order the
    // failures came (from 1).
    struct CaptureFailure {
        quint64 number = 0;
        QString text;
    };

    // The capture commands of the running app, which the capturing actions
    // drive. Published once the app has made its coordinator; until then
    // those actions fail with notReady.
    struct Commands {
        // The area (or window) screenshot, with the selector in window mode
        // or not; returns when its flow has ended.
        std::function<QCoro::Task<void>(bool startInWindowMode)> captureArea;
        std::function<QCoro::Task<void>()> captureFullscreen;
        // The capture saved last in this run.
        std::function<std::optional<Capture>()> lastCapture;
        // The failure a capture reported last in this run, with its place
        // among them; nothing before the first.
        std::function<std::optional<CaptureFailure>()> lastFailure;
        // Select, read and copy the text in `format`.
        std::function<QCoro::Task<void>(TextFormat format)> captureText;
        // One pixel's colour; nothing when cancelled. Copies nothing.
        std::function<QCoro::Task<std::optional<SRGBColor>>()> pickColor;
        // Asks the running recording to stop; false when none runs.
        std::function<bool()> stopRecording;
        // Starts the record command and returns at once.
        std::function<void()> startRecording;
    };

    // What the other actions read, all there from the start.
    struct Services {
        UserDefaults* defaults = nullptr;
        // Counts every change of the clipboard, ours and other programs'.
        std::function<qint64()> clipboardChangeCount;
        // The clipboard's text; nothing when it holds none.
        std::function<std::optional<QString>()> clipboardText;
        // Paths of the best index hits for `text`, at most `limit`, best first.
        std::function<QCoro::Task<QStringList>(QString text, int limit)> search;
        // The history as it is now, newest first: a copy that stays as it
        // is, which may be handed out again while the history is unchanged.
        std::function<std::shared_ptr<const std::vector<Capture>>()> captures;
        // Whether a capture's file is still there; called away from the main
        // thread. The file system's answer when empty.
        std::function<bool(const QString& path)> fileExists;
        // The image with every sensitive finding covered in `style`, and how
        // many were covered.
        std::function<QCoro::Task<std::pair<QImage, int>>(QImage image, RedactionStyle style)> redact;
        // The private folder that holds a new folder for each redacted copy.
        std::function<QString()> temporaryFolder;
    };

    // A redacted copy and what the caller is told about it.
    struct Redacted {
        QString path;
        QString dialog;
    };

    static constexpr int defaultLimit = 10;
    static constexpr int minimumLimit = 1;
    static constexpr int maximumLimit = 100;
    // Redactions that run at once; later ones wait their turn.
    static constexpr int redactionsAtOnce = 2;

    explicit AppIntents(Services services, QObject* parent = nullptr);
    ~AppIntents() override;

    void setCommands(Commands commands);
    bool hasCommands() const { return m_commands.has_value(); }

    // The saved file's path. A capture that failed ends with a MessageError
    // holding the failure's text; one that ended without a file (a
    // cancelled selection, another capture under way) with cancelled.
    QCoro::Task<QString> takeScreenshot(ScreenshotModeOption mode);
    QCoro::Task<QString> captureText(TextFormatOption format);
    // The colour as text in the "colorCopyFormat" format.
    QCoro::Task<QString> pickColor();
    // Paths of existing capture files: index hits first, then captures whose
    // file name, application, window title or page address holds `query`;
    // at most `limit` (1 to 100). The history is matched, and the files
    // looked up, on the thread pool, until `limit` files are found.
    QCoro::Task<QStringList> findCaptures(QString query, int limit);
    // A PNG copy of the image file at `path` with everything sensitive
    // covered, in a new private folder. Only redactionsAtOnce run at once,
    // from reading the file to writing the copy: each holds a picture and
    // the scan's working memory, so callers that start many at once wait
    // rather than take the app's memory. Once `callerLeft` is cancelled
    // nobody will read the copy: a redaction still waiting for its turn
    // does not run, and one under way writes nothing; both end with
    // AutomationError::cancelled.
    QCoro::Task<Redacted> redactImage(QString path, RedactionStyleOption style,
                                      CancellationToken callerLeft = CancellationToken());
    // Stops the running recording, or starts one without waiting for it.
    void toggleRecording();

    // "Nothing sensitive found.", "Hid 1 item.", "Hid 3 items.".
    static QString redactionDialog(int hidden);
    // "Invoice.pdf.png" gives "Invoice.pdf (redacted).png". A name that
    // would be longer than a file can be written under keeps as much of the
    // start of the stem as fits, in whole characters.
    static QString redactedFileName(const QString& fileName);
    // The picture in a file, from its bytes; a null image when the file is
    // missing, not a regular file, too large or no picture we read.
    static QImage readImage(const QString& path);

private:
    const Commands& commands() const;

    Services m_services;
    std::optional<Commands> m_commands;
    ConcurrencyLimit m_redactions{redactionsAtOnce};
    // Cancelled when the app quits or this object goes.
    CancellationToken m_leaving;
};

} // namespace stillwick
