// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window without a display: its tabs and the tab it opens on,
// what a fresh install shows, controls writing their settings at once and
// following other writers, presets, the border colour, the user's own
// patterns, the secrets fields, the apps kept out of recordings, the command
// line tool and the About tab's update row.
#include "foundation/BackgroundPool.h"
#include "foundation/Error.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/workspace/PermissionsManager.h"
#include "ui/ToastController.h"
#include "ui/ToastView.h"
#include "settings/BackdropSwatch.h"
#include "settings/BlockedAppRow.h"
#include "settings/BuildInfo.h"
#include "settings/PresetNamePopover.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsView.h"
#include "shortcuts/GlobalShortcut.h"
#include "support/ScriptedPermissionSystem.h"
#include "support/ScriptedUpdateStatus.h"
#include "support/SettingsWindowHelpers.h"
#include "support/TestSupport.h"
#include "support/QtPrinting.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace stillwick;
using test::control;
using test::findRow;
using test::findSection;
using test::visibleRowTitles;

namespace {

class SettingsViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        auto system = std::make_unique<test::ScriptedPermissionSystem>();
        m_permissions = std::make_unique<PermissionsManager>(std::move(system), nullptr, UserDefaults::standard());
        m_toasts = std::make_unique<ToastController>();

        m_services.defaults = m_defaults.get();
        m_services.permissions = m_permissions.get();
        m_services.toasts = m_toasts.get();
        m_services.beep = [this] { ++m_beeps; };
        m_services.chooseFile = [this](const SettingsServices::FileRequest& request, QWidget*,
                                       std::function<void(std::optional<QString>)> done) {
            m_requests.push_back(request);
            done(m_nextChoice);
        };
        m_services.openFolder = [this](const QString& path) { m_openedFolders << path; };
        m_services.runningApplications = [this]() -> QCoro::Task<std::vector<SettingsServices::RunningApplication>> {
            co_return m_running;
        };
        m_services.installedApplication = [this](const QString& id) -> std::optional<workspace::DesktopApplication> {
            if (const auto found = m_installed.find(id); found != m_installed.end())
                return found->second;
            return std::nullopt;
        };
        m_services.apiKey = [this] {
            return m_secrets.count(SettingsModel::apiKeyAccount)
                ? std::optional<QString>(m_secrets[SettingsModel::apiKeyAccount])
                : std::nullopt;
        };
        m_services.saveAPIKey = [this](const QString& key) {
            if (m_keyringRefuses)
                throw MessageError(QStringLiteral("The keyring is locked."));
            if (key.trimmed().isEmpty())
                m_secrets.erase(SettingsModel::apiKeyAccount);
            else
                m_secrets[SettingsModel::apiKeyAccount] = key.trimmed();
        };
        m_services.readSecret = [this](const QString& account) -> std::optional<QString> {
            if (const auto found = m_secrets.find(account); found != m_secrets.end())
                return found->second;
            return std::nullopt;
        };
        m_services.saveSecret = [this](const QString& value, const QString& account) { m_secrets[account] = value; };
        m_services.removeSecret = [this](const QString& account) { m_secrets.erase(account); };
        m_services.isLaunchAtLoginEnabled = [this] { return m_loginEnabled; };
        m_services.setLaunchAtLogin = [this](bool enabled) -> std::optional<QString> {
            if (m_loginRefusal)
                return m_loginRefusal;
            m_loginEnabled = enabled;
            return std::nullopt;
        };
        m_services.showWelcomeWindow = [this] { ++m_welcomes; };
        m_services.commandLineFolders = {m_dir.filePath(QStringLiteral("no-system-bin")),
                                         m_dir.filePath(QStringLiteral("home/.local/bin"))};
        m_services.launcherPath = QStringLiteral("/opt/stillwick/bin/stillwick-app");
        m_services.applyHistoryRetention = [this](HistoryRetention retention) { m_retentions.push_back(retention); };
    }

    void TearDown() override
    {
        m_view.reset();
        m_toasts.reset();
    }

    SettingsView& open()
    {
        m_view = std::make_unique<SettingsView>(m_services);
        m_view->show();
        QCoreApplication::processEvents();
        return *m_view;
    }

    Form::Page* page(SettingsTab tab) { return m_view->page(tab); }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<PermissionsManager> m_permissions;
    std::unique_ptr<ToastController> m_toasts;
    SettingsServices m_services;
    std::unique_ptr<SettingsView> m_view;
    int m_beeps = 0;
    std::vector<SettingsServices::FileRequest> m_requests;
    std::optional<QString> m_nextChoice;
    QStringList m_openedFolders;
    std::vector<SettingsServices::RunningApplication> m_running;
    std::map<QString, workspace::DesktopApplication> m_installed;
    std::map<QString, QString> m_secrets;
    bool m_loginEnabled = false;
    std::optional<QString> m_loginRefusal;
    int m_welcomes = 0;
    std::vector<HistoryRetention> m_retentions;
    bool m_keyringRefuses = false;
};

QString pickerText(Form::Row* row)
{
    QComboBox* picker = control<QComboBox>(row);
    return picker ? picker->currentText() : QStringLiteral("<no picker>");
}

bool switchOn(Form::Row* row)
{
    Form::Switch* toggle = control<Form::Switch>(row);
    return toggle && toggle->isChecked();
}

// The menu's items as the user sees them once it opens.
QStringList menuTitles(QMenu* menu)
{
    Q_EMIT menu->aboutToShow();
    QCoreApplication::processEvents();
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return titles;
}

// Replaces a field's text as a person does: select all, type over it.
void retype(QLineEdit* field, const QString& text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

QAction* menuAction(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

} // namespace

TEST_F(SettingsViewTest, TabsComeInOrderAndTheStoredTabOpens)
{
    struct Case {
        std::optional<QString> stored;
        SettingsTab opens;
    };
    const Case cases[] = {
        {std::nullopt, SettingsTab::general},
        {QStringLiteral("privacy"), SettingsTab::privacy},
        {QStringLiteral("about"), SettingsTab::about},
        // Raw values are exact: a different case is unknown.
        {QStringLiteral("Privacy"), SettingsTab::general},
        {QStringLiteral("advanced"), SettingsTab::general},
    };
    for (const Case& test : cases) {
        if (test.stored)
            m_defaults->setString(SettingsKey::settingsTab, *test.stored);
        else
            m_defaults->remove(SettingsKey::settingsTab);
        SettingsView& view = open();
        EXPECT_EQ(view.currentTab(), test.opens) << test.stored.value_or(QStringLiteral("absent")).toStdString();
        EXPECT_TRUE(view.tabButton(test.opens)->isChecked());
    }

    QStringList titles;
    for (const SettingsTab tab : allCases<SettingsTab>())
        titles << m_view->tabButton(tab)->text();
    EXPECT_EQ(titles, (QStringList{"General", "Capture", "Backgrounds", "Recording", "Privacy", "Shortcuts", "About"}));
    EXPECT_EQ(m_view->size(), QSize(560, 620));

    // Choosing a tab stores it for the next opening.
    QTest::mouseClick(m_view->tabButton(SettingsTab::shortcuts), Qt::LeftButton);
    EXPECT_EQ(m_view->currentTab(), SettingsTab::shortcuts);
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::settingsTab), QStringLiteral("shortcuts"));
    EXPECT_EQ(open().currentTab(), SettingsTab::shortcuts);
}

TEST_F(SettingsViewTest, AFreshStoreShowsTheDefaultsAndWritesNothing)
{
    open();
    QWidget* general = page(SettingsTab::general);
    EXPECT_EQ(general->findChild<QLabel*>(QStringLiteral("saveFolderText"))->toolTip(),
              QStringLiteral("~/Pictures/Stillwick"));
    EXPECT_EQ(pickerText(findRow(general, QStringLiteral("Screenshot format"))), QStringLiteral("PNG"));
    EXPECT_TRUE(switchOn(findRow(general, QStringLiteral("Save captures to the folder"))));
    EXPECT_TRUE(switchOn(findRow(general, QStringLiteral("Copy captures to the clipboard"))));
    EXPECT_EQ(pickerText(findRow(general, QStringLiteral("Keep captures"))), QStringLiteral("Forever"));
    EXPECT_EQ(pickerText(findRow(general, QStringLiteral("Close thumbnails"))), QStringLiteral("After 10 seconds"));
    EXPECT_EQ(pickerText(findRow(general, QStringLiteral("Show thumbnails on"))),
              QStringLiteral("Display that was captured"));
    EXPECT_EQ(findRow(general, QStringLiteral("Command line tool"))->caption(),
              QStringLiteral("Adds a stillwick command for scripts: stillwick capture fullscreen --wait."));
    EXPECT_EQ(control<QPushButton>(findRow(general, QStringLiteral("Command line tool")))->text(),
              QStringLiteral("Install\u2026"));
    EXPECT_EQ(findRow(general, QStringLiteral("Keep captures"))->caption(),
              QStringLiteral("Older captures are moved to the Trash."));

    QWidget* capture = page(SettingsTab::capture);
    EXPECT_EQ(findRow(capture, QStringLiteral("Timer delay"))->caption(),
              QStringLiteral("For Ctrl+Alt+Shift+D: select first, then the countdown starts."));
    EXPECT_EQ(findRow(capture, QStringLiteral("Copy picked colors as"))->caption(),
              QStringLiteral("For Ctrl+Alt+Shift+C. The color panel shows every format and checks contrast."));
    EXPECT_EQ(pickerText(findRow(capture, QStringLiteral("Timer delay"))), QStringLiteral("5 seconds"));
    EXPECT_EQ(pickerText(findRow(capture, QStringLiteral("Fullscreen captures"))),
              QStringLiteral("Display under the pointer"));
    EXPECT_EQ(visibleRowTitles(findSection(capture, QStringLiteral("Scrolling Capture"))),
              (QStringList{"Capture", "Direction", "Expand text boxes in web pages"}));

    QWidget* backgrounds = page(SettingsTab::backgrounds);
    EXPECT_EQ(visibleRowTitles(findSection(backgrounds, QStringLiteral("Background"))), QStringList{"Background"});
    EXPECT_EQ(backgrounds->findChild<QPushButton*>(QStringLiteral("presetMenuButton"))->text(),
              QStringLiteral("None saved"));

    QWidget* recording = page(SettingsTab::recording);
    EXPECT_EQ(visibleRowTitles(findSection(recording, QStringLiteral("Video"))),
              (QStringList{"Format", "Video codec", "Frame rate", "Record microphone", "Record system audio"}));
    EXPECT_EQ(pickerText(findRow(recording, QStringLiteral("Frame rate"))), QStringLiteral("30 fps"));
    EXPECT_EQ(pickerText(findRow(recording, QStringLiteral("Video codec"))), QStringLiteral("H.264 (most compatible)"));
    EXPECT_TRUE(switchOn(findRow(recording, QStringLiteral("Show pointer"))));
    EXPECT_TRUE(switchOn(findRow(recording, QStringLiteral("Highlight clicks"))));
    EXPECT_TRUE(switchOn(findRow(recording, QStringLiteral("Hide notification banners"))));
    EXPECT_EQ(visibleRowTitles(findSection(recording, QStringLiteral("Webcam"))), QStringList{"Show webcam"});
    EXPECT_TRUE(findRow(recording, QStringLiteral("No apps hidden"))->isVisibleTo(recording));

    QWidget* privacy = page(SettingsTab::privacy);
    EXPECT_EQ(visibleRowTitles(findSection(privacy, QStringLiteral("Smart Tags"))),
              QStringList{"Describe captures with Claude"});
    EXPECT_EQ(visibleRowTitles(findSection(privacy, QStringLiteral("YouTube"))),
              (QStringList{"Client id", "Client secret", "Sign in"}));
    EXPECT_EQ(pickerText(findRow(privacy, QStringLiteral("Redaction style"))), QStringLiteral("Blur"));
    EXPECT_TRUE(switchOn(findRow(privacy, QStringLiteral("Check before sharing"))));

    QWidget* about = page(SettingsTab::about);
    EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("versionText"))->text(), SettingsModel::versionText());
    EXPECT_TRUE(switchOn(findRow(about, QStringLiteral("Check for updates automatically"))));

    // Showing the defaults never records them.
    for (const SettingsTab tab : allCases<SettingsTab>())
        m_view->selectTab(tab);
    m_defaults->remove(SettingsKey::settingsTab);
    EXPECT_EQ(m_defaults->keys(), QStringList());
}

TEST_F(SettingsViewTest, ControlsWriteAtOnceAndFollowOtherWriters)
{
    open();
    QWidget* general = page(SettingsTab::general);
    test::choose(control<QComboBox>(findRow(general, QStringLiteral("Screenshot format"))), QStringLiteral("JPEG"));
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::imageFormat), QStringLiteral("jpeg"));
    QTest::mouseClick(control<Form::Switch>(findRow(general, QStringLiteral("Copy captures to the clipboard"))),
                      Qt::LeftButton);
    EXPECT_EQ(m_defaults->boolValue(SettingsKey::copyToClipboard), false);
    test::choose(control<QComboBox>(findRow(general, QStringLiteral("Close thumbnails"))), QStringLiteral("Never"));
    EXPECT_EQ(m_defaults->integerValue(SettingsKey::thumbnailCloseAfterSeconds), 0);
    // A new retention is applied to the history at once.
    test::choose(control<QComboBox>(findRow(general, QStringLiteral("Keep captures"))), QStringLiteral("1 week"));
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::historyRetention), QStringLiteral("week"));
    EXPECT_EQ(m_retentions, std::vector<HistoryRetention>{HistoryRetention::week});

    // Another writer (the editor's style picker, the settings file) shows at
    // once.
    QWidget* privacy = page(SettingsTab::privacy);
    m_defaults->setString(SettingsKey::redactionStyle, QStringLiteral("blackBox"));
    EXPECT_EQ(pickerText(findRow(privacy, QStringLiteral("Redaction style"))), QStringLiteral("Black box"));
    // Unknown values show the default and stay stored until the user picks.
    m_defaults->setString(SettingsKey::redactionStyle, QStringLiteral("BLUR"));
    EXPECT_EQ(pickerText(findRow(privacy, QStringLiteral("Redaction style"))), QStringLiteral("Blur"));
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::redactionStyle), QStringLiteral("BLUR"));
    // A number no item has shows no item and stays.
    QWidget* capture = page(SettingsTab::capture);
    m_defaults->setInteger(SettingsKey::captureTimerDelay, 7);
    EXPECT_EQ(control<QComboBox>(findRow(capture, QStringLiteral("Timer delay")))->currentIndex(), -1);
    EXPECT_EQ(m_defaults->integerValue(SettingsKey::captureTimerDelay), 7);
    m_defaults->setString(SettingsKey::smartTagsModel, QStringLiteral("claude-old"));
    EXPECT_EQ(control<QComboBox>(findRow(privacy, QStringLiteral("Model")))->currentIndex(), -1);

    // Rows under a condition come and go; their settings stay.
    test::choose(control<QComboBox>(findRow(capture, QStringLiteral("Capture"))), QStringLiteral("Area"));
    EXPECT_EQ(visibleRowTitles(findSection(capture, QStringLiteral("Scrolling Capture"))),
              (QStringList{"Capture", "Expand text boxes in web pages"}));
    EXPECT_TRUE(findRow(capture, QStringLiteral("Capture"))->caption().startsWith(QStringLiteral("Pick any area.")));
    QWidget* recording = page(SettingsTab::recording);
    test::choose(control<QComboBox>(findRow(recording, QStringLiteral("Frame rate"))), QStringLiteral("60 fps"));
    test::choose(control<QComboBox>(findRow(recording, QStringLiteral("Format"))), QStringLiteral("GIF"));
    EXPECT_EQ(visibleRowTitles(findSection(recording, QStringLiteral("Video"))), (QStringList{"Format", "GIF"}));
    EXPECT_EQ(findRow(recording, QStringLiteral("GIF"))->findChildren<QLabel*>().back()->text(),
              QStringLiteral("15 fps, up to 960 px wide, no sound"));
    test::choose(control<QComboBox>(findRow(recording, QStringLiteral("Format"))), QStringLiteral("MP4 video"));
    EXPECT_EQ(pickerText(findRow(recording, QStringLiteral("Frame rate"))), QStringLiteral("60 fps"));
    m_defaults->setBool(SettingsKey::recordingShowCursor, false);
    EXPECT_FALSE(findRow(recording, QStringLiteral("Smooth pointer movement"))->isVisibleTo(recording));
    Form::Row* keys = findRow(recording, QStringLiteral("Show keystrokes"));
    test::choose(control<QComboBox>(keys), QStringLiteral("All keys"));
    EXPECT_EQ(keys->caption(), QStringLiteral("Everything you type appears in the recording. Passwords never do."));
    test::choose(control<QComboBox>(keys), QStringLiteral("Shortcuts only"));
    EXPECT_TRUE(keys->caption().startsWith(QStringLiteral("Shortcuts like Ctrl+Shift+4")));
    // Accessibility is granted here: no row asks for it.
    EXPECT_FALSE(findRow(recording, QStringLiteral("Needs Accessibility"))->isVisibleTo(recording));

    // The captions name the shortcut as it is bound, and fall back on data
    // that does not decode.
    m_defaults->setData(
        bindingKey(GlobalShortcut::delayedCapture),
        ShortcutBinding{17, ModifierFlag::command | ModifierFlag::control, QStringLiteral("T")}.toJSON());
    EXPECT_TRUE(
        findRow(capture, QStringLiteral("Timer delay"))->caption().startsWith(QStringLiteral("For Super+Ctrl+T:")));
    m_defaults->setData(bindingKey(GlobalShortcut::delayedCapture), QByteArray("{\"keyCode\": 17}"));
    EXPECT_TRUE(
        findRow(capture, QStringLiteral("Timer delay"))->caption().startsWith(QStringLiteral("For Ctrl+Alt+Shift+D:")));
}

TEST_F(SettingsViewTest, PresetsAreSavedTrimmedShownCheckedAndFollowTheSettings)
{
    open();
    QWidget* backgrounds = page(SettingsTab::backgrounds);
    auto* menuButton = backgrounds->findChild<QPushButton*>(QStringLiteral("presetMenuButton"));
    QMenu* menu = menuButton->menu();
    EXPECT_EQ(menuTitles(menu), QStringList{"Save Current Settings\u2026"});

    // A backdrop first, so that the preset has one.
    m_defaults->setString(SettingsKey::backdrop, QStringLiteral("mint"));
    m_defaults->setBool(SettingsKey::backdropAppliesToAreaCaptures, true);
    menuAction(menu, QStringLiteral("Save Current Settings\u2026"))->trigger();
    auto* popover = backgrounds->window()->findChild<PresetNamePopover*>(QStringLiteral("presetNamePopover"));
    ASSERT_TRUE(popover);
    EXPECT_TRUE(m_view->model().isNamingPreset());
    // A blank name saves nothing and the panel stays.
    QTest::keyClicks(popover->nameField(), QStringLiteral("   "));
    EXPECT_FALSE(popover->saveButton()->isEnabled());
    QTest::keyClick(popover->nameField(), Qt::Key_Return);
    EXPECT_TRUE(m_view->model().isNamingPreset());
    EXPECT_TRUE(DecorationPreset::loadAll(*m_defaults).empty());

    retype(popover->nameField(), QStringLiteral(" Blog "));
    ASSERT_TRUE(popover->saveButton()->isEnabled());
    QTest::mouseClick(popover->saveButton(), Qt::LeftButton);
    const std::vector<DecorationPreset> saved = DecorationPreset::loadAll(*m_defaults);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().name, QStringLiteral("Blog"));
    EXPECT_FALSE(m_view->model().isNamingPreset());
    EXPECT_EQ(menuButton->text(), QStringLiteral("Blog"));
    EXPECT_EQ(menuTitles(menu), (QStringList{"\u2713 Blog", "---", "Save Current Settings\u2026", "Delete"}));

    // Any change of the decoration makes it "Custom"; changing it back finds
    // the preset again.
    QSlider* padding = findRow(backgrounds, QStringLiteral("Padding"))->findChild<QSlider*>();
    padding->setValue(padding->value() + 1);
    EXPECT_EQ(m_defaults->doubleValue(SettingsKey::backdropPadding), 52.0);
    EXPECT_EQ(menuButton->text(), QStringLiteral("Custom"));
    EXPECT_EQ(menuTitles(menu).front(), QStringLiteral("Blog"));
    padding->setValue(padding->value() - 1);
    EXPECT_EQ(menuButton->text(), QStringLiteral("Blog"));

    // Applying a preset writes its settings and says what it does.
    DecorationPreset plain;
    plain.name = QStringLiteral("Plain");
    DecorationPreset::save(plain, *m_defaults);
    EXPECT_EQ(menuTitles(menu), (QStringList{"\u2713 Blog", "Plain", "---", "Save Current Settings\u2026", "Delete"}));
    menuAction(menu, QStringLiteral("Plain"))->trigger();
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::backdrop), QStringLiteral("none"));
    EXPECT_EQ(menuButton->text(), QStringLiteral("Plain"));
    auto* toast = qobject_cast<ToastView*>(m_toasts->panel());
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->title(), QStringLiteral("Preset Plain applied"));
    EXPECT_EQ(toast->detail(), QStringLiteral("No background in this preset."));
    EXPECT_EQ(toast->systemImage(), QStringLiteral("paintpalette.fill"));
    Q_EMIT menu->aboutToShow();
    menuAction(menu, QStringLiteral("Blog"))->trigger();
    toast = qobject_cast<ToastView*>(m_toasts->panel());
    EXPECT_EQ(toast->detail(), QStringLiteral("Used for window, area and fullscreen captures."));
    EXPECT_EQ(visibleRowTitles(findSection(backgrounds, QStringLiteral("Background"))),
              (QStringList{"Background", "Canvas shape", "Padding", "Also use for area and fullscreen captures",
                           "Auto-balance"}));

    // Saving under an existing name replaces it.
    m_view->model().startNamingPreset();
    m_view->model().setPresetName(QStringLiteral("Plain"));
    EXPECT_TRUE(m_view->model().saveCurrentPreset());
    EXPECT_EQ(DecorationPreset::loadAll(*m_defaults).size(), 2u);
    EXPECT_EQ(DecorationPreset::loadAll(*m_defaults).back().backdrop, QStringLiteral("mint"));
}

TEST_F(SettingsViewTest, BorderWidthPaddingAndColourTexts)
{
    open();
    QWidget* backgrounds = page(SettingsTab::backgrounds);
    Form::Row* width = findRow(backgrounds, QStringLiteral("Border width"));
    auto valueText = [](Form::Row* row) { return row->findChildren<QLabel*>().back()->text(); };
    Form::Row* color = findRow(backgrounds, QStringLiteral("Border color"));
    EXPECT_EQ(valueText(width), QStringLiteral("None"));
    EXPECT_FALSE(color->findChild<QAbstractButton*>()->isEnabled());
    width->findChild<QSlider*>()->setValue(1);
    EXPECT_EQ(m_defaults->doubleValue(SettingsKey::captureBorderWidth), 1.0);
    EXPECT_EQ(valueText(width), QStringLiteral("1 pt"));
    EXPECT_TRUE(color->findChild<QAbstractButton*>()->isEnabled());
    m_defaults->setString(SettingsKey::backdrop, QStringLiteral("ocean"));
    EXPECT_EQ(valueText(findRow(backgrounds, QStringLiteral("Padding"))), QStringLiteral("48 pt"));

    // What the colour picker stores: "#" and six upper-case digits, halves
    // rounded up, out-of-range components clamped.
    struct Case {
        QColor picked;
        QString stored;
    };
    const Case cases[] = {
        {QColor::fromRgbF(1, 1, 1), QStringLiteral("#FFFFFF")},
        {QColor::fromRgbF(0.5f, 0.5f, 0.5f), QStringLiteral("#808080")},
        {QColor::fromRgbF(0, 0.2f, 1), QStringLiteral("#0033FF")},
        {QColor::fromRgbF(0.11f, 0.11f, 0.12f), QStringLiteral("#1C1C1F")},
    };
    for (const Case& test : cases) {
        m_view->model().setBorderColor(test.picked);
        EXPECT_EQ(m_defaults->stringForKey(SettingsKey::captureBorderColor), test.stored);
    }
    // A stored text that is no colour shows the default colour.
    m_defaults->setString(SettingsKey::captureBorderColor, QStringLiteral("teal"));
    EXPECT_EQ(SettingsModel::hexText(m_view->model().borderColor()), QStringLiteral("#1D1D1F"));
}

TEST_F(SettingsViewTest, BackdropSwatchesChooseAndAskForAnImage)
{
    open();
    QWidget* backgrounds = page(SettingsTab::backgrounds);
    std::map<Backdrop, BackdropSwatch*> swatches;
    for (BackdropSwatch* swatch : backgrounds->findChildren<BackdropSwatch*>())
        swatches[swatch->backdrop()] = swatch;
    ASSERT_EQ(swatches.size(), 8u);
    EXPECT_TRUE(swatches[Backdrop::none]->isSelected());
    EXPECT_EQ(swatches[Backdrop::none]->overlaySymbol(), QStringLiteral("slash.circle"));
    EXPECT_EQ(swatches[Backdrop::image]->toolTip(), QStringLiteral("Your own image"));

    QTest::mouseClick(swatches[Backdrop::sunset], Qt::LeftButton);
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::backdrop), QStringLiteral("sunset"));
    EXPECT_TRUE(swatches[Backdrop::sunset]->isSelected());
    EXPECT_FALSE(swatches[Backdrop::none]->isSelected());

    // "Your own image" without one asks for it; cancelling changes nothing.
    m_nextChoice.reset();
    QTest::mouseClick(swatches[Backdrop::image], Qt::LeftButton);
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests.back().prompt, QStringLiteral("Use as Background"));
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::backdrop), QStringLiteral("sunset"));
    // A chosen picture becomes the backdrop and shows in its swatch.
    const QString picture = m_dir.filePath(QStringLiteral("beach.png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture));
    m_nextChoice = picture;
    QTest::mouseClick(swatches[Backdrop::image], Qt::LeftButton);
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::backdropImagePath), picture);
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::backdrop), QStringLiteral("image"));
    ASSERT_TRUE(test::waitUntil([&] { return !swatches[Backdrop::image]->isReadingImage(); }));
    EXPECT_EQ(swatches[Backdrop::image]->overlaySymbol(), QString());
    EXPECT_TRUE(findRow(backgrounds, QStringLiteral("Image"))->isVisibleTo(backgrounds));
    // A second click keeps that picture; a deleted file shows the badge.
    QTest::mouseClick(swatches[Backdrop::none], Qt::LeftButton);
    QTest::mouseClick(swatches[Backdrop::image], Qt::LeftButton);
    EXPECT_EQ(m_requests.size(), 2u);
    QFile::remove(picture);
    m_defaults->setString(SettingsKey::backdrop, QStringLiteral("none"));
    m_defaults->setString(SettingsKey::backdrop, QStringLiteral("image"));
    ASSERT_TRUE(test::waitUntil([&] { return !swatches[Backdrop::image]->isReadingImage(); }));
    EXPECT_EQ(swatches[Backdrop::image]->overlaySymbol(), QStringLiteral("photo.badge.plus"));
}

// A background picture stored as a named pipe, which would keep a reader
// waiting for a writer for good: the tab opens and shows the badge.
TEST_F(SettingsViewTest, ABackgroundPictureThatIsANamedPipeNeverHoldsTheTab)
{
    const QString pipe = m_dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    m_defaults->setString(SettingsKey::backdrop, QStringLiteral("image"));
    m_defaults->setString(SettingsKey::backdropImagePath, pipe);

    // Lets a reader that does wait go after a while, so that the test ends.
    std::mutex mutex;
    std::condition_variable changed;
    bool shown = false;
    std::atomic<bool> waited = false;
    std::thread watchdog([&] {
        {
            std::unique_lock lock(mutex);
            if (changed.wait_for(lock, std::chrono::seconds(20), [&] { return shown; }))
                return;
        }
        waited = true;
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    });
    open();
    QWidget* backgrounds = page(SettingsTab::backgrounds);
    {
        std::lock_guard lock(mutex);
        shown = true;
    }
    changed.notify_all();
    watchdog.join();
    EXPECT_FALSE(waited) << "the tab waited for a writer to the pipe";
    BackdropSwatch* image = nullptr;
    for (BackdropSwatch* swatch : backgrounds->findChildren<BackdropSwatch*>()) {
        if (swatch->backdrop() == Backdrop::image)
            image = swatch;
    }
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isSelected());
    ASSERT_TRUE(test::waitUntil([&] { return !image->isReadingImage(); }));
    EXPECT_EQ(image->overlaySymbol(), QStringLiteral("photo.badge.plus"));
    backgroundPool().waitForDone();
}

TEST_F(SettingsViewTest, PatternProblems)
{
    struct Case {
        QString typed;
        bool regex;
        std::optional<QString> problem;
    };
    const Case cases[] = {
        {QString(), false, QStringLiteral("Type a word or an expression.")},
        {QStringLiteral("   "), false, QStringLiteral("Type a word or an expression.")},
        {QStringLiteral(".*"), false, std::nullopt},
        {QStringLiteral(".*"), true, QStringLiteral("That would hide every line of text.")},
        {QStringLiteral(" .+ "), true, QStringLiteral("That would hide every line of text.")},
        {QStringLiteral("("), true, QStringLiteral("That isn't a valid regular expression.")},
        {QStringLiteral("a.*"), true, std::nullopt},
        {QStringLiteral("Acme Corp"), false, std::nullopt},
    };
    for (const Case& test : cases)
        EXPECT_EQ(SettingsModel::patternProblem(test.typed, test.regex), test.problem)
            << test.typed.toStdString() << (test.regex ? " (regex)" : "");

    // The add row: the message shows only while the field holds text, Add
    // follows the check, and patterns are stored trimmed.
    open();
    QWidget* privacy = page(SettingsTab::privacy);
    auto* field = privacy->findChild<QLineEdit*>(QStringLiteral("newPatternField"));
    auto* problem = privacy->findChild<QLabel*>(QStringLiteral("patternProblem"));
    Form::Row* addRow = privacy->findChild<Form::Row*>(QStringLiteral("addPatternRow"));
    QPushButton* add = addRow->findChildren<QPushButton*>().front();
    QCheckBox* regex = addRow->findChild<QCheckBox*>();
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(problem->isVisibleTo(privacy));
    QTest::keyClicks(field, QStringLiteral("  "));
    EXPECT_TRUE(problem->isVisibleTo(privacy));
    EXPECT_EQ(problem->text(), QStringLiteral("Type a word or an expression."));
    retype(field, QString());
    EXPECT_FALSE(problem->isVisibleTo(privacy));
    regex->setChecked(true);
    QTest::keyClicks(field, QStringLiteral("("));
    EXPECT_EQ(problem->text(), QStringLiteral("That isn't a valid regular expression."));
    EXPECT_FALSE(add->isEnabled());
    // Return while Add is disabled adds nothing.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(CustomPattern::load(*m_defaults).empty());
    retype(field, QStringLiteral(" ACME-\\d+ "));
    ASSERT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(regex->isChecked());
    regex->setChecked(false);
    QTest::keyClicks(field, QStringLiteral("Acme"));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral("Acme"));
    QTest::keyClick(field, Qt::Key_Return);
    std::vector<CustomPattern> stored = CustomPattern::load(*m_defaults);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].pattern, QStringLiteral("ACME-\\d+"));
    EXPECT_TRUE(stored[0].isRegularExpression);
    EXPECT_EQ(stored[1].pattern, stored[2].pattern);
    EXPECT_NE(stored[1].id, stored[2].id);
    // Removing one of the two equal words removes only that row.
    QList<Form::Row*> rows = privacy->findChildren<Form::Row*>(QStringLiteral("patternRow"));
    QToolButton* remove = nullptr;
    for (QToolButton* button : privacy->findChildren<QToolButton*>()) {
        if (button->toolTip() == QStringLiteral("Remove Acme"))
            remove = button;
    }
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    stored = CustomPattern::load(*m_defaults);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].pattern, QStringLiteral("Acme"));
}

TEST_F(SettingsViewTest, SecretsGoThroughTheirFieldsAndAreNeverKept)
{
    open();
    QWidget* privacy = page(SettingsTab::privacy);
    Form::Section* smartTags = findSection(privacy, QStringLiteral("Smart Tags"));
    QTest::mouseClick(control<Form::Switch>(findRow(privacy, QStringLiteral("Describe captures with Claude"))),
                      Qt::LeftButton);
    EXPECT_EQ(visibleRowTitles(smartTags),
              (QStringList{"Describe captures with Claude", "API key", "Model", "Hide sensitive info before sending"}));
    auto* key = privacy->findChild<QLineEdit*>(QStringLiteral("apiKeyField"));
    QPushButton* save = control<QPushButton>(findRow(privacy, QStringLiteral("API key")));
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClicks(key, QStringLiteral("  sk-ant-test  "));
    EXPECT_TRUE(save->isEnabled());
    QTest::keyClick(key, Qt::Key_Return);
    EXPECT_EQ(m_secrets[SettingsModel::apiKeyAccount], QStringLiteral("sk-ant-test"));
    EXPECT_EQ(key->text(), QString());
    EXPECT_EQ(m_view->model().apiKeyMessage(), QStringLiteral("Key saved to your keyring."));
    // Return in the empty field removes the key.
    QTest::keyClick(key, Qt::Key_Return);
    EXPECT_EQ(m_secrets.count(SettingsModel::apiKeyAccount), 0u);
    EXPECT_EQ(m_view->model().apiKeyMessage(), QStringLiteral("The key was removed."));
    EXPECT_EQ(
        visibleRowTitles(smartTags),
        (QStringList{"Describe captures with Claude", "API key", "", "Model", "Hide sensitive info before sending"}));
    // A keyring that refuses says why; the key it held stays, and the field
    // keeps no secret either way.
    m_secrets[SettingsModel::apiKeyAccount] = QStringLiteral("sk-ant-earlier");
    m_keyringRefuses = true;
    QTest::keyClicks(key, QStringLiteral("sk-ant-refused"));
    QTest::keyClick(key, Qt::Key_Return);
    EXPECT_EQ(m_view->model().apiKeyMessage(), QStringLiteral("Couldn't save the key: The keyring is locked."));
    EXPECT_EQ(key->text(), QString());
    EXPECT_EQ(m_secrets[SettingsModel::apiKeyAccount], QStringLiteral("sk-ant-earlier"));
    m_keyringRefuses = false;

    // YouTube: "Connect YouTube…" needs a client id and a stored secret, and a
    // sign-in this build can run.
    QPushButton* connect = control<QPushButton>(findRow(privacy, QStringLiteral("Sign in")));
    EXPECT_FALSE(connect->isEnabled());
    auto* client = privacy->findChild<QLineEdit*>(QStringLiteral("youTubeClientIDField"));
    QTest::keyClicks(client, QStringLiteral("123.apps.googleusercontent.com"));
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::youtubeClientID), QStringLiteral("123.apps.googleusercontent.com"));
    auto* secret = privacy->findChild<QLineEdit*>(QStringLiteral("youTubeSecretField"));
    QTest::keyClicks(secret, QStringLiteral(" GOCSPX-secret "));
    QTest::mouseClick(control<QPushButton>(findRow(privacy, QStringLiteral("Client secret"))), Qt::LeftButton);
    EXPECT_EQ(m_secrets[SettingsModel::youTubeSecretAccount], QStringLiteral("GOCSPX-secret"));
    EXPECT_EQ(secret->text(), QString());
    // Nothing to sign in with in this build: the button stays off.
    EXPECT_FALSE(connect->isEnabled());

    // Neither secret ever reaches the settings.
    QFile file(m_defaults->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains("sk-ant-test"));
    EXPECT_FALSE(stored.contains("GOCSPX"));
}

TEST_F(SettingsViewTest, YouTubeSignInAndSignOut)
{
    m_defaults->setString(SettingsKey::youtubeClientID, QStringLiteral("id.apps.googleusercontent.com"));
    m_secrets[SettingsModel::youTubeSecretAccount] = QStringLiteral("secret");
    std::optional<QString> failure = QStringLiteral("The browser didn't answer.");
    m_services.connectYouTube = [&failure]() -> QCoro::Task<void> {
        if (failure)
            throw MessageError(*failure);
        co_return;
    };
    open();
    QWidget* privacy = page(SettingsTab::privacy);
    QPushButton* connect = control<QPushButton>(findRow(privacy, QStringLiteral("Sign in")));
    ASSERT_TRUE(connect->isEnabled());
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return m_view->model().youTubeMessage() == failure; }));
    EXPECT_FALSE(m_view->model().youTubeSignedIn());
    failure.reset();
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return m_view->model().youTubeSignedIn(); }));
    EXPECT_EQ(m_view->model().youTubeMessage(), QStringLiteral("Signed in."));
    EXPECT_EQ(visibleRowTitles(findSection(privacy, QStringLiteral("YouTube"))), (QStringList{"YouTube", ""}));

    m_secrets[SettingsModel::youTubeTokenAccount] = QStringLiteral("token");
    QTest::mouseClick(control<QPushButton>(findRow(privacy, QStringLiteral("YouTube"))), Qt::LeftButton);
    EXPECT_EQ(m_secrets.count(SettingsModel::youTubeTokenAccount), 0u);
    EXPECT_EQ(m_secrets.count(SettingsModel::youTubeSecretAccount), 1u);
    EXPECT_EQ(visibleRowTitles(findSection(privacy, QStringLiteral("YouTube"))),
              (QStringList{"Client id", "Client secret", "Sign in"}));
    EXPECT_TRUE(connect->isEnabled());
}

TEST_F(SettingsViewTest, AppsKeptOutOfRecordings)
{
    m_running = {
        {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), true},
        {QStringLiteral("firefox"), QStringLiteral("Firefox"), true},
        {Folders::appId(), QStringLiteral("Stillwick"), true},
        {QStringLiteral("tint2"), QStringLiteral("tint2"), false},
        {QString(), QStringLiteral("No id"), true},
        {QStringLiteral("xterm"), QString(), true},
        {QStringLiteral("firefox"), QStringLiteral("Firefox"), true},
    };
    m_installed[QStringLiteral("firefox")] = {QStringLiteral("firefox"), QStringLiteral("firefox.desktop"),
                                              QStringLiteral("Firefox Web Browser"), QString()};
    m_defaults->setStringArray(SettingsKey::blocklistBundleIDs, {QStringLiteral("org.gnome.TextEditor")});
    open();
    QWidget* recording = page(SettingsTab::recording);
    EXPECT_TRUE(findRow(recording, QStringLiteral("Hidden apps")));
    QMenu* menu = recording->findChild<QPushButton*>(QStringLiteral("addAppMenuButton"))->menu();
    // Sorted by name (one without a name, listed by its id, first); this app,
    // background ones, those without an id and those already hidden left
    // out.
    EXPECT_EQ(menuTitles(menu), (QStringList{"xterm", "Firefox", "---", "Choose from Applications\u2026"}));

    menuAction(menu, QStringLiteral("Firefox"))->trigger();
    EXPECT_EQ(m_defaults->stringArrayForKey(SettingsKey::blocklistBundleIDs),
              (QStringList{"org.gnome.TextEditor", "firefox"}));
    QCoreApplication::processEvents();
    QStringList names;
    for (BlockedAppRow* row : recording->findChildren<BlockedAppRow*>()) {
        if (!row->isHidden())
            names << row->name();
    }
    EXPECT_EQ(names, (QStringList{"org.gnome.TextEditor", "Firefox Web Browser"}));

    // An installed application chosen from its desktop file.
    m_services.desktopFileApplication = [](const QString&) -> std::optional<workspace::DesktopApplication> {
        return workspace::DesktopApplication{QStringLiteral("gimp"), QStringLiteral("gimp.desktop"),
                                             QStringLiteral("GIMP"), QString()};
    };
    open();
    recording = page(SettingsTab::recording);
    menu = recording->findChild<QPushButton*>(QStringLiteral("addAppMenuButton"))->menu();
    m_nextChoice = QStringLiteral("/usr/share/applications/gimp.desktop");
    menuTitles(menu);
    menuAction(menu, QStringLiteral("Choose from Applications\u2026"))->trigger();
    EXPECT_EQ(m_requests.back().prompt, QStringLiteral("Hide from Recordings"));
    EXPECT_EQ(m_defaults->stringArrayForKey(SettingsKey::blocklistBundleIDs).back(), QStringLiteral("gimp"));

    // Removing them all brings back "No apps hidden".
    for (const QString& id : m_defaults->stringArrayForKey(SettingsKey::blocklistBundleIDs)) {
        QCoreApplication::processEvents();
        for (BlockedAppRow* row : recording->findChildren<BlockedAppRow*>()) {
            if (row->bundleID() == id && !row->isHidden())
                QTest::mouseClick(row->removeButton(), Qt::LeftButton);
        }
    }
    EXPECT_EQ(m_defaults->stringArrayForKey(SettingsKey::blocklistBundleIDs), QStringList());
    EXPECT_TRUE(findRow(recording, QStringLiteral("No apps hidden")));
}

TEST_F(SettingsViewTest, AskingTheOpenBrowsersAnswersOneLineEachInTheirOrder)
{
    const std::map<QString, BrowserPageInfo::Authorization> answers = {
        {QStringLiteral("firefox"), BrowserPageInfo::Authorization::allowed},
        {QStringLiteral("google-chrome"), BrowserPageInfo::Authorization::denied},
        {QStringLiteral("brave-browser"), BrowserPageInfo::Authorization::notAsked},
    };
    QStringList asked;
    m_services.isSupportedBrowser = [&answers](const QString& id) { return answers.count(id) > 0; };
    m_services.browserAuthorization = [&](const QString& id) {
        asked << id;
        return answers.at(id);
    };
    m_installed[QStringLiteral("google-chrome")] = {QStringLiteral("google-chrome"),
                                                    QStringLiteral("google-chrome.desktop"),
                                                    QStringLiteral("Google Chrome"), QString()};
    open();
    QWidget* privacy = page(SettingsTab::privacy);
    Form::Row* access = findRow(privacy, QStringLiteral("Browser access"));
    ASSERT_TRUE(access);
    QPushButton* ask = control<QPushButton>(access);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->text(), QStringLiteral("Ask Open Browsers\u2026"));
    EXPECT_EQ(access->caption(), QString());

    // Nothing but an editor running: nobody is asked.
    m_running = {{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), true}};
    QTest::mouseClick(ask, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(access->caption(), QStringLiteral("Open Firefox, Chrome, Edge or Brave first."));
    EXPECT_TRUE(asked.isEmpty());

    // One line per browser in the order they run, under their installed
    // names; a browser running twice is asked once.
    m_running = {
        {QStringLiteral("google-chrome"), QStringLiteral("chrome"), true},
        {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), true},
        {QStringLiteral("firefox"), QStringLiteral("Firefox"), true},
        {QStringLiteral("brave-browser"), QString(), true},
        {QStringLiteral("google-chrome"), QStringLiteral("chrome"), true},
    };
    QTest::mouseClick(ask, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, (QStringList{"google-chrome", "firefox", "brave-browser"}));
    EXPECT_EQ(access->caption(),
              QStringLiteral("Google Chrome: turned off in Settings \u25B8 Privacy \u25B8 Browser "
                             "Pages\nFirefox: allowed\nbrave-browser: not available"));

    // Hidden with its setting and back: the answer is still there.
    Form::Row* save = findRow(privacy, QStringLiteral("Save the page address with browser captures"));
    QTest::mouseClick(control<Form::Switch>(save), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(access->isVisibleTo(privacy));
    EXPECT_FALSE(m_defaults->boolForKey(SettingsKey::saveBrowserAddress));
    QTest::mouseClick(control<Form::Switch>(save), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(access->isVisibleTo(privacy));
    EXPECT_TRUE(access->caption().startsWith(QStringLiteral("Google Chrome: ")));
}

TEST_F(SettingsViewTest, ScriptsForRecordingsFillTheDoNotDisturbPickers)
{
    QStringList scripts;
    m_services.focusShortcuts = [&scripts]() -> QCoro::Task<QStringList> { co_return scripts; };
    m_services.focusShortcutsFolder = m_dir.filePath(QStringLiteral("Shortcuts"));
    m_defaults->setString(SettingsKey::focusStopShortcut, QStringLiteral("Gone"));
    open();
    QWidget* recording = page(SettingsTab::recording);
    Form::Section* section = findSection(recording, QStringLiteral("Do Not Disturb"));
    EXPECT_EQ(visibleRowTitles(section), QStringList{"Turn on Do Not Disturb while recording"});
    QTest::mouseClick(
        control<Form::Switch>(findRow(recording, QStringLiteral("Turn on Do Not Disturb while recording"))),
        Qt::LeftButton);
    EXPECT_EQ(visibleRowTitles(section), (QStringList{"Turn on Do Not Disturb while recording", "No shortcuts found"}));
    Form::Row* none = findRow(recording, QStringLiteral("No shortcuts found"));
    QTest::mouseClick(none->findChildren<QPushButton*>().front(), Qt::LeftButton);
    EXPECT_EQ(m_openedFolders, QStringList{m_dir.filePath(QStringLiteral("Shortcuts"))});
    EXPECT_TRUE(QFileInfo(m_dir.filePath(QStringLiteral("Shortcuts"))).isDir());

    scripts = {QStringLiteral("Focus On"), QStringLiteral("Focus Off")};
    QTest::mouseClick(none->findChildren<QPushButton*>().back(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] { return findRow(recording, QStringLiteral("When recording starts"))->isVisibleTo(recording); }));
    QComboBox* start = control<QComboBox>(findRow(recording, QStringLiteral("When recording starts")));
    EXPECT_EQ(test::pickerTitles(start), (QStringList{"None", "Focus On", "Focus Off"}));
    EXPECT_EQ(start->currentText(), QStringLiteral("None"));
    // A stored name no longer listed stays until another is picked.
    QComboBox* stop = control<QComboBox>(findRow(recording, QStringLiteral("When recording stops")));
    EXPECT_EQ(stop->currentIndex(), -1);
    test::choose(start, QStringLiteral("Focus On"));
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::focusStartShortcut), QStringLiteral("Focus On"));
    test::choose(start, QStringLiteral("None"));
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::focusStartShortcut), QString(""));
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::focusStopShortcut), QStringLiteral("Gone"));
}

TEST_F(SettingsViewTest, GeneralTabActions)
{
    open();
    QWidget* general = page(SettingsTab::general);
    Form::Row* tool = findRow(general, QStringLiteral("Command line tool"));
    QPushButton* install = control<QPushButton>(tool);
    const QString userFolder = m_services.commandLineFolders.user;
    const QString installed = userFolder + QStringLiteral("/stillwick");

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QStringLiteral("/usr/bin:%1/:/bin").arg(userFolder).toUtf8());
    QTest::mouseClick(install, Qt::LeftButton);
    EXPECT_EQ(tool->caption(),
              QStringLiteral("Installed at %1. Try: stillwick capture fullscreen --wait").arg(installed));
    EXPECT_EQ(install->text(), QStringLiteral("Reinstall\u2026"));
    qputenv("PATH", "/usr/bin:/bin");
    QTest::mouseClick(install, Qt::LeftButton);
    EXPECT_EQ(tool->caption(),
              QStringLiteral("Installed at %1. Add that folder to your PATH to use it by name.").arg(installed));
    qputenv("PATH", path);
    // A new window shows where the command is.
    open();
    EXPECT_EQ(findRow(page(SettingsTab::general), QStringLiteral("Command line tool"))->caption(),
              QStringLiteral("Installed at %1.").arg(installed));

    // The login toggle shows what the session will do.
    general = page(SettingsTab::general);
    Form::Switch* login = control<Form::Switch>(findRow(general, QStringLiteral("Open Stillwick when you log in")));
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_TRUE(m_loginEnabled);
    EXPECT_TRUE(login->isChecked());
    m_loginRefusal = QStringLiteral("The autostart folder can't be written.");
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_TRUE(login->isChecked());
    QLabel* message = nullptr;
    for (QLabel* label : general->findChildren<QLabel*>()) {
        if (label->text() == *m_loginRefusal)
            message = label;
    }
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isVisibleTo(general));

    QTest::mouseClick(control<QPushButton>(findRow(general, QStringLiteral("Welcome window"))), Qt::LeftButton);
    EXPECT_EQ(m_welcomes, 1);

    // The save folder: chosen, shown with "~", opened.
    Form::Row* folder = findRow(general, QStringLiteral("Save folder"));
    m_nextChoice = Folders::home() + QStringLiteral("/Captures/2026");
    for (QPushButton* button : folder->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Choose\u2026"))
            QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(m_requests.back().kind, SettingsServices::FileRequest::Kind::folder);
    EXPECT_EQ(m_requests.back().startFolder, Folders::pictures() + QStringLiteral("/Stillwick"));
    EXPECT_EQ(m_defaults->stringForKey(SettingsKey::saveDirectory), *m_nextChoice);
    EXPECT_EQ(general->findChild<QLabel*>(QStringLiteral("saveFolderText"))->toolTip(),
              QStringLiteral("~/Captures/2026"));
    m_defaults->setString(SettingsKey::saveDirectory, QStringLiteral("/media/disk/Shots"));
    EXPECT_EQ(general->findChild<QLabel*>(QStringLiteral("saveFolderText"))->toolTip(),
              QStringLiteral("/media/disk/Shots"));
    QTest::mouseClick(folder->findChild<QToolButton*>(), Qt::LeftButton);
    EXPECT_EQ(m_openedFolders.back(), QStringLiteral("/media/disk/Shots"));
}

TEST_F(SettingsViewTest, AboutTabFollowsTheUpdateState)
{
    // Before an update controller is wired: the state before any check, with
    // the feed's server, and no check to start.
    open();
    Form::Row* updates = page(SettingsTab::about)->findChild<Form::Row*>(QStringLiteral("updatesRow"));
    EXPECT_EQ(updates->caption(),
              QStringLiteral("Stillwick updates itself from %1.").arg(QUrl(BuildInfo::updateFeedURL()).host()));
    auto visibleButtons = [](Form::Row* row) {
        QStringList titles;
        for (QPushButton* button : row->findChildren<QPushButton*>()) {
            if (!button->isHidden())
                titles << button->text();
        }
        return titles;
    };
    EXPECT_EQ(visibleButtons(updates), QStringList{"Check for Updates\u2026"});
    EXPECT_FALSE(updates->findChildren<QPushButton*>().back()->isEnabled());

    test::ScriptedUpdateStatus status;
    m_services.updates = &status;
    open();
    QWidget* about = page(SettingsTab::about);
    updates = about->findChild<Form::Row*>(QStringLiteral("updatesRow"));
    EXPECT_EQ(updates->caption(), QStringLiteral("Stillwick updates itself from updates.example.org."));
    QPushButton* check = updates->findChildren<QPushButton*>().back();
    ASSERT_TRUE(check->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(status.checks, 1);

    using Kind = UpdateStatus::State::Kind;
    auto state = [](Kind kind, std::optional<UpdateStatus::Release> release = std::nullopt, double fraction = 0,
                    QString failure = QString()) {
        UpdateStatus::State made;
        made.kind = kind;
        made.release = std::move(release);
        made.fraction = fraction;
        made.failure = std::move(failure);
        return made;
    };
    status.checked = QDateTime::currentDateTime();
    status.set(state(Kind::upToDate));
    EXPECT_EQ(updates->caption(), QStringLiteral("You have the newest version."));
    status.set(state(Kind::checking));
    EXPECT_TRUE(updates->caption().startsWith(QStringLiteral("Last checked ")));
    EXPECT_EQ(visibleButtons(updates), QStringList());
    status.set(state(Kind::failed, std::nullopt, 0, QStringLiteral("The update feed couldn't be read.")));
    EXPECT_EQ(updates->caption(), QStringLiteral("The check didn't finish."));
    QLabel* failure = nullptr;
    for (QLabel* label : about->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("The update feed couldn't be read."))
            failure = label;
    }
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisibleTo(about));
    EXPECT_EQ(visibleButtons(updates), QStringList{"Check for Updates\u2026"});

    // A release without notes: the install button, no link; with notes, the
    // link names the version.
    status.set(state(Kind::found, UpdateStatus::Release{QStringLiteral("1.2"), std::nullopt}));
    EXPECT_EQ(updates->caption(), QStringLiteral("Version 1.2 is ready to install."));
    EXPECT_EQ(visibleButtons(updates), QStringList{"Update to 1.2"});
    EXPECT_FALSE(failure->isVisibleTo(about));
    status.set(state(Kind::found,
                     UpdateStatus::Release{QStringLiteral("1.3"), QUrl(QStringLiteral("https://example.org/n"))}));
    QLabel* link = nullptr;
    for (QLabel* label : about->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("What's new in 1.3")))
            link = label;
    }
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isVisibleTo(about));
    QTest::mouseClick(updates->findChildren<QPushButton*>().front(), Qt::LeftButton);
    ASSERT_EQ(status.installs.size(), 1u);
    EXPECT_EQ(status.installs.front().version, QStringLiteral("1.3"));
    status.set(state(Kind::downloading, std::nullopt, 0.7));
    EXPECT_EQ(updates->findChild<QProgressBar*>()->value(), 700);
}

TEST(SettingsModel, VersionText)
{
    EXPECT_EQ(SettingsModel::versionText(QStringLiteral("1.4"), QStringLiteral("27")),
              QStringLiteral("Version 1.4 (27)"));
    EXPECT_EQ(SettingsModel::versionText(QString(), QStringLiteral("27")), QStringLiteral("Version ? (27)"));
    EXPECT_EQ(SettingsModel::versionText(QStringLiteral("1.4"), QString()), QStringLiteral("Version 1.4 (?)"));
    EXPECT_TRUE(SettingsModel::versionText().startsWith(QStringLiteral("Version " STILLWICK_VERSION " (")));
}

// The caption of "Check before sharing" names Save to iCloud Drive only
// while that button is offered, which the General tab shows by the same
// look-up: the cloud drive's folder exists.
TEST_F(SettingsViewTest, TheSharingCheckNamesOnlyTheButtonsThereAre)
{
    const QString withCloud = QStringLiteral("Share, Save to iCloud Drive and the Copy buttons pause to let you review "
                                             "emails, keys, card numbers and faces first.");
    const QString withoutCloud = QStringLiteral(
        "Share and the Copy buttons pause to let you review emails, keys, card numbers and faces first.");
    struct Case {
        const char* name;
        std::function<std::optional<QString>()> cloudDriveFolder;
        bool offered;
    };
    const QString drive = m_dir.filePath(QStringLiteral("CloudDocs/Stillwick"));
    const Case cases[] = {
        {"a cloud drive", [drive] { return std::optional<QString>(drive); }, true},
        {"no cloud drive", [] { return std::optional<QString>(); }, false},
        {"a build without one", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_services.cloudDriveFolder = c.cloudDriveFolder;
        open();
        Form::Row* check = findRow(page(SettingsTab::privacy), QStringLiteral("Check before sharing"));
        ASSERT_TRUE(check);
        EXPECT_EQ(check->caption(), c.offered ? withCloud : withoutCloud);
        QAbstractButton* cloud = nullptr;
        for (QPushButton* button :
             findRow(page(SettingsTab::general), QStringLiteral("Save folder"))->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Use iCloud Drive"))
                cloud = button;
        }
        ASSERT_TRUE(cloud);
        EXPECT_EQ(cloud->isVisibleTo(page(SettingsTab::general)), c.offered);
    }
}

// Every tab as the user sees it at the window's size, and each page whole,
// left for review under build/artifacts/; no text of a shown label is cut
// off.
TEST_F(SettingsViewTest, RendersEveryTabWithoutClippedText)
{
    m_defaults->setString(SettingsKey::backdrop, QStringLiteral("aurora"));
    m_defaults->setDouble(SettingsKey::captureBorderWidth, 2);
    m_defaults->setBool(SettingsKey::backdropAppliesToAreaCaptures, true);
    DecorationPreset blog = DecorationPreset::makeFromSettings(QStringLiteral("Blog posts"), *m_defaults);
    DecorationPreset::save(blog, *m_defaults);
    m_defaults->setStringArray(SettingsKey::blocklistBundleIDs, {QStringLiteral("org.example.Chat")});
    m_defaults->setBool(SettingsKey::smartTagsEnabled, true);
    m_defaults->setBool(SettingsKey::focusWhileRecording, true);
    CustomPattern::save({{QUuid::createUuid(), QStringLiteral("Acme Corp"), false},
                         {QUuid::createUuid(), QStringLiteral("INV-\\d{6}"), true}},
                        *m_defaults);
    SettingsView& view = open();
    for (const SettingsTab tab : allCases<SettingsTab>()) {
        view.selectTab(tab);
        QCoreApplication::processEvents();
        const QString name = rawValue(tab);
        test::saveArtifact(view.grab().toImage(), QStringLiteral("settings-tab-") + name);
        Form::Page* shown = view.page(tab);
        QWidget* content = shown->widget();
        test::saveArtifact(
            content->grab(QRect(QPoint(0, 0), content->sizeHint().expandedTo(content->size()))).toImage(),
            QStringLiteral("settings-tab-") + name + QStringLiteral("-whole"));
        // The pages scroll up and down, never sideways.
        EXPECT_LE(content->minimumSizeHint().width(), shown->viewport()->width()) << name.toStdString();
        for (QLabel* label : content->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(content) || label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            if (label->textFormat() == Qt::RichText)
                continue;
            if (label->wordWrap())
                EXPECT_LE(label->heightForWidth(label->width()), label->height())
                    << name.toStdString() << ": " << label->text().toStdString();
            else
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                    << name.toStdString() << ": " << label->text().toStdString();
        }
        for (QAbstractButton* button : content->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(content) || button->text().isEmpty())
                continue;
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width())
                << name.toStdString() << ": " << button->text().toStdString();
        }
    }
}

// Every button of the window whose action disables or hides it (a Save that
// empties its field, a row that gives way to progress or to what the action
// found, a removed item) hands the keyboard back to the text field of its
// row, or to no control: what the user types next never lands in the
// control after it, where letters, arrows and the space bar would change
// another setting. The buttons are found by pressing each one of every tab
// in turn, in a fresh window whose actions can do their work, in two states
// that between them show the window's buttons: signed out of YouTube with
// permissions to grant and nothing to install, and signed in with a
// release to install.
TEST_F(SettingsViewTest, ButtonsThatDisableThemselvesGiveTheKeyboardBackToTheirField)
{
    using Kind = UpdateStatus::State::Kind;
    // An update controller that starts at once what it is asked for.
    class Responsive : public test::ScriptedUpdateStatus {
    public:
        void check() override
        {
            ScriptedUpdateStatus::check();
            State checking;
            checking.kind = Kind::checking;
            set(checking);
        }
        void install(const Release& release) override
        {
            ScriptedUpdateStatus::install(release);
            State downloading;
            downloading.kind = Kind::downloading;
            set(downloading);
        }
    };
    struct State {
        const char* name;
        bool signedIn;
        Kind update;
        bool permissionsToGrant;
    };
    const State states[] = {{"signed out, permissions to grant, nothing to install", false, Kind::idle, true},
                            {"signed in, a release to install", true, Kind::found, false}};

    Responsive status;
    QStringList scripts;
    m_services.updates = &status;
    m_services.focusShortcuts = [&scripts]() -> QCoro::Task<QStringList> { co_return scripts; };
    m_services.focusShortcutsFolder = m_dir.filePath(QStringLiteral("Shortcuts"));
    m_services.connectYouTube = [this]() -> QCoro::Task<void> {
        m_secrets[SettingsModel::youTubeTokenAccount] = QStringLiteral("token");
        co_return;
    };
    const QString drive = m_dir.filePath(QStringLiteral("CloudDocs/Stillwick"));
    m_services.cloudDriveFolder = [drive] { return std::optional<QString>(drive); };
    int opened = 0;
    // A new window in `state`, with settings of its own.
    auto openIn = [&](const State& state) -> SettingsView& {
        m_view.reset();
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults-%1.json").arg(++opened)));
        m_services.defaults = m_defaults.get();
        auto system = std::make_unique<test::ScriptedPermissionSystem>();
        system->screen = system->accessibility = !state.permissionsToGrant;
        test::ScriptedPermissionSystem* desktop = system.get();
        m_permissions = std::make_unique<PermissionsManager>(std::move(system), nullptr, UserDefaults::standard());
        m_services.permissions = m_permissions.get();
        m_defaults->setString(SettingsKey::recordingKeystrokeMode, rawValue(KeystrokeMode::shortcuts));
        m_defaults->setBool(SettingsKey::smartTagsEnabled, true);
        m_defaults->setBool(SettingsKey::focusWhileRecording, true);
        m_defaults->setStringArray(SettingsKey::blocklistBundleIDs, {QStringLiteral("org.example.Chat")});
        m_defaults->setString(SettingsKey::youtubeClientID, QStringLiteral("client.apps.googleusercontent.com"));
        CustomPattern::save({{QUuid::createUuid(), QStringLiteral("Acme Corp"), false}}, *m_defaults);
        m_secrets = {{SettingsModel::youTubeSecretAccount, QStringLiteral("secret")}};
        if (state.signedIn)
            m_secrets[SettingsModel::youTubeTokenAccount] = QStringLiteral("token");
        UpdateStatus::State update;
        update.kind = state.update;
        if (state.update == Kind::found)
            update.release = UpdateStatus::Release{QStringLiteral("1.2"), std::nullopt};
        status.set(update);
        scripts.clear();
        SettingsView& view = open();
        // The scripts appear, and the permissions are granted, after the
        // window looked for them.
        scripts = {QStringLiteral("Focus On"), QStringLiteral("Focus Off")};
        desktop->screen = desktop->accessibility = true;
        return view;
    };
    auto everySetting = [this] {
        std::map<QString, QVariant> values;
        for (const QString& key : m_defaults->keys())
            values[key] = m_defaults->object(key);
        return values;
    };
    auto rowOf = [](QWidget* widget) -> Form::Row* {
        for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto* row = qobject_cast<Form::Row*>(parent))
                return row;
        }
        return nullptr;
    };
    // A menu or a dialog that a button opens is closed again.
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start();

    QStringList found;
    for (const State& state : states) {
        for (const SettingsTab tab : allCases<SettingsTab>()) {
            // The i-th button of the tab, each in a new window.
            for (qsizetype i = 0;; ++i) {
                SettingsView& view = openIn(state);
                view.selectTab(tab);
                ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
                const QList<QAbstractButton*> buttons = page(tab)->findChildren<QAbstractButton*>();
                if (i == buttons.size())
                    break;
                QPointer<QAbstractButton> button = buttons[i];
                Form::Row* row = rowOf(button);
                QList<QPointer<QLineEdit>> fields;
                if (row) {
                    for (QLineEdit* field : row->findChildren<QLineEdit*>()) {
                        if (field->isVisible() && field->isEnabled())
                            fields << field;
                    }
                }
                // The user fills the row's field, then presses the button.
                for (QLineEdit* field : std::as_const(fields))
                    QTest::keyClicks(field, QStringLiteral("Alpha"));
                // A button the keyboard cannot reach never holds it.
                if (!button->isVisible() || !button->isEnabled() || !(button->focusPolicy() & Qt::TabFocus))
                    continue;
                const QString name = rawValue(tab) + QStringLiteral(": ") + (row ? row->title() : QString())
                    + QStringLiteral(" / ") + (button->text().isEmpty() ? button->accessibleName() : button->text());
                button->setFocus(Qt::TabFocusReason);
                QTest::keyClick(button, Qt::Key_Space);
                // What the press posted (the window hands the keyboard on in a
                // posted call), and what that posted in turn, until nothing
                // is left to handle.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20000);
                if (button && button->isEnabled() && button->isVisible())
                    continue;
                SCOPED_TRACE(state.name);
                SCOPED_TRACE(name.toStdString());
                found << name;

                // Typed next: a space, a word and an arrow down.
                const std::map<QString, QVariant> before = everySetting();
                QWidget* none = nullptr;
                QTest::keyClick(none, Qt::Key_Space);
                QTest::keyClicks(none, QStringLiteral("Beta"));
                QTest::keyClick(none, Qt::Key_Down);
                EXPECT_EQ(everySetting(), before) << "typing changed a setting";
                QLineEdit* field = fields.size() == 1 && fields.front() && fields.front()->isVisible()
                    ? fields.front().data()
                    : nullptr;
                EXPECT_EQ(QApplication::focusWidget(), field);
                if (field) {
                    EXPECT_TRUE(field->text().endsWith(QStringLiteral(" Beta"))) << field->text().toStdString();
                }
            }
        }
    }
    std::cout << "Buttons that disable or hide themselves:\n  " << found.join(QStringLiteral("\n  ")).toStdString()
              << std::endl;
    // What the window is known to have, lest a change of the search find
    // nothing and check nothing.
    for (const char* row : {"API key", "Client secret", "Updates"})
        EXPECT_TRUE(found.filter(QString::fromUtf8(row)).size() > 0) << row << " was not found";
}

// Cancel in the colour chooser puts back the stored colour, or no colour,
// however many colours were tried on the way; choosing keeps the choice.
TEST_F(SettingsViewTest, CancellingTheColourChooserKeepsTheStoredColour)
{
    struct Case {
        const char* name;
        std::optional<QString> stored;
        bool choose;
        std::optional<QString> kept;
    };
    const Case cases[] = {
        {"cancelled, none stored", std::nullopt, false, std::nullopt},
        {"cancelled, red stored", QStringLiteral("#FF0000"), false, QStringLiteral("#FF0000")},
        {"chosen", QStringLiteral("#FF0000"), true, QStringLiteral("#00FF00")},
    };
    m_defaults->setDouble(SettingsKey::captureBorderWidth, 2);
    open();
    QWidget* backgrounds = page(SettingsTab::backgrounds);
    auto* well = control<QAbstractButton>(findRow(backgrounds, QStringLiteral("Border color")));
    ASSERT_TRUE(well && well->isEnabled());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_defaults->set(SettingsKey::captureBorderColor, c.stored ? QVariant(*c.stored) : QVariant());
        QTest::mouseClick(well, Qt::LeftButton);
        QColorDialog* dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            for (QColorDialog* found : m_view->findChildren<QColorDialog*>()) {
                if (found->isVisible())
                    dialog = found;
            }
            return dialog != nullptr;
        }));
        dialog->setCurrentColor(QColor(0, 0, 255));
        EXPECT_EQ(m_defaults->stringForKey(SettingsKey::captureBorderColor), QStringLiteral("#0000FF"))
            << "a colour tried shows at once";
        dialog->setCurrentColor(QColor(0, 255, 0));
        if (c.choose)
            dialog->accept();
        else
            dialog->reject();
        const QVariant stored = m_defaults->object(SettingsKey::captureBorderColor);
        EXPECT_EQ(stored.isValid() ? std::optional<QString>(stored.toString()) : std::nullopt, c.kept);
        QCoreApplication::processEvents();
    }
}

// Preset names show as they were typed, "&" included, in the menu button
// and the menu; a long one is cut in the middle and keeps every control of
// the tab inside the window.
TEST_F(SettingsViewTest, PresetNamesShowAsTypedAndALongOneStaysInTheWindow)
{
    const QString ampersand = QStringLiteral("R&D Team");
    const QString longName = QStringLiteral("Screenshots for the quarterly report of the research and development "
                                            "team, with the wide background");
    auto shownText = [](QString text) {
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString() << " makes a mnemonic";
        return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    };
    open();
    Form::Page* backgrounds = page(SettingsTab::backgrounds);
    auto* menuButton = backgrounds->findChild<QPushButton*>(QStringLiteral("presetMenuButton"));
    for (const QString& name : {ampersand, longName}) {
        m_view->model().startNamingPreset();
        m_view->model().setPresetName(name);
        ASSERT_TRUE(m_view->model().saveCurrentPreset());
    }
    m_view->model().applyPreset(DecorationPreset::loadAll(*m_defaults).front());
    ASSERT_EQ(m_view->model().activePreset(), ampersand);
    EXPECT_EQ(shownText(menuButton->text()), ampersand);
    QStringList titles;
    for (const QString& title : menuTitles(menuButton->menu()))
        titles << shownText(title);
    EXPECT_EQ(
        titles,
        (QStringList{QStringLiteral("\u2713 ") + ampersand, longName, "---", "Save Current Settings\u2026", "Delete"}));

    m_view->model().applyPreset(DecorationPreset::loadAll(*m_defaults).back());
    ASSERT_EQ(m_view->model().activePreset(), longName);
    QCoreApplication::processEvents();
    EXPECT_EQ(menuButton->toolTip(), longName);
    EXPECT_LE(menuButton->sizeHint().width(), Form::controlMaximumWidth);
    QWidget* content = backgrounds->widget();
    EXPECT_LE(content->minimumSizeHint().width(), backgrounds->viewport()->width());
    // Every control within the window's width.
    for (QWidget* control : content->findChildren<QWidget*>()) {
        const bool isControl = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control);
        if (!isControl || !control->isVisibleTo(content))
            continue;
        const int left = control->mapTo(backgrounds->viewport(), QPoint()).x();
        EXPECT_TRUE(left >= 0 && left + control->width() <= backgrounds->viewport()->width())
            << control->metaObject()->className() << " " << control->accessibleName().toStdString();
    }
}

// The save folder is shown with "~" for the home folder, as a whole folder
// only: a sibling whose name begins the same way is shown as it is.
TEST_F(SettingsViewTest, TheSaveFolderShowsTheHomeFolderAsATildeOnlyAsAWholeFolder)
{
    const QString home = Folders::home();
    struct Case {
        QString stored;
        QString shown;
    };
    const Case cases[] = {
        {home, QStringLiteral("~")},
        {home + QStringLiteral("/Captures/2026"), QStringLiteral("~/Captures/2026")},
        {home + QStringLiteral("work/shots"), home + QStringLiteral("work/shots")},
        {home + QStringLiteral("-old/shots"), home + QStringLiteral("-old/shots")},
        {QStringLiteral("/media/disk/Shots"), QStringLiteral("/media/disk/Shots")},
    };
    open();
    QLabel* text = page(SettingsTab::general)->findChild<QLabel*>(QStringLiteral("saveFolderText"));
    for (const Case& c : cases) {
        m_defaults->setString(SettingsKey::saveDirectory, c.stored);
        EXPECT_EQ(text->toolTip(), c.shown) << c.stored.toStdString();
    }
}

// Lengths stored outside what the sliders offer show as the readers use
// them: at the nearer end.
TEST_F(SettingsViewTest, LengthsOutsideTheSlidersShowAsTheyAreUsed)
{
    struct Case {
        const char* name;
        QString key;
        double stored;
        const char* row;
        const char* text;
        bool atMaximum;
    };
    const Case cases[] = {
        {"border above", SettingsKey::captureBorderWidth, 5000, "Border width", "16 pt", true},
        {"border below", SettingsKey::captureBorderWidth, -1, "Border width", "None", false},
        {"padding above", SettingsKey::backdropPadding, 5000, "Padding", "160 pt", true},
        {"padding below", SettingsKey::backdropPadding, 2, "Padding", "16 pt", false},
    };
    m_defaults->setString(SettingsKey::backdrop, QStringLiteral("ocean"));
    open();
    QWidget* backgrounds = page(SettingsTab::backgrounds);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_defaults->setDouble(c.key, c.stored);
        Form::Row* row = findRow(backgrounds, QString::fromLatin1(c.row));
        QSlider* slider = row->findChild<QSlider*>();
        EXPECT_EQ(row->findChildren<QLabel*>().back()->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(slider->value(), c.atMaximum ? slider->maximum() : slider->minimum());
    }
    // A border of no width has no colour to pick.
    EXPECT_FALSE(control<QAbstractButton>(findRow(backgrounds, QStringLiteral("Border color")))->isEnabled());
}

// A copy that something else installed says where its updates come from,
// in the words it is given; neither the check nor the automatic check is
// offered.
TEST_F(SettingsViewTest, ACopyThatDoesNotUpdateItselfSaysWhereUpdatesComeFrom)
{
    m_services.updatesElsewhere = QStringLiteral("Updates come from elsewhere.");
    open();
    QWidget* about = page(SettingsTab::about);
    Form::Row* updates = about->findChild<Form::Row*>(QStringLiteral("updatesRow"));
    EXPECT_EQ(updates->caption(), QStringLiteral("Updates come from elsewhere."));
    EXPECT_FALSE(updates->findChildren<QPushButton*>().back()->isEnabled());
    EXPECT_FALSE(control<Form::Switch>(findRow(about, QStringLiteral("Check for updates automatically")))->isEnabled());
}
