// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/EditorWindow.h"

#include "editor/AnnotationEditorView.h"
#include "foundation/Log.h"

#include <QCloseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace stillwick {

EditorWindow::EditorWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("annotationEditorWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void EditorWindow::setView(AnnotationEditorView* view)
{
    m_view = view;
    layout()->addWidget(view);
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

} // namespace stillwick
