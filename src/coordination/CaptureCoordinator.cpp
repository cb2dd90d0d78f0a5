// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordination/CaptureCoordinator.h"

#include "app/PermissionsManager.h"
#include "capture/BrowserPageInfo.h"
#include "platform/browser/BrowserScripting.h"
#include "platform/imageio/ImageMimeData.h"
#include "foundation/Log.h"
#include "history/HistoryStore.h"
#include "foundation/preferences/StoredSettings.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace stillwick {

CaptureCoordinator::Services CaptureCoordinator::standardServices()
{
    Services services;
    services.addToHistory = [](const Capture& capture) { HistoryStore::shared().add(capture); };
    services.updateHistoryContext = [](const Capture& capture) { HistoryStore::shared().updateContext(capture); };
    services.isSupportedBrowser = [](const std::optional<QString>& bundleID) {
        return BrowserScripting::isSupported(bundleID);
    };
    services.browserPage = [](std::optional<QString> bundleID, std::optional<QString> windowTitle,
                              std::optional<qint64> processID) -> QCoro::Task<std::optional<BrowserPage>> {
        const std::optional<BrowserPageInfo::Page> page =
            co_await BrowserPageInfo::page(std::move(bundleID), std::move(windowTitle), processID);
        if (!page)
            co_return std::nullopt;
        co_return BrowserPage{page->title, page->url};
    };
    services.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return services;
}

CaptureCoordinator::CaptureCoordinator(PermissionsManager& permissions, QObject* parent)
    : QObject(parent), m_permissions(permissions), m_services(standardServices())
{
}

CaptureCoordinator::~CaptureCoordinator() = default;

void CaptureCoordinator::setServices(Services services)
{
    m_services = std::move(services);
}

// --- Observed state ----------------------------------------------------------

void CaptureCoordinator::setLastCapture(std::optional<Capture> capture)
{
    const bool changed = capture != m_lastCapture;
    m_lastCapture = std::move(capture);
    if (changed)
        Q_EMIT lastCaptureChanged();
}

void CaptureCoordinator::setLastErrorMessage(std::optional<QString> message)
{
    const bool changed = message != m_lastErrorMessage;
    m_lastErrorMessage = std::move(message);
    if (changed)
        Q_EMIT lastErrorMessageChanged();
}

void CaptureCoordinator::setIsCapturing(bool value)
{
    if (value == m_isCapturing)
        return;
    m_isCapturing = value;
    Q_EMIT isCapturingChanged();
}

void CaptureCoordinator::setLastArea(std::optional<LastArea> area)
{
    m_lastArea = std::move(area);
    Q_EMIT lastAreaChanged();
}

// --- Dispatch ------------------------------------------------------------------

CaptureCoordinator::Operation CaptureCoordinator::operation(GlobalShortcut shortcut)
{
    using Kind = Operation::Kind;
    switch (shortcut) {
    case GlobalShortcut::allInOne:
        return {Kind::allInOne};
    case GlobalShortcut::captureArea:
        return {Kind::captureArea, false};
    case GlobalShortcut::captureWindow:
        return {Kind::captureArea, true};
    case GlobalShortcut::captureFullscreen:
        return {Kind::captureFullscreen};
    case GlobalShortcut::repeatLastArea:
        return {Kind::repeatLastArea};
    case GlobalShortcut::delayedCapture:
        return Operation{.kind = Kind::delayedCapture, .seconds = StoredSettings::captureTimerDelay()};
    case GlobalShortcut::captureScrolling:
        return Operation{.kind = Kind::captureScrolling, .target = StoredSettings::scrollingCaptureTarget()};
    case GlobalShortcut::captureText:
        return Operation{.kind = Kind::captureText, .format = TextFormat::plain};
    case GlobalShortcut::pickColor:
        return {Kind::pickAndCopyColor};
    case GlobalShortcut::measure:
        return {Kind::measure};
    case GlobalShortcut::recordScreen:
        return {Kind::recordScreen};
    case GlobalShortcut::showHistory:
        return {Kind::showHistory};
    }
    return {Kind::captureArea};
}

CaptureCoordinator::Operation CaptureCoordinator::operation(const StillwickCommand& command)
{
    using Kind = Operation::Kind;
    switch (command.kind()) {
    case StillwickCommand::Kind::capture:
        switch (command.captureMode()) {
        case StillwickCommand::CaptureMode::area:
            return {Kind::captureArea, false};
        case StillwickCommand::CaptureMode::window:
            return {Kind::captureArea, true};
        case StillwickCommand::CaptureMode::fullscreen:
            return {Kind::captureFullscreen};
        }
        break;
    case StillwickCommand::Kind::timer:
        return Operation{.kind = Kind::delayedCapture,
                         .seconds = command.seconds().value_or(StoredSettings::captureTimerDelay())};
    case StillwickCommand::Kind::text:
        return Operation{.kind = Kind::captureText, .format = command.textFormat()};
    case StillwickCommand::Kind::repeatLastArea:
        return {Kind::repeatLastArea};
    case StillwickCommand::Kind::scrolling:
        return Operation{.kind = Kind::captureScrolling, .target = StoredSettings::scrollingCaptureTarget()};
    case StillwickCommand::Kind::pickColor:
        return {Kind::pickAndCopyColor};
    case StillwickCommand::Kind::measure:
        return {Kind::measure};
    case StillwickCommand::Kind::record:
        return {Kind::recordScreen};
    case StillwickCommand::Kind::history:
        return {Kind::showHistory};
    }
    return {Kind::captureArea};
}

QCoro::Task<void> CaptureCoordinator::perform(GlobalShortcut shortcut)
{
    co_await execute(operation(shortcut));
}

QCoro::Task<void> CaptureCoordinator::run(StillwickCommand command)
{
    co_await execute(operation(command));
}

QCoro::Task<void> CaptureCoordinator::execute(Operation operation)
{
    using Kind = Operation::Kind;
    switch (operation.kind) {
    case Kind::allInOne:
        co_await allInOne();
        break;
    case Kind::captureArea:
        co_await captureArea(operation.startInWindowMode);
        break;
    case Kind::captureFullscreen:
        co_await captureFullscreen();
        break;
    case Kind::repeatLastArea:
        co_await repeatLastArea();
        break;
    case Kind::delayedCapture:
        co_await delayedCapture(operation.seconds);
        break;
    case Kind::captureScrolling:
        co_await captureScrolling(operation.target);
        break;
    case Kind::captureText:
        co_await captureText(operation.format);
        break;
    case Kind::pickAndCopyColor:
        co_await pickAndCopyColor();
        break;
    case Kind::measure:
        co_await measure();
        break;
    case Kind::recordScreen:
        co_await recordScreen();
        break;
    case Kind::showHistory:
        if (m_services.showHistoryWindow)
            m_services.showHistoryWindow();
        break;
    }
}

void CaptureCoordinator::copyImageToPasteboard(const QImage& image, double scale)
{
    // The pixels stay as they are; the scale tells receivers their size in
    // points. The PNG that pasting asks for is encoded in the background.
    QImage copy = image;
    copy.setDevicePixelRatio(scale > 0 ? scale : 1.0);
    QGuiApplication::clipboard()->setMimeData(new ImageMimeData(copy), QClipboard::Clipboard);
}

// --- Commands built elsewhere ------------------------------------------------------
// Recording has its flow in its own subsystem, which the app hands in; a
// build without it only says so in the log.

namespace {

void notAvailable(const char* command)
{
    qCInfo(log::Capture).noquote() << QStringLiteral("%1 is not available in this build").arg(QLatin1String(command));
}

} // namespace

QCoro::Task<void> CaptureCoordinator::recordScreen()
{
    if (!m_services.recordScreen) {
        notAvailable("Screen recording");
        co_return;
    }
    co_await m_services.recordScreen();
}

} // namespace stillwick
