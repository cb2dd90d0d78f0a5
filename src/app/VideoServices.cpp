// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/VideoServices.h"

#include "app/AppServices.h"
#include "capture/CaptureDecoration.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryStore.h"
#include "platform/workspace/ShowInFolder.h"
#include "platform/workspace/Trash.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"
#include "video/YouTubeSession.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>

namespace stillwick {

// Fills the service tables that the video windows and the YouTube session work through, so that
// neither has to look up the app's parts itself. The entries are callbacks or plain pointers taken
// from the app's services. Nothing runs while the tables are filled except the lookup of the
// recordings folder and the making of the keyring access.
VideoWindowController::Services videoWindowServices(const AppServices& app, YouTubeUploads* youTube)
{
    VideoWindowController::Services services;
    // Without a history both callbacks stay unset. With one they hold it weakly, so a call that
    // comes after its deletion is dropped.
    if (HistoryStore* history = app.history) {
        QPointer<HistoryStore> store(history);
        services.addToHistory = [store](const Capture& capture) {
            if (store)
                store->add(capture);
        };
        services.reindex = [store](const QUrl& fileURL) {
            if (store)
                store->reindex(fileURL);
        };
    }
    services.toasts = app.toasts;
    services.reveal = workspace::showInFolder;
    services.moveToTrash = workspace::moveToTrashReturningPath;
    // Captures the address of the settings, which must therefore outlive the returned services.
    // The image is loaded at each call, so a changed background setting takes effect without
    // wiring the windows again.
    services.backgroundImage = [defaults = &app.settings()] {
        return CaptureDecoration::loadBackgroundImage(*defaults);
    };
    services.defaults = app.defaults;
    services.pointerArtwork = TelemetryRecorder::pointerArtwork;
    services.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    services.beep = [] { QApplication::beep(); };
    services.recordingsBase = RecordingTelemetry::recordingsBase();
    services.youTube = youTube;
    return services;
}

std::unique_ptr<YouTubeSession> youTubeSession(const AppServices& app, QNetworkAccessManager& network)
{
    YouTubeSession::Services services;
    services.defaults = app.defaults;
    services.network = &network;
    services.secrets = YouTubeSecrets::keychain();
    services.openURL = app.openURL;
    // An opener supplied by the app's services wins; the desktop's default handler is only the
    // fallback.
    if (!services.openURL)
        services.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return std::make_unique<YouTubeSession>(std::move(services));
}

} // namespace stillwick
