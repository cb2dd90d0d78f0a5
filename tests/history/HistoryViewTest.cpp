// SPDX-License-Identifier: GPL-3.0-or-later
// The history window's content without a display: what it shows for a
// history, for none and for a filter that hides everything; the card menu
// and what its items do; renaming, tagging and the Trash from the window.
#include "history/HistoryView.h"
#include "history/HistoryWindowController.h"

#include "foundation/UserDefaults.h"
#include "history/HistoryGridView.h"
#include "history/HistoryIndexer.h"
#include "history/HistoryListModel.h"
#include "history/HistoryRenameSheet.h"
#include "history/HistorySearch.h"
#include "history/HistoryStore.h"
#include "history/SearchIndex.h"
#include "history/TagPopover.h"
#include "history/ThumbnailLoader.h"

#include "support/HistoryFixture.h"
#include "support/MenuWalk.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

// Taken once when the program starts, so the captures of a run share one base time and differ only
// by the offsets given to them.
const QDateTime kViewNow = QDateTime::currentDateTimeUtc();

// Searches depth first for an exact text, so "Remove q4" is found inside the Tags submenu without
// naming the path to it. The result is null when nothing in the menu or below it matches.
QAction* findAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        // A submenu's own entry is compared before its contents, and the search goes on to the
        // next entry when the submenu holds no match.
        if (action->menu())
            if (QAction* inner = findAction(action->menu(), text))
                return inner;
    }
    return nullptr;
}

// Gives each test its own history, search index and recorded actions. The actions only write a
// line to m_calls, so a test can tell from that list what was asked for, how often and in which
// order, while renaming, tagging and trashing reach the fixture's store and files.
class HistoryViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps googletest from running the test body, which would otherwise
        // work with an index that was never made.
        ASSERT_TRUE(m_indexFolder.isValid());
        m_index = std::make_unique<SearchIndex>(m_indexFolder.filePath(QStringLiteral("search.sqlite")));
        m_indexer = std::make_unique<HistoryIndexer>(*m_index);
        // Each line is a verb and the capture's base name, such as "open Stillwick clip". The
        // tests compare the whole list, so an extra call fails as surely as a lost one.
        m_actions.open = [this](const Capture& capture) { m_calls << QStringLiteral("open ") + name(capture); };
        m_actions.copy = [this](const Capture& capture) { m_calls << QStringLiteral("copy ") + name(capture); };
        m_actions.share = [this](const Capture& capture, QWidget*, const QRect&) {
            m_calls << QStringLiteral("share ") + name(capture);
        };
        m_actions.pin = [this](const Capture& capture) { m_calls << QStringLiteral("pin ") + name(capture); };
        // Receives a path instead of a capture, so the whole path is recorded and not just a base
        // name.
        m_actions.showInFolder = [this](const QString& path) { m_calls << QStringLiteral("reveal ") + path; };
        m_actions.openURL = [this](const QUrl& url) { m_calls << QStringLiteral("open url ") + url.toString(); };
    }

    // Strips only the last suffix. The sample names contain dots: "Stillwick 2026-12-10 at
    // 10.00.00.png" has to give "Stillwick 2026-12-10 at 10.00.00", where baseName() would stop at
    // "Stillwick 2026-12-10 at 10".
    static QString name(const Capture& capture) { return QFileInfo(capture.fileURL.toLocalFile()).completeBaseName(); }

    std::unique_ptr<HistoryView> makeView()
    {
        // The view is built from m_actions as it is at this moment, so a test that wants an action
        // missing has to clear it before calling makeView().
        auto view = std::make_unique<HistoryView>(m_history.store(), m_indexer.get(), *m_index, m_actions);
        // The fixed size is part of the tests: this width gives four columns, on which the card
        // positions and the arrow-key checks depend.
        view->resize(940, 640);
        return view;
    }

    // Shows the view and waits for its thumbnails.
    static QImage rendered(HistoryView& view)
    {
        view.show();
        test::processEventsFor(50ms);
        // This first image is thrown away. Only the second grab, painted once the loader is idle
        // and its events have been handled, is meant to hold the pictures.
        view.grab();
        test::waitUntil([&] { return !view.thumbnails().isBusy(); }, 10s);
        test::processEventsFor(50ms);
        return view.grab().toImage();
    }

    // Adds six captures, each an hour older than the one before, and returns them as they were
    // before the store got them. Without other additions, captures[i] is row i of the view and
    // entry i of the store. The returned copies don't follow later changes, so a test that renames
    // or tags has to read the store again.
    std::vector<Capture> sampleHistory()
    {
        // Clearly different colours, so a thumbnail drawn on the wrong card can't pass for the
        // right one.
        const QColor colours[] = {QColor(0x2f, 0x80, 0xed), QColor(0xeb, 0x57, 0x57), QColor(0x27, 0xae, 0x60),
                                  QColor(0xf2, 0x99, 0x4a), QColor(0x9b, 0x51, 0xe0), QColor(0x56, 0xcc, 0xf2)};
        std::vector<Capture> captures;
        for (int i = 0; i < 6; ++i) {
            // The dates in the names rise while the times fall: capture 0 is the newest but is
            // called 2026-12-10, and capture 5 is the oldest and called 2026-12-15. A sort by name
            // would therefore turn the order round. Odd captures are tall and even ones wide, so
            // both shapes are drawn.
            Capture capture = m_history.screenshot(QStringLiteral("Stillwick 2026-12-1%1 at 10.00.00.png").arg(i),
                                                   kViewNow.addSecs(-3600 * i), colours[i],
                                                   i % 2 ? QSize(300, 500) : QSize(640, 400));
            // Captures 0 and 3 come from Terminal, the other four from Firefox.
            capture.context.sourceAppName = i % 3 ? QStringLiteral("Firefox") : QStringLiteral("Terminal");
            capture.context.windowTitle = QStringLiteral("Window %1").arg(i);
            // The address, the tags and the star go to captures 1, 2 and 3, one each. Captures 0,
            // 4 and 5 stay plain, and tests that add such a property themselves start from one of
            // those.
            if (i == 1)
                capture.context.sourceURL = QUrl(QStringLiteral("https://example.org/invoices"));
            if (i == 2)
                capture.tags = {QStringLiteral("invoice"), QStringLiteral("work")};
            if (i == 3)
                capture.isFavourite = true;
            captures.push_back(capture);
        }
        m_history.add(captures);
        return captures;
    }

    test::HistoryFixture m_history;
    // Members are destroyed in reverse order: the indexer goes before the index it refers to, and
    // the index before the folder that holds its database. Keep this order when adding members.
    QTemporaryDir m_indexFolder;
    std::unique_ptr<SearchIndex> m_index;
    std::unique_ptr<HistoryIndexer> m_indexer;
    HistoryView::Actions m_actions;
    QStringList m_calls;
};

} // namespace

// Checks the pixels on screen, not just the model: a card counts as right when its picture has the
// colour of its own file.
TEST_F(HistoryViewTest, ShowsTheCapturesAsCardsWithTheirThumbnails)
{
    const std::vector<Capture> captures = sampleHistory();
    auto view = makeView();
    const QImage image = rendered(*view);
    test::saveArtifact(image, QStringLiteral("history-window"));

    EXPECT_FALSE(view->showsEmptyState());
    ASSERT_EQ(view->model().rowCount(), 6);
    // 940 wide: four columns; every card's thumbnail decoded and drawn.
    EXPECT_EQ(view->grid().columns(), 4);
    // The image covers the whole view, but cardRect() is relative to the grid's viewport, so each
    // card has to be shifted by the viewport's position.
    const QPoint grid = view->grid().viewport()->mapTo(view.get(), QPoint());
    for (int row = 0; row < 4; ++row) {
        const QRect card = view->grid().cardRect(row).translated(grid);
        // Halfway across the card and 70 pixels below its top the point lies within the thumbnail
        // for wide and tall captures alike.
        const QColor middle = image.pixelColor(card.left() + card.width() / 2, card.top() + 70);
        const QColor expected = QImage(captures[std::size_t(row)].fileURL.toLocalFile()).pixelColor(5, 5);
        // The differences of the three channels are added up, and a sum below 12 passes, which
        // leaves room for small rounding errors. A neighbour's picture is far off: cards 0 and 1
        // differ by 188 + 41 + 150 = 379.
        EXPECT_LT(std::abs(middle.red() - expected.red()) + std::abs(middle.green() - expected.green())
                      + std::abs(middle.blue() - expected.blue()),
                  12)
            << "card " << row;
    }
    // The view has been painted more than once by now, so six decodes for six captures also shows
    // that repainting doesn't decode a picture again.
    EXPECT_EQ(view->thumbnails().decodeCount(), 6);
}

TEST_F(HistoryViewTest, EmptyStatesSayWhyNothingShows)
{
    auto view = makeView();
    const QImage none = rendered(*view);
    test::saveArtifact(none, QStringLiteral("history-empty"));
    EXPECT_TRUE(view->showsEmptyState());
    EXPECT_EQ(view->emptyTitle(), QStringLiteral("No captures yet"));

    // Added after the view was made and checked without running the event loop, so the view has to
    // follow the store's change at once.
    sampleHistory();
    EXPECT_FALSE(view->showsEmptyState());
    view->searchField().setText(QStringLiteral("nothing is called this"));
    // Nothing is waited for after the text is set: the title has to change with the text itself
    // and can't depend on a later answer from the index.
    EXPECT_EQ(view->emptyTitle(), QStringLiteral("No matches"));
    test::saveArtifact(view->grab().toImage(), QStringLiteral("history-no-matches"));
}

TEST_F(HistoryViewTest, TheCardMenuListsWhatACaptureOffers)
{
    const std::vector<Capture> captures = sampleHistory();
    auto view = makeView();
    Capture web = captures[1];
    // Only this copy gets the tags; the store's capture 1 has none. The two Remove items can
    // therefore only come from the capture handed to contextMenu().
    web.tags = {QStringLiteral("invoice"), QStringLiteral("q4")};
    std::unique_ptr<QMenu> menu(view->contextMenu(web));
    // walkMenu() writes the menu as a flat list: " >" marks a submenu, two leading spaces its
    // items, "---" a separator and "[disabled]" an item that is switched off. The match is exact
    // in content and order, so a new menu item has to be added here as well.
    EXPECT_THAT(test::walkMenu(menu.get()),
                ElementsAre(QStringLiteral("Annotate"), QStringLiteral("Add to Favourites"), QStringLiteral("Rename…"),
                            QStringLiteral("Tags >"), QStringLiteral("  Add Tag…"), QStringLiteral("  ---"),
                            QStringLiteral("  Remove invoice"), QStringLiteral("  Remove q4"), QStringLiteral("Copy"),
                            QStringLiteral("Share…"), QStringLiteral("Pin to Screen"), QStringLiteral("Show in Folder"),
                            QStringLiteral("Open example.org"), QStringLiteral("Copy Page Address"),
                            QStringLiteral("---"), QStringLiteral("Move to Trash")));
    menu->popup(QPoint(20, 20));
    test::processEventsFor(50ms);
    test::saveArtifact(menu->grab().toImage(), QStringLiteral("history-context-menu"));
    menu->hide();

    // A recording plays and is not pinned; without its subsystems the
    // window leaves opening and pinning off.
    const Capture movie = m_history.recording(QStringLiteral("Stillwick clip.mp4"), kViewNow);
    m_history.add({movie});
    // An action that isn't set leaves its item in the menu but switched off, as with Play and Pin
    // to Screen below. An item that doesn't suit the kind of capture is left out instead, which is
    // why the recording has no Pin to Screen at all.
    m_actions.open = {};
    m_actions.pin = {};
    // A second view is needed, since the first was made while both actions were still set.
    auto bare = makeView();
    std::unique_ptr<QMenu> recording(bare->contextMenu(movie));
    // The recording has no tags and no page address, so the Tags submenu ends after "Add Tag…"
    // without a separator and both page items are absent.
    EXPECT_THAT(test::walkMenu(recording.get()),
                ElementsAre(QStringLiteral("Play [disabled]"), QStringLiteral("Add to Favourites"),
                            QStringLiteral("Rename…"), QStringLiteral("Tags >"), QStringLiteral("  Add Tag…"),
                            QStringLiteral("Copy"), QStringLiteral("Share…"), QStringLiteral("Show in Folder"),
                            QStringLiteral("---"), QStringLiteral("Move to Trash")));
    std::unique_ptr<QMenu> screenshot(bare->contextMenu(captures[0]));
    EXPECT_TRUE(test::walkMenu(screenshot.get()).contains(QStringLiteral("Pin to Screen [disabled]")));
}

TEST_F(HistoryViewTest, PageAddressesOpenOnlyWebPagesAndRevealFiles)
{
    // One address with the item title it should give, whether that item is enabled, and the line
    // expected in m_calls; an empty call means that nothing may be recorded.
    struct Case {
        QString address;
        QString title;
        bool enabled;
        QString call;
    };
    const Case cases[] = {
        {QStringLiteral("https://example.org/a?b=c"), QStringLiteral("Open example.org"), true,
         QStringLiteral("open url https://example.org/a?b=c")},
        {QStringLiteral("http://intranet:8080/"), QStringLiteral("Open intranet"), true,
         QStringLiteral("open url http://intranet:8080/")},
        {QStringLiteral("file:///home/someone/secret.sh"), QStringLiteral("Open Page"), true,
         QStringLiteral("reveal /home/someone/secret.sh")},
        {QStringLiteral("javascript:alert(1)"), QStringLiteral("Open Page"), false, QString()},
        {QStringLiteral("ssh://example.org/"), QStringLiteral("Open example.org"), false, QString()},
    };
    const std::vector<Capture> captures = sampleHistory();
    auto view = makeView();
    for (const Case& test : cases) {
        // The list is compared as a whole, so calls left from the previous address would fail the
        // next one.
        m_calls.clear();
        // Capture 0 has no page address of its own, so what the menu shows comes from the case
        // alone.
        Capture capture = captures[0];
        capture.context.sourceURL = QUrl(test.address);
        std::unique_ptr<QMenu> menu(view->contextMenu(capture));
        QAction* open = findAction(menu.get(), test.title);
        ASSERT_NE(open, nullptr) << test.address.toStdString();
        EXPECT_EQ(open->isEnabled(), test.enabled) << test.address.toStdString();
        // Disabled items are triggered as well: they have to leave m_calls empty, not just look
        // switched off.
        open->trigger();
        EXPECT_EQ(m_calls, test.call.isEmpty() ? QStringList() : QStringList{test.call}) << test.address.toStdString();

        // Copying is expected for every address in the table, including those that can't be
        // opened, and puts the encoded form on the clipboard.
        findAction(menu.get(), QStringLiteral("Copy Page Address"))->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(QUrl(test.address).toEncoded()));
    }
}

TEST_F(HistoryViewTest, TheRenameSheetStaysOpenWithTheStoresAnswer)
{
    const std::vector<Capture> captures = sampleHistory();
    const QString taken = QFileInfo(captures[1].fileURL.toLocalFile()).completeBaseName();
    auto view = makeView();
    view->show();
    view->startRename(captures[0]);
    // The pointer is kept so that the checks after each refusal can tell the same open sheet from
    // a new one put in its place.
    HistoryRenameSheet* sheet = view->renameSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->field().text(), QStringLiteral("Stillwick 2026-12-10 at 10.00.00"));

    // Calls the commit directly, past the sheet's field and button, so that the refusal comes from
    // the rename itself and not from the state of the button.
    view->commitRename(QStringLiteral("trips/march"));
    ASSERT_EQ(view->renameSheet(), sheet);
    EXPECT_EQ(sheet->error(), QStringLiteral("A name can't contain \"/\"."));

    view->commitRename(taken);
    ASSERT_EQ(view->renameSheet(), sheet);
    // The field works with names that have no extension, yet the message gives the full file name,
    // since that is what clashes.
    EXPECT_EQ(sheet->error(), QStringLiteral("There's already a capture called ") + taken + QStringLiteral(".png."));
    test::saveArtifact(sheet->grab().toImage(), QStringLiteral("history-rename-refused"));

    // Blank: Rename is off, but Return commits, the store does nothing and
    // the sheet closes.
    sheet->field().setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet->renameButton().isEnabled());
    QTest::keyClick(&sheet->field(), Qt::Key_Return);
    EXPECT_EQ(view->renameSheet(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(captures[0].fileURL.toLocalFile()));

    // This time the rename goes through the field and the button. Nothing has been renamed so far,
    // so captures[0] still describes the file; typing "Trip" gives "Trip.png", with the extension
    // kept.
    view->startRename(captures[0]);
    view->renameSheet()->field().setText(QStringLiteral("Trip"));
    view->renameSheet()->renameButton().click();
    EXPECT_EQ(view->renameSheet(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(m_history.file(QStringLiteral("Trip.png"))));
}

TEST_F(HistoryViewTest, TagsFromTheToolbarAndTheMenu)
{
    const std::vector<Capture> captures = sampleHistory();
    auto view = makeView();
    view->show();
    // "Add Tag…" on a card outside the selection selects that card alone.
    view->model().setSelection({captures[0].id, captures[3].id});
    // Card 4 is outside the selection of 0 and 3, and it has no tags yet, which the checks on the
    // store below depend on.
    std::unique_ptr<QMenu> menu(view->contextMenu(captures[4]));
    findAction(menu.get(), QStringLiteral("Add Tag…"))->trigger();
    EXPECT_EQ(view->model().selection(), QSet<QUuid>{captures[4].id});
    TagPopover* popover = view->tagPopover();
    ASSERT_NE(popover, nullptr);

    popover->field().setText(QStringLiteral("  "));
    EXPECT_FALSE(popover->addButton().isEnabled());
    // Return with only spaces closes the popover although its button is disabled, and leaves the
    // capture without a tag.
    QTest::keyClick(&popover->field(), Qt::Key_Return);
    EXPECT_EQ(view->tagPopover(), nullptr);
    EXPECT_TRUE(m_history.store().captures()[4].tags.isEmpty());

    // Works on the current selection, which is still card 4 alone from the menu above. The spaces
    // around the typed tag are dropped and its capital letter is kept.
    view->beginTagging();
    view->tagPopover()->field().setText(QStringLiteral(" Receipt "));
    view->tagPopover()->addButton().click();
    EXPECT_EQ(m_history.store().captures()[4].tags, QStringList{QStringLiteral("Receipt")});

    // "Remove" in the Tags submenu acts on that card only.
    std::unique_ptr<QMenu> again(view->contextMenu(m_history.store().captures()[4]));
    // The menu was built from the store's capture, not from captures[4]: that copy dates from
    // before the tagging, so its menu would have no "Remove Receipt".
    findAction(again.get(), QStringLiteral("Remove Receipt"))->trigger();
    EXPECT_TRUE(m_history.store().captures()[4].tags.isEmpty());
}

TEST_F(HistoryViewTest, MoveToTrashFromTheMenuTakesTheSelectionOnlyWhenTheCardIsInIt)
{
    const std::vector<Capture> captures = sampleHistory();
    auto view = makeView();
    view->model().setSelection({captures[0].id, captures[1].id});

    std::unique_ptr<QMenu> outside(view->contextMenu(captures[2]));
    findAction(outside.get(), QStringLiteral("Move to Trash"))->trigger();
    // Only card 2 went, taking six captures to five. The selection is empty afterwards although
    // cards 0 and 1 are still there, so it has to be set again for the second half.
    EXPECT_EQ(m_history.store().captures().size(), 5u);
    EXPECT_FALSE(QFileInfo::exists(captures[2].fileURL.toLocalFile()));
    EXPECT_TRUE(view->model().selection().isEmpty());

    view->model().setSelection({captures[0].id, captures[1].id});
    std::unique_ptr<QMenu> inside(view->contextMenu(captures[1]));
    findAction(inside.get(), QStringLiteral("Move to Trash"))->trigger();
    // The menu was opened on card 1, but card 0 was selected with it, so both go and five captures
    // become three.
    EXPECT_EQ(m_history.store().captures().size(), 3u);
    EXPECT_FALSE(QFileInfo::exists(captures[0].fileURL.toLocalFile()));
    EXPECT_TRUE(view->model().selection().isEmpty());
}

// The cards are painted, yet each is an element of its own for assistive
// technologies: what it shows, whether it is selected, and the card's
// actions, which do what the mouse and the menu do.
TEST_F(HistoryViewTest, EachCardIsAnAccessibleElementWithItsActions)
{
    const std::vector<Capture> shots = sampleHistory();
    // A minute newer than the newest screenshot, so the clip comes first and shots[i] moves to
    // position i + 1. Below, "first" is the clip and "second" is shots[0].
    const Capture clip = m_history.recording(QStringLiteral("Stillwick clip.mp4"), kViewNow.addSecs(60));
    m_history.add({clip});
    auto view = makeView();
    view->show();
    test::processEventsFor(50ms);
    HistoryGridView& grid = view->grid();

    QAccessibleInterface* cards = QAccessible::queryAccessibleInterface(grid.viewport());
    ASSERT_TRUE(cards);
    ASSERT_EQ(cards->childCount(), 7);
    QAccessibleInterface* first = cards->child(0);
    QAccessibleInterface* second = cards->child(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(cards->child(1), second) << "a card keeps its element";
    EXPECT_EQ(cards->indexOfChild(second), 1);
    EXPECT_EQ(second->parent(), cards);
    EXPECT_EQ(first->role(), QAccessible::Button);
    EXPECT_TRUE(first->text(QAccessible::Name).startsWith(QStringLiteral("Stillwick clip, ")))
        << first->text(QAccessible::Name).toStdString();
    EXPECT_TRUE(second->text(QAccessible::Name).contains(QStringLiteral("Terminal")))
        << second->text(QAccessible::Name).toStdString();
    // Accessible rectangles are in screen coordinates, while cardRect() is relative to the
    // viewport; childAt() expects screen coordinates too.
    EXPECT_EQ(second->rect(), QRect(grid.viewport()->mapToGlobal(grid.cardRect(1).topLeft()), grid.cardRect(1).size()));
    EXPECT_EQ(cards->childAt(second->rect().center().x(), second->rect().center().y()), second);

    QAccessibleActionInterface* clipActions = first->actionInterface();
    QAccessibleActionInterface* shotActions = second->actionInterface();
    ASSERT_TRUE(clipActions && shotActions);
    const QString press = QAccessibleActionInterface::pressAction();
    EXPECT_EQ(clipActions->actionNames(),
              (QStringList{press, QStringLiteral("Play"), QStringLiteral("Move to Trash")}));
    EXPECT_EQ(shotActions->actionNames(),
              (QStringList{press, QStringLiteral("Annotate"), QStringLiteral("Move to Trash")}));

    // Pressing selects the card alone, and the element says so.
    view->model().setSelection({shots[3].id});
    // Another card is selected beforehand, so pressing has to replace the selection and not merely
    // add to it.
    EXPECT_TRUE(second->state().selectable);
    EXPECT_FALSE(second->state().selected);
    shotActions->doAction(press);
    EXPECT_EQ(view->model().selection(), QSet<QUuid>{shots[0].id});
    EXPECT_TRUE(second->state().selected);

    // Opening leaves the selection as it is.
    clipActions->doAction(QStringLiteral("Play"));
    shotActions->doAction(QStringLiteral("Annotate"));
    EXPECT_EQ(m_calls, (QStringList{QStringLiteral("open Stillwick clip"), QStringLiteral("open ") + name(shots[0])}));
    EXPECT_EQ(view->model().selection(), QSet<QUuid>{shots[0].id});

    // Of two selected cards, the one trashed goes; the other stays selected.
    view->model().setSelection({shots[0].id, shots[1].id});
    // Unlike the menu's Move to Trash, this action takes its own card alone even when that card is
    // part of a larger selection.
    shotActions->doAction(QStringLiteral("Move to Trash"));
    EXPECT_EQ(m_history.store().captures().size(), 6u);
    EXPECT_FALSE(QFileInfo::exists(shots[0].fileURL.toLocalFile()));
    EXPECT_EQ(view->model().selection(), QSet<QUuid>{shots[1].id});
    EXPECT_EQ(cards->childCount(), 6);
    // The element outlives its card but reports itself invalid. The cards after it move up, so
    // position 1 now belongs to shots[1].
    EXPECT_FALSE(second->isValid());
    EXPECT_TRUE(cards->child(1)->text(QAccessible::Name).startsWith(name(shots[1])));
}

TEST_F(HistoryViewTest, KeysOpenTrashAndMoveTheSelection)
{
    const std::vector<Capture> captures = sampleHistory();
    auto view = makeView();
    rendered(*view);
    view->focusGrid();
    HistoryGridView& grid = view->grid();
    view->model().setSelection({captures[1].id, captures[4].id});
    // Return opens every selected card, in the order of the grid.
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(m_calls,
              (QStringList{QStringLiteral("open Stillwick 2026-12-11 at 10.00.00"),
                           QStringLiteral("open Stillwick 2026-12-14 at 10.00.00")}));
    // With cards 1 and 4 selected, Right leads to card 2, the one after the first of them, and
    // drops the rest; counted from card 4 it would have been card 5.
    QTest::keyClick(&grid, Qt::Key_Right);
    EXPECT_EQ(view->model().selection(), QSet<QUuid>{captures[2].id});
    // Four columns: down from the third card is the seventh, which is not there.
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(view->model().selection(), QSet<QUuid>{captures[2].id});

    // A click on a card selects it; Ctrl-click adds another; Delete trashes both.
    const QRect first = grid.cardRect(0);
    const QRect fifth = grid.cardRect(4);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, fifth.center());
    EXPECT_EQ(view->model().selection(), (QSet<QUuid>{captures[0].id, captures[4].id}));
    // The labels are searched by their visible text, so the check doesn't depend on where in the
    // window the count is shown.
    const QList<QLabel*> labels = view->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->isVisible() && label->text() == QStringLiteral("2 selected");
    }));
    QTest::keyClick(&grid, Qt::Key_Delete);
    EXPECT_TRUE(view->model().selection().isEmpty());
    EXPECT_EQ(m_history.store().captures().size(), 4u);
    EXPECT_FALSE(QFileInfo::exists(captures[0].fileURL.toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(captures[4].fileURL.toLocalFile()));

    // The star on a card toggles that capture alone.
    const Capture& third = m_history.store().captures()[1];
    // With cards 0 and 4 gone the store holds 1, 2, 3 and 5, so position 1 has to be captures[2].
    // This makes sure of it before the click relies on that position.
    ASSERT_EQ(third.id, captures[2].id);
    const QRect star = grid.cardRect(1);
    // Eight pixels in from the top right corner of the card is on its star. A click there changes
    // the favourite mark and leaves the selection empty, unlike a click on the middle of a card.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(star.right() - 8, star.top() + 8));
    EXPECT_TRUE(m_history.store().captures()[1].isFavourite);
    EXPECT_TRUE(view->model().selection().isEmpty());
}

TEST_F(HistoryViewTest, NewlyReadCapturesJoinTheResultsWhenThePendingCountDrops)
{
    const std::vector<Capture> captures = sampleHistory();
    auto view = makeView();
    view->searchField().setText(QStringLiteral("quarterly"));
    // The first query has to be finished before the index changes; otherwise it could find the new
    // text itself and the later counts would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return view->search().queryCount() == 1 && !view->search().isSearching(); }));
    EXPECT_TRUE(view->showsEmptyState());

    // The indexer reads a capture that shows the word.
    const QString path = captures[2].fileURL.toLocalFile();
    // Writes the entry straight into the index and waits until it is stored, so that the search
    // started by the signal below can find it.
    m_index
        ->store(path, QStringLiteral("Quarterly figures"), QFileInfo(path).fileName(), std::nullopt, std::nullopt,
                QFileInfo(path).lastModified())
        .waitForFinished();
    // The test sends the indexer's signal itself, first 3 and then 2, so the count rises and falls
    // without any reading going on. The short wait gives a wrongly started query time to show up.
    Q_EMIT m_indexer->pendingCountChanged(3);
    test::processEventsFor(50ms);
    EXPECT_EQ(view->search().queryCount(), 1) << "a rise of the count runs nothing";
    Q_EMIT m_indexer->pendingCountChanged(2);
    ASSERT_TRUE(test::waitUntil([&] { return view->model().rowCount() == 1; }));
    EXPECT_EQ(view->search().queryCount(), 2);
    // The lower-case search finds the capitalised word, and the snippet puts brackets round the
    // match while keeping the text's own spelling.
    EXPECT_EQ(view->model().snippet(captures[2]), QStringLiteral("[Quarterly] figures"));
}

TEST(HistoryGridDrag, ACardIsDraggedOutAsItsFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString kept = folder.filePath(QStringLiteral("Stillwick kept.png"));
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(kept, "PNG"));
    // This file is never written. For a capture whose file doesn't exist, dragData() still returns
    // an object, which the caller owns, but with no address in it.
    const QString gone = folder.filePath(QStringLiteral("Stillwick gone.png"));

    Capture capture;
    capture.fileURL = QUrl::fromLocalFile(kept);
    const std::unique_ptr<QMimeData> data(HistoryGridView::dragData(capture));
    EXPECT_TRUE(data->formats().contains(QStringLiteral("text/uri-list")));
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(kept)});

    capture.fileURL = QUrl::fromLocalFile(gone);
    const std::unique_ptr<QMimeData> nothing(HistoryGridView::dragData(capture));
    EXPECT_FALSE(nothing->hasUrls());
}

// The window opens with the grid holding the keyboard, so the arrow keys,
// Return and Delete work at once; what is typed there goes to the search
// field instead of being lost. Ctrl+W closes the window, which keeps its
// search for the next time.
TEST_F(HistoryViewTest, TheWindowTakesTypingAtOnceAndCtrlWClosesIt)
{
    sampleHistory();
    QTemporaryDir settings;
    // The settings live in a temporary folder, so nothing stored on the machine can influence the
    // window. The folder is declared before the defaults and the controller and so outlasts both.
    UserDefaults defaults(settings.filePath(QStringLiteral("defaults.json")));
    HistoryWindowController controller(m_history.store(), m_indexer.get(), *m_index, m_actions, defaults);
    controller.show();
    QWidget* window = controller.window();
    // Until the window is active focusWidget() may be null, and the key events below are sent to
    // whatever it returns.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    HistoryView& view = *controller.view();
    EXPECT_EQ(QApplication::focusWidget(), &view.grid());

    // Nothing is selected yet, so the first arrow key has to pick a card.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(view.model().selectedCaptures().size(), 1u);
    // The focused widget is asked for anew for each key: "i" arrives at the grid and moves the
    // focus to the search field, where "n" and "v" then go.
    for (const char key : {'i', 'n', 'v'})
        QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(view.searchField().text(), QStringLiteral("inv"));
    EXPECT_EQ(QApplication::focusWidget(), &view.searchField());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    // Closing only hid the window, so the same window and view are used again here and the
    // references to them stay good.
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(view.searchField().text(), QStringLiteral("inv"));
    // Opened again, the old search is kept, but what is typed replaces it;
    // from then on typing adds to the text.
    for (const char key : {'t', 'a', 'x'})
        QTest::keyClick(QApplication::focusWidget(), key);
    // The "t" replaces "inv", and "a" and "x" are added to it. Replacing at every key would leave
    // "x", and never replacing would give "invtax".
    EXPECT_EQ(view.searchField().text(), QStringLiteral("tax"));

    // With nothing to show, typing still searches.
    view.searchField().setText(QStringLiteral("nothing matches"));
    ASSERT_TRUE(test::waitUntil([&] { return view.showsEmptyState(); }));
    view.focusGrid();
    // Makes sure that the key below doesn't start out in the search field, where typing would work
    // anyway.
    ASSERT_NE(QApplication::focusWidget(), &view.searchField());
    QTest::keyClick(QApplication::focusWidget(), 'x');
    // The "x" is added to the end here, because the window hasn't been opened again since the last
    // typing.
    EXPECT_EQ(view.searchField().text(), QStringLiteral("nothing matchesx"));
    window->close();
}
