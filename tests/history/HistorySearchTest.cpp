// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistorySearch.h"

#include "support/TestSupport.h"

#include <QPromise>
#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using namespace stillwick;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

// The index as a list of the queries it was asked, each answered when the
// test says so.
struct ScriptedIndex {
    struct Asked {
        QString text;
        int limit;
        // Shared because a QPromise cannot be copied, while the lambda and the list both need to
        // hold it.
        std::shared_ptr<QPromise<std::vector<SearchHit>>> answer;
    };
    std::vector<Asked> asked;

    HistorySearch::Query query()
    {
        // The function keeps a pointer to this object, so the index must outlive the search. The
        // tests declare it first for that reason.
        return [this](const QString& text, int limit) {
            auto promise = std::make_shared<QPromise<std::vector<SearchHit>>>();
            promise->start();
            asked.push_back({text, limit, promise});
            return promise->future();
        };
    }

    void answer(std::size_t index, const std::vector<SearchHit>& hits)
    {
        // The result has to be added before finish(), as a finished promise takes no more results.
        asked.at(index).answer->addResult(hits);
        asked.at(index).answer->finish();
    }
};

} // namespace

TEST(HistorySearch, TypingQuicklyAsksTheIndexOnceAfterThePause)
{
    ScriptedIndex index;
    HistorySearch search(index.query());
    for (const QString& text : {QStringLiteral("i"), QStringLiteral("in"), QStringLiteral("inv"),
                                QStringLiteral("invo"), QStringLiteral("invoi")})
        search.searchAfterTyping(text);
    EXPECT_TRUE(index.asked.empty());
    // The search counts as running from the first key press, though the index has not been asked
    // yet.
    EXPECT_TRUE(search.isSearching());

    ASSERT_TRUE(test::waitUntil([&] { return !index.asked.empty(); }));
    // Waits on after the first query, so that a late second one from the earlier key presses would
    // be caught.
    test::processEventsFor(300ms);
    ASSERT_EQ(index.asked.size(), 1u);
    EXPECT_EQ(index.asked[0].text, QStringLiteral("invoi"));
    EXPECT_EQ(index.asked[0].limit, 500);
    EXPECT_EQ(search.queryCount(), 1);

    // Created before the answer is given, so that the signal cannot be missed.
    QSignalSpy hitsChanged(&search, &HistorySearch::hitsChanged);
    index.answer(0,
                 {{QStringLiteral("/a.png"), QStringLiteral("[Invoice] 2024")},
                  {QStringLiteral("/b.png"), QStringLiteral("an [invoice]")},
                  {QStringLiteral("/a.png"), QStringLiteral("later")}});
    ASSERT_TRUE(test::waitUntil([&] { return hitsChanged.count() == 1; }));
    // "/a.png" was hit twice. The ranked paths keep both entries, while textHits() holds one
    // snippet per path, that of the first and better ranked hit.
    EXPECT_THAT(search.rankedPaths(),
                ElementsAre(QStringLiteral("/a.png"), QStringLiteral("/b.png"), QStringLiteral("/a.png")));
    EXPECT_EQ(search.textHits().value(QStringLiteral("/a.png")), QStringLiteral("[Invoice] 2024"));
    EXPECT_FALSE(search.isSearching());
}

TEST(HistorySearch, ATextWithoutWordsClearsTheHitsAtOnceWithoutAQuery)
{
    ScriptedIndex index;
    HistorySearch search(index.query());
    search.searchAfterTyping(QStringLiteral("invoice"));
    ASSERT_TRUE(test::waitUntil([&] { return index.asked.size() == 1; }));
    index.answer(0, {{QStringLiteral("/a.png"), QStringLiteral("[invoice]")}});
    ASSERT_TRUE(test::waitUntil([&] { return !search.textHits().isEmpty(); }));

    // Punctuation alone leaves no word to look for. The hits must be gone as soon as the call
    // returns, which is why no events are processed before the checks.
    search.searchAfterTyping(QStringLiteral(" …!? "));
    EXPECT_TRUE(search.textHits().isEmpty());
    EXPECT_TRUE(search.rankedPaths().isEmpty());
    test::processEventsFor(300ms);
    EXPECT_EQ(index.asked.size(), 1u);
    // The immediate path must skip such a text too, not just the one with the pause.
    search.searchImmediately();
    EXPECT_EQ(index.asked.size(), 1u);
}

TEST(HistorySearch, AnAnswerForAnOlderTextIsDropped)
{
    ScriptedIndex index;
    HistorySearch search(index.query());
    search.searchAfterTyping(QStringLiteral("invoice"));
    ASSERT_TRUE(test::waitUntil([&] { return index.asked.size() == 1; }));
    // The user typed on while the index was busy.
    search.searchAfterTyping(QStringLiteral("invoices"));
    index.answer(0, {{QStringLiteral("/a.png"), QStringLiteral("[invoice]")}});
    test::processEventsFor(50ms);
    EXPECT_TRUE(search.textHits().isEmpty());

    // An immediate search (new captures were read) runs without the pause.
    const std::size_t before = index.asked.size();
    search.searchImmediately();
    // Checked without processing events: the query has to be sent within the call itself.
    ASSERT_EQ(index.asked.size(), before + 1);
    EXPECT_EQ(index.asked.back().text, QStringLiteral("invoices"));
    index.answer(before, {{QStringLiteral("/b.png"), QStringLiteral("[invoices]")}});
    ASSERT_TRUE(test::waitUntil([&] { return !search.textHits().isEmpty(); }));
    EXPECT_TRUE(search.textHits().contains(QStringLiteral("/b.png")));
}
