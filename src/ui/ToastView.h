// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"

#include <functional>
#include <optional>

class QPushButton;

namespace stillwick {

class TextColumn;
class WorkingModel;

// A toast: the symbol in the accent colour, the title with an optional
// detail of at most four lines, and an optional button.
class ToastView : public FloatingPanel {
    Q_OBJECT
public:
    ToastView(const QString& title, const std::optional<QString>& detail, const QString& systemImage,
              const std::optional<ToastController::Action>& action, std::function<void()> onDismiss,
              QWidget* parent = nullptr);

    QString title() const { return m_title; }
    std::optional<QString> detail() const { return m_detail; }
    QString systemImage() const { return m_systemImage; }
    // The action's button, if the toast has one.
    QPushButton* actionButton() const { return m_button; }

private:
    QString m_title;
    std::optional<QString> m_detail;
    QString m_systemImage;
    QPushButton* m_button = nullptr;
};

// The "working" panel: a spinner beside the texts of the shared model,
// redrawn whenever a job changes them, and a Cancel button for a job that
// can be stopped.
class WorkingView : public FloatingPanel {
    Q_OBJECT
public:
    explicit WorkingView(WorkingModel* model, QWidget* parent = nullptr);

    WorkingModel* model() const { return m_model; }
    // Shown while the job can be stopped.
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void refresh();

    WorkingModel* m_model;
    TextColumn* m_column;
    QPushButton* m_cancel;
};

} // namespace stillwick
