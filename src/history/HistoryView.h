// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"

#include <QRect>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace stillwick {

class HistoryGridView;
class HistoryIndexer;
class HistoryListModel;
class HistoryRenameSheet;
class HistorySearch;
class HistoryStore;
class SearchIndex;
class SegmentedControl;
class TagPopover;
class ThumbnailLoader;

// The content of the history window: the row of filters and the search
// field, the grid of cards or the empty state, and what the user does to
// captures from there (the context menu, renaming, tags, the Trash). It keeps
// the filters, the search text and the selection while the window is closed.
// Main thread.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    // Where the actions lead into parts of the app that are made elsewhere.
    // An empty function leaves its menu item disabled (or, for the cloud
    // folder, absent).
    struct Actions {
        // The editor, or for a recording the video window.
        std::function<void(const Capture&)> open;
        // The clipboard, after the check before sharing.
        std::function<void(const Capture&)> copy;
        // The share destinations, after the check before sharing, next to
        // `rect` of `view`.
        std::function<void(const Capture&, QWidget* view, const QRect& rect)> share;
        // The cloud folder, when there is one.
        std::function<std::optional<QString>()> cloudFolder;
        std::function<void(const Capture&)> saveToCloud;
        std::function<void(const Capture&)> pin;
        // The file selected in the file manager.
        std::function<void(const QString& path)> showInFolder;
        // A web page in the user's browser.
        std::function<void(const QUrl&)> openURL;
    };

    // What the page-address item does with an address: web pages open; a
    // file address (it came from a page) is only shown in its folder; any
    // other kind is not followed.
    enum class PageAction { open, reveal, none };
    static PageAction pageAction(const QUrl& address);
    // "Open " with the address's host, or "Open Page" without one.
    static QString pageTitle(const QUrl& address);

    HistoryView(HistoryStore& store, HistoryIndexer* indexer, SearchIndex& index, Actions actions,
                QWidget* parent = nullptr);
    ~HistoryView() override;

    HistoryListModel& model() const { return *m_model; }
    HistorySearch& search() const { return *m_search; }
    ThumbnailLoader& thumbnails() const { return *m_thumbnails; }
    HistoryGridView& grid() const { return *m_grid; }
    QLineEdit& searchField() const { return *m_searchField; }
    // The rename sheet while it is open.
    HistoryRenameSheet* renameSheet() const { return m_renameSheet; }
    // The tag popover while it is open.
    TagPopover* tagPopover() const { return m_tagPopover; }
    // Whether the empty state shows instead of the grid.
    bool showsEmptyState() const;
    QString emptyTitle() const;

    // The menu of a card's capture (the caller shows and deletes it).
    QMenu* contextMenu(const Capture& capture);

    // Gives the grid the keyboard, as when the window opens: the arrow keys,
    // Return and Delete work at once, and typing searches.
    void focusGrid();
    // What the window does each time it opens: focusGrid(), and the search
    // text kept from before is replaced by what is typed next, so that
    // typing starts a new search instead of adding to the old one.
    void focusForOpening();

    void openCapture(const Capture& capture);
    void toggleFavourite(const Capture& capture);
    void trashSelection();
    void favouriteSelection();
    void beginTagging();
    void addTagToSelection(const QString& tag);
    void startRename(const Capture& capture);
    void commitRename(const QString& newName);
    void cancelRename();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Text typed while the grid (or the empty view) has the keyboard goes
    // to the search field, which takes the keyboard: in place of its text
    // when the window has just opened, else at its end. False for other
    // keys.
    bool typeIntoSearch(QKeyEvent* event);
    QWidget* makeToolbar();
    void syncFromModel();
    void updateSelectionGroup();
    void updateTagPicker();
    void updateIndexingNote(int pendingCount);
    void showContextMenu(const Capture& capture, const QPoint& globalPosition);
    void trashFromMenu(const Capture& capture);
    void addTagFromMenu(const Capture& capture);
    void share(const Capture& capture);

    HistoryStore& m_store;
    Actions m_actions;
    HistoryListModel* m_model;
    HistorySearch* m_search;
    ThumbnailLoader* m_thumbnails;
    HistoryGridView* m_grid;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_emptyState = nullptr;
    QLabel* m_emptySymbol = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDescription = nullptr;

    SegmentedControl* m_kindPicker = nullptr;
    QToolButton* m_favouritesToggle = nullptr;
    QComboBox* m_periodPicker = nullptr;
    QComboBox* m_tagPicker = nullptr;
    QWidget* m_selectionGroup = nullptr;
    QLabel* m_selectionCount = nullptr;
    QToolButton* m_tagButton = nullptr;
    QWidget* m_indexingNote = nullptr;
    QLineEdit* m_searchField = nullptr;
    // Set when the window opens, cleared by any change of the search text.
    bool m_typingReplacesSearch = false;

    HistoryRenameSheet* m_renameSheet = nullptr;
    TagPopover* m_tagPopover = nullptr;
    int m_pendingCount = 0;
};

} // namespace stillwick
