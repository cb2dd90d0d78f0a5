// SPDX-License-Identifier: GPL-3.0-or-later
// The one capture-and-save pipeline, the selection and the failure report
// that every flow shares.
#include "coordination/CaptureCoordinator.h"

#include "capture/CaptureError.h"
#include "capture/CaptureStore.h"
#include "foundation/Log.h"
#include "selection/AreaSelector.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace stillwick {

namespace {

// Carries a capture from the busy flag to the saved record. runPipeline takes the flag, notes the
// application in front, awaits the flow's grab step and passes its result to saveCapture or its
// exception to reportFailure. saveCapture decorates and writes in the background, then updates
// clipboard, history, last capture and thumbnail, and starts a browser lookup that can outlive it.
// Both keep a caught exception in a variable and report it after the handler, because C++ forbids
// co_await inside a catch block. For selections, screensToSelectOn reads a waiting preselection
// and select later consumes it.
CaptureContext makeContext(const CaptureSession::GrabResult& grab, const QImage& written,
                           const CaptureSession::Frontmost& frontmost)
{
    CaptureContext context;
    const std::optional<WindowTarget>& window = grab.window;
    // Name and bundle ID fall back separately: a window that lacks one of them takes only that one
    // from the application in front.
    if (window && window->appName)
        context.sourceAppName = window->appName;
    else if (frontmost && frontmost->localizedName)
        context.sourceAppName = frontmost->localizedName;
    if (window && window->bundleID)
        context.sourceBundleID = window->bundleID;
    else if (frontmost && frontmost->bundleIdentifier)
        context.sourceBundleID = frontmost->bundleIdentifier;
    if (window)
        context.windowTitle = window->title;
    // The size is that of the image passed as written, which saveCapture has already decorated, so
    // it can be larger than the grabbed pixels.
    context.pixelWidth = written.width();
    context.pixelHeight = written.height();
    context.scaleFactor = grab.scaleFactor;
    return context;
}

} // namespace

// --- The pipeline -------------------------------------------------------------------

QCoro::Task<void> CaptureCoordinator::captureAndSave(GrabStep grab)
{
    // Released here, at the end of the command.
    std::optional<BusyGuard> busy = co_await runPipeline(std::move(grab));
}

QCoro::Task<std::optional<CaptureSession::BusyGuard>> CaptureCoordinator::captureAndSaveKeepingGuard(GrabStep grab)
{
    // A returned guard says that the pipeline started, not that a file was saved: a cancelled or
    // failed grab hands it over too.
    std::optional<BusyGuard> busy = co_await runPipeline(std::move(grab));
    co_return busy;
}

QCoro::Task<std::optional<CaptureSession::BusyGuard>> CaptureCoordinator::runPipeline(GrabStep grab)
{
    std::optional<BusyGuard> busy = beginCapture();
    if (!busy)
        co_return std::nullopt;
    const Frontmost frontmost = frontmostApplication();

    // The grab ends in one of three ways: an exception, a result, or neither. Neither means
    // nothing to save, so both branches below are skipped and no failure is reported.
    std::optional<GrabResult> result;
    std::exception_ptr failure;
    try {
        result = co_await grab(frontmost);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await reportFailure(failure);
    else if (result)
        co_await saveCapture(std::move(*result), frontmost);
    // The guard leaves only after the save or the report has been awaited, so no second capture
    // can start while a failure alert is open.
    co_return busy;
}

QCoro::Task<void> CaptureCoordinator::saveCapture(GrabResult grab, Frontmost frontmost)
{
    // The file is written before the clipboard, the history or the last capture change, so a
    // failed render or write leaves those three as they were.
    std::exception_ptr failure;
    try {
        // The shadow's blur is the slow part of a decoration: off the main
        // thread like the encoding.
        auto render = [image = grab.image, decoration = grab.decoration, scale = grab.scaleFactor] {
            // When the decoration yields no image, the undecorated one is saved instead of failing
            // the capture.
            return CaptureDecoration::render(image, decoration, scale).value_or(image);
        };
        const QImage image = co_await runInBackground(std::move(render));

        // Read once, so that the file name and the record carry the same moment.
        const QDateTime createdAt = m_services.now ? m_services.now() : CaptureStore::now();
        const CaptureStore store(m_defaults);
        const ImageFormat format = CaptureStore::imageFormat(m_defaults);
        CaptureStore::createFolder(store.directory());
        const QString name = CaptureStore::fileName(createdAt, Capture::Kind::screenshot, pathExtension(format),
                                                    m_services.timeZone.value_or(CaptureStore::currentTimeZone()));
        const std::optional<CaptureStore::WrittenFile> written =
            co_await CaptureStore::writeUniqueInBackground(image, store.directory(), name, format);
        // A missing result becomes an exception here, so it takes the same path to reportFailure
        // as anything thrown above.
        if (!written)
            throw CaptureError::encodingFailed();
        // The record uses the address the writer returns, not one built from the directory and the
        // requested name.
        const QUrl url = written->url;

        Capture record;
        record.id = QUuid::createUuid();
        record.kind = Capture::Kind::screenshot;
        record.fileURL = url;
        record.createdAt = createdAt;
        record.context = makeContext(grab, image, frontmost);

        // The clipboard's PNG is the file itself when the file is a PNG.
        if (CaptureStore::copyToClipboard(m_defaults))
            copyEncodedImageToPasteboard(image, grab.scaleFactor,
                                         format == ImageFormat::png ? written->bytes : QByteArray());
        if (!CaptureStore::isUnsaved(url) && m_services.addToHistory)
            m_services.addToHistory(record, image);
        // Must come before attachBrowserPage: the lookup changes the last capture only if it finds
        // this record's id there.
        setLastCapture(record);
        setLastErrorMessage(std::nullopt);
        if (m_services.showQuickAccess)
            m_services.showQuickAccess(record, image, screenshots().screens().forDisplay(grab.displayID),
                                       grab.scaleFactor);
        attachBrowserPage(record, grab.window);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await reportFailure(failure);
}

QCoro::Task<void> CaptureCoordinator::reportFailure(std::exception_ptr error)
{
    // Holds a copy of the error, because the alert is built and awaited after the handler has
    // ended. Any other exception type leaves it empty.
    std::optional<UserFacingError> userFacing;
    try {
        // An exception_ptr cannot be inspected directly; rethrowing it lets the handlers sort it
        // by type.
        std::rethrow_exception(error);
    } catch (const UserFacingError& failure) {
        userFacing = failure;
    } catch (...) {
    }
    const QString text = failureText(error);
    qCWarning(log::Capture).noquote() << QStringLiteral("Capture failed: %1").arg(text);
    // Counts up from 1, so two failures in a row with the same text still differ by their number.
    const quint64 number = m_lastReportedFailure ? m_lastReportedFailure->number + 1 : 1;
    m_lastReportedFailure = ReportedFailure{number, text};
    setLastErrorMessage(text);
    // Other errors end here, with the log entry and the last error message but no alert.
    if (!userFacing)
        co_return;

    // Shown without a nested event loop; the caller holds the busy flag
    // until the user has closed it.
    QPointer<QMessageBox> alert = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(),
                                                  userFacing->title(), QMessageBox::Ok);
    alert->setInformativeText(userFacing->message());
    alert->setObjectName(QStringLiteral("captureFailureAlert"));
    Completion<void> closed;
    connect(alert, &QMessageBox::finished, alert, [closed] { closed.resolve(); });
    // Covers an alert that is destroyed without having finished; without it the wait below would
    // never end. After a normal close this runs as well, when the deferred deletion happens, so
    // closed can be resolved twice.
    connect(alert, &QObject::destroyed, this, [closed] { closed.resolve(); });
    alert->show();
    alert->raise();
    alert->activateWindow();
    co_await closed;
    // The pointer is null if destruction ended the wait. Otherwise deletion is deferred, since
    // this code may be resuming from within the alert's own finished signal.
    if (alert)
        alert->deleteLater();
}

// --- Selection ----------------------------------------------------------------------

QCoro::Task<std::optional<CaptureSelection>> CaptureCoordinator::select(std::vector<DisplaySnapshot> snapshots,
                                                                        std::vector<WindowTarget> windows,
                                                                        SelectionMode mode)
{
    // A waiting preselection wins over the snapshots and windows passed in, which are then
    // ignored. It is cleared before returning, so the next call asks the user again.
    if (m_preselected) {
        CaptureSelection selection = std::move(m_preselected->selection);
        m_preselected.reset();
        co_return selection;
    }
    const ScreenLookup screens = screenshots().screens();
    AreaSelector selector([screens](std::uint32_t displayID) { return screens.forDisplay(displayID); }, m_defaults);
    std::optional<CaptureSelection> selection =
        co_await selector.select(std::move(snapshots), std::move(windows), mode);
    co_return selection;
}

QCoro::Task<std::pair<std::vector<DisplaySnapshot>, std::vector<WindowTarget>>> CaptureCoordinator::screensToSelectOn()
{
    // Copied, not moved: select still has to find the preselection intact, and it is select that
    // clears it.
    if (m_preselected)
        co_return std::make_pair(m_preselected->snapshots, m_preselected->windows);
    const ScreenshotService screens = screenshots();
    ScreenshotService::DisplaysAndWindows content = co_await screens.captureDisplaysAndWindows();
    co_return std::make_pair(std::move(content.snapshots), std::move(content.windows));
}

QCoro::Task<std::optional<CaptureSelection>> CaptureCoordinator::selectOnScreens(Frontmost frontmost,
                                                                                 SelectionMode mode)
{
    auto [snapshots, windows] = co_await screensToSelectOn();
    std::optional<CaptureSelection> selection = co_await select(std::move(snapshots), std::move(windows), mode);
    // Reached for a cancelled selection too, since that arrives as an empty value and not as an
    // exception.
    reactivate(frontmost);
    co_return selection;
}

// --- Browser page address ------------------------------------------------------------------

void CaptureCoordinator::attachBrowserPage(const Capture& capture, const std::optional<WindowTarget>& window)
{
    // The source application the capture's context already names: the
    // window's, else the one that was in front.
    const std::optional<QString>& bundleID = capture.context.sourceBundleID;
    // Both browser services must be set and the bundle ID known and supported; otherwise no lookup
    // starts and the record stays as saved.
    if (!bundleID || !m_services.isSupportedBrowser || !m_services.browserPage
        || !m_services.isSupportedBrowser(bundleID))
        return;
    // Runs on after the save: the capture flow does not wait for the browser.
    detach(runBrowserPageLookup(capture, *bundleID, window), QStringLiteral("The browser page lookup"), log::Capture());
}

// The parameters are taken by value because the lookup is detached: references to saveCapture's
// locals would dangle once it returns.
QCoro::Task<void> CaptureCoordinator::runBrowserPageLookup(Capture capture, QString bundleID,
                                                           std::optional<WindowTarget> window)
{
    // The coordinator may be destroyed while the browser is being asked, so self is checked before
    // any member is touched again.
    QPointer<CaptureCoordinator> self(this);
    const std::optional<QString> title = window ? window->title : std::nullopt;
    const std::optional<qint64> processID =
        window && window->processID ? std::optional<qint64>(*window->processID) : std::nullopt;
    const std::optional<BrowserPage> page = co_await m_services.browserPage(bundleID, title, processID);
    if (!page || !self)
        co_return;
    Capture updated = capture;
    updated.context.sourceURL = page->url;
    // The page's title only fills a gap; a window title recorded at capture time is kept.
    if (!updated.context.windowTitle || updated.context.windowTitle->isEmpty())
        updated.context.windowTitle = page->title;
    // A newer capture may have become the last one during the lookup, and it must not be
    // overwritten. The history update below is sent either way.
    if (self->m_lastCapture && self->m_lastCapture->id == updated.id)
        self->setLastCapture(updated);
    if (self->m_services.updateHistoryContext)
        self->m_services.updateHistoryContext(updated);
}

} // namespace stillwick
