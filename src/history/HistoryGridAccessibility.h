// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QUuid>

namespace stillwick {

class HistoryGridView;

// The history grid as assistive technologies see it: the cards are painted,
// not widgets, so the grid's viewport lists one accessible element per
// shown card. Each card reads as its title, date and details, is a button
// that is selected with the card, and offers the card's actions: pressing
// selects it, "Play" (a recording) or "Annotate" (a screenshot) opens it,
// and "Move to Trash" trashes it alone.
class HistoryCardsAccessible : public QAccessibleWidget {
public:
    explicit HistoryCardsAccessible(HistoryGridView* grid);
    ~HistoryCardsAccessible() override;

    // Makes the grids' viewports known to Qt's accessibility; once per process.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text text) const override;

    HistoryGridView* grid() const { return m_grid; }

private:
    QPointer<HistoryGridView> m_grid;
    // Each card's element, kept while the card is shown so that its id
    // stays the same for the assistive technology.
    mutable QHash<QUuid, QAccessible::Id> m_cards;
};

} // namespace stillwick
