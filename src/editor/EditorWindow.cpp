// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/EditorWindow.h"

#include "editor/AnnotationEditorView.h"
#include "foundation/Async.h"
#include "foundation/Log.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QFutureWatcher>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <sys/mman.h>
#include <unistd.h>

namespace stillwick {

namespace {

// A surface of more pixels than this (over most of a 4K screen) is faulted
// in ahead of its first paint.
constexpr qint64 kLargeSurface = qint64(3200) * 1800;

// Faults in the pages of `length` bytes at `data` as a write would, without
// writing: what a paint under way puts there stays.
void populate(uchar* data, std::size_t length)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = std::uintptr_t(data) & ~(page - 1);
    const std::uintptr_t end = std::uintptr_t(data) + length;
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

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

void EditorWindow::resizeForEditor(QSize size)
{
    resize(size);
    if (qint64(size.width()) * size.height() <= kLargeSurface)
        return;
    if (!backingStore())
        create();
    QBackingStore* store = backingStore();
    if (!store)
        return;
    store->resize(this->size());
    const auto* surface = dynamic_cast<const QImage*>(store->paintDevice());
    if (!surface || surface->isNull())
        return;
    auto* data = const_cast<uchar*>(surface->constBits());
    const auto length = std::size_t(surface->sizeInBytes());
    setUpdatesEnabled(false);
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        setUpdatesEnabled(true);
    });
    watcher->setFuture(runInBackground([data, length] { populate(data, length); }));
}

} // namespace stillwick
