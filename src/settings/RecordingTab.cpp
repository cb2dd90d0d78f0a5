// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "foundation/preferences/StoredSettings.h"
#include "platform/workspace/PermissionsManager.h"
#include "settings/BlockedAppRow.h"
#include "settings/SettingsTabs.h"
#include "settings/TabSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>

namespace stillwick {

namespace {

void addVideoSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(QStringLiteral("Video"));
    Form::Row* format =
        pickerRow(section, QStringLiteral("Format"), QString(),
                  Form::enumPicker<RecordingFormat>(defaults, SettingsKey::recordingFormat,
                                                    {{RecordingFormat::mp4, QStringLiteral("MP4 video")},
                                                     {RecordingFormat::gif, QStringLiteral("GIF")}}));
    QList<QWidget*> movieRows;
    movieRows << pickerRow(section, QStringLiteral("Video codec"), QString(),
                           Form::enumPicker<VideoCodec>(defaults, SettingsKey::recordingCodec,
                                                        {{VideoCodec::h264, QStringLiteral("H.264 (most compatible)")},
                                                         {VideoCodec::hevc, QStringLiteral("HEVC (smaller files)")}}));
    movieRows << pickerRow(
        section, QStringLiteral("Frame rate"), QString(),
        Form::integerPicker(
            defaults, SettingsKey::recordingFramesPerSecond,
            {{24, QStringLiteral("24 fps")}, {30, QStringLiteral("30 fps")}, {60, QStringLiteral("60 fps")}},
            StoredSettings::Default::recordingFramesPerSecond));
    movieRows << switchRow(section, model, QStringLiteral("Record microphone"), QString(),
                           SettingsKey::recordingMicrophone, false);
    movieRows << switchRow(section, model, QStringLiteral("Record system audio"), QString(),
                           SettingsKey::recordingSystemAudio, false);
    auto* gif = section->add(new Form::Row(QStringLiteral("GIF")));
    gif->addControl(
        Form::secondaryLabel(QStringLiteral("%1 fps, up to %2 px wide, no sound").arg(15).arg(960), false, gif));
    followKeys(model, format, {SettingsKey::recordingFormat}, [&defaults, movieRows, gif] {
        const bool isGIF =
            Form::readEnum<RecordingFormat>(defaults, SettingsKey::recordingFormat) == RecordingFormat::gif;
        for (QWidget* row : movieRows)
            row->setVisible(!isGIF);
        gif->setVisible(isGIF);
    });
}

void addPointerSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(QStringLiteral("Pointer, Clicks and Keys"));
    Form::Row* cursor =
        switchRow(section, model, QStringLiteral("Show pointer"), QString(), SettingsKey::recordingShowCursor, true);
    Form::Row* smooth =
        switchRow(section, model, QStringLiteral("Smooth pointer movement"),
                  QStringLiteral("Stillwick records the pointer's path and draws a gliding pointer into "
                                 "the saved video. Saving takes a little longer."),
                  SettingsKey::recordingSmoothPointer, false);
    switchRow(section, model, QStringLiteral("Highlight clicks"),
              QStringLiteral("A ring appears where you click: yellow for left clicks, blue for right clicks."),
              SettingsKey::recordingHighlightClicks, true);
    Form::Row* keys =
        pickerRow(section, QStringLiteral("Show keystrokes"), QString(),
                  Form::enumPicker<KeystrokeMode>(defaults, SettingsKey::recordingKeystrokeMode,
                                                  {{KeystrokeMode::off, QStringLiteral("Off")},
                                                   {KeystrokeMode::shortcuts, QStringLiteral("Shortcuts only")},
                                                   {KeystrokeMode::all, QStringLiteral("All keys")}}));
    auto* access = section->add(new Form::Row(QStringLiteral("Needs Accessibility")));
    access->addControl(button(
        QStringLiteral("Allow\u2026"), [&model] { model.promptForAccessibility(); }, access));

    followKeys(model, cursor, {SettingsKey::recordingShowCursor}, [&defaults, smooth] {
        smooth->setVisible(defaults.boolValue(SettingsKey::recordingShowCursor).value_or(true));
    });
    auto updateKeys = [&model, &defaults, keys, access] {
        const KeystrokeMode mode = Form::readEnum<KeystrokeMode>(defaults, SettingsKey::recordingKeystrokeMode);
        keys->setCaption(mode == KeystrokeMode::all
                             ? QStringLiteral("Everything you type appears in the recording. Passwords never do.")
                             : QStringLiteral("Shortcuts like Ctrl+Shift+4 and keys like Esc or Enter appear at the "
                                              "bottom of the recording. Plain typing stays private."));
        const bool trusted = model.permissions() && model.permissions()->hasAccessibilityAccess();
        access->setVisible(mode != KeystrokeMode::off && !trusted);
    };
    followKeys(model, keys, {SettingsKey::recordingKeystrokeMode}, updateKeys);
    if (PermissionsManager* permissions = model.permissions())
        QObject::connect(permissions, &PermissionsManager::hasAccessibilityAccessChanged, access, updateKeys);
}

void addWebcamSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(QStringLiteral("Webcam"));
    Form::Row* webcam = switchRow(section, model, QStringLiteral("Show webcam"),
                                  QStringLiteral("A camera bubble in the recording. Drag it anywhere while recording."),
                                  SettingsKey::webcamEnabled, false);
    QList<QWidget*> rows;
    rows << pickerRow(section, QStringLiteral("Webcam shape"), QString(),
                      Form::enumPicker<WebcamShape>(defaults, SettingsKey::webcamShape,
                                                    {{WebcamShape::circle, QStringLiteral("Circle")},
                                                     {WebcamShape::roundedSquare, QStringLiteral("Rounded square")}}));
    rows << pickerRow(section, QStringLiteral("Webcam size"), QString(),
                      Form::enumPicker<WebcamSize>(defaults, SettingsKey::webcamSize,
                                                   {{WebcamSize::small, QStringLiteral("Small")},
                                                    {WebcamSize::medium, QStringLiteral("Medium")},
                                                    {WebcamSize::large, QStringLiteral("Large")}}));
    rows << pickerRow(section, QStringLiteral("Starts in"), QString(),
                      Form::enumPicker<WebcamCorner>(defaults, SettingsKey::webcamCorner,
                                                     {{WebcamCorner::bottomRight, QStringLiteral("Bottom right")},
                                                      {WebcamCorner::bottomLeft, QStringLiteral("Bottom left")},
                                                      {WebcamCorner::topRight, QStringLiteral("Top right")},
                                                      {WebcamCorner::topLeft, QStringLiteral("Top left")}}));
    followKeys(model, webcam, {SettingsKey::webcamEnabled}, [&defaults, rows] {
        for (QWidget* row : rows)
            row->setVisible(defaults.boolForKey(SettingsKey::webcamEnabled));
    });
}

// A picker of the user's scripts: "None" first, then each name.
void fillShortcutPicker(QComboBox* picker, const QStringList& names, UserDefaults& defaults, const QString& key)
{
    picker->clear();
    picker->addItem(QStringLiteral("None"), QString());
    for (const QString& name : names)
        picker->addItem(name, name);
    // A stored name no longer listed stays stored and shows no item.
    Form::showPickerValue(picker, QVariant(defaults.stringForKey(key)));
}

void addDoNotDisturbSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(QStringLiteral("Do Not Disturb"));
    Form::Row* toggle = switchRow(
        section, model, QStringLiteral("Turn on Do Not Disturb while recording"),
        QStringLiteral("Runs your shortcuts when a recording starts and stops. In Stillwick's Shortcuts folder, add "
                       "two executable scripts: one turning Do Not Disturb on, one turning it off."),
        SettingsKey::focusWhileRecording, false);
    auto* none = section->add(new Form::Row(QStringLiteral("No shortcuts found")));
    QPushButton* open = button(
        QStringLiteral("Open Shortcuts Folder"), [&model] { model.openShortcutsFolder(); }, none);
    open->setEnabled(!model.services().focusShortcutsFolder.isEmpty());
    none->addControl(open);
    QPushButton* refresh = button(
        QStringLiteral("Refresh"), [&model] { model.refreshShortcutNames(); }, none);
    none->addControl(refresh);
    QComboBox* start = Form::stringPicker(defaults, SettingsKey::focusStartShortcut, {}, QString());
    QComboBox* stop = Form::stringPicker(defaults, SettingsKey::focusStopShortcut, {}, QString());
    Form::Row* startRow = pickerRow(section, QStringLiteral("When recording starts"), QString(), start);
    Form::Row* stopRow = pickerRow(section, QStringLiteral("When recording stops"), QString(), stop);

    auto names = std::make_shared<QStringList>();
    auto update = [&model, &defaults, none, start, stop, startRow, stopRow, names] {
        if (*names != model.shortcutNames() || start->count() == 0) {
            *names = model.shortcutNames();
            fillShortcutPicker(start, *names, defaults, SettingsKey::focusStartShortcut);
            fillShortcutPicker(stop, *names, defaults, SettingsKey::focusStopShortcut);
        }
        const bool on = defaults.boolForKey(SettingsKey::focusWhileRecording);
        none->setVisible(on && names->isEmpty());
        startRow->setVisible(on && !names->isEmpty());
        stopRow->setVisible(on && !names->isEmpty());
    };
    follow(model, toggle, update);
    followKeys(model, toggle, {SettingsKey::focusWhileRecording}, update);
}

// Fills the Add App menu: the running apps that can be hidden, when they
// are known, above the entry for choosing an installed one.
QCoro::Task<void> fillAddAppMenu(QPointer<QMenu> menu, QPointer<SettingsModel> model, QAction* choose, int generation,
                                 std::shared_ptr<int> current)
{
    const std::vector<SettingsServices::RunningApplication> apps = co_await model->hideableRunningApps();
    if (!menu || !model || *current != generation || apps.empty())
        co_return;
    QAction* divider = menu->insertSeparator(choose);
    for (const SettingsServices::RunningApplication& app : apps) {
        const QString title = !app.name.isEmpty() ? app.name
            : !app.bundleID.isEmpty()             ? app.bundleID
                                                  : QStringLiteral("App");
        auto* action = new QAction(title, menu);
        const QString bundleID = app.bundleID;
        QObject::connect(action, &QAction::triggered, model, [model, bundleID] {
            if (model)
                model->hideApp(bundleID);
        });
        menu->insertAction(divider, action);
    }
}

void addKeepOutSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    Form::Section* section = page->addSection(QStringLiteral("Keep Out of Recordings"));
    switchRow(section, model, QStringLiteral("Hide notification banners"),
              QStringLiteral("Banners that pop up while you record don't appear in the video."),
              SettingsKey::blocklistHideNotifications, true);
    auto* hidden = section->add(new Form::Row(
        QStringLiteral("No apps hidden"),
        QStringLiteral("Windows of these apps are never recorded; whatever is behind them shows instead. Useful for a "
                       "messenger, Slack or a password manager.")));
    auto* add = new QPushButton(QStringLiteral("Add App"), hidden);
    add->setObjectName(QStringLiteral("addAppMenuButton"));
    add->setAutoDefault(false);
    add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* menu = new QMenu(add);
    add->setMenu(menu);
    hidden->addControl(add);
    auto generation = std::make_shared<int>(0);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&model, menu, generation] {
        menu->clear();
        QAction* choose = menu->addAction(QStringLiteral("Choose from Applications\u2026"), &model,
                                          [&model] { model.chooseAppToHide(); });
        detach(fillAddAppMenu(menu, &model, choose, ++*generation, generation), QStringLiteral("Listing running apps"),
               log::App());
    });
    Form::Row* screenshots = switchRow(section, model, QStringLiteral("Hide these apps from screenshots too"),
                                       QString(), SettingsKey::blocklistApplyToScreenshots, false);

    auto rows = std::make_shared<std::vector<QPointer<BlockedAppRow>>>();
    auto shown = std::make_shared<QStringList>();
    auto update = [&model, section, hidden, screenshots, rows, shown] {
        hidden->setTitle(model.blockedApps().isEmpty() ? QStringLiteral("No apps hidden")
                                                       : QStringLiteral("Hidden apps"));
        if (*shown == model.blockedApps() && rows->size() == size_t(shown->size()))
            return;
        *shown = model.blockedApps();
        for (const QPointer<BlockedAppRow>& row : *rows) {
            if (row) {
                row->hide();
                row->deleteLater();
            }
        }
        rows->clear();
        for (const QString& bundleID : *shown) {
            auto* row = new BlockedAppRow(bundleID, model.installedApplication(bundleID),
                                          [&model, bundleID] { model.unhideApp(bundleID); });
            section->insertRow(row, screenshots);
            rows->push_back(row);
        }
    };
    follow(model, hidden, update);
}

} // namespace

Form::Page* makeRecordingTab(SettingsModel& model, QWidget* parent)
{
    auto* page = new Form::Page(parent);
    addVideoSection(page, model);
    addPointerSection(page, model);
    addWebcamSection(page, model);
    addDoNotDisturbSection(page, model);
    addKeepOutSection(page, model);
    return page;
}

} // namespace stillwick
