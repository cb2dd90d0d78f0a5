// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/HistoryView.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace stillwick {

class HistoryIndexer;
class HistoryStore;
class SearchIndex;
class UserDefaults;

// The one "Stillwick History" window: made on the first show, hidden when
// closed and shown again as it was, with its filters, search and selection.
// Its size is kept in the settings. The app makes one and every way of
// opening the history goes through it. Main thread.
class HistoryWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 940;
    static constexpr int defaultHeight = 640;
    // The name the window's frame is kept under.
    static const QString frameAutosaveName;

    // The window's frame is kept in `defaults`.
    HistoryWindowController(HistoryStore& store, HistoryIndexer* indexer, SearchIndex& index,
                            HistoryView::Actions actions, UserDefaults& defaults, QObject* parent = nullptr);
    ~HistoryWindowController() override;

    // Makes the window the first time; every time drops captures whose files
    // are gone and brings it to the front with the keyboard.
    void show();

    // Null until the first show.
    QWidget* window() const { return m_window; }
    HistoryView* view() const { return m_view; }

    // The settings key of the saved frame.
    static QString frameKey();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeWindow();
    void saveFrame() const;

    HistoryStore& m_store;
    HistoryIndexer* m_indexer;
    SearchIndex& m_index;
    HistoryView::Actions m_actions;
    UserDefaults& m_defaults;
    QPointer<QWidget> m_window;
    QPointer<HistoryView> m_view;
    // Moves and resizes come in bursts: the frame is written once they rest.
    QTimer m_saveFrame;
};

} // namespace stillwick
