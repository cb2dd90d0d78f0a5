// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/AnnotationEditorView.h"

#include "editor/EditorModel.h"
#include "editor/Popover.h"
#include "editor/canvas/EditorCanvas.h"
#include "editor/toolbar/EditorToolbar.h"
#include "ui/CloseKeys.h"
#include "ui/HoverTitleHost.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace stillwick {

// Stacks the toolbar, divider, canvas and status line in one column and ties them to a shared
// EditorModel. The toolbar's buttons run the callbacks handed in, while the review panel follows
// the model: a change of its reviewing flag reaches reviewingChanged, which opens or closes the
// popover, and the popover's closing clears the flag in turn. The model is held by reference, so
// it must outlive the view.
AnnotationEditorView::AnnotationEditorView(EditorModel& model, UserDefaults& defaults, Callbacks callbacks,
                                           QWidget* parent)
    : QWidget(parent), m_model(model), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("annotationEditorView"));
    setMinimumSize(minimumWidth, minimumHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    EditorToolbar::Actions actions;
    // Read from m_callbacks, because the parameter was already moved from in the initializer list.
    actions.copy = m_callbacks.onCopy;
    actions.save = m_callbacks.onSave;
    actions.saveAs = m_callbacks.onSaveAs;
    actions.share = m_callbacks.onShare;
    actions.findSensitiveInfo = m_callbacks.onFindSensitiveInfo;
    m_toolbar = new EditorToolbar(model, defaults, actions, this);
    column->addWidget(m_toolbar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    QPalette line = divider->palette();
    // A plain frame draws its line in the WindowText colour, so that role takes the softer Mid
    // shade.
    line.setColor(QPalette::WindowText, line.color(QPalette::Mid));
    divider->setPalette(line);
    column->addWidget(divider);

    m_canvas = new EditorCanvas(model, this);
    // The one item with a stretch factor, so the canvas takes the height the others leave.
    column->addWidget(m_canvas, 1);

    // Window managers here have no subtitles: the reports go on a line at
    // the bottom, shown while there is one.
    m_statusBar = new QWidget(this);
    m_statusBar->setObjectName(QStringLiteral("editorStatusLine"));
    m_statusBar->setAutoFillBackground(true);
    auto* statusRow = new QHBoxLayout(m_statusBar);
    statusRow->setContentsMargins(12, 4, 12, 4);
    m_status = new QLabel(m_statusBar);
    QPalette secondary = m_status->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText).darker(130));
    m_status->setPalette(secondary);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusRow->addWidget(m_status, 1);
    m_statusBar->hide();
    column->addWidget(m_statusBar);

    for (QAction* action : m_toolbar->keyActions())
        addAction(action);
    // window() is looked up when the key is pressed, since the view may not sit in its final
    // window yet.
    addCloseKeys(this, [this] { window()->close(); });

    connect(&model, &EditorModel::isReviewingRedactionsChanged, this, &AnnotationEditorView::reviewingChanged);
    HoverTitleHost::install(this);
}

void AnnotationEditorView::setStatus(const QString& text)
{
    m_status->setText(text);
    m_statusBar->setVisible(!text.isEmpty());
}

QString AnnotationEditorView::status() const
{
    return m_status->text();
}

Popover* AnnotationEditorView::reviewPopover() const
{
    return m_review;
}

void AnnotationEditorView::reviewingChanged()
{
    // Closing the popover sets the flag to false once more; the model sees no difference and emits
    // nothing, so the two do not chase each other.
    if (!m_model.isReviewingRedactions()) {
        if (m_review)
            m_review->close();
        return;
    }
    // One popover at a time: m_review is a QPointer and turns null once the popover is deleted,
    // which lets the next review open a fresh one.
    if (m_review || !m_callbacks.makeReviewPanel)
        return;
    QWidget* panel = m_callbacks.makeReviewPanel();
    if (!panel)
        return;
    m_review = new Popover(panel, m_toolbar->findSensitiveInfoButton());
    // Dismissing the panel ends the review.
    connect(m_review, &Popover::closed, this, [this] { m_model.setIsReviewingRedactions(false); });
    m_review->open();
}

} // namespace stillwick
