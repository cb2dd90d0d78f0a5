// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryListModel.h"

#include "history/HistoryStore.h"

#include "support/HistoryFixture.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace stillwick;
using testing::ElementsAre;

namespace {

// Captures are dated relative to this fixed UTC noon, so the expected order does not hang on the
// clock of the machine: addCaptures() counts back from 11:59, and a capture made at kListNow
// itself sorts before c1.
const QDateTime kListNow(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// Reduces captures to their file names without the last suffix, keeping the order given, so that
// one ElementsAre checks both which captures are listed and in what order. "c2.png" becomes "c2".
QStringList names(const std::vector<Capture>& captures)
{
    QStringList shown;
    for (const Capture& capture : captures)
        shown << QFileInfo(capture.fileURL.toLocalFile()).completeBaseName();
    return shown;
}

// Googletest builds a new fixture object for each test, so captures added to m_history in one test
// do not show up in the next.
class HistoryListModelTest : public testing::Test {
protected:
    // `count` screenshots "c1" (newest, first) to "cN", a minute apart.
    std::vector<Capture> addCaptures(int count)
    {
        std::vector<Capture> made;
        // Counting from 1 puts c1 at 11:59 and c4 at 11:56. The element at index k is therefore
        // c(k+1), and as the list shows the newest first, the index is also the row in an
        // unfiltered model.
        for (int i = 1; i <= count; ++i)
            made.push_back(m_history.screenshot(QStringLiteral("c%1.png").arg(i), kListNow.addSecs(-60 * i)));
        m_history.add(made);
        // These are copies made before the store is changed any further. Tests take ids and file
        // URLs from them, but must ask the store or the model for tags, favourites and the like.
        return made;
    }

    test::HistoryFixture m_history;
};

// One key press on a grid of cards, with the selection before and after it. The name becomes part
// of the test's name, so it has to be unique and made of letters and digits.
struct ArrowCase {
    const char* name;
    int cards;
    int columns;
    std::vector<int> selected; // rows
    HistoryListModel::Arrow arrow;
    std::optional<int> selectedAfter; // nothing: the key is not handled
};

// Joins the fixture's m_history and addCaptures() with GetParam(), which TEST_P needs.
class Arrows : public HistoryListModelTest, public testing::WithParamInterface<ArrowCase> {};

} // namespace

TEST(HistoryGridColumns, FollowTheContentWidth)
{
    // The widths sit on both sides of the steps: a second column at 448, a third at 664 and a
    // fourth at 880, 216 apart. 447 and 663 stay one column lower. Narrow, zero and negative
    // widths still give one column, so that a caller dividing by the count is not handed zero.
    const std::pair<double, int> cases[] = {{447, 1}, {448, 2}, {880, 4}, {231, 1}, {232, 1},
                                            {0, 1},   {-40, 1}, {663, 2}, {664, 3}};
    for (const auto& [width, columns] : cases)
        EXPECT_EQ(HistoryListModel::columnsForWidth(width), columns) << width;
}

TEST_P(Arrows, MoveTheSelection)
{
    const ArrowCase& test = GetParam();
    const std::vector<Capture> captures = addCaptures(test.cards);
    HistoryListModel model(m_history.store());
    model.setColumns(test.columns);
    QSet<QUuid> selected;
    // Rows are turned into ids here, because the model keeps its selection by id. This relies on
    // row and index being the same, as addCaptures() arranges.
    for (const int row : test.selected)
        selected.insert(captures[std::size_t(row)].id);
    model.setSelection(selected);

    // The return value says whether the key was handled, which has to agree with the case naming a
    // row to end on.
    EXPECT_EQ(model.moveSelection(test.arrow), test.selectedAfter.has_value());
    // A handled key leaves exactly one capture selected, even if several were selected before. An
    // unhandled one must leave the selection as it was, which for NoCards means empty.
    if (test.selectedAfter)
        EXPECT_EQ(model.selection(), QSet<QUuid>{captures[std::size_t(*test.selectedAfter)].id});
    else
        EXPECT_EQ(model.selection(), selected);
}

using Arrow = HistoryListModel::Arrow;
// With 4 cards in 3 columns, rows 0 to 2 fill the first line and row 3 stands alone on the second.
// Down from 2 would be 5 and up from 2 would be -1, so neither is handled, while down from 0
// reaches 3. With nothing selected, left and up start at the last card, right and down at the
// first. From {1, 4}, right counts from row 1 and gives 2, not 5.
INSTANTIATE_TEST_SUITE_P(History, Arrows,
                         testing::Values(ArrowCase{"DownPastTheEnd", 4, 3, {2}, Arrow::down, std::nullopt},
                                         ArrowCase{"UpFromTheFirstRow", 4, 3, {2}, Arrow::up, std::nullopt},
                                         ArrowCase{"Right", 4, 3, {2}, Arrow::right, 3},
                                         ArrowCase{"Left", 4, 3, {2}, Arrow::left, 1},
                                         ArrowCase{"DownOneRow", 4, 3, {0}, Arrow::down, 3},
                                         ArrowCase{"UpOneRow", 4, 3, {3}, Arrow::up, 0},
                                         ArrowCase{"OneColumnStepsByOne", 4, 1, {1}, Arrow::down, 2},
                                         ArrowCase{"LeftWithNothingSelected", 4, 3, {}, Arrow::left, 3},
                                         ArrowCase{"UpWithNothingSelected", 4, 3, {}, Arrow::up, 3},
                                         ArrowCase{"RightWithNothingSelected", 4, 3, {}, Arrow::right, 0},
                                         ArrowCase{"DownWithNothingSelected", 4, 3, {}, Arrow::down, 0},
                                         ArrowCase{"NoCards", 0, 3, {}, Arrow::right, std::nullopt},
                                         ArrowCase{"FromTheFirstSelected", 6, 3, {1, 4}, Arrow::right, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryListModelTest, ClicksSelectAndCtrlClicksToggle)
{
    const std::vector<Capture> c = addCaptures(5);
    HistoryListModel model(m_history.store());
    QSignalSpy changed(&model, &HistoryListModel::selectionChanged);

    model.select(c[1].id, false);
    model.select(c[4].id, true);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(model.selection(), (QSet<QUuid>{c[1].id, c[4].id}));
    // selection() is an unordered set, whereas selectedCaptures() is expected in list order, here
    // c2 before c5.
    EXPECT_THAT(names(model.selectedCaptures()), ElementsAre(QStringLiteral("c2"), QStringLiteral("c5")));
    model.select(c[4].id, true);
    EXPECT_EQ(model.selection(), QSet<QUuid>{c[1].id});
    model.select(c[3].id, false);
    EXPECT_EQ(model.selection(), QSet<QUuid>{c[3].id});
    // Four select() calls, four changes, four signals: a click that adds, one that toggles off and
    // one that replaces the selection count alike.
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(HistoryListModelTest, HidingCapturesDropsThemFromTheSelection)
{
    const std::vector<Capture> c = addCaptures(3);
    m_history.store().setFavourite(true, {c[0].id, c[2].id});
    HistoryListModel model(m_history.store());
    // Under the default query the three captures are listed, so c2 can be selected before the
    // filter hides it.
    model.setSelection({c[0].id, c[1].id, c[2].id});

    HistoryQuery favourites;
    favourites.favouritesOnly = true;
    // c2 is no favourite, so this takes it out of both the list and the selection. If it stayed
    // selected, a later action on the selection would reach a capture the user cannot see.
    model.setQuery(favourites);
    EXPECT_THAT(names(model.captures()), ElementsAre(QStringLiteral("c1"), QStringLiteral("c3")));
    EXPECT_EQ(model.selection(), (QSet<QUuid>{c[0].id, c[2].id}));
}

// The window stays open past midnight: each period is measured again from
// the new day, without anything else happening to the list.
TEST_F(HistoryListModelTest, PeriodsMoveOnWhenTheDayChanges)
{
    // These are local times, as no time spec is given: 300 ms before midnight and 500 ms after it.
    const QDateTime lateEvening(QDate(2026, 12, 14), QTime(23, 59, 59, 700));
    const QDateTime nextMorning(QDate(2026, 12, 15), QTime(0, 0, 0, 500));
    struct Case {
        HistoryQuery::Period period;
        QDateTime created; // within the period the evening before, past it the morning after
    };
    // The week case shows the margins. Seven days before the evening is 7 December 23:59:59.700
    // and the capture dates from .800, so it is 100 ms inside. Measured from the next morning the
    // week begins on 8 December at 00:00:00.500, which leaves it 700 ms outside. The month case
    // does the same with 30 days.
    const Case cases[] = {
        {HistoryQuery::Period::today, QDateTime(QDate(2026, 12, 14), QTime(21, 0))},
        {HistoryQuery::Period::week, lateEvening.addDays(-7).addMSecs(100)},
        {HistoryQuery::Period::month, lateEvening.addDays(-30).addMSecs(100)},
    };
    for (const Case& one : cases) {
        // Each period gets a store of its own, since captures left from an earlier case would
        // appear in the list and spoil the check for a single name.
        test::HistoryFixture history;
        history.add({history.screenshot(QStringLiteral("aging.png"), one.created)});
        // Declared before the model, so that it outlives the clock function, which holds a
        // reference to it.
        QDateTime now = lateEvening;
        HistoryListModel model(history.store());
        // Set before the query, so that the period is measured from the staged evening and not
        // from the real date.
        model.setClock([&now] { return now; });
        HistoryQuery query;
        query.period = one.period;
        model.setQuery(query);
        ASSERT_THAT(names(model.captures()), ElementsAre(QStringLiteral("aging")))
            << rawValue(one.period).toStdString();

        now = nextMorning;
        // Apart from the changed clock, nothing prompts the model: no refresh, reload or new
        // query. The row has to go by the model's own doing within three seconds, a wide limit
        // beside the 300 ms left until midnight.
        EXPECT_TRUE(test::waitUntil([&] { return model.rowCount() == 0; }, std::chrono::seconds(3)))
            << rawValue(one.period).toStdString() << " still shows the capture of the day before";
    }
}

TEST_F(HistoryListModelTest, TextHitsRankFirstAndTheRestNewestFirst)
{
    std::vector<Capture> c = addCaptures(4);
    // c4 matches by its window title only, as does c2; c3 and c1 have the
    // word in their text, c3 ranked higher.
    HistoryStore& store = m_history.store();
    // The loop works on copies, so c keeps its old titles and the new ones reach the store through
    // updateContext().
    for (Capture capture : {c[1], c[3]}) {
        capture.context.windowTitle = QStringLiteral("Invoice draft");
        store.updateContext(capture);
    }
    HistoryListModel model(store);
    HistoryQuery query;
    query.text = QStringLiteral("invoice");
    model.setQuery(query);
    EXPECT_THAT(names(model.captures()), ElementsAre(QStringLiteral("c2"), QStringLiteral("c4")));

    // The first argument maps a file path to its snippet, the second gives the paths in rank
    // order. c1 is newer than c3 but ranked after it, so the expected c3, c1 shows that rank beats
    // date. c2 and c4, which match by title, follow newest first.
    model.setTextHits({{c[2].fileURL.toLocalFile(), QStringLiteral("the [invoice]")},
                       {c[0].fileURL.toLocalFile(), QStringLiteral("[Invoice] 2024")}},
                      {c[2].fileURL.toLocalFile(), c[0].fileURL.toLocalFile()});
    EXPECT_THAT(names(model.captures()),
                ElementsAre(QStringLiteral("c3"), QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c4")));
    EXPECT_EQ(model.snippet(c[2]), QStringLiteral("the [invoice]"));
    // c2 is listed because of its window title, so there is no text snippet to show for it.
    EXPECT_EQ(model.snippet(c[1]), std::nullopt);
}

TEST_F(HistoryListModelTest, FavouriteSelectionFavouritesAllUnlessAllAre)
{
    const std::vector<Capture> c = addCaptures(2);
    HistoryStore& store = m_history.store();
    store.setFavourite(true, {c[0].id});
    HistoryListModel model(store);
    model.setSelection({c[0].id, c[1].id});
    // Counts in the store and not in the model, so the check covers what was really written.
    const auto favourites = [&] {
        int count = 0;
        for (const Capture& capture : store.captures())
            count += capture.isFavourite ? 1 : 0;
        return count;
    };
    // The selection is mixed, as c1 alone is a favourite, so the first call favourites both. The
    // second finds both set and clears them.
    model.favouriteSelection();
    EXPECT_EQ(favourites(), 2);
    model.favouriteSelection();
    EXPECT_EQ(favourites(), 0);
}

TEST_F(HistoryListModelTest, TrashingTheSelectionEmptiesIt)
{
    const std::vector<Capture> c = addCaptures(5);
    HistoryListModel model(m_history.store());
    // The test makes this connection itself, and before trashing, so that the store's change
    // signal makes the model read the list again.
    QObject::connect(&m_history.store(), &HistoryStore::capturesChanged, &model, &HistoryListModel::reload);
    model.setSelection({c[1].id, c[4].id});
    model.trashSelection();
    EXPECT_TRUE(model.selection().isEmpty());
    // c2 and c5 were selected, so the other three remain in their old order.
    EXPECT_THAT(names(model.captures()), ElementsAre(QStringLiteral("c1"), QStringLiteral("c3"), QStringLiteral("c4")));
    EXPECT_FALSE(QFileInfo::exists(c[1].fileURL.toLocalFile()));
}

TEST_F(HistoryListModelTest, RefreshTellsViewsWhichRowsCameWentOrChanged)
{
    const std::vector<Capture> c = addCaptures(4);
    HistoryStore& store = m_history.store();
    HistoryListModel model(store);
    // The spies are created after the model has read its four captures, so they count what the
    // refreshes below cause.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // One capture changed in place.
    store.addTag(QStringLiteral("work"), {c[2].id});
    model.refresh();
    ASSERT_EQ(changed.count(), 1);
    // The first argument of dataChanged is the top left index. c3 stands at row 2.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(model.captures()[2].tags, QStringList{QStringLiteral("work")});

    // Two new ones at the front.
    const Capture newer = m_history.screenshot(QStringLiteral("n1.png"), kListNow);
    const Capture newest = m_history.screenshot(QStringLiteral("n0.png"), kListNow.addSecs(1));
    m_history.add({newest, newer});
    model.refresh();
    // Both captures are newer than c1 and land next to each other, so one signal covers rows 0 to
    // 1. Its arguments are the parent, the first row and the last row.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);

    // Two from the middle and the end.
    store.trash({c[1].id, c[3].id});
    model.refresh();
    // The list was n0, n1, c1, c2, c3, c4. Rows 3 and 5 go, and as they are not adjacent they need
    // a removal each.
    ASSERT_EQ(removed.count(), 2);
    EXPECT_THAT(names(model.captures()),
                ElementsAre(QStringLiteral("n0"), QStringLiteral("n1"), QStringLiteral("c1"), QStringLiteral("c3")));
    EXPECT_EQ(model.row(c[2].id), 3);
    // A reset would make views throw away their state, such as the current item, so a refresh has
    // to get by with the finer signals.
    EXPECT_EQ(reset.count(), 0);
}
