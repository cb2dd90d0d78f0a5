// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;

namespace stillwick {

class AnnotationDocument;
class AnnotationEditorView;

// An editor's top-level window: its title is the file's name, its status
// line the subtitle the file flows report in, and a close that the owner
// may have to confirm first (asynchronously: a question may be asked).
// While its file is still being read it shows that, with how far the
// reading has come, until the editor's view takes its place.
class EditorWindow : public QWidget {
    Q_OBJECT
public:
    explicit EditorWindow(QWidget* parent = nullptr);

    // The editor's view, in place of the opening message.
    void setView(AnnotationEditorView* view);
    AnnotationEditorView* view() const { return m_view; }

    // Shows "Opening “<name>”…" with a progress bar.
    void showOpening(const QString& name);
    // How far the reading has come, 0 to 1; none shows a bar that only
    // says that it goes on.
    void setOpeningProgress(std::optional<double> share);
    bool isOpening() const { return m_opening != nullptr; }
    QProgressBar* openingBar() const { return m_openingBar; }

    // Sizes the window for its editor. The window's drawing surface is
    // fresh memory that its first paint would fault in one page at a time,
    // which on a virtual machine takes longer than the painting itself (a
    // good part of a second for a large window): it is faulted in a slice at
    // a time between the main thread's other work, and the window paints
    // only once that is done and, for a large window, the window system has
    // grown its own copy of the window. A large window also sends the
    // window system one frame at a time: a paint waits, without blocking,
    // until the last frame is drawn, since painting over a frame still being
    // drawn would wait for it on the main thread.
    void resizeForEditor(QSize size);

    // Shows the window in front and activates it once it is mapped, has
    // grown and the window system has caught up: activating waits on the
    // main thread for the window system to do everything asked of it so
    // far, which a window just shown or grown keeps busy for a while.
    void present();
    // What the subtitle of the window says; also logged, for whoever reads
    // the app's log.
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;

    // Whether the window may close without asking.
    std::function<bool()> mayCloseAtOnce;
    // Asks; true lets the window close.
    std::function<QCoro::Task<bool>()> confirmClose;
    // Runs as the window closes.
    std::function<void()> didClose;

    bool isAskingToClose() const { return m_asking; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QCoro::Task<void> askThenClose();
    void releaseHeldPaint();
    void activateWhenIdle();

    AnnotationEditorView* m_view = nullptr;
    QWidget* m_opening = nullptr;
    QProgressBar* m_openingBar = nullptr;
    bool m_closeApproved = false;
    bool m_asking = false;
    // No paint while growing; large windows also one frame at a time (see
    // resizeForEditor).
    bool m_paced = false;
    bool m_growing = false;
    int m_growth = 0;
    bool m_frameInFlight = false;
    bool m_paintHeld = false;
    bool m_activationWanted = false;
    QPointer<QObject> m_exposeWatch;
};

} // namespace stillwick
