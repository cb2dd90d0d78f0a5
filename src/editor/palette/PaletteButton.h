// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/AnnotationStyle.h"
#include "selection/SRGBColor.h"

#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;

namespace stillwick {

class EditorModel;
class Popover;
class UserDefaults;

// The palette after the preset swatches: its symbol, with a dot of the
// current colour when that colour is none of the presets. A click opens a
// popover with the saved colours, a picker for any colour and a button that
// saves the current one; a second click closes it.
class PaletteButton : public QAbstractButton {
    Q_OBJECT
public:
    PaletteButton(EditorModel& model, UserDefaults& defaults, QWidget* parent = nullptr);

    // True when the colour equals none of the eight presets exactly.
    static bool isCustom(const AnnotationColor& color);
    // The saved colours as last read.
    const QList<SRGBColor>& saved() const { return m_saved; }
    // The open popover, if any.
    Popover* popover() const;
    QSize sizeHint() const override { return QSize(26, 24); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle();

    EditorModel& m_model;
    UserDefaults& m_defaults;
    QList<SRGBColor> m_saved;
    QPointer<Popover> m_popover;
    QIcon m_icon;
};

// The popover's content: "Saved Colors" with the swatches (or a hint), the
// picker for any colour, and "Save Current Color".
class PalettePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 8;

    PalettePanel(EditorModel& model, UserDefaults& defaults, QWidget* parent = nullptr);

    // The hint shown with no saved colours, naming the pick-colour shortcut.
    static QString emptyHint(UserDefaults& defaults);
    const QList<SRGBColor>& saved() const { return m_saved; }
    QPushButton* saveButton() const { return m_save; }

private:
    void reload();
    void updateSaveButton();
    void chooseColor(const AnnotationColor& color);
    // The colour dialog of the editor window, set to the current colour; it
    // takes the place of the popover.
    void openColorDialog();

    EditorModel& m_model;
    UserDefaults& m_defaults;
    QList<SRGBColor> m_saved;
    QLabel* m_hint;
    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    QPushButton* m_well;
    QPushButton* m_save;
};

} // namespace stillwick
