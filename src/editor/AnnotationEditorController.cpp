// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/AnnotationEditorController.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/ProjectFile.h"
#include "editor/AnnotationEditorView.h"
#include "editor/EditorWindow.h"
#include "editor/ProjectOpenDialog.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "platform/imageio/ImageDecoder.h"
#include "ui/FloatingPanel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace stillwick {
namespace {

QString lowerExtension(const QUrl& url)
{
    return QFileInfo(url.path()).suffix().toLower();
}

// The file's name without its extension: the window's title.
QString titleFor(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).completeBaseName();
}

bool sameFile(const QUrl& a, const QUrl& b)
{
    if (a.isLocalFile() && b.isLocalFile())
        return QDir::cleanPath(a.toLocalFile()) == QDir::cleanPath(b.toLocalFile());
    return a == b;
}

} // namespace

const QString AnnotationEditorController::restoredSubtitle =
    QStringLiteral("Annotations restored \u2014 still editable");

AnnotationEditorController::OpenEditor::~OpenEditor()
{
    // The window's widgets read the document: the window goes first.
    delete window.data();
    document.reset();
}

AnnotationEditorController::AnnotationEditorController(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    if (!m_services.defaults)
        m_services.defaults = &UserDefaults::standard();
    // Reviewing what the check before sharing found opens the editor.
    if (!m_services.sharing.openForReview) {
        QPointer<AnnotationEditorController> self(this);
        m_services.sharing.openForReview = [self](const Capture& capture) {
            if (self)
                self->open(capture, true);
        };
    }
}

AnnotationEditorController::~AnnotationEditorController()
{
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
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (window) {
        alert->open(); // a sheet: modal to its window only
    } else {
        alert->setWindowModality(Qt::ApplicationModal);
        alert->show();
        alert->raise();
        alert->activateWindow();
    }
}

AnnotationEditorController::OpenEditor* AnnotationEditorController::editorFor(const QUrl& fileURL) const
{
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
        const bool movie =
            extension == QLatin1String("mp4") || extension == QLatin1String("mov") || extension == QLatin1String("m4v");
        if (movie && m_services.showRecording)
            m_services.showRecording(capture);
        else
            QDesktopServices::openUrl(capture.fileURL);
        return;
    }

    if (OpenEditor* editor = editorFor(capture.fileURL)) {
        if (editor->window) {
            editor->window->show();
            editor->window->raise();
            editor->window->activateWindow();
        }
        if (findSensitiveInfo && m_services.startReview)
            m_services.startReview(*editor->document);
        return;
    }

    if (extension == QLatin1String(ProjectFile::fileExtension)) {
        ProjectFile::Contents contents;
        try {
            contents = ProjectFile::read(capture.fileURL);
        } catch (const Error& error) {
            showError(error.description(), nullptr);
            return;
        }
        auto document = std::make_unique<AnnotationDocument>(contents.image, capture.fileURL, contents.pointScale);
        document->loadProject(contents.annotations, contents.crop);
        makeEditor(std::move(document), capture, false, findSensitiveInfo);
        return;
    }

    if (std::optional<ProjectFile::Contents> sidecar =
            ProjectFile::restoreSidecar(capture.fileURL, m_services.sidecarFolder)) {
        // The sidecar's picture, not the file's, which carries the annotations
        // burnt in.
        auto document = std::make_unique<AnnotationDocument>(sidecar->image, capture.fileURL, sidecar->pointScale);
        document->loadProject(sidecar->annotations, sidecar->crop);
        const bool restored = !sidecar->annotations.isEmpty() || sidecar->crop.has_value();
        makeEditor(std::move(document), capture, restored, findSensitiveInfo);
        return;
    }
    const QImage image = ImageDecoder::read(capture.fileURL.toLocalFile());
    if (image.isNull()) {
        qCInfo(log::Editor).noquote() << "Couldn't read" << capture.fileURL.toLocalFile();
        beep();
        return;
    }
    makeEditor(std::make_unique<AnnotationDocument>(image, capture.fileURL, capture.context.scaleFactor), capture,
               false, findSensitiveInfo);
}

void AnnotationEditorController::makeEditor(std::unique_ptr<AnnotationDocument> document, const Capture& capture,
                                            bool restored, bool findSensitiveInfo)
{
    auto record = std::make_unique<OpenEditor>();
    OpenEditor* editor = record.get();
    AnnotationDocument* doc = document.get();
    editor->document = std::move(document);
    editor->capture = capture;
    auto* window = new EditorWindow;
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
        callbacks.onFindSensitiveInfo = [self, doc] {
            if (self && self->m_services.startReview)
                self->m_services.startReview(*doc);
        };
    }
    if (m_services.reviewPanel) {
        callbacks.makeReviewPanel = [self, doc]() -> QWidget* {
            return self && self->m_services.reviewPanel ? self->m_services.reviewPanel(*doc) : nullptr;
        };
    }
    window->setView(new AnnotationEditorView(*doc, *m_services.defaults, callbacks, window));
    if (restored)
        window->setSubtitle(restoredSubtitle);

    window->mayCloseAtOnce = [doc] { return !doc->hasUnsavedChanges(); };
    window->confirmClose = [self, editor]() -> QCoro::Task<bool> {
        if (!self)
            return []() -> QCoro::Task<bool> { co_return true; }();
        return self->confirmClose(editor);
    };
    window->didClose = [self, editor] {
        if (self)
            self->editorClosed(editor);
    };
    m_editors.push_back(std::move(record));

    // Centred on the visible part of the screen under the pointer.
    const QSizeF size = windowContentSize(*doc);
    window->resize(size.toSize());
    const QRect visible = FloatingPanel::visibleFrameUnderPointer();
    if (!visible.isEmpty())
        window->move(visible.center() - QPoint(window->width() / 2, window->height() / 2));
    window->show();
    window->raise();
    window->activateWindow();

    if (findSensitiveInfo && m_services.startReview) {
        QTimer::singleShot(0, this, [self, doc, editor] {
            if (!self)
                return;
            // The window may have gone already.
            for (const auto& open : self->m_editors) {
                if (open.get() == editor && self->m_services.startReview)
                    self->m_services.startReview(*doc);
            }
        });
    }
    if (m_services.editorOpened)
        m_services.editorOpened(*doc, window);
    Q_EMIT editorsChanged();
}

void AnnotationEditorController::openProject(const QUrl& url)
{
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.kind = Capture::Kind::screenshot;
    capture.fileURL = url;
    capture.createdAt = ProjectFile::modificationDate(url).value_or(QDateTime::currentDateTime());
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
    const double scale = std::max(pointScale, 1.0);
    const double imageW = pixels.width() / scale;
    const double imageH = pixels.height() / scale;
    return QSizeF(std::min(std::max(imageW + 48, 1220.0), 0.9 * visible.width()),
                  std::min(std::max(imageH + 100, 480.0), 0.85 * visible.height()));
}

QSizeF AnnotationEditorController::windowContentSize(const AnnotationDocument& document)
{
    QRectF visible = FloatingPanel::visibleFrameUnderPointer();
    if (visible.isEmpty())
        visible = QRectF(0, 0, 1440, 900);
    return windowContentSize(document.image().size(), document.pointScale(), visible);
}

// --- Closing ----------------------------------------------------------------------------------

QCoro::Task<bool> AnnotationEditorController::confirmClose(OpenEditor* editor)
{
    QPointer<AnnotationEditorController> self(this);
    if (!editor->document->hasUnsavedChanges())
        co_return true;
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
    question->setEscapeButton(cancelButton);
    Completion<QAbstractButton*> answered;
    connect(question, &QMessageBox::buttonClicked, question,
            [answered](QAbstractButton* button) { answered.resolve(button); });
    connect(question, &QObject::destroyed, [answered] { answered.resolve(nullptr); });
    qCInfo(log::Editor) << "Asking whether to save before closing";
    question->open();
    QAbstractButton* choice = co_await answered;

    if (!self || !window || !document)
        co_return false;
    if (choice == discardButton)
        co_return true;
    if (choice == saveButton)
        co_return co_await self->save(document, capture, window);
    co_return false;
}

void AnnotationEditorController::editorClosed(OpenEditor* editor)
{
    const auto it =
        std::find_if(m_editors.begin(), m_editors.end(), [editor](const auto& open) { return open.get() == editor; });
    if (it == m_editors.end())
        return;
    std::unique_ptr<OpenEditor> closed = std::move(*it);
    m_editors.erase(it);
    // The window is closing inside its own event: both go once it is over,
    // the window first.
    if (closed->window) {
        closed->window->didClose = nullptr;
        closed->window->deleteLater();
        closed->window = nullptr;
    }
    closed->document.release()->deleteLater();
    Q_EMIT editorsChanged();
}

} // namespace stillwick
