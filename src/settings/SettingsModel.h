// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/DecorationPreset.h"
#include "settings/SettingsServices.h"
#include "settings/UpdateStatus.h"
#include "text/SensitiveTextMatcher.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <vector>

class QWidget;

namespace stillwick {

class PermissionsManager;
class UserDefaults;

// The settings window's state beyond the stored settings, and its actions.
// The stored settings themselves are read and written through the user
// defaults the moment a control changes; everything else the window shows
// lives here for as long as the window does, and starts afresh with it.
// Main thread.
class SettingsModel : public QObject {
    Q_OBJECT
public:
    // The three keyring accounts the Privacy tab touches.
    static const QString apiKeyAccount; // "Anthropic API Key"
    static const QString youTubeSecretAccount; // "YouTube Client Secret"
    static const QString youTubeTokenAccount; // "YouTube Refresh Token"
    // The models offered for smart tags, in picker order.
    static const QStringList smartTagsModels;

    explicit SettingsModel(SettingsServices services, QObject* parent = nullptr);
    ~SettingsModel() override;

    const SettingsServices& services() const { return m_services; }
    UserDefaults& defaults() const { return *m_services.defaults; }
    PermissionsManager* permissions() const { return m_services.permissions; }
    // The window that file choosers are shown over.
    void setDialogParent(QWidget* parent) { m_dialogParent = parent; }

    // --- The window ------------------------------------------------------

    // The stored tab; an unknown value is General.
    SettingsTab selectedTab() const;
    void setSelectedTab(SettingsTab tab);
    // When the window opens: the permissions read again, the active preset
    // found, the scripts for recordings listed.
    void refreshOnAppear();
    // The version as About shows it and the shell command records it.
    static QString versionText();
    static QString versionText(const QString& shortVersion, const QString& build);
    static QString aboutFooter();
    // The nine decoration settings as one text; any change of one changes it.
    QString decorationSignature() const;

    // --- General ---------------------------------------------------------

    bool launchAtLogin() const { return m_launchAtLogin; }
    const std::optional<QString>& loginMessage() const { return m_loginMessage; }
    void setLaunchAtLogin(bool enabled);
    const std::optional<QString>& commandLineMessage() const { return m_commandLineMessage; }
    std::optional<QString> commandLineToolLocation() const;
    QString commandLineCaption() const;
    QString commandLineButtonTitle() const;
    void installCommandLineTool();
    void showWelcomeWindow();
    // The save folder as a person reads it: the home folder as "~".
    QString saveFolderText() const;
    QString saveFolder() const;
    void chooseSaveFolder();
    // The app's folder in the cloud drive, looked up now: the drive comes
    // and goes. Nothing offers it while there is none.
    std::optional<QString> cloudDriveFolder() const;
    void useCloudDrive(const QString& folder);
    void showSaveFolder();
    void applyHistoryRetention();
    void promptForAccessibility();

    // --- Capture ---------------------------------------------------------

    // The display text of a global shortcut's current binding, read now.
    QString shortcutText(const QString& shortcutRawValue) const;

    // --- Backgrounds -----------------------------------------------------

    const std::vector<DecorationPreset>& presets() const { return m_presets; }
    const std::optional<QString>& activePreset() const { return m_activePreset; }
    bool isNamingPreset() const { return m_isNamingPreset; }
    const QString& presetName() const { return m_presetName; }
    void setPresetName(const QString& name);
    void setNamingPreset(bool naming);
    // The preset menu's title: the active preset, else "Custom" with saved
    // presets, else "None saved".
    QString presetMenuLabel() const;
    void updateActivePreset();
    void applyPreset(const DecorationPreset& preset);
    // False, changing nothing, while the trimmed name is empty.
    bool saveCurrentPreset();
    void startNamingPreset();
    void deletePreset(const QString& name);
    // The toast detail after applying a preset.
    static QString presetToastDetail(const DecorationPreset& preset);
    void selectBackdrop(Backdrop backdrop);
    void chooseBackgroundImage();
    QColor borderColor() const;
    void setBorderColor(const QColor& color);
    // The stored form of a colour: "#RRGGBB", each component rounded.
    static QString hexText(const QColor& color);

    // --- Recording -------------------------------------------------------

    const QStringList& shortcutNames() const { return m_shortcutNames; }
    void refreshShortcutNames();
    void openShortcutsFolder();
    const QStringList& blockedApps() const { return m_blockedApps; }
    // The applications the Add App menu offers: running, with a window of
    // their own, not this app, not hidden already, sorted by name.
    QCoro::Task<std::vector<SettingsServices::RunningApplication>> hideableRunningApps();
    void hideApp(const QString& bundleID);
    void unhideApp(const QString& bundleID);
    void chooseAppToHide();
    // The name and icon a hidden app is shown with.
    std::optional<workspace::DesktopApplication> installedApplication(const QString& bundleID) const;

    // --- Privacy ---------------------------------------------------------

    const QString& apiKeyText() const { return m_apiKey; }
    void setAPIKeyText(const QString& text);
    const std::optional<QString>& apiKeyMessage() const { return m_apiKeyMessage; }
    void saveAPIKey();
    const std::vector<CustomPattern>& customPatterns() const { return m_customPatterns; }
    const QString& newPattern() const { return m_newPattern; }
    bool newPatternIsRegex() const { return m_newPatternIsRegex; }
    void setNewPattern(const QString& text);
    void setNewPatternIsRegex(bool isRegex);
    // Why a typed pattern cannot be added; nothing when it can.
    static std::optional<QString> patternProblem(const QString& text, bool isRegularExpression);
    void addPattern();
    void removePattern(const QUuid& id);
    const QString& youTubeSecretText() const { return m_youTubeSecret; }
    void setYouTubeSecretText(const QString& text);
    void saveYouTubeSecret();
    bool youTubeSignedIn() const { return m_youTubeSignedIn; }
    const std::optional<QString>& youTubeMessage() const { return m_youTubeMessage; }
    // A client id is stored, a secret is in the keyring and this build can
    // sign in.
    bool canConnectYouTube() const;
    void connectYouTube();
    void signOutYouTube();
    const std::optional<QString>& browserAccessMessage() const { return m_browserAccessMessage; }
    void askOpenBrowsers();

    // --- About -----------------------------------------------------------

    UpdateStatus::State updateState() const;
    QString updateStatusText() const;
    bool canCheckForUpdates() const { return m_services.updates != nullptr; }
    void checkForUpdates();
    void installUpdate(const UpdateStatus::Release& release);
    bool canOpenKeyboardSettings() const { return bool(m_services.openKeyboardSettings); }
    void openKeyboardSettings();

Q_SIGNALS:
    // Any of the state above changed.
    void changed();

private:
    void chooseFile(const SettingsServices::FileRequest& request, std::function<void(std::optional<QString>)> done);
    void reloadBlockedApps();
    static QCoro::Task<void> loadShortcutNames(QPointer<SettingsModel> model);
    static QCoro::Task<void> askBrowsers(QPointer<SettingsModel> model);
    static QCoro::Task<void> signInYouTube(QPointer<SettingsModel> model);
    static QCoro::Task<void> signOutOfYouTube(QPointer<SettingsModel> model);
    bool readYouTubeConnected() const;

    SettingsServices m_services;
    QPointer<QWidget> m_dialogParent;

    bool m_launchAtLogin = false;
    std::optional<QString> m_loginMessage;
    std::optional<QString> m_commandLineMessage;

    std::vector<DecorationPreset> m_presets;
    std::optional<QString> m_activePreset;
    bool m_isNamingPreset = false;
    QString m_presetName;
    QString m_lastSignature;

    QStringList m_shortcutNames;
    QStringList m_blockedApps;

    QString m_apiKey;
    std::optional<QString> m_apiKeyMessage;
    std::vector<CustomPattern> m_customPatterns;
    QString m_newPattern;
    bool m_newPatternIsRegex = false;
    QString m_youTubeSecret;
    bool m_youTubeSignedIn = false;
    std::optional<QString> m_youTubeMessage;
    std::optional<QString> m_browserAccessMessage;
};

} // namespace stillwick
