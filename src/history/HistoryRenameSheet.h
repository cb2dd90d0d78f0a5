// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace stillwick {

// The sheet that renames a capture: a name field, the store's answer under
// it when the name is refused, and Cancel and Rename. Return commits, even
// while Rename is disabled for a blank name; the sheet closes only when the
// history view says so.
class HistoryRenameSheet : public QDialog {
    Q_OBJECT
public:
    explicit HistoryRenameSheet(const QString& name, QWidget* parent = nullptr);

    QLineEdit& field() const { return *m_field; }
    QPushButton& renameButton() const { return *m_rename; }
    QPushButton& cancelButton() const { return *m_cancel; }
    // The message under the field; none hides it.
    void setError(const std::optional<QString>& message);
    std::optional<QString> error() const;

Q_SIGNALS:
    void commitRequested(const QString& name);
    void cancelRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* m_field;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_rename;
};

} // namespace stillwick
