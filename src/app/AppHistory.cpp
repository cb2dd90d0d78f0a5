// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppHistory.h"

#include "foundation/UserDefaults.h"
#include "history/HistoryIndexer.h"
#include "history/HistoryStore.h"
#include "history/SearchIndex.h"

#include <QCoreApplication>

namespace stillwick {

// Builds the index, the indexer and the store on the first call and returns the same three
// references from then on.
const AppHistory& appHistory()
{
    static const AppHistory history = [] {
        // AppHistory holds references only, so its own destruction at exit deletes none of these.
        // The order matters: the indexer needs the index, and the store needs the indexer.
        auto* index = new SearchIndex(SearchIndex::defaultPath());
        auto* indexer = new HistoryIndexer(*index);
        auto* store = new HistoryStore(HistoryStore::defaultIndexPath(), indexer, UserDefaults::standard());
        // The last save must reach the disk before the process ends.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, store, [store] { store->flush(); });
        return AppHistory{*index, *indexer, *store};
    }();
    return history;
}

} // namespace stillwick
