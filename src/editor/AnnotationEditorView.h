// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace stillwick {

class EditorCanvas;
class EditorModel;
class EditorToolbar;
class Popover;
class UserDefaults;

// The content of an editor window: the toolbar, a divider, the canvas, and
// a status line for what the file flows report. It hosts the window's hover
// titles, takes the toolbar's keys, opens the sensitive-info review's panel
// under its button while the editor is reviewing, and cannot be made
// smaller than 720 × 420 points.
class AnnotationEditorView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onCopy;
        std::function<void()> onSave;
        std::function<void()> onSaveAs;
        std::function<void()> onShare;
        // Starts the sensitive-info review; none disables its button.
        std::function<void()> onFindSensitiveInfo;
        // The review's panel for the popover; none shows no popover.
        std::function<QWidget*()> makeReviewPanel;
    };

    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 420;

    AnnotationEditorView(EditorModel& model, UserDefaults& defaults, Callbacks callbacks, QWidget* parent = nullptr);

    EditorToolbar* toolbar() const { return m_toolbar; }
    EditorCanvas* canvas() const { return m_canvas; }
    QLabel* statusLine() const { return m_status; }
    // Replaces what the status line says; empty hides it.
    void setStatus(const QString& text);
    QString status() const;
    Popover* reviewPopover() const;

private:
    void reviewingChanged();

    EditorModel& m_model;
    Callbacks m_callbacks;
    EditorToolbar* m_toolbar;
    EditorCanvas* m_canvas;
    QWidget* m_statusBar;
    QLabel* m_status;
    QPointer<Popover> m_review;
};

} // namespace stillwick
