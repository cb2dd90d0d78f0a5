// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/AllInOneState.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace stillwick {

// One capsule of the all-in-one toolbar: a title with an optional symbol,
// filled with the accent colour while selected.
class ToolbarChip : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarChip(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QFont chipFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_selected = false;
};

// The floating toolbar of an all-in-one selection: a row of action chips
// (Screenshot, Record, Text, Timer) over a row of constraint chips. A tap
// changes the shared state and then calls `onChange`. It floats above the
// frozen screens and never takes the keyboard from them.
class AllInOneToolbar : public QWidget {
    Q_OBJECT
public:
    // Around the card, transparent.
    static constexpr int margin = 8;
    static constexpr int padding = 10;
    static constexpr int cornerRadius = 14;
    // From the top of the screen to the toolbar's top edge.
    static constexpr int topOffset = 96;

    AllInOneToolbar(AllInOneState* state, std::function<void()> onChange, QWidget* parent = nullptr);

    const std::vector<ToolbarChip*>& actionChips() const { return m_actionChips; }
    const std::vector<ToolbarChip*>& constraintChips() const { return m_constraintChips; }

    // Centred on `screen` (a screen's geometry), its top edge `topOffset`
    // below the screen's top.
    void placeOn(const QRect& screen);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshSelection();

    QPointer<AllInOneState> m_state;
    std::function<void()> m_onChange;
    std::vector<ToolbarChip*> m_actionChips;
    std::vector<ToolbarChip*> m_constraintChips;
    bool m_composited = false;
};

} // namespace stillwick
