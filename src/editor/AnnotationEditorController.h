// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "foundation/Async.h"
#include "video/Sharing.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace stillwick {

class AnnotationDocument;
class EditorModel;
class EditorWindow;
class UserDefaults;

// Owns every open annotation editor, one window per file: opens captures
// (screenshots, or project packages) in a new window or brings forward the
// one that already shows the file, hands recordings on, offers an Open panel
// for projects, asks before a window with unsaved annotations closes, and
// runs the windows' copy, save, save-as and share flows. Main thread.
//
// Files are read and decoded on the thread pool, never on the main thread:
// a file that takes longer than a moment gets its window at once, which
// shows how far the reading has come and stops it when closed.
class AnnotationEditorController : public QObject {
    Q_OBJECT
public:
    // What the editor needs of the rest of the app; each empty function is a
    // part that is not there, and the editor goes on without it.
    struct Services {
        // Puts an image on the clipboard at `scale` pixels per point.
        std::function<void(const QImage&, double scale)> copyImage;
        // Moves a capture out of the unsaved folder into the save folder and
        // lists it; none when that failed (it has said so itself).
        std::function<std::optional<Capture>(const Capture&)> persist;
        // Queues the file's history entry for text recognition again.
        std::function<void(const QUrl&)> reindex;
        // Shows a recording in the video window.
        std::function<void(const Capture&)> showRecording;
        // Starts the sensitive-info review in an editor.
        std::function<void(EditorModel&)> startReview;
        // The review's panel of an editor, shown under its button while the
        // editor reviews.
        std::function<QWidget*(EditorModel&)> reviewPanel;
        // Told of every new editor, once its window is on screen.
        std::function<void(AnnotationDocument&, QWidget* window)> editorOpened;
        // The check before sharing and its alert.
        Sharing::Services sharing;
        std::function<void()> beep;
        // Shows a file in the file manager.
        std::function<void(const QString& path)> reveal;
        // Where sidecar projects are kept.
        QUrl sidecarFolder;
    };

    // One open editor. Its window, model and document live until the window
    // closes.
    struct OpenEditor {
        std::unique_ptr<AnnotationDocument> document;
        // What the window shows and draws with; reads the document.
        std::unique_ptr<EditorModel> model;
        QPointer<EditorWindow> window;
        Capture capture; // as opened; a save that moves the file changes the document's URL only
        ~OpenEditor();
    };

    static const QString restoredSubtitle; // "Annotations restored — still editable"

    // `defaults`: the settings the editors read and write (saved colours,
    // bindings); it outlives the controller.
    AnnotationEditorController(Services services, UserDefaults& defaults, QObject* parent = nullptr);
    ~AnnotationEditorController() override;

    // A file still being read.
    struct Loading {
        Capture capture;
        bool findSensitiveInfo = false;
        CancellationToken cancellation;
        // How far the reading has come, in thousandths; -1 while it cannot tell.
        std::shared_ptr<std::atomic<int>> progress = std::make_shared<std::atomic<int>>(-1);
        // Its window, once the reading has taken longer than openingDelay.
        QPointer<EditorWindow> window;
    };

    // How long a file may take to read before its window shows the reading.
    static constexpr std::chrono::milliseconds openingDelay{250};

    // Opens the capture in an editor (a recording goes to the video window
    // or the default app); with `findSensitiveInfo` the review starts once
    // the window is shown. The file is read in the background: the editor
    // comes later. Failures beep or show an alert (a picture too large to
    // open says so).
    void open(const Capture& capture, bool findSensitiveInfo);
    void openProject(const QUrl& url);
    // The Open panel for project packages.
    void showOpenProjectPanel();

    const std::vector<std::unique_ptr<OpenEditor>>& editors() const { return m_editors; }
    const std::vector<std::unique_ptr<Loading>>& loading() const { return m_loading; }
    // The editor whose document now edits the file; null when none.
    OpenEditor* editorFor(const QUrl& fileURL) const;

    // The content size of a new window for an image of `pixels` at
    // `pointScale` pixels per point on a screen whose visible frame is
    // `visible`: wide enough for the toolbar, at most 90 % × 85 % of it.
    static QSizeF windowContentSize(QSize pixels, double pointScale, const QRectF& visible);

    // Whether the editor may close, asking when it has unsaved changes.
    QCoro::Task<bool> confirmClose(OpenEditor* editor);
    // As the app quits, when nobody may be there to answer the close
    // question: every editor's unsaved annotations are written where the
    // editor finds them again, a project's into the project, a picture's into
    // its sidecar project (the picture itself is left as it is). From then
    // on the windows close without asking.
    QCoro::Task<void> keepUnsavedWork();
    void editorClosed(OpenEditor* editor);

    // --- The file flows of a window -------------------------------------
    // The check before sharing first; its "Review and Redact" starts the
    // review in this window.
    QCoro::Task<void> copy(AnnotationDocument* document);
    // True when the file was saved.
    QCoro::Task<bool> save(AnnotationDocument* document, Capture capture, EditorWindow* window);
    void saveAs(AnnotationDocument& document, EditorWindow* window);
    void finishSaveAs(const QUrl& chosen, AnnotationDocument* document, EditorWindow* window);
    QCoro::Task<void> share(AnnotationDocument* document, Capture capture, EditorWindow* window);

    // "Stillwick-share-<UUID>" folders are made in here and removed when the
    // share is over, or by purgeShareFolders at the next launch.
    static QString shareFolderParent();
    static int purgeShareFolders();
    // Whether Save writes over a file of this extension (png, jpg, jpeg,
    // heic in any case) rather than asking where to save.
    static bool savesInPlace(const QString& extension);

Q_SIGNALS:
    void editorsChanged();

private:
    // What reading a file gave.
    struct Opened;
    // The file's extension in lower case.
    static QString lowerExtension(const QUrl& url);
    static Opened readFile(const Capture& capture, const QUrl& sidecarFolder, const CancellationToken& cancellation,
                           const std::shared_ptr<std::atomic<int>>& progress);
    QCoro::Task<void> load(Capture capture, bool findSensitiveInfo);
    Loading* loadingFor(const QUrl& fileURL) const;
    // The model of the editor of the document; null when it has closed.
    EditorModel* modelFor(const AnnotationDocument* document) const;
    void startReview(const AnnotationDocument* document);
    std::unique_ptr<Loading> takeLoading(Loading* loading);
    void showOpeningWindow(Loading* loading);
    void makeEditor(std::unique_ptr<AnnotationDocument> document, const Capture& capture, bool restored,
                    bool findSensitiveInfo, EditorWindow* openingWindow = nullptr);
    void showError(const QString& message, QWidget* window);
    void beep();

    Services m_services;
    UserDefaults& m_defaults;
    std::vector<std::unique_ptr<OpenEditor>> m_editors;
    std::vector<std::unique_ptr<Loading>> m_loading;
    bool m_quitting = false;
};

} // namespace stillwick
