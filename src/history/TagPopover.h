// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <QString>

class QLineEdit;
class QPushButton;

namespace stillwick {

// The small panel under the toolbar's tag button that adds a tag to the
// selected captures: a field and an Add button, which is off while the field
// holds only spaces. Return adds in any case; a click elsewhere closes it.
class TagPopover : public QFrame {
    Q_OBJECT
public:
    explicit TagPopover(QWidget* parent = nullptr);

    QLineEdit& field() const { return *m_field; }
    QPushButton& addButton() const { return *m_add; }
    // Shows it under `anchor`.
    void popUp(QWidget* anchor);

Q_SIGNALS:
    void addRequested(const QString& tag);
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLineEdit* m_field;
    QPushButton* m_add;
};

} // namespace stillwick
