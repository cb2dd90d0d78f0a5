// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/EditorWindow.h"

#include "editor/AnnotationEditorView.h"
#include "platform/workspace/WindowStates.h"
#include "foundation/Log.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace stillwick {

namespace {

// A surface of more pixels than this (over most of a 4K screen) also waits
// for the window system before it paints, a frame at a time.
constexpr qint64 kLargeSurface = qint64(3200) * 1800;

// How much of a surface is faulted in at a time: a few milliseconds' work.
constexpr std::size_t kPopulateSlice = std::size_t(2) << 20;

// Faults in the pages of `length` bytes at `data` without changing them.
// Asking the kernel for the pages is not enough on a virtual machine, whose
// host may hand a page in only when it is first written: each page is also
// written, with what it holds.
void populate(uchar* data, std::size_t length)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = std::uintptr_t(data) & ~(page - 1);
    const std::uintptr_t end = std::uintptr_t(data) + length;
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    for (std::uintptr_t at = std::uintptr_t(data); at < end; at = (at & ~(page - 1)) + page) {
        auto* byte = reinterpret_cast<volatile uchar*>(at);
        *byte = *byte;
    }
}

// Calls `then` once when `window` is first exposed, then goes.
class ExposeWatch : public QObject {
public:
    ExposeWatch(QWindow* window, std::function<void()> then) : QObject(window), m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() && m_then) {
            // After Qt has handled the expose: the window is mapped then.
            QTimer::singleShot(0, watched, std::exchange(m_then, nullptr));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

} // namespace

EditorWindow::EditorWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("annotationEditorWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void EditorWindow::setView(AnnotationEditorView* view)
{
    if (m_opening) {
        delete m_opening;
        m_opening = nullptr;
        m_openingBar = nullptr;
    }
    m_view = view;
    layout()->addWidget(view);
}

void EditorWindow::showOpening(const QString& name)
{
    if (m_opening)
        return;
    m_opening = new QWidget(this);
    m_opening->setObjectName(QStringLiteral("openingView"));
    auto* column = new QVBoxLayout(m_opening);
    column->setSpacing(12);
    column->addStretch(1);
    auto* label = new QLabel(QStringLiteral("Opening \u201c%1\u201d\u2026").arg(name), m_opening);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);
    m_openingBar = new QProgressBar(m_opening);
    m_openingBar->setTextVisible(false);
    m_openingBar->setFixedWidth(320);
    m_openingBar->setRange(0, 0);
    column->addWidget(m_openingBar, 0, Qt::AlignHCenter);
    column->addStretch(1);
    layout()->addWidget(m_opening);
}

void EditorWindow::setOpeningProgress(std::optional<double> share)
{
    if (!m_openingBar)
        return;
    if (!share) {
        m_openingBar->setRange(0, 0);
        return;
    }
    m_openingBar->setRange(0, 1000);
    m_openingBar->setValue(int(std::lround(std::clamp(*share, 0.0, 1.0) * 1000)));
}

void EditorWindow::setSubtitle(const QString& subtitle)
{
    if (m_view)
        m_view->setStatus(subtitle);
    qCInfo(log::Editor).noquote() << QStringLiteral("Editor \"%1\": %2").arg(windowTitle(), subtitle);
}

QString EditorWindow::subtitle() const
{
    return m_view ? m_view->status() : QString();
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    if (m_closeApproved || !mayCloseAtOnce || mayCloseAtOnce()) {
        event->accept();
        if (didClose)
            didClose();
        return;
    }
    event->ignore();
    if (!m_asking && confirmClose)
        askThenClose();
}

QCoro::Task<void> EditorWindow::askThenClose()
{
    QPointer<EditorWindow> self(this);
    m_asking = true;
    const bool close = co_await confirmClose();
    if (!self)
        co_return;
    m_asking = false;
    if (close) {
        m_closeApproved = true;
        this->close();
    }
}

bool EditorWindow::event(QEvent* event)
{
    if (event->type() != QEvent::UpdateRequest || !m_paced)
        return QWidget::event(event);
    if (m_growing || m_frameInFlight) {
        // What is to be painted gathers meanwhile.
        m_paintHeld = true;
        return true;
    }
    const bool handled = QWidget::event(event);
    m_frameInFlight = true;
    workspace::whenWindowSystemCaughtUp(this, windowHandle(), [this] {
        m_frameInFlight = false;
        releaseHeldPaint();
    });
    return handled;
}

void EditorWindow::releaseHeldPaint()
{
    if (!m_paintHeld)
        return;
    m_paintHeld = false;
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

void EditorWindow::present()
{
    show();
    raise();
    m_activationWanted = true;
    activateWhenIdle();
}

void EditorWindow::activateWhenIdle()
{
    // A growing window is activated once it has grown.
    if (!m_activationWanted || m_growing)
        return;
    QWindow* handle = windowHandle();
    if (handle && !handle->isExposed()) {
        // Not mapped yet: activating now would only be put off until it is,
        // and then wait there. The watch goes with the window.
        if (!m_exposeWatch)
            m_exposeWatch = new ExposeWatch(handle, [this] {
                m_exposeWatch = nullptr;
                activateWhenIdle();
            });
        return;
    }
    workspace::whenWindowSystemCaughtUp(this, handle, [this] {
        if (!m_activationWanted || m_growing)
            return;
        m_activationWanted = false;
        if (!isActiveWindow())
            activateWindow();
    });
}

void EditorWindow::resizeForEditor(QSize size)
{
    m_paced = qint64(size.width()) * size.height() > kLargeSurface;
    if (!backingStore())
        create();
    QBackingStore* store = backingStore();
    if (!store) {
        resize(size);
        return;
    }
    // Making the surface asks the window system and waits for its answer;
    // asked to grow a large window, the window system spends a while making
    // and filling its own copy of it. So the surface is made first, and the
    // window paints again only once the surface is faulted in and, for a
    // large window, the window system is done.
    m_growing = true;
    const int growth = ++m_growth;
    setUpdatesEnabled(false);
    store->resize(size);
    resize(size);
    auto pending = std::make_shared<int>(m_paced ? 2 : 1);
    auto ready = [this, pending, growth] {
        if (--*pending > 0 || growth != m_growth)
            return;
        m_growing = false;
        setUpdatesEnabled(true);
        releaseHeldPaint();
        activateWhenIdle();
    };
    if (m_paced)
        workspace::whenWindowSettled(this, windowHandle(), ready);
    const auto* surface = dynamic_cast<const QImage*>(store->paintDevice());
    if (!surface || surface->isNull()) {
        ready();
        return;
    }
    // A slice at a time on the main thread, between its other work: the
    // surface goes with the window, or when it is resized again, which a
    // thread of its own could not know before it wrote there.
    auto* data = const_cast<uchar*>(surface->constBits());
    const auto length = std::size_t(surface->sizeInBytes());
    auto done = std::make_shared<std::size_t>(0);
    auto* slices = new QTimer(this);
    connect(slices, &QTimer::timeout, this, [this, slices, data, length, done, ready] {
        const auto* now = backingStore() ? dynamic_cast<const QImage*>(backingStore()->paintDevice()) : nullptr;
        const bool same = now && now->constBits() == data && std::size_t(now->sizeInBytes()) == length;
        if (same && *done < length) {
            const std::size_t slice = std::min(kPopulateSlice, length - *done);
            populate(data + *done, slice);
            *done += slice;
            return;
        }
        slices->stop();
        slices->deleteLater();
        ready();
    });
    slices->start(0);
}

} // namespace stillwick
