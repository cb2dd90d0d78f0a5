// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace stillwick {

class HistoryIndexer;
class HistoryStore;
class SearchIndex;

// The app's history: the search index in the data folder, the indexer that
// fills it and the store of history.json that hands it the captures to read.
// Made together on first use, on the main thread, and kept for the whole
// process: the index's worker may still be busy while static objects are
// torn down.
struct AppHistory {
    SearchIndex& searchIndex;
    HistoryIndexer& indexer;
    HistoryStore& store;
};

const AppHistory& appHistory();

} // namespace stillwick
