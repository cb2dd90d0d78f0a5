// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

class QLineEdit;
class QPushButton;

namespace stillwick {

class SettingsModel;

// The small panel under the preset menu in which a preset is named and
// saved. It is open while the model says a preset is being named; closing it
// any other way (Escape, a click elsewhere) ends the naming.
class PresetNamePopover : public QFrame {
    Q_OBJECT
public:
    PresetNamePopover(SettingsModel& model, QWidget* anchor);

    QLineEdit* nameField() const { return m_name; }
    QPushButton* saveButton() const { return m_save; }

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void update();

    SettingsModel& m_model;
    QWidget* m_anchor;
    QLineEdit* m_name;
    QPushButton* m_save;
};

} // namespace stillwick
