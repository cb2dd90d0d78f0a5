// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QHBoxLayout;

namespace stillwick {

// One row of the welcome window's permission list: a status symbol, the
// title with its detail, and the row's buttons while the permission is
// missing. A row without a granted state only informs.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    PermissionRow(const QString& title, const QString& detail, std::optional<bool> isGranted, bool required,
                  QWidget* parent = nullptr);

    // Buttons are shown only while isGranted is false.
    void addAction(QWidget* button);

    void setDetail(const QString& detail);
    void setGranted(std::optional<bool> isGranted);

    QString title() const { return m_title; }
    QString detail() const { return m_detail; }
    std::optional<bool> isGranted() const { return m_isGranted; }
    bool isRequired() const { return m_required; }
    // The symbol id of the status symbol now shown, and its colour.
    QString symbolName() const;
    QColor symbolColor() const;
    QWidget* actionsArea() const { return m_actions; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QString m_title;
    QString m_detail;
    std::optional<bool> m_isGranted;
    bool m_required;
    QLabel* m_symbol;
    QLabel* m_detailLabel;
    QWidget* m_actions;
    QHBoxLayout* m_actionsLayout;
};

} // namespace stillwick
