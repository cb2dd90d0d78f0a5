// SPDX-License-Identifier: GPL-3.0-or-later
// The one capture-and-save pipeline and the grab steps of the screenshot
// commands.
#include "coordination/CaptureCoordinator.h"

#include "app/PermissionsManager.h"
#include "capture/CaptureError.h"
#include "capture/CaptureStore.h"
#include "capture/ScreenshotService.h"
#include "coordination/CountdownController.h"
#include "foundation/Log.h"
#include "selection/AreaSelector.h"
#include "foundation/preferences/StoredSettings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QMessageBox>

namespace stillwick {

namespace {

const QString& ownBundleID()
{
    static const QString id = QStringLiteral(STILLWICK_APP_ID);
    return id;
}

CaptureCoordinator::GrabResult wholeDisplay(const DisplaySnapshot& snapshot)
{
    return CaptureCoordinator::GrabResult{snapshot.image, snapshot.scaleFactor, snapshot.displayID, std::nullopt,
                                          CaptureDecoration::current(false)};
}

CaptureContext makeContext(const CaptureCoordinator::GrabResult& grab, const QImage& written,
                           const CaptureCoordinator::Frontmost& frontmost)
{
    CaptureContext context;
    const std::optional<WindowTarget>& window = grab.window;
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
    context.pixelWidth = written.width();
    context.pixelHeight = written.height();
    context.scaleFactor = grab.scaleFactor;
    return context;
}

} // namespace

std::optional<QImage> CaptureCoordinator::crop(const QImage& image, const QRect& rect)
{
    const QRect inside = rect.intersected(image.rect());
    if (inside.isEmpty())
        return std::nullopt;
    QImage cropped = image.copy(inside);
    if (cropped.isNull())
        return std::nullopt;
    return cropped;
}

// --- The pipeline -------------------------------------------------------------------

bool CaptureCoordinator::beginCapture()
{
    // No suspension from the test to the set: two commands can never both
    // pass.
    if (m_isCapturing) {
        qCInfo(log::Capture) << "A capture is already running; the new command is dropped";
        return false;
    }
    if (!hasScreenAccess())
        return false;
    setIsCapturing(true);
    return true;
}

bool CaptureCoordinator::hasScreenAccess()
{
    m_permissions.refresh();
    if (m_permissions.hasScreenRecordingAccess())
        return true;
    m_permissions.requestScreenRecordingAccess();
    setLastErrorMessage(CaptureError::permissionDenied().description());
    return false;
}

QCoro::Task<void> CaptureCoordinator::captureAndSave(GrabStep grab)
{
    co_await runPipeline(std::move(grab), false);
}

QCoro::Task<bool> CaptureCoordinator::runPipeline(GrabStep grab, bool holdFlag)
{
    if (!beginCapture())
        co_return false;
    // Taken before any overlay shows: afterwards we would be in front.
    const Frontmost frontmost = workspace::frontmostApplication();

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
        co_await saveGrab(std::move(*result), frontmost);
    if (!holdFlag)
        setIsCapturing(false);
    co_return true;
}

QCoro::Task<void> CaptureCoordinator::saveCapture(GrabResult grab, Frontmost frontmost)
{
    co_await saveGrab(std::move(grab), std::move(frontmost));
    setIsCapturing(false);
}

QCoro::Task<void> CaptureCoordinator::saveGrab(GrabResult grab, Frontmost frontmost)
{
    std::exception_ptr failure;
    try {
        // The shadow's blur is the slow part of a decoration: off the main
        // thread like the encoding.
        auto render = [image = grab.image, decoration = grab.decoration, scale = grab.scaleFactor] {
            return CaptureDecoration::render(image, decoration, scale).value_or(image);
        };
        const QImage image = co_await runInBackground(std::move(render));

        const QDateTime createdAt = CaptureStore::now();
        const CaptureStore store;
        const ImageFormat format = CaptureStore::imageFormat();
        CaptureStore::createFolder(store.directory());
        const QString name = CaptureStore::fileName(createdAt, Capture::Kind::screenshot, pathExtension(format),
                                                    CaptureStore::currentTimeZone());
        const std::optional<QUrl> url =
            co_await CaptureStore::writeUniqueInBackground(image, store.directory(), name, format);
        if (!url)
            throw CaptureError::encodingFailed();

        Capture record;
        record.id = QUuid::createUuid();
        record.kind = Capture::Kind::screenshot;
        record.fileURL = *url;
        record.createdAt = createdAt;
        record.context = makeContext(grab, image, frontmost);

        if (CaptureStore::copyToClipboard())
            copyImageToPasteboard(image, grab.scaleFactor);
        if (!CaptureStore::isUnsaved(*url) && m_services.addToHistory)
            m_services.addToHistory(record);
        setLastCapture(record);
        setLastErrorMessage(std::nullopt);
        if (m_services.showQuickAccess)
            m_services.showQuickAccess(record, image, ScreenLookup::forDisplay(grab.displayID), grab.scaleFactor);
        attachBrowserPage(record, grab.window);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await reportFailure(failure);
}

QString CaptureCoordinator::failureText(std::exception_ptr error)
{
    // A UserFacingError's description is its message.
    return errorText(error);
}

QCoro::Task<void> CaptureCoordinator::reportFailure(std::exception_ptr error)
{
    std::optional<UserFacingError> userFacing;
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError& failure) {
        userFacing = failure;
    } catch (...) {
    }
    const QString text = failureText(error);
    qCWarning(log::Capture).noquote() << QStringLiteral("Capture failed: %1").arg(text);
    setLastErrorMessage(text);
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
    connect(alert, &QObject::destroyed, this, [closed] { closed.resolve(); });
    alert->show();
    alert->raise();
    alert->activateWindow();
    co_await closed;
    if (alert)
        alert->deleteLater();
}

// --- Selection ----------------------------------------------------------------------

void CaptureCoordinator::reactivate(const Frontmost& frontmost)
{
    if (!frontmost || frontmost->bundleIdentifier == std::optional<QString>(ownBundleID()))
        return;
    workspace::activate(*frontmost);
}

QCoro::Task<std::optional<CaptureSelection>> CaptureCoordinator::select(std::vector<DisplaySnapshot> snapshots,
                                                                        std::vector<WindowTarget> windows,
                                                                        SelectionMode mode)
{
    if (m_preselected) {
        CaptureSelection selection = std::move(m_preselected->selection);
        m_preselected.reset();
        co_return selection;
    }
    AreaSelector selector([](std::uint32_t displayID) { return ScreenLookup::forDisplay(displayID); });
    std::optional<CaptureSelection> selection =
        co_await selector.select(std::move(snapshots), std::move(windows), mode);
    co_return selection;
}

QCoro::Task<std::pair<std::vector<DisplaySnapshot>, std::vector<WindowTarget>>> CaptureCoordinator::screensToSelectOn()
{
    if (m_preselected)
        co_return std::make_pair(m_preselected->snapshots, m_preselected->windows);
    ScreenshotService::DisplaysAndWindows content = co_await ScreenshotService::captureDisplaysAndWindows();
    co_return std::make_pair(std::move(content.snapshots), std::move(content.windows));
}

QCoro::Task<std::optional<CaptureSelection>> CaptureCoordinator::selectOnScreens(const Frontmost& frontmost,
                                                                                 SelectionMode mode)
{
    auto [snapshots, windows] = co_await screensToSelectOn();
    std::optional<CaptureSelection> selection = co_await select(std::move(snapshots), std::move(windows), mode);
    reactivate(frontmost);
    co_return selection;
}

// --- Area and window -----------------------------------------------------------------

QCoro::Task<void> CaptureCoordinator::captureArea(bool startInWindowMode)
{
    // Named, not a temporary: GCC 12 destroys temporaries handed to a
    // coroutine inside a co_await twice.
    GrabStep grab = [this, startInWindowMode](Frontmost frontmost) {
        return grabSelection(std::move(frontmost), startInWindowMode);
    };
    co_await captureAndSave(std::move(grab));
}

QCoro::Task<std::optional<CaptureCoordinator::GrabResult>> CaptureCoordinator::grabSelection(Frontmost frontmost,
                                                                                             bool startInWindowMode)
{
    const std::optional<CaptureSelection> selection =
        co_await selectOnScreens(frontmost, startInWindowMode ? SelectionMode::window : SelectionMode::area);
    if (!selection)
        co_return std::nullopt;

    if (const AreaSelection* area = selection->area()) {
        // Remembered only once the crop gave an image.
        GrabResult grab = areaGrab(area->snapshot, area->pixelRect);
        setLastArea(LastArea{area->snapshot.displayID, area->pixelRect});
        co_return grab;
    }
    if (const CaptureSelection::Window* window = selection->window())
        co_return co_await windowGrab(window->target, window->snapshot.displayID);
    co_return std::nullopt;
}

CaptureCoordinator::GrabResult CaptureCoordinator::areaGrab(const DisplaySnapshot& snapshot, const QRect& pixelRect)
{
    const std::optional<QImage> image = crop(snapshot.image, pixelRect);
    if (!image)
        throw CaptureError::encodingFailed();
    return GrabResult{*image, snapshot.scaleFactor, snapshot.displayID, std::nullopt,
                      CaptureDecoration::current(false)};
}

QCoro::Task<CaptureCoordinator::GrabResult> CaptureCoordinator::windowGrab(WindowTarget target,
                                                                           std::uint32_t displayID)
{
    ScreenshotService::WindowImage grabbed = co_await ScreenshotService::captureWindow(target.windowID);
    co_return GrabResult{std::move(grabbed.image), grabbed.scaleFactor, displayID, std::move(target),
                         CaptureDecoration::current(true)};
}

// --- Fullscreen, all displays, repeat -------------------------------------------

QCoro::Task<void> CaptureCoordinator::captureFullscreen()
{
    if (!StoredSettings::fullscreenAllDisplays()) {
        GrabStep grab = [this](Frontmost) { return grabDisplayUnderMouse(); };
        co_await captureAndSave(std::move(grab));
        co_return;
    }
    auto snapshots = std::make_shared<std::vector<DisplaySnapshot>>();
    // The flag stays set until the last display is saved, so that no other
    // command can slip in between and leave displays unsaved.
    GrabStep grab = [this, snapshots](Frontmost) { return grabAllDisplays(snapshots); };
    const bool started = co_await runPipeline(std::move(grab), true);
    if (!started)
        co_return;
    for (size_t i = 1; i < snapshots->size(); ++i)
        co_await saveAdditionalDisplay(std::move((*snapshots)[i]));
    setIsCapturing(false);
}

QCoro::Task<void> CaptureCoordinator::saveAdditionalDisplay(DisplaySnapshot snapshot)
{
    if (!hasScreenAccess())
        co_return;
    const Frontmost frontmost = workspace::frontmostApplication();
    co_await saveGrab(wholeDisplay(snapshot), frontmost);
}

QCoro::Task<std::optional<CaptureCoordinator::GrabResult>>
CaptureCoordinator::grabAllDisplays(std::shared_ptr<std::vector<DisplaySnapshot>> snapshots)
{
    *snapshots = co_await ScreenshotService::captureAllDisplays();
    if (snapshots->empty())
        co_return std::nullopt;
    co_return wholeDisplay(snapshots->front());
}

QCoro::Task<std::optional<CaptureCoordinator::GrabResult>> CaptureCoordinator::grabDisplayUnderMouse()
{
    std::optional<std::uint32_t> id;
    if (QScreen* screen = ScreenLookup::underMouse())
        id = ScreenLookup::displayID(screen);
    if (!id)
        id = ScreenLookup::displayID(QGuiApplication::primaryScreen());
    const DisplaySnapshot snapshot = co_await ScreenshotService::captureDisplay(id.value_or(0));
    co_return wholeDisplay(snapshot);
}

QCoro::Task<void> CaptureCoordinator::repeatLastArea()
{
    const std::optional<LastArea> area = m_lastArea;
    if (area && ScreenLookup::forDisplay(area->displayID)) {
        GrabStep grab = [this, remembered = *area](Frontmost) { return grabLastArea(remembered); };
        co_await captureAndSave(std::move(grab));
        co_return;
    }
    co_await captureArea(false);
}

QCoro::Task<std::optional<CaptureCoordinator::GrabResult>> CaptureCoordinator::grabLastArea(LastArea area)
{
    const DisplaySnapshot snapshot = co_await ScreenshotService::captureDisplay(area.displayID);
    const std::optional<QImage> image = crop(snapshot.image, area.pixelRect);
    if (!image)
        throw CaptureError::noDisplay();
    co_return GrabResult{*image, snapshot.scaleFactor, snapshot.displayID, std::nullopt,
                         CaptureDecoration::current(false)};
}

// --- Timed ---------------------------------------------------------------------------------

QCoro::Task<void> CaptureCoordinator::delayedFullscreenCapture(qint64 seconds)
{
    CountdownController countdown;
    const bool completed = co_await countdown.run(seconds, ScreenLookup::underMouse());
    if (completed)
        co_await captureFullscreen();
}

QCoro::Task<void> CaptureCoordinator::delayedCapture(qint64 seconds)
{
    GrabStep grab = [this, seconds](Frontmost frontmost) {
        return grabAfterCountdown(std::move(frontmost), seconds);
    };
    co_await captureAndSave(std::move(grab));
}

QCoro::Task<std::optional<CaptureCoordinator::GrabResult>> CaptureCoordinator::grabAfterCountdown(Frontmost frontmost,
                                                                                                  qint64 seconds)
{
    const std::optional<CaptureSelection> selection = co_await selectOnScreens(frontmost, SelectionMode::area);
    if (!selection)
        co_return std::nullopt;
    const AreaSelection* area = selection->area();
    const CaptureSelection::Window* window = selection->window();
    if (!area && !window)
        co_return std::nullopt;
    const std::uint32_t displayID = area ? area->snapshot.displayID : window->snapshot.displayID;

    CountdownController countdown;
    const bool completed = co_await countdown.run(seconds, ScreenLookup::forDisplay(displayID));
    if (!completed)
        co_return std::nullopt;

    if (area) {
        const QRect pixelRect = area->pixelRect;
        const DisplaySnapshot fresh = co_await ScreenshotService::captureDisplay(displayID);
        GrabResult grab = areaGrab(fresh, pixelRect);
        setLastArea(LastArea{displayID, pixelRect});
        co_return grab;
    }
    co_return co_await windowGrab(window->target, displayID);
}

// --- Browser page address ------------------------------------------------------------------

void CaptureCoordinator::attachBrowserPage(const Capture& capture, const std::optional<WindowTarget>& window)
{
    // The source application the capture's context already names: the
    // window's, else the one that was in front.
    const std::optional<QString>& bundleID = capture.context.sourceBundleID;
    if (!bundleID || !m_services.isSupportedBrowser || !m_services.browserPage
        || !m_services.isSupportedBrowser(bundleID))
        return;
    // Runs on after the save: the capture flow does not wait for the browser.
    runBrowserPageLookup(capture, *bundleID, window);
}

QCoro::Task<void> CaptureCoordinator::runBrowserPageLookup(Capture capture, QString bundleID,
                                                           std::optional<WindowTarget> window)
{
    QPointer<CaptureCoordinator> self(this);
    const std::optional<QString> title = window ? window->title : std::nullopt;
    const std::optional<qint64> processID =
        window && window->processID ? std::optional<qint64>(*window->processID) : std::nullopt;
    const std::optional<BrowserPage> page = co_await m_services.browserPage(bundleID, title, processID);
    if (!page || !self)
        co_return;
    Capture updated = capture;
    updated.context.sourceURL = page->url;
    if (!updated.context.windowTitle || updated.context.windowTitle->isEmpty())
        updated.context.windowTitle = page->title;
    if (self->m_lastCapture && self->m_lastCapture->id == updated.id)
        self->setLastCapture(updated);
    if (self->m_services.updateHistoryContext)
        self->m_services.updateHistoryContext(updated);
}

} // namespace stillwick
