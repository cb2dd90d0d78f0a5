// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/AnnotationEditorController.h"

#include "annotation/AnnotationDocument.h"
#include "editor/EditorModel.h"
#include "annotation/ProjectFile.h"
#include "editor/AnnotationEditorView.h"
#include "editor/EditorWindow.h"
#include "editor/toolbar/EditorToolbar.h"
#include "editor/ProjectOpenDialog.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/UnkeptWork.h"
#include "foundation/UserDefaults.h"
#include "platform/imageio/ImageDecoder.h"
#include "ui/FloatingPanel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace stillwick {
namespace {

// Where a new editor window is sized and centred: the visible part of the
// screen under the pointer, or a usual screen without one.
QRectF sizingFrame(const QRect& visible)
{
    // An empty rectangle means that no screen was found under the pointer. The size is then worked
    // out against 1440 × 900, which limits a window to 1296 × 765 in windowContentSize, and the
    // callers don't centre it on a screen.
    return visible.isEmpty() ? QRectF(0, 0, 1440, 900) : QRectF(visible);
}

// The file's name without its extension: the window's title.
QString titleFor(const QUrl& url)
{
    // completeBaseName drops the last extension only: "shot.v2.png" gives "shot.v2".
    return QFileInfo(url.toLocalFile()).completeBaseName();
}

// editorFor and loadingFor both rely on this to keep one window per file. The comparison is of
// cleaned path text: "/a/./b.png" matches "/a/b.png", but a symbolic link and its target count as
// two files.
bool sameFile(const QUrl& a, const QUrl& b)
{
    if (a.isLocalFile() && b.isLocalFile())
        return QDir::cleanPath(a.toLocalFile()) == QDir::cleanPath(b.toLocalFile());
    return a == b;
}

} // namespace

QString AnnotationEditorController::lowerExtension(const QUrl& url)
{
    // The suffix comes without its dot, so "Shot.PNG" gives "png" and a name without an extension
    // gives an empty string.
    return QFileInfo(url.path()).suffix().toLower();
}

const QString AnnotationEditorController::restoredSubtitle =
    QStringLiteral("Annotations restored \u2014 still editable");

// This order counts when the controller goes with editors still open. After editorClosed all three
// pointers are already empty, and nothing is deleted here.
AnnotationEditorController::OpenEditor::~OpenEditor()
{
    // The window's widgets read the model and the document, and the model
    // reads the document: the window goes first, the document last.
    delete window.data();
    model.reset();
    document.reset();
}

AnnotationEditorController::AnnotationEditorController(Services services, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_defaults(defaults)
{
    // Reviewing what the check before sharing found opens the editor.
    if (!m_services.sharing.openForReview) {
        // A handler that the caller supplied stays in place. The function lives in the sharing
        // services and can be copied with them, so it checks that the controller still exists.
        QPointer<AnnotationEditorController> self(this);
        m_services.sharing.openForReview = [self](const Capture& capture) {
            if (self)
                self->open(capture, true);
        };
    }
}

AnnotationEditorController::~AnnotationEditorController()
{
    // The didClose callbacks are cleared before the windows go. A QPointer to the controller
    // becomes null only in ~QObject, so their own check would still pass here and they would
    // change the vectors during this loop.
    for (const auto& loading : m_loading) {
        // The reading may run on after this. It works on its own copies of the capture, token and
        // progress, so the record can go at once.
        loading->cancellation.cancel();
        if (loading->window) {
            loading->window->didClose = nullptr;
            delete loading->window.data();
        }
    }
    m_loading.clear();
    // Here just the callbacks are cut; clearing m_editors below deletes the windows through
    // ~OpenEditor.
    for (const auto& editor : m_editors) {
        if (editor->window)
            editor->window->didClose = nullptr;
    }
    m_editors.clear();
}

void AnnotationEditorController::beep()
{
    if (m_services.beep)
        m_services.beep();
    else
        QApplication::beep();
}

void AnnotationEditorController::showError(const QString& message, QWidget* window)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::Ok, window);
    // The alert is shown without blocking and nobody keeps the pointer, so it has to delete itself
    // once closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (window) {
        alert->open(); // a sheet: modal to its window only
    } else {
        // Without a window to attach to, the alert holds up the whole app and is brought to the
        // front, so that it isn't lost behind other windows.
        alert->setWindowModality(Qt::ApplicationModal);
        alert->show();
        alert->raise();
        alert->activateWindow();
    }
}

AnnotationEditorController::OpenEditor* AnnotationEditorController::editorFor(const QUrl& fileURL) const
{
    // The document's present URL is compared, not the capture the editor was opened with, so a
    // file that a save has moved is found under its new place.
    for (const auto& editor : m_editors) {
        if (editor->document && sameFile(editor->document->fileURL(), fileURL))
            return editor.get();
    }
    return nullptr;
}

// --- Opening --------------------------------------------------------------------------

void AnnotationEditorController::open(const Capture& capture, bool findSensitiveInfo)
{
    const QString extension = lowerExtension(capture.fileURL);
    if (capture.kind == Capture::Kind::recording) {
        // A recording with another extension, or a movie when there is no showRecording, goes to
        // the desktop's default application.
        const bool movie =
            extension == QLatin1String("mp4") || extension == QLatin1String("mov") || extension == QLatin1String("m4v");
        if (movie && m_services.showRecording)
            m_services.showRecording(capture);
        else
            QDesktopServices::openUrl(capture.fileURL);
        return;
    }

    // An open editor is looked for first, then a reading under way; a new reading starts only when
    // neither has the file. Leaving out either check would give one file two windows.
    if (OpenEditor* editor = editorFor(capture.fileURL)) {
        if (editor->window)
            editor->window->present();
        if (findSensitiveInfo && m_services.startReview)
            m_services.startReview(*editor->model);
        return;
    }

    if (Loading* loading = loadingFor(capture.fileURL)) {
        // Still being read: the review waits for the editor.
        loading->findSensitiveInfo = loading->findSensitiveInfo || findSensitiveInfo;
        // There is no window yet while openingDelay is still running; the request is then simply
        // merged into the reading.
        if (loading->window)
            loading->window->present();
        return;
    }
    // A QCoro task runs at once up to its first suspension, so load has entered the file in
    // m_loading before this call returns. A second open straight afterwards finds it there.
    detach(load(capture, findSensitiveInfo), QStringLiteral("Opening an editor"), log::Editor());
}

struct AnnotationEditorController::Opened {
    QImage image;
    double pointScale = 1;
    // Projects and sidecars: the annotations and crop to load.
    std::optional<ProjectFile::Contents> project;
    bool restored = false;
};

// Runs on the thread pool and is static, so it can't touch the controller's state. It tries a
// project package first, then a sidecar kept for the picture, then the plain picture. Errors leave
// as exceptions and surface in load, where the outcome is taken.
AnnotationEditorController::Opened AnnotationEditorController::readFile(
    const Capture& capture, const QUrl& sidecarFolder, const CancellationToken& cancellation,
    const std::shared_ptr<std::atomic<int>>& progress)
{
    Opened opened;
    ProjectFile::ReadObserver observer;
    observer.cancellation = cancellation;
    // Written on the pool while a timer on the main thread reads it, hence the atomic. A share of
    // 0.25 is stored as 250.
    observer.progress = [progress](double share) { progress->store(int(share * 1000)); };
    if (lowerExtension(capture.fileURL) == QLatin1String(ProjectFile::fileExtension)) {
        opened.project = ProjectFile::read(capture.fileURL, observer);
        opened.image = opened.project->image;
        opened.pointScale = opened.project->pointScale;
        return opened;
    }
    if (std::optional<ProjectFile::Contents> sidecar = ProjectFile::restoreSidecar(capture.fileURL, sidecarFolder)) {
        // The sidecar's picture, not the file's, which carries the
        // annotations burnt in.
        opened.restored = !sidecar->annotations.isEmpty() || sidecar->crop.has_value();
        opened.image = sidecar->image;
        opened.pointScale = sidecar->pointScale;
        // Moved last, because the lines above still read the sidecar.
        opened.project = std::move(sidecar);
        return opened;
    }
    // A reading cancelled by now ends here rather than starting the decoding, which is given no
    // token.
    cancellation.check();
    opened.image = ImageDecoder::load(capture.fileURL.toLocalFile());
    opened.pointScale = capture.context.scaleFactor;
    return opened;
}

// The capture is taken by value: the coroutine outlives the call to open, and a reference could
// dangle after the first suspension.
QCoro::Task<void> AnnotationEditorController::load(Capture capture, bool findSensitiveInfo)
{
    QPointer<AnnotationEditorController> self(this);
    auto record = std::make_unique<Loading>();
    Loading* loading = record.get();
    loading->capture = capture;
    loading->findSensitiveInfo = findSensitiveInfo;
    // From here m_loading owns the record. After the co_await the raw pointer serves as a key to
    // look it up, since closing the window may have removed it.
    m_loading.push_back(std::move(record));
    qCInfo(log::Editor).noquote() << "Opening" << capture.fileURL.toLocalFile();

    // The background work gets copies of everything it needs, as the controller and the record may
    // both go while it runs.
    const QUrl sidecarFolder = m_services.sidecarFolder;
    const CancellationToken cancellation = loading->cancellation;
    const std::shared_ptr<std::atomic<int>> progress = loading->progress;
    auto work = [capture, sidecarFolder, cancellation, progress] {
        return readFile(capture, sidecarFolder, cancellation, progress);
    };
    QFuture<BackgroundOutcome<Opened>> reading = runCatchingInBackground(std::move(work));
    // Meanwhile the main thread has time for part of the editor.
    EditorToolbar::prepareSymbols(this);
    QTimer::singleShot(openingDelay, this, [self, loading] {
        // Only while it is still being read: `loading` may be gone.
        if (!self)
            return;
        const auto it = std::find_if(self->m_loading.begin(), self->m_loading.end(),
                                     [loading](const auto& entry) { return entry.get() == loading; });
        // The search compares addresses without following the pointer. `loading->window` may be
        // read only after the entry was found, so the order of these two conditions matters.
        if (it != self->m_loading.end() && !loading->window)
            self->showOpeningWindow(loading);
    });
    BackgroundOutcome<Opened> outcome = co_await reading;

    // Closed while it was read, or the controller went: nothing to show.
    if (!self)
        co_return;
    // Taking the record out also ends the file's state as being read. Null means that the opening
    // window was closed and its didClose took the record first.
    const std::unique_ptr<Loading> finished = self->takeLoading(loading);
    if (!finished || finished->cancellation.isCancelled())
        co_return;
    QPointer<EditorWindow> window = finished->window;
    // didClose is cleared first, so that dropping the window after a failure isn't handled as the
    // user stopping the reading.
    const auto dropWindow = [&window] {
        if (window) {
            window->didClose = nullptr;
            window->deleteLater();
        }
    };

    Opened opened;
    // Clauses are tried from the top, so the particular errors stand before std::exception. A
    // cancelled reading ends silently; the others beep or show an alert.
    try {
        opened = outcome.take();
    } catch (const CancelledError&) {
        dropWindow();
        co_return;
    } catch (const ImageReadError& error) {
        dropWindow();
        qCInfo(log::Editor).noquote() << "Couldn't read" << capture.fileURL.toLocalFile() << "\u2014" << error.reason();
        if (error.isTooLarge())
            self->showError(error.description(), nullptr);
        else
            self->beep();
        co_return;
    } catch (const Error& error) {
        // Project packages say what failed.
        dropWindow();
        qCInfo(log::Editor).noquote() << "Couldn't open" << capture.fileURL.toLocalFile() << "\u2014"
                                      << error.description();
        // The alert gets no parent: the opening window is about to be deleted and would take it
        // along.
        self->showError(error.description(), nullptr);
        co_return;
    } catch (const std::exception& error) {
        dropWindow();
        qCWarning(log::Editor).noquote() << "Couldn't open" << capture.fileURL.toLocalFile() << "\u2014"
                                         << error.what();
        self->beep();
        co_return;
    }

    auto document = std::make_unique<AnnotationDocument>(opened.image, capture.fileURL, opened.pointScale);
    if (opened.project)
        document->loadProject(opened.project->annotations, opened.project->crop);
    // The record's flag is passed rather than the parameter, because open may have asked for the
    // review while the file was being read. A null window makes makeEditor create one.
    self->makeEditor(std::move(document), capture, opened.restored, finished->findSensitiveInfo, window);
}

AnnotationEditorController::Loading* AnnotationEditorController::loadingFor(const QUrl& fileURL) const
{
    for (const auto& loading : m_loading) {
        if (sameFile(loading->capture.fileURL, fileURL))
            return loading.get();
    }
    return nullptr;
}

EditorModel* AnnotationEditorController::modelFor(const AnnotationDocument* document) const
{
    // Only the address is compared, so asking about a document whose editor has closed gives null
    // without touching it.
    for (const auto& editor : m_editors) {
        if (editor->document.get() == document)
            return editor->model.get();
    }
    return nullptr;
}

void AnnotationEditorController::startReview(const AnnotationDocument* document)
{
    EditorModel* model = modelFor(document);
    if (model && m_services.startReview)
        m_services.startReview(*model);
}

std::unique_ptr<AnnotationEditorController::Loading> AnnotationEditorController::takeLoading(Loading* loading)
{
    const auto it = std::find_if(m_loading.begin(), m_loading.end(),
                                 [loading](const auto& entry) { return entry.get() == loading; });
    if (it == m_loading.end())
        return nullptr;
    // Ownership moves out before the entry is erased, so the caller holds the record alive.
    // Whoever asks first gets it; a later call with the same pointer gets null.
    std::unique_ptr<Loading> taken = std::move(*it);
    m_loading.erase(it);
    return taken;
}

void AnnotationEditorController::showOpeningWindow(Loading* loading)
{
    auto* window = new EditorWindow;
    loading->window = window;
    window->setWindowTitle(titleFor(loading->capture.fileURL));
    window->showOpening(QFileInfo(loading->capture.fileURL.toLocalFile()).fileName());

    // Closing it stops the reading.
    QPointer<AnnotationEditorController> self(this);
    // Valid during the reading only. When the window is reused, makeEditor replaces this callback
    // with one for the finished editor.
    window->didClose = [self, loading, window] {
        if (!self)
            return;
        if (std::unique_ptr<Loading> closed = self->takeLoading(loading)) {
            closed->cancellation.cancel();
            qCInfo(log::Editor).noquote() << "Stopped opening" << closed->capture.fileURL.toLocalFile();
        }
        window->deleteLater();
    };
    // The timer is the window's child and goes with it. Should the window become the editor's, the
    // timer removes itself at its next tick.
    auto* poll = new QTimer(window);
    const std::shared_ptr<std::atomic<int>> progress = loading->progress;
    connect(poll, &QTimer::timeout, window, [window, poll, progress] {
        if (!window->isOpening()) {
            poll->deleteLater();
            return;
        }
        // -1 becomes no value, for a reading that can't tell how far it is; 250 becomes 0.25.
        const int thousandths = progress->load();
        window->setOpeningProgress(thousandths < 0 ? std::nullopt : std::optional<double>(thousandths / 1000.0));
    });
    poll->start(50);

    // As large as a window for the smallest picture, where the editor's
    // window will be centred.
    const QRect visible = FloatingPanel::visibleFrameUnderPointer();
    // A default QSize is -1 × -1, so the minimums decide: 1220 × 480 on a 1920 × 1080 screen.
    const QSizeF size = windowContentSize(QSize(), 1, sizingFrame(visible));
    window->resize(size.toSize());
    if (!visible.isEmpty())
        window->move(visible.center() - QPoint(window->width() / 2, window->height() / 2));
    window->present();
}

void AnnotationEditorController::makeEditor(std::unique_ptr<AnnotationDocument> document, const Capture& capture,
                                            bool restored, bool findSensitiveInfo, EditorWindow* openingWindow)
{
    auto record = std::make_unique<OpenEditor>();
    OpenEditor* editor = record.get();
    // The document and the model stay at the same address when their owning pointers move, so
    // these raw pointers serve the callbacks below until the editor closes.
    AnnotationDocument* doc = document.get();
    editor->document = std::move(document);
    editor->model = std::make_unique<EditorModel>(*doc, m_defaults);
    EditorModel* model = editor->model.get();
    editor->capture = capture;
    // The window that showed the reading becomes the editor's, where it is.
    const bool reused = openingWindow != nullptr;
    // Noted before the view is set and the window resized, because both can change the frame whose
    // middle is to be kept.
    const QPoint openingCentre = reused ? openingWindow->frameGeometry().center() : QPoint();
    auto* window = reused ? openingWindow : new EditorWindow;
    editor->window = window;
    window->setWindowTitle(titleFor(doc->fileURL()));

    // Callbacks reach the controller and the window only while they exist.
    QPointer<AnnotationEditorController> self(this);
    QPointer<EditorWindow> weakWindow(window);
    AnnotationEditorView::Callbacks callbacks;
    callbacks.onCopy = [self, doc] {
        if (self)
            detach(self->copy(doc), QStringLiteral("Copying the edited image"), log::Editor());
    };
    // The capture is copied into the callback; the parameter is a reference that need not outlive
    // this call.
    callbacks.onSave = [self, weakWindow, doc, capture] {
        if (self && weakWindow)
            detach(self->save(doc, capture, weakWindow), QStringLiteral("Saving the edited image"), log::Editor());
    };
    callbacks.onSaveAs = [self, weakWindow, doc] {
        if (self && weakWindow)
            self->saveAs(*doc, weakWindow);
    };
    callbacks.onShare = [self, weakWindow, doc, capture] {
        if (self && weakWindow)
            detach(self->share(doc, capture, weakWindow), QStringLiteral("Sharing the edited image"), log::Editor());
    };
    if (m_services.startReview) {
        callbacks.onFindSensitiveInfo = [self, model] {
            if (self && self->m_services.startReview)
                self->m_services.startReview(*model);
        };
    }
    if (m_services.reviewPanel) {
        callbacks.makeReviewPanel = [self, model]() -> QWidget* {
            return self && self->m_services.reviewPanel ? self->m_services.reviewPanel(*model) : nullptr;
        };
    }
    window->setView(new AnnotationEditorView(*model, m_defaults, callbacks, window));
    // A sidecar with neither annotations nor a crop, or a project package, opens without the
    // subtitle.
    if (restored)
        window->setSubtitle(restoredSubtitle);

    // keepUnsavedWork sets m_quitting, after which unsaved changes no longer hold the window open.
    window->mayCloseAtOnce = [self, doc] { return !doc->hasUnsavedChanges() || (self && self->m_quitting); };
    window->confirmClose = [self, editor]() -> QCoro::Task<bool> {
        // With the controller gone nothing could save, so the window may close. The inner lambda
        // captures nothing on purpose: it is a temporary, and a coroutine reading its captures
        // later would find them gone.
        if (!self)
            return []() -> QCoro::Task<bool> { co_return true; }();
        return self->confirmClose(editor);
    };
    window->didClose = [self, editor] {
        if (self)
            self->editorClosed(editor);
    };
    // Entered before the window is presented and editorOpened is called, so that editorFor and
    // modelFor already find the editor then.
    m_editors.push_back(std::move(record));

    // Centred on the visible part of the screen under the pointer; a window
    // that showed the reading grows about its own middle. The pointer is
    // asked for before the window grows, which keeps the window system busy
    // for a while.
    const QRect visible = FloatingPanel::visibleFrameUnderPointer();
    const QSizeF size = windowContentSize(doc->image().size(), doc->pointScale(), sizingFrame(visible));
    window->resizeForEditor(size.toSize());
    // The frame's size is read after the resize: an old centre of (960, 540) and a frame of 1400 ×
    // 900 give a top left corner of (260, 90).
    if (reused)
        window->move(openingCentre - QPoint(window->frameGeometry().width() / 2, window->frameGeometry().height() / 2));
    else if (!visible.isEmpty())
        window->move(visible.center() - QPoint(window->width() / 2, window->height() / 2));
    window->present();

    if (findSensitiveInfo && m_services.startReview) {
        // Waits for the event loop, so the window is presented before the review starts. The model
        // is used only if its editor is still listed, as it may have been deleted in between.
        QTimer::singleShot(0, this, [self, model, editor] {
            if (!self)
                return;
            // The window may have gone already.
            for (const auto& open : self->m_editors) {
                if (open.get() == editor && self->m_services.startReview)
                    self->m_services.startReview(*model);
            }
        });
    }
    qCInfo(log::Editor).noquote() << "Opened" << doc->fileURL().toLocalFile();
    if (m_services.editorOpened)
        m_services.editorOpened(*doc, window);
    Q_EMIT editorsChanged();
}

void AnnotationEditorController::openProject(const QUrl& url)
{
    // A project has no capture of its own, so one is made up with a new id. Without a modification
    // date it counts as created now.
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.kind = Capture::Kind::screenshot;
    capture.fileURL = url;
    capture.createdAt = ProjectFile::modificationDate(url).value_or(QDateTime::currentDateTime());
    // Only a fallback: for a package, readFile takes the scale from the project instead.
    capture.context.scaleFactor = 2.0;
    open(capture, false);
}

void AnnotationEditorController::showOpenProjectPanel()
{
    auto* dialog = new ProjectOpenDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    QPointer<AnnotationEditorController> self(this);
    connect(dialog, &QDialog::accepted, this, [self, dialog] {
        // The package chosen in the dialog goes before the plain file selection. When both are
        // empty nothing is opened.
        QUrl chosen = dialog->chosenPackage();
        if (chosen.isEmpty() && !dialog->selectedUrls().isEmpty())
            chosen = dialog->selectedUrls().first();
        if (self && !chosen.isEmpty())
            self->openProject(chosen);
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// --- Size ---------------------------------------------------------------------------------

QSizeF AnnotationEditorController::windowContentSize(QSize pixels, double pointScale, const QRectF& visible)
{
    // A scale below 1, zero included, counts as 1, which rules out a division by zero.
    const double scale = std::max(pointScale, 1.0);
    const double imageW = pixels.width() / scale;
    const double imageH = pixels.height() / scale;
    // The screen limit is applied last and so beats the minimum: a screen 1280 wide gives 1152,
    // not 1220. An image of 2880 × 1800 at scale 2 on 1920 × 1080 gives 1488 × 918, the height cut
    // from 1000. std::clamp wouldn't do, as its bounds must not cross.
    return QSizeF(std::min(std::max(imageW + 48, 1220.0), 0.9 * visible.width()),
                  std::min(std::max(imageH + 100, 480.0), 0.85 * visible.height()));
}

// --- Closing ----------------------------------------------------------------------------------

QCoro::Task<bool> AnnotationEditorController::confirmClose(OpenEditor* editor)
{
    QPointer<AnnotationEditorController> self(this);
    if (!editor->document->hasUnsavedChanges())
        co_return true;
    // Taken before the question is shown, because the editor's record may be gone once the answer
    // arrives; `editor` isn't used after the co_await.
    QPointer<EditorWindow> window = editor->window;
    QPointer<AnnotationDocument> document = editor->document.get();
    const Capture capture = editor->capture;

    auto* question = new QMessageBox(window);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    question->setText(QStringLiteral("Save your annotations?"));
    question->setInformativeText(QStringLiteral("Saving writes over the capture and copies it."));
    // One role for all three keeps them in this order whatever the desktop's
    // button layout.
    QPushButton* saveButton = question->addButton(QStringLiteral("Save"), QMessageBox::ActionRole);
    QPushButton* cancelButton = question->addButton(QStringLiteral("Cancel"), QMessageBox::ActionRole);
    QPushButton* discardButton = question->addButton(QStringLiteral("Don't Save"), QMessageBox::ActionRole);
    question->setDefaultButton(saveButton);
    // None of the buttons has a reject role by which Qt could find one for Escape, so it is named
    // here. Escape then leaves the window open.
    question->setEscapeButton(cancelButton);
    Completion<QAbstractButton*> answered;
    connect(question, &QMessageBox::buttonClicked, question,
            [answered](QAbstractButton* button) { answered.resolve(button); });
    // Wakes the coroutine when the box goes without a click, for instance along with its parent
    // window. The null answer matches no button and counts as Cancel.
    connect(question, &QObject::destroyed, [answered] { answered.resolve(nullptr); });
    qCInfo(log::Editor) << "Asking whether to save before closing";
    question->open();
    QAbstractButton* choice = co_await answered;

    if (!self || !window || !document)
        co_return false;
    // The box deletes itself on closing, so the button pointers are compared and never followed.
    if (choice == discardButton)
        co_return true;
    // A save that didn't happen gives false, and the window stays open with its changes.
    if (choice == saveButton)
        co_return co_await self->save(document, capture, window);
    co_return false;
}

QCoro::Task<void> AnnotationEditorController::keepUnsavedWork()
{
    // Set before anything is awaited, so that a window closing while the files are written doesn't
    // ask.
    m_quitting = true;
    struct Unsaved {
        ProjectFile::Contents contents;
        QUrl fileURL;
        // Named in the log by a quit that ends before it is on disk.
        std::optional<UnkeptWork::Entry> unkept;
    };
    // Shared with the background work, which clears each `unkept` in place as it goes.
    const auto unsaved = std::make_shared<std::vector<Unsaved>>();
    for (const std::unique_ptr<OpenEditor>& editor : m_editors) {
        if (editor->document && editor->document->hasUnsavedChanges()) {
            const QUrl fileURL = editor->document->fileURL();
            // The contents are taken here on the main thread; the writing below works on them and
            // doesn't touch the documents.
            unsaved->push_back(
                {editor->document->projectContents(), fileURL,
                 UnkeptWork::add(QStringLiteral("the unsaved annotations of %1").arg(fileURL.toLocalFile()))});
        }
    }
    if (unsaved->empty())
        co_return;
    // One after the other: each picture is encoded on every core already,
    // and a quit that runs out of time finds the first ones kept rather
    // than all of them half written.
    const auto keep = [unsaved, sidecarFolder = m_services.sidecarFolder] {
        for (Unsaved& work : *unsaved) {
            const QString path = work.fileURL.toLocalFile();
            const bool project = lowerExtension(work.fileURL) == QLatin1String(ProjectFile::fileExtension);
            // Caught for each file separately, so that one that can't be written doesn't keep the
            // rest from being saved.
            try {
                if (project) {
                    ProjectFile::write(work.contents, work.fileURL);
                    qCInfo(log::Editor).noquote()
                        << "Quitting: the unsaved annotations are saved in the project" << path;
                } else {
                    ProjectFile::saveSidecar(work.contents, work.fileURL, sidecarFolder);
                    qCInfo(log::Editor).noquote()
                        << "Quitting: the unsaved annotations of" << path
                        << "are kept in its sidecar project; the picture is unchanged and opens with them";
                }
            } catch (const Error& error) {
                qCWarning(log::Editor).noquote()
                    << "Quitting: the unsaved annotations of" << path << "couldn't be kept:" << error.description();
            } catch (const std::exception& error) {
                qCWarning(log::Editor).noquote() << "Quitting: the unsaved annotations of" << path
                                                 << "couldn't be kept:" << QString::fromLocal8Bit(error.what());
            }
            // Done after a failure too, as the warning above has named the file by then.
            work.unkept.reset();
        }
    };
    co_await runInBackground(keep);
}

void AnnotationEditorController::editorClosed(OpenEditor* editor)
{
    const auto it =
        std::find_if(m_editors.begin(), m_editors.end(), [editor](const auto& open) { return open.get() == editor; });
    // An editor already taken out is ignored, so a second call does no harm. The pointer is
    // compared before anything is read through it.
    if (it == m_editors.end())
        return;
    std::unique_ptr<OpenEditor> closed = std::move(*it);
    m_editors.erase(it);
    // The window is closing inside its own event: both go once it is over,
    // the window first.
    if (closed->window) {
        closed->window->didClose = nullptr;
        closed->window->deleteLater();
        // Emptied so that ~OpenEditor doesn't delete the window at once, in the middle of its own
        // event.
        closed->window = nullptr;
    }
    // Released for the same reason. Deferred deletions are carried out in the order they were
    // asked for: window, model, then the document that both read.
    closed->model.release()->deleteLater();
    closed->document.release()->deleteLater();
    // Sent after the entry has left m_editors, so that listeners see the list without it.
    Q_EMIT editorsChanged();
}

} // namespace stillwick
