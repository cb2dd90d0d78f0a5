// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "automation/CommandLineTool.h"
#include "capture/BrowserPageInfo.h"
#include "foundation/preferences/SettingsEnums.h"
#include "platform/workspace/DesktopApplications.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace stillwick {

class PermissionsManager;
class ToastController;
class UpdateStatus;
class UserDefaults;

// What the settings window needs of the rest of the app, wired in app/. The
// defaults are required; a function left empty is a part this build lacks,
// and its control shows disabled (or, for the desktop's own services, the
// window uses the desktop's standard way).
struct SettingsServices {
    UserDefaults* defaults = nullptr;
    PermissionsManager* permissions = nullptr;
    // Feedback after applying a preset.
    ToastController* toasts = nullptr;
    // The update controller as the About tab shows it; one without a parent
    // belongs to the window controller it is given to.
    UpdateStatus* updates = nullptr;
    // What the About tab says of updates in a copy that does not update
    // itself (no `updates` then): the words the tray uses for such a copy.
    QString updatesElsewhere;

    // --- Applications --------------------------------------------------------

    // A running application: its id, the name to show, and whether it has a
    // window of its own a person works with (not a panel, dock or the desktop).
    struct RunningApplication {
        QString bundleID;
        QString name;
        bool isRegular = true;
        bool operator==(const RunningApplication&) const = default;
    };
    // The session's running applications in the order the screen lists them.
    std::function<QCoro::Task<std::vector<RunningApplication>>()> runningApplications;
    // The installed application of an id, for its name and icon.
    std::function<std::optional<workspace::DesktopApplication>(const QString& bundleID)> installedApplication;
    // The application a chosen desktop file describes.
    std::function<std::optional<workspace::DesktopApplication>(const QString& path)> desktopFileApplication;
    // Whether this app may read the browser's page (asked for each browser).
    std::function<BrowserPageInfo::Authorization(const QString& bundleID)> browserAuthorization;
    std::function<bool(const QString& bundleID)> isSupportedBrowser;

    // --- Secrets (the keyring, never the settings file) ----------------------

    // The smart-tags key: stored trimmed, removed when nothing is left; the
    // save throws Error when the keyring refuses.
    std::function<std::optional<QString>()> apiKey;
    std::function<void(const QString& key)> saveAPIKey;
    // Any account of the app's keyring service; save and remove throw Error
    // when the keyring refuses.
    std::function<std::optional<QString>(const QString& account)> readSecret;
    std::function<void(const QString& value, const QString& account)> saveSecret;
    std::function<void(const QString& account)> removeSecret;
    // The YouTube sign-in in the browser; throws Error with the user's text.
    std::function<QCoro::Task<void>()> connectYouTube;
    // Forgets the YouTube sign-in: the refresh token leaves the keyring
    // before the task first waits, then Google is asked to revoke it. Throws
    // Error when the keyring kept the token.
    std::function<QCoro::Task<void>()> signOutYouTube;

    // --- General -------------------------------------------------------------

    std::function<bool()> isLaunchAtLoginEnabled;
    // Nothing on success, else the text for the user.
    std::function<std::optional<QString>(bool enabled)> setLaunchAtLogin;
    std::function<void()> showWelcomeWindow;
    CommandLineTool::Folders commandLineFolders = CommandLineTool::Folders::standard();
    // The stillwick-app command the shell command hands its links to.
    QString launcherPath;
    // Moves captures older than the period to the trash now.
    std::function<void(HistoryRetention retention)> applyHistoryRetention;
    // The app's folder in the cloud drive, when there is one.
    std::function<std::optional<QString>()> cloudDriveFolder;

    // --- Recording -----------------------------------------------------------

    // The names of the user's scripts for recordings, in list order.
    std::function<QCoro::Task<QStringList>()> focusShortcuts;
    // The folder that holds those scripts.
    QString focusShortcutsFolder;

    // --- The desktop ---------------------------------------------------------

    // Shows a folder in the file manager; the desktop's default when empty.
    std::function<void(const QString& path)> openFolder;
    // Opens a web address; the desktop's default when empty.
    std::function<void(const QUrl& url)> openURL;
    // Opens the desktop's keyboard-shortcut settings; empty when the desktop
    // has none we know.
    std::function<void()> openKeyboardSettings;
    // The system beep; the toolkit's when empty.
    std::function<void()> beep;

    // A file or folder chosen by the user: `done` gets its path, or nothing
    // when the user cancelled. The desktop's file dialog when empty.
    struct FileRequest {
        enum class Kind { folder, image, desktopFile };
        Kind kind = Kind::folder;
        QString prompt;
        QString startFolder;
    };
    std::function<void(const FileRequest& request, QWidget* parent, std::function<void(std::optional<QString>)> done)>
        chooseFile;
};

} // namespace stillwick
