// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/IntentServices.h"

#include "app/CommandRouter.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/Async.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryStore.h"
#include "history/SearchIndex.h"
#include "platform/workspace/ClipboardChangeCount.h"
#include "recording/RecordingFlow.h"
#include "recording/RecordingSession.h"
#include "redaction/Redactor.h"
#include "selection/ColorPickFlow.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

namespace stillwick {

namespace {

using Operation = CommandRouter::Operation;

// A task that is already finished when it is returned, for a plain function that must hand back
// something to await but has nothing to run.
QCoro::Task<void> nothingToDo()
{
    co_return;
}

QCoro::Task<std::optional<SRGBColor>> noColor()
{
    co_return std::nullopt;
}

// The text is taken by value because it has to survive in the coroutine while the search is
// suspended. The index is a plain pointer and must outlive the search. The paths keep the order of
// the hits.
QCoro::Task<QStringList> searchPaths(SearchIndex* index, QString text, int limit)
{
    const std::vector<SearchHit> hits = co_await index->search(text, limit);
    QStringList paths;
    paths.reserve(qsizetype(hits.size()));
    for (const SearchHit& hit : hits)
        paths.append(hit.path);
    co_return paths;
}

QCoro::Task<QStringList> noPaths()
{
    co_return QStringList();
}

// The router's flow for `operation`, or nothing once the router is gone.
QCoro::Task<void> execute(const QPointer<CommandRouter>& router, Operation operation)
{
    // A plain function, not a coroutine: the router is checked during the call, so the reference
    // to the caller's QPointer isn't needed once the task is returned.
    if (!router)
        return nothingToDo();
    return router->execute(operation);
}

} // namespace

// Gives the automation side its data through functions that can be kept longer than the objects
// behind them. The clipboard and the history are held by QPointer and yield a neutral answer once
// they are gone, while the search index is only tested for null and must outlive the functions.
AppIntents::Services intentServices(const AppServices& services, workspace::ClipboardChangeCount& clipboard)
{
    AppIntents::Services intents;
    intents.defaults = services.defaults;
    QPointer<workspace::ClipboardChangeCount> changes(&clipboard);
    intents.clipboardChangeCount = [changes] { return changes ? changes->changeCount() : qint64(0); };
    intents.clipboardText = [changes]() -> std::optional<QString> {
        if (!changes)
            return std::nullopt;
        return changes->text();
    };
    // Not coroutines themselves: what they capture would go with the copy
    // of the function that started them.
    SearchIndex* index = services.searchIndex;
    intents.search = [index](QString text, int limit) {
        if (!index)
            return noPaths();
        return searchPaths(index, std::move(text), limit);
    };
    // One copy of the history for every search until the history changes:
    // a long history is copied on the main thread once, not at each search.
    QPointer<HistoryStore> history(services.history);
    // Two levels of sharing: the outer pointer is the slot that the signal handler and the
    // function below have in common, the inner one is the snapshot. A change empties the slot
    // only, so a search that still holds the old snapshot can read on. Two searches without a
    // change between them get the same vector.
    auto copy = std::make_shared<std::shared_ptr<const std::vector<Capture>>>();
    // With the history as the context object, the connection ends when the history is deleted.
    if (history)
        QObject::connect(history, &HistoryStore::capturesChanged, history, [copy] { copy->reset(); });
    intents.captures = [history, copy] {
        // An empty list rather than null, so the caller can read it without a check.
        if (!history)
            return std::make_shared<const std::vector<Capture>>();
        if (!*copy)
            *copy = std::make_shared<const std::vector<Capture>>(history->captures());
        return *copy;
    };
    const Redactor::Detect scan = RedactionDetector::scanWith(services.settings());
    intents.redact = [scan](QImage image, RedactionStyle style) {
        return Redactor::redact(std::move(image), style, scan);
    };
    intents.temporaryFolder = [] { return Folders::temporary(); };
    return intents;
}

// Each command holds the router by QPointer and tests it when called, so a command kept after the
// router is deleted gives an empty answer or a finished task.
AppIntents::Commands intentCommands(CommandRouter& routerReference)
{
    QPointer<CommandRouter> router(&routerReference);
    AppIntents::Commands commands;
    commands.captureArea = [router](bool startInWindowMode) {
        return execute(router, Operation{.kind = Operation::Kind::captureArea, .startInWindowMode = startInWindowMode});
    };
    commands.captureFullscreen = [router] {
        return execute(router, Operation{.kind = Operation::Kind::captureFullscreen});
    };
    commands.lastCapture = [router]() -> std::optional<Capture> {
        if (!router)
            return std::nullopt;
        return router->coordinator().lastCapture();
    };
    commands.lastFailure = [router]() -> std::optional<AppIntents::CaptureFailure> {
        if (!router)
            return std::nullopt;
        // Only a reference to the coordinator's own record, so the values are copied into the
        // result before returning.
        const std::optional<CaptureCoordinator::ReportedFailure>& failure = router->coordinator().lastReportedFailure();
        if (!failure)
            return std::nullopt;
        return AppIntents::CaptureFailure{failure->number, failure->text};
    };
    commands.captureText = [router](TextFormat format) {
        return execute(router, Operation{.kind = Operation::Kind::captureText, .format = format});
    };
    commands.pickColor = [router] {
        if (!router)
            return noColor();
        return router->colorPick().pickColor();
    };
    commands.stopRecording = [router] {
        // Only an active session counts, so the answer is false when there is none, even if an
        // earlier recording is still being finished. True means that stop was called, not that its
        // outcome was awaited.
        if (!router || !router->recording().activeRecording())
            return false;
        router->recording().activeRecording()->stop();
        return true;
    };
    commands.startRecording = [router] {
        // On its own turn of the event loop: the caller has its answer
        // before the selection opens.
        QTimer::singleShot(0, router, [router] {
            // Tested again because the router may have been deleted since the command was called.
            // Nobody is left to await the task, so it is detached.
            if (router)
                detach(execute(router, Operation{.kind = Operation::Kind::recordScreen}),
                       QStringLiteral("The recording started by a script"), log::Automation());
        });
    };
    return commands;
}

} // namespace stillwick
