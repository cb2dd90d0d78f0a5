// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"

#include <QAbstractScrollArea>
#include <QPoint>
#include <QSet>
#include <QString>

#include <vector>

class QMimeData;

namespace stillwick {

class HistoryListModel;
class ThumbnailLoader;

// The grid of cards in the history window: as many columns of 200 to 280
// wide as fit, centred, rows as high as their tallest card. Only the cards on
// screen are drawn and only theirs thumbnails asked for, so ten thousand
// captures scroll like ten. Clicks select (Ctrl adds and takes away), a
// double click opens, the arrows move the selection, Return opens it and
// Delete trashes it; a card can be dragged out as its file. Each card is an
// element of its own for assistive technologies, with the card's actions.
class HistoryGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int padding = 16;
    static constexpr int gap = 16;
    static constexpr int minimumCardWidth = 200;
    static constexpr int maximumCardWidth = 280;

    HistoryGridView(HistoryListModel& model, ThumbnailLoader& thumbnails, QWidget* parent = nullptr);
    ~HistoryGridView() override;

    HistoryListModel& model() const { return m_model; }
    int columns() const { return m_columns; }
    int cardWidth() const { return m_cardWidth; }
    // The card of a row in the viewport's coordinates (empty for no row).
    QRect cardRect(int row) const;
    // The row of the card at a point of the viewport; -1 between cards.
    int rowAt(QPoint point) const;
    // The rows with a card on screen.
    std::pair<int, int> visibleRows() const;
    // The size thumbnails are decoded at for this window's screen.
    QSize thumbnailBox() const;
    // What dragging a card out carries: the capture's file as a link
    // (text/uri-list), or nothing when the file cannot be read.
    static QMimeData* dragData(const Capture& capture);

Q_SIGNALS:
    void openRequested(const stillwick::Capture& capture);
    void favouriteToggled(const stillwick::Capture& capture);
    void contextMenuRequested(const stillwick::Capture& capture, const QPoint& globalPosition);
    // Return with selected cards.
    void openSelectionRequested();
    // Delete or Backspace.
    void trashSelectionRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    void startDrag(int row);
    // Asks for the thumbnails of the cards that came on screen.
    void requestThumbnails(int first, int last);

    HistoryListModel& m_model;
    ThumbnailLoader& m_thumbnails;
    int m_columns = 1;
    int m_cardWidth = minimumCardWidth;
    int m_left = padding;
    std::vector<int> m_rowTops;
    std::vector<int> m_rowHeights;
    int m_contentHeight = 0;
    // Files whose thumbnails were asked for since their cards came on screen.
    QSet<QString> m_requested;
    int m_pressedRow = -1;
    QPoint m_pressPosition;
};

} // namespace stillwick
