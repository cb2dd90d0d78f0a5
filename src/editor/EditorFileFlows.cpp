// SPDX-License-Identifier: GPL-3.0-or-later
// The file flows of an editor window: Copy, Save (also run by the close
// question), Save As and Share.
#include "editor/AnnotationEditorController.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/ProjectFile.h"
#include "capture/CaptureStore.h"
#include "editor/AnnotationEditorView.h"
#include "editor/EditorWindow.h"
#include "editor/FileDialogs.h"
#include "editor/toolbar/EditorToolbar.h"
#include "foundation/Async.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "video/ShareDestinationsMenu.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

namespace stillwick {
namespace {

// Carries out the editor's copy, save, save-as and share, from rendering the document to the
// clipboard, a file or a menu of destinations. The coroutines take guarded pointers and a copy of
// the services before their first co_await, because the controller, document or window may be gone
// when they resume. Copy and share put the rendered image through Sharing::checkImage first and
// may end in a review instead. Save passes formats it cannot write in place to saveAs, whose
// dialog reports to finishSaveAs. Share's folders have a common name prefix, by which
// purgeShareFolders finds leftovers.
QString baseName(const QUrl& url)
{
    // Cuts only the last suffix: "shot.v2.png" gives "shot.v2".
    return QFileInfo(url.toLocalFile()).completeBaseName();
}
QString fileName(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

const QString kSharePrefix = QStringLiteral("Stillwick-share-");

// The order matters: saveAs picks its starting filter by index, 0 for PNG, 1 for JPEG and 2 for
// HEIC.
const QStringList& saveAsFilters()
{
    static const QStringList filters{
        QStringLiteral("PNG Image (*.png)"),
        QStringLiteral("JPEG Image (*.jpg *.jpeg)"),
        QStringLiteral("HEIC Image (*.heic)"),
        QStringLiteral("Stillwick Project (*.%1)").arg(QLatin1String(ProjectFile::fileExtension)),
    };
    return filters;
}

} // namespace

// Ignores case, so "PNG" passes. The project extension is not among these because save deals with
// it earlier.
bool AnnotationEditorController::savesInPlace(const QString& extension)
{
    const QString lower = extension.toLower();
    return lower == QLatin1String("png") || lower == QLatin1String("jpg") || lower == QLatin1String("jpeg")
        || lower == QLatin1String("heic");
}

// --- Copy ------------------------------------------------------------------------------

QCoro::Task<void> AnnotationEditorController::copy(AnnotationDocument* documentArgument)
{
    QPointer<AnnotationEditorController> self(this);
    QPointer<AnnotationDocument> document(documentArgument);
    const Services services = m_services;
    // A missing document and a failed render both end in the beep below.
    const std::optional<QImage> image = document ? document->renderedImage() : std::nullopt;
    if (!image) {
        beep();
        co_return;
    }
    // Read before the wait, as the document may be gone when the check returns.
    const double pointScale = document->pointScale();
    const Sharing::Decision decision = co_await Sharing::checkImage(*image, QStringLiteral("Copy"), services.sharing);
    switch (decision) {
    case Sharing::Decision::proceed:
        // Uses the image rendered before the check, so edits made meanwhile are not in it. Nothing
        // here needs the controller or the document any more.
        if (services.copyImage)
            services.copyImage(*image, pointScale);
        break;
    case Sharing::Decision::review:
        if (self && document)
            self->startReview(document);
        break;
    case Sharing::Decision::cancel:
        break;
    }
}

// --- Save ------------------------------------------------------------------------------

QCoro::Task<bool> AnnotationEditorController::save(AnnotationDocument* documentArgument, Capture capture,
                                                   EditorWindow* windowArgument)
{
    // The result is true only when the file was written and, for an unsaved capture, also moved to
    // the save folder. A sidecar that could not be stored does not turn it false.
    QPointer<AnnotationEditorController> self(this);
    QPointer<AnnotationDocument> document(documentArgument);
    QPointer<EditorWindow> window(windowArgument);
    const Services services = m_services;
    if (!document)
        co_return false;
    const QUrl fileURL = document->fileURL();
    const QString extension = lowerExtension(fileURL);
    // Marks which state is being written. If this is 7 and an edit makes it 8 before the write
    // ends, markSaved is skipped and the document still counts as changed.
    const qint64 revision = document->revision();
    // Holds the guarded pointer by reference, so each call sees whether the window has closed in
    // the meantime.
    const auto report = [&window](const QString& text) {
        if (window)
            window->setSubtitle(text);
    };

    if (extension == QLatin1String(ProjectFile::fileExtension)) {
        // Taken before the work leaves for the background, which then has its own copy and never
        // touches the document.
        const ProjectFile::Contents contents = document->projectContents();
        auto work = [contents, fileURL] {
            ProjectFile::write(contents, fileURL);
            return true;
        };
        BackgroundOutcome<bool> outcome = co_await runCatchingInBackground(std::move(work));
        // take() throws here what the write threw in the background, so the error can be shown
        // from the coroutine.
        try {
            outcome.take();
        } catch (const Error& error) {
            if (self)
                self->showError(error.description(), window);
            co_return false;
        }
        if (document && document->revision() == revision)
            document->markSaved();
        report(QStringLiteral("Project saved"));
        co_return true;
    }

    // Only these are written in their own format; writing PNG bytes under
    // another name would leave a file that lies about what it is.
    if (!savesInPlace(extension)) {
        if (self && window)
            self->saveAs(*document, window);
        // The dialog has only been opened and the document is not saved yet, so the caller must
        // not take this for a finished save.
        co_return false;
    }

    // Nothing has been awaited on this path since the document was checked, so it can be used
    // directly.
    const std::optional<QImage> image = document->renderedImage();
    if (!image) {
        if (self)
            self->beep();
        co_return false;
    }
    // Gathered together with the image, before the wait, so that the sidecar describes the same
    // state as the pixels in the file.
    const ProjectFile::Contents contents = document->projectContents();
    const double pointScale = document->pointScale();
    const bool written =
        co_await CaptureStore::writeInBackground(*image, fileURL, imageFormatFromPathExtension(extension));
    if (!written) {
        if (self)
            self->beep();
        co_return false;
    }
    // Comes before the move out of the unsaved folder, so the image is on the clipboard even when
    // that move fails.
    if (services.copyImage)
        services.copyImage(*image, pointScale);

    // Stays the file just written unless persist returns a new place; the sidecar and the index
    // below both go by it.
    QUrl savedURL = fileURL;
    if (CaptureStore::isUnsaved(fileURL)) {
        Capture kept;
        kept.id = capture.id;
        kept.kind = capture.kind;
        kept.createdAt = capture.createdAt;
        kept.context = capture.context;
        // The place just written, taken from the document and not from the capture passed in.
        kept.fileURL = fileURL;
        // Having no persist service counts the same as a failed move.
        const std::optional<Capture> persisted = services.persist ? services.persist(kept) : std::nullopt;
        if (!persisted) {
            // The file stays in the unsaved folder, which is emptied of old
            // captures at launch: the document stays unsaved, so closing it
            // still asks.
            report(QStringLiteral("Couldn't move this capture into the save folder"));
            co_return false;
        }
        savedURL = persisted->fileURL;
        // From here on the document's next save goes to the new place.
        if (document)
            document->setFileURL(savedURL);
        if (window)
            window->setWindowTitle(baseName(savedURL));
    }
    // Edits made while the file was being written are not in it.
    if (document && document->revision() == revision)
        document->markSaved();

    QString note;
    const QUrl sidecarFolder = services.sidecarFolder;
    // Built after the move, because the sidecar is stored for the file's final URL.
    auto sidecar = [contents, savedURL, sidecarFolder] {
        ProjectFile::saveSidecar(contents, savedURL, sidecarFolder);
        return true;
    };
    BackgroundOutcome<bool> stored = co_await runCatchingInBackground(std::move(sidecar));
    try {
        stored.take();
    } catch (const Error& error) {
        // Only noted, not returned as a failure: the image itself is already on disk, and just the
        // editable annotations are lost.
        note = QStringLiteral("annotations won't be editable later: ") + error.description();
    } catch (const std::exception& error) {
        note = QStringLiteral("annotations won't be editable later: ") + QString::fromLocal8Bit(error.what());
    }
    // Runs after the attempt at the sidecar, whether or not it was stored.
    if (services.reindex)
        services.reindex(savedURL);
    report(note.isEmpty() ? QStringLiteral("Saved and copied") : QStringLiteral("Saved and copied \u2014 ") + note);
    co_return true;
}

// --- Save As ----------------------------------------------------------------------------

void AnnotationEditorController::saveAs(AnnotationDocument& document, EditorWindow* window)
{
    const QUrl fileURL = document.fileURL();
    const bool project = lowerExtension(fileURL) == QLatin1String(ProjectFile::fileExtension);
    // A project is offered as an image: "shot.stillwick" suggests "shot (annotated).png", while
    // "shot.jpg" suggests "shot (annotated).jpg".
    const QString extension = project ? QStringLiteral("png") : QFileInfo(fileURL.toLocalFile()).suffix();
    const QString suggested = baseName(fileURL) + QStringLiteral(" (annotated).") + extension;
    QFileDialog* dialog =
        FileDialogs::saveDialog(window, QFileInfo(fileURL.toLocalFile()).absolutePath(), suggested, saveAsFilters(),
                                QStringLiteral("Choose Stillwick Project (.stillwick) to keep annotations editable."));
    dialog->setWindowTitle(QStringLiteral("Save As"));
    const QString lower = extension.toLower();
    // An index into saveAsFilters; whatever is neither JPEG nor HEIC starts at PNG.
    const int kind = lower == QLatin1String("jpg") || lower == QLatin1String("jpeg") ? 1
        : lower == QLatin1String("heic")                                             ? 2
                                                                                     : 0;
    dialog->selectNameFilter(saveAsFilters()[kind]);
    dialog->selectFile(suggested);
    QPointer<AnnotationEditorController> self(this);
    QPointer<AnnotationDocument> weakDocument(&document);
    QPointer<EditorWindow> weakWindow(window);
    // Runs after saveAs has returned, so it holds guarded pointers and not the reference it was
    // given. A closed window is passed on as null, which finishSaveAs allows.
    FileDialogs::runSave(dialog, [self, weakDocument, weakWindow](const QUrl& chosen) {
        if (self && weakDocument)
            self->finishSaveAs(chosen, weakDocument, weakWindow);
    });
}

void AnnotationEditorController::finishSaveAs(const QUrl& chosen, AnnotationDocument* document, EditorWindow* window)
{
    if (chosen.isEmpty() || !document)
        return;
    // What follows writes a copy: the document keeps its own file URL, and its unsaved changes are
    // not marked as saved.
    const QString extension = lowerExtension(chosen);
    if (extension == QLatin1String(ProjectFile::fileExtension)) {
        // Written directly and not in the background, so there is no wait during which the
        // document or window could go away.
        try {
            ProjectFile::write(document->projectContents(), chosen);
        } catch (const Error& error) {
            showError(error.description(), window);
            return;
        }
        if (window)
            window->setSubtitle(QStringLiteral("Saved project ") + fileName(chosen));
        return;
    }
    const std::optional<QImage> image = document->renderedImage();
    if (!image)
        return;
    if (!CaptureStore::write(*image, chosen, imageFormatFromPathExtension(extension))) {
        beep();
        return;
    }
    if (window)
        window->setSubtitle(QStringLiteral("Saved as ") + fileName(chosen));
}

// --- Share ------------------------------------------------------------------------------------

QString AnnotationEditorController::shareFolderParent()
{
    return Folders::temporary();
}

// Goes by the name alone, so it must not run while a share still needs its folder.
int AnnotationEditorController::purgeShareFolders()
{
    int removed = 0;
    const QDir parent(shareFolderParent());
    for (const QFileInfo& entry : parent.entryInfoList({kSharePrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden)) {
        // Links are left alone, and a folder counts only when it was removed completely.
        if (!entry.isSymLink() && QDir(entry.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

QCoro::Task<void> AnnotationEditorController::share(AnnotationDocument* documentArgument, Capture capture,
                                                    EditorWindow* windowArgument)
{
    QPointer<AnnotationEditorController> self(this);
    QPointer<EditorWindow> window(windowArgument);
    const Services services = m_services;
    const auto fail = [&self] {
        if (self)
            self->beep();
    };
    // Rendered once: the image that is checked is the very one written for sharing, whatever is
    // edited in between.
    const std::optional<QImage> image = documentArgument ? documentArgument->renderedImage() : std::nullopt;
    if (!image) {
        fail();
        co_return;
    }
    // The look for sensitive content first: its review runs in this window.
    QPointer<AnnotationDocument> document(documentArgument);
    const Sharing::Decision decision = co_await Sharing::checkImage(*image, QStringLiteral("Share"), services.sharing);
    if (decision == Sharing::Decision::cancel)
        co_return;
    if (decision == Sharing::Decision::review) {
        if (self && document)
            self->startReview(document);
        co_return;
    }

    // A private folder (only we may read it), gone when the share is over.
    const QString folder = shareFolderParent() + QLatin1Char('/') + kSharePrefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The owner's execute right is needed to enter the folder. Its random name keeps two shares of
    // the same capture from meeting in one place.
    if (!Folders::ensure(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        fail();
        co_return;
    }
    // Holds the folder's path by value, because the menu's handler calls it after this coroutine
    // has ended.
    const auto removeFolder = [folder] { QDir(folder).removeRecursively(); };
    // The receiver sees the capture's own name, always as PNG: "shot.jpg" is shared as "shot.png".
    const QString path = folder + QLatin1Char('/') + baseName(capture.fileURL) + QStringLiteral(".png");
    const bool written = co_await CaptureStore::writeInBackground(*image, QUrl::fromLocalFile(path), ImageFormat::png);
    if (!written) {
        removeFolder();
        fail();
        co_return;
    }
    // With no window left there is nowhere to show the menu, so the folder goes at once.
    if (!window || !window->view()) {
        removeFolder();
        co_return;
    }
    // Under the Share button.
    QWidget* content = window->view();
    QWidget* button = window->view()->toolbar()->shareButton();
    // The button's lower left corner in screen coordinates, where the menu opens.
    const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
    QMenu* menu = ShareDestinationsMenu::create(path, content);
    // Closing must destroy the menu, since the folder is removed from its destroyed signal;
    // otherwise the menu would live on until its parent goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A destination that took the file may read it later: its folder then
    // stays until the next launch. A menu closed without a choice ends the
    // share at once.
    auto handedOn = std::make_shared<bool>(false);
    // The flag is in shared ownership because both handlers run after this function's locals are
    // gone.
    QObject::connect(menu, &QMenu::triggered, menu, [handedOn] { *handedOn = true; });
    QObject::connect(menu, &QObject::destroyed, [handedOn, removeFolder] {
        if (!*handedOn)
            removeFolder();
    });
    menu->popup(at);
}

} // namespace stillwick
