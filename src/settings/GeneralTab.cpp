// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "foundation/preferences/StoredSettings.h"
#include "platform/workspace/PermissionsManager.h"
#include "settings/SettingsTabs.h"
#include "settings/TabSupport.h"

#include <QHBoxLayout>
#include <QLabel>

namespace stillwick {

namespace {

// Fills the General tab with its sections, one function for each, all taking the page and the
// settings model. Plain settings use controls that Form binds straight to the stored defaults.
// Everything else calls the model when clicked, and its display is brought up to date by a
// callback that reads the model again, or by the permission manager's signals. The callbacks hold
// the model by reference, so it must outlive the page.
void addGeneralSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    Form::Section* section = page->addSection(QStringLiteral("General"));

    auto* login = section->add(new Form::Row(QStringLiteral("Open Stillwick when you log in")));
    auto* loginSwitch = new Form::Switch(login);
    loginSwitch->setAccessibleName(login->title());
    // The service is a callable that may be unset; without it the switch is shown but cannot be
    // used.
    loginSwitch->setEnabled(bool(model.services().setLaunchAtLogin));
    login->addControl(loginSwitch);
    // clicked() reports only the user's action. The setChecked() in the refresh below therefore
    // does not call back into the model.
    QObject::connect(loginSwitch, &Form::Switch::clicked, &model,
                     [&model](bool checked) { model.setLaunchAtLogin(checked); });
    auto* loginMessage = Form::problemLabel(QString());
    auto* loginMessageRow = section->add(new Form::Row(loginMessage));
    // The switch is set from the model, not from the click, so a change that did not take is shown
    // as such on the next refresh. The message row takes up space only while there is a message.
    follow(model, login, [&model, loginSwitch, loginMessage, loginMessageRow] {
        loginSwitch->setChecked(model.launchAtLogin());
        loginMessage->setText(model.loginMessage().value_or(QString()));
        loginMessageRow->setVisible(model.loginMessage().has_value());
    });

    auto* tool = section->add(new Form::Row(QStringLiteral("Command line tool")));
    // The title starts out empty because it depends on the model's state; the refresh below fills
    // it in together with the caption.
    QPushButton* install = button(
        QString(), [&model] { model.installCommandLineTool(); }, tool);
    tool->addControl(install);
    follow(model, tool, [&model, tool, install] {
        tool->setCaption(model.commandLineCaption());
        install->setText(model.commandLineButtonTitle());
    });

    auto* welcome = section->add(new Form::Row(QStringLiteral("Welcome window")));
    QPushButton* show = button(
        QStringLiteral("Show\u2026"), [&model] { model.showWelcomeWindow(); }, welcome);
    // As with the login switch, an unset service leaves the button disabled.
    show->setEnabled(bool(model.services().showWelcomeWindow));
    welcome->addControl(show);
}

// "Granted" while the permission is there, else its button.
void addPermissionRow(Form::Section* section, SettingsModel& model, const QString& title, const QString& caption,
                      std::function<bool(const PermissionsManager&)> granted, std::function<void()> allow)
{
    using namespace TabSupport;
    auto* row = section->add(new Form::Row(title, caption));
    QWidget* grantedText = grantedLabel(row);
    QPushButton* allowButton = button(QStringLiteral("Allow\u2026"), std::move(allow), row);
    row->addControl(grantedText);
    row->addControl(allowButton);
    auto update = [&model, grantedText, allowButton, granted] {
        // Without a permissions manager the permission counts as not granted, and `granted` is not
        // called, so the null pointer is never dereferenced.
        const bool isGranted = model.permissions() && granted(*model.permissions());
        // The text and the button are opposites, so exactly one of them is shown in the row.
        grantedText->setVisible(isGranted);
        allowButton->setVisible(!isGranted);
    };
    // Sets the first state by hand, since the signals connected below can only report later
    // changes.
    update();
    if (PermissionsManager* permissions = model.permissions()) {
        // Both signals lead to the same update because this function does not know which
        // permission its row is for; a signal for the other one merely reads the same state again.
        // With the row as context, the connections end with it.
        QObject::connect(permissions, &PermissionsManager::hasScreenRecordingAccessChanged, row, update);
        QObject::connect(permissions, &PermissionsManager::hasAccessibilityAccessChanged, row, update);
    }
}

void addPermissionsSection(Form::Page* page, SettingsModel& model)
{
    Form::Section* section = page->addSection(QStringLiteral("Permissions"));
    addPermissionRow(
        section, model, QStringLiteral("Screen Recording"), QString(),
        [](const PermissionsManager& permissions) { return permissions.hasScreenRecordingAccess(); },
        [&model] {
            // The manager is looked up at the click, and without one the button does nothing.
            if (PermissionsManager* permissions = model.permissions())
                permissions->requestScreenRecordingAccess();
        });
    addPermissionRow(
        section, model, QStringLiteral("Accessibility"),
        QStringLiteral("Optional. Lets scrolling capture scroll for you and recordings show keystrokes."),
        [](const PermissionsManager& permissions) { return permissions.hasAccessibilityAccess(); },
        [&model] { model.promptForAccessibility(); });
}

void addSavingSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(QStringLiteral("Saving"));

    auto* folder = section->add(new Form::Row(QStringLiteral("Save folder")));
    // Kept on one line; the path is shortened to fit when it is set below.
    auto* folderText = Form::secondaryLabel(QString(), false, folder);
    // The object name lets the label be found with findChild().
    folderText->setObjectName(QStringLiteral("saveFolderText"));
    folder->addControl(folderText);
    folder->addControl(button(
        QStringLiteral("Choose\u2026"), [&model] { model.chooseSaveFolder(); }, folder));
    QPushButton* cloud = button(QStringLiteral("Use iCloud Drive"), [&model] {
        // Asked again at the click, as the folder may have gone since the button was shown; in
        // that case nothing changes.
        if (const std::optional<QString> drive = model.cloudDriveFolder())
            model.useCloudDrive(*drive);
    });
    cloud->setToolTip(QStringLiteral("Save captures to iCloud Drive \u25B8 Stillwick so they're on all your devices"));
    // Adding the button to the row's layout also makes the row its parent, so it is freed with the
    // row.
    folder->addControl(cloud);
    folder->addControl(symbolButton(
        QStringLiteral("folder"), QStringLiteral("Show in Folder"), [&model] { model.showSaveFolder(); }, folder));
    followKeys(model, folder, {SettingsKey::saveDirectory}, [&model, folderText, cloud] {
        // The limit of 170 keeps a long path from crowding the buttons beside it.
        setElidedText(folderText, model.saveFolderText(), 170);
        // Looked up each time: the cloud drive comes and goes.
        cloud->setVisible(model.cloudDriveFolder().has_value());
    });

    pickerRow(section, QStringLiteral("Screenshot format"), QString(),
              Form::enumPicker<ImageFormat>(defaults, SettingsKey::imageFormat,
                                            {{ImageFormat::png, QStringLiteral("PNG")},
                                             {ImageFormat::jpeg, QStringLiteral("JPEG")},
                                             {ImageFormat::heic, QStringLiteral("HEIC")}}));
    switchRow(section, model, QStringLiteral("Save captures to the folder"),
              QStringLiteral("When off, captures are only copied and shown as a thumbnail. Click Save on the "
                             "thumbnail to keep one."),
              SettingsKey::saveToFolder, true);
    switchRow(section, model, QStringLiteral("Copy captures to the clipboard"), QString(), SettingsKey::copyToClipboard,
              true);
    // Kept in a variable for the second handler connected below. Qt calls handlers in the order
    // they were connected, and the picker connected its own write while it was being built.
    // Because activated is the user's choice only, a change to this setting from elsewhere does
    // not apply the retention from here.
    QComboBox* retention =
        Form::enumPicker<HistoryRetention>(defaults, SettingsKey::historyRetention,
                                           {{HistoryRetention::forever, QStringLiteral("Forever")},
                                            {HistoryRetention::week, QStringLiteral("1 week")},
                                            {HistoryRetention::month, QStringLiteral("1 month")},
                                            {HistoryRetention::threeMonths, QStringLiteral("3 months")},
                                            {HistoryRetention::year, QStringLiteral("1 year")}});
    pickerRow(section, QStringLiteral("Keep captures"), QStringLiteral("Older captures are moved to the Trash."),
              retention);
    // After the binding has stored the choice: applied to the history at once.
    QObject::connect(retention, &QComboBox::activated, &model, [&model] { model.applyHistoryRetention(); });
}

void addThumbnailsSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(QStringLiteral("Thumbnails"));
    // "Never" is stored as 0, a real value that differs from an absent key, for which the default
    // is shown. A stored number outside this list, such as 7, leaves the picker blank and stays
    // stored until the user chooses.
    pickerRow(section, QStringLiteral("Close thumbnails"),
              QStringLiteral("Hovering keeps a thumbnail open. Swipe left with two fingers to close one."),
              Form::integerPicker(defaults, SettingsKey::thumbnailCloseAfterSeconds,
                                  {{5, QStringLiteral("After 5 seconds")},
                                   {10, QStringLiteral("After 10 seconds")},
                                   {30, QStringLiteral("After 30 seconds")},
                                   {0, QStringLiteral("Never")}},
                                  StoredSettings::Default::thumbnailCloseAfterSeconds));
    // The titles name the cases for display only; what is stored is each case's raw string, so
    // rewording a title does not affect saved settings.
    pickerRow(
        section, QStringLiteral("Show thumbnails on"), QString(),
        Form::enumPicker<ThumbnailDisplay>(defaults, SettingsKey::thumbnailDisplay,
                                           {{ThumbnailDisplay::captured, QStringLiteral("Display that was captured")},
                                            {ThumbnailDisplay::pointer, QStringLiteral("Display with the pointer")},
                                            {ThumbnailDisplay::main, QStringLiteral("Main display")}}));
}

} // namespace

// The order of these calls is the order on the page, since addSection() places each new section
// below the earlier ones. The parent owns the page; when it is null, the caller does.
Form::Page* makeGeneralTab(SettingsModel& model, QWidget* parent)
{
    auto* page = new Form::Page(parent);
    addGeneralSection(page, model);
    addPermissionsSection(page, model);
    addSavingSection(page, model);
    addThumbnailsSection(page, model);
    return page;
}

} // namespace stillwick
