// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuickAccessServices.h"

#include "app/AppServices.h"

#include "annotation/SidecarProjects.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryStore.h"
#include "platform/imageio/ImageDecoder.h"
#include "platform/workspace/ShowInFolder.h"
#include "platform/workspace/Trash.h"
#include "ui/FloatingPanel.h"
#include "quickaccess/PinnedImageController.h"
#include "ui/ToastController.h"
#include "redaction/Redactor.h"
#include "history/SmartTags.h"
#include "video/Sharing.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QScreen>

namespace stillwick {

namespace {

// Connects the quick access controller's actions to the rest of the app. quickAccessServices fills
// a struct of callbacks, and the coroutines above it do the slower ones. Copy and share pass
// through Sharing's checks, with the services that sharingServices puts together; copyCapture
// itself does not check. The callbacks hold the history store, the pin controller and the toasts
// through QPointer and do nothing once these are gone, while the settings are held by plain
// pointer or reference and must outlive each call.
QCoro::Task<std::optional<QString>> trashFile(QString path)
{
    auto move = [path]() -> std::optional<QString> {
        QString error;
        if (workspace::moveToTrash(path, &error))
            return std::nullopt;
        // No value means success to the caller, so a failure without an error text still needs
        // some words of its own.
        return error.isEmpty() ? QStringLiteral("The file couldn't be moved.") : error;
    };
    co_return co_await runInBackground(std::move(move));
}

// Copies only when the check says proceed. A review decision opens the capture in the editor
// instead and answers false, like the other refusals. The capture and the opener are taken by
// value, so they stay alive in the coroutine while it waits; defaults is a reference and must
// outlive it.
QCoro::Task<bool> checkedCopy(Capture capture, EditorOpener open, const UserDefaults& defaults)
{
    const Sharing::Services services = sharingServices(defaults, open);
    QCoro::Task<Sharing::Decision> checking = Sharing::check(capture, QStringLiteral("Copy"), services);
    const Sharing::Decision decision = co_await checking;
    if (decision == Sharing::Decision::review && services.openForReview)
        services.openForReview(capture);
    if (decision != Sharing::Decision::proceed)
        co_return false;
    QCoro::Task<bool> copying = copyCapture(capture);
    co_return co_await copying;
}

// The anchor is a QPointer because its widget may be destroyed before the share starts; data()
// then gives null.
QCoro::Task<void> checkedShare(Capture capture, QPointer<QWidget> anchor, EditorOpener open,
                               const UserDefaults& defaults)
{
    QCoro::Task<void> sharing = Sharing::share(capture, anchor.data(), std::nullopt, sharingServices(defaults, open));
    co_await sharing;
}

// The count on a new capture's card. Nobody waits for it: it reads on one
// thread, holding one band's memory at a time, and costs less CPU than a
// reading spread over every core.
QCoro::Task<int> countSensitiveInfo(QImage image, const UserDefaults& defaults)
{
    // The image is a by-value parameter, so its pixels stay alive in the coroutine's frame while
    // the detector works.
    QCoro::Task<std::vector<RedactionDetector::Detection>> detecting =
        RedactionDetector::detect(image, defaults, vision::Priority::background);
    const std::vector<RedactionDetector::Detection> found = co_await detecting;
    co_return int(found.size());
}

// Created on first use and shared by later requests. The application owns it, so it is deleted
// with the other Qt objects and not during static destruction. The QApplication must therefore
// exist before the first call.
QNetworkAccessManager& smartTagsNetwork()
{
    static QNetworkAccessManager* network = new QNetworkAccessManager(qApp);
    return *network;
}

void requestSmartTags(HistoryStore& history, const Capture& capture, const QImage& image, const UserDefaults& defaults)
{
    // Checked first, so that no scanner is built when smart tags are unavailable.
    if (!SmartTags::smartTagsAvailable(defaults))
        return;
    // The scanner is made once, from the settings as they are now, and kept inside the lambda;
    // each redaction made through it uses that same scanner.
    const SmartTags::Redaction redaction = [scan = RedactionDetector::scanWith(defaults)](const QImage& shown,
                                                                                          RedactionStyle style) {
        return Redactor::redact(shown, style, scan);
    };
    SmartTags::describeScreenshot(image, capture.fileURL, redaction, smartTagsNetwork(), history, defaults);
}

} // namespace

// Starts from Sharing's defaults and replaces the parts that need the app. The opener is copied
// into the lambda, so the result may outlive the caller's own; an empty opener makes the review
// step do nothing.
Sharing::Services sharingServices(const UserDefaults& defaults, const EditorOpener& open)
{
    Sharing::Services services = Sharing::defaultServices(defaults);
    services.openForReview = [open](const Capture& capture) {
        if (open)
            open(capture, true);
    };
    // Starts the copy without waiting for it and drops its result. It calls copyCapture and not
    // checkedCopy, so a copy made from within sharing is not checked a second time.
    services.copyCapture = [](const Capture& capture) { copyCapture(capture); };
    services.toasts = &ToastController::shared();
    return services;
}

// A recording goes to the clipboard as a file URL, so pasting gives the file; other kinds go as
// decoded pixels. The answer tells whether something was copied.
QCoro::Task<bool> copyCapture(Capture capture)
{
    if (capture.kind == Capture::Kind::recording) {
        auto* data = new QMimeData();
        data->setUrls({capture.fileURL});
        // The clipboard takes ownership of the mime data, so it must not be deleted here.
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        co_return true;
    }
    auto decode = [path = capture.fileURL.toLocalFile()] { return ImageDecoder::read(path); };
    // Reading and decoding happen in the background to keep the interface responsive. The lambda
    // takes only the path, not the whole capture.
    const QImage image = co_await runInBackground(std::move(decode));
    // A file that is missing or cannot be decoded gives a null image. The user hears a beep and
    // the clipboard keeps what it had.
    if (image.isNull()) {
        QApplication::beep();
        co_return false;
    }
    CaptureCoordinator::copyImageToPasteboard(image, capture.context.scaleFactor);
    co_return true;
}

// Callbacks that depend on a missing part of the app are left unset: without a history store there
// is no persist, removeFromHistory or requestSmartTags, and without toasts no showToast. Whoever
// uses the result has to allow for these being empty.
QuickAccessController::Services quickAccessServices(const AppServices& app, PinnedImageController& pins,
                                                    EditorOpener open)
{
    // The app's store lives as long as the process.
    const UserDefaults* defaults = &app.settings();
    QuickAccessController::Services services;
    services.open = open;
    // Copies the opener and the settings pointer into the callback, because the locals of this
    // function are gone by the time it is called.
    services.copy = [open, defaults](Capture capture) { return checkedCopy(std::move(capture), open, *defaults); };
    services.share = [open, defaults](Capture capture, QPointer<QWidget> anchor) {
        return checkedShare(std::move(capture), std::move(anchor), open, *defaults);
    };
    services.detectSensitiveInfo = [defaults](QImage image) { return countSensitiveInfo(std::move(image), *defaults); };
    if (HistoryStore* history = app.history) {
        QPointer<HistoryStore> store(history);
        // The tags land on the capture's history entry.
        services.requestSmartTags = [store, defaults](const Capture& capture, const QImage& image) {
            if (store)
                requestSmartTags(*store, capture, image, *defaults);
        };
        // Answers no value once the store is gone, so the caller can tell that nothing was kept.
        services.persist = [store](const Capture& capture) -> std::optional<Capture> {
            if (!store)
                return std::nullopt;
            return store->persist(capture);
        };
        services.removeFromHistory = [store](const Capture& capture) {
            if (store)
                store->remove(capture.fileURL);
        };
    }
    services.showInFolder = workspace::showInFolder;
    // Handed over directly, since trashFile already has the shape wanted: it takes a path and
    // gives back an error text, or no value on success.
    services.moveToTrash = trashFile;
    // Captures in the unsaved folder have no history entry to take their
    // sidecar with them.
    services.removeSidecar = [](const Capture& capture) { SidecarProjects::remove(capture.fileURL); };
    QPointer<PinnedImageController> controller(&pins);
    // The scale and the screen change places here: the service takes the scale first, the
    // controller the screen.
    services.pin = [controller](const QImage& image, double scale, QScreen* screen) {
        if (controller)
            controller->pin(image, screen, scale);
    };
    if (ToastController* toasts = app.toasts) {
        QPointer<ToastController> toast(toasts);
        services.showToast = [toast](const QString& title, const std::optional<QString>& detail,
                                     const QString& systemImage) {
            if (toast)
                toast->show(title, detail, systemImage);
        };
    }
    return services;
}

} // namespace stillwick
