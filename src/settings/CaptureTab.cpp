// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "foundation/preferences/StoredSettings.h"
#include "settings/SettingsTabs.h"
#include "settings/TabSupport.h"

namespace stillwick {

namespace {

// Builds the Capture tab from three sections, each made by its own function and stacked by
// makeCaptureTab() in call order. The pickers are bound to a settings key in the model's
// UserDefaults, so nothing is gathered or saved at the end. Captions and rows that depend on other
// settings are handled by followKeys() callbacks, which read the current value afresh on each run.
// Those callbacks capture raw pointers to rows, with the row they belong to also passed to
// followKeys().
void addCaptureSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(QStringLiteral("Capture"));
    switchRow(section, model, QStringLiteral("Hide desktop icons and widgets"),
              QStringLiteral("Screenshots and recordings show just your wallpaper behind windows. The icons stay on "
                             "your desktop."),
              SettingsKey::hideDesktopIconsAndWidgets, false);
    // One stored bool shown as two named choices, so the reading and writing are spelled out here:
    // false is the display under the pointer, true is every display.
    pickerRow(section, QStringLiteral("Fullscreen captures"), QString(),
              Form::picker(
                  defaults, SettingsKey::fullscreenAllDisplays,
                  {{QStringLiteral("Display under the pointer"), false}, {QStringLiteral("Every display"), true}},
                  [](const UserDefaults& store) -> std::optional<QVariant> {
                      // Always yields a value, so one of the two choices matches whatever is
                      // stored.
                      return QVariant(store.boolForKey(SettingsKey::fullscreenAllDisplays));
                  },
                  [](UserDefaults& store, const QVariant& value) {
                      store.setBool(SettingsKey::fullscreenAllDisplays, value.toBool());
                  }));
    // The caption is left out here because the callback below writes it. The row is kept in a
    // variable for that reason.
    Form::Row* timer = pickerRow(
        section, QStringLiteral("Timer delay"), QString(),
        Form::integerPicker(
            defaults, SettingsKey::captureTimerDelay,
            {{3, QStringLiteral("3 seconds")}, {5, QStringLiteral("5 seconds")}, {10, QStringLiteral("10 seconds")}},
            StoredSettings::Default::captureTimerDelay));
    // The caption names the shortcut as it is bound when the tab is drawn.
    followKeys(model, timer, {QStringLiteral("shortcut.delayedCapture")}, [&model, timer] {
        // The shortcut's text takes the place of %1: "Ctrl+5" would give "For Ctrl+5: select
        // first, then the countdown starts."
        timer->setCaption(QStringLiteral("For %1: select first, then the countdown starts.")
                              .arg(model.shortcutText(QStringLiteral("delayedCapture"))));
    });
    // The tip's text reads below its title, where it has the row's width.
    section->add(
        new Form::Row(QStringLiteral("Tip"),
                      QStringLiteral("While selecting an area, press F to capture or record the whole display.")));
}

// The target chosen in the first row shapes the section: it sets that row's caption and decides
// whether the Direction row is shown. The text box switch stays visible for both targets.
void addScrollingSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(QStringLiteral("Scrolling Capture"));
    Form::Row* target =
        pickerRow(section, QStringLiteral("Capture"), QString(),
                  Form::enumPicker<ScrollingCaptureTarget>(defaults, SettingsKey::scrollingCaptureTarget,
                                                           {{ScrollingCaptureTarget::window, QStringLiteral("Window")},
                                                            {ScrollingCaptureTarget::area, QStringLiteral("Area")}}));
    Form::Row* direction = pickerRow(
        section, QStringLiteral("Direction"),
        QStringLiteral("Sideways finds the widest horizontally scrolling part of the page, like a table or timeline."),
        Form::enumPicker<ScrollDirection>(
            defaults, SettingsKey::scrollingCaptureDirection,
            {{ScrollDirection::vertical, QStringLiteral("Down (tall pages)")},
             {ScrollDirection::horizontal, QStringLiteral("Sideways (wide tables, timelines, boards)")}}));
    switchRow(section, model, QStringLiteral("Expand text boxes in web pages"),
              QStringLiteral("Text boxes and small scroll areas grow to show all their content during the capture, "
                             "then go back."),
              SettingsKey::expandScrollBoxesInBrowsers, true);
    // Only the target is watched, since neither the caption nor the visibility depends on the
    // direction.
    followKeys(model, target, {SettingsKey::scrollingCaptureTarget}, [&defaults, target, direction] {
        // One flag drives both changes, so the caption and the Direction row cannot disagree. Any
        // target other than window gets the area text.
        const bool window = Form::readEnum<ScrollingCaptureTarget>(defaults, SettingsKey::scrollingCaptureTarget)
            == ScrollingCaptureTarget::window;
        target->setCaption(window ? QStringLiteral("Pick a Firefox, Chrome, Edge or Brave window. Stillwick scrolls "
                                                   "the page itself and captures all of it. Needs the Stillwick "
                                                   "extension in the browser.")
                                  : QStringLiteral("Pick any area. Stillwick scrolls it and stitches what it sees. "
                                                   "Works in any app; results vary with sticky and animated content."));
        // Only the row is hidden; the stored direction stays, and is shown again when the target
        // goes back to Window.
        direction->setVisible(window);
    });
}

// The format picker needs no callback for its own value. The one below is there for the caption,
// which names the shortcut and would go stale once it is bound to other keys.
void addColorSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    Form::Section* section = page->addSection(QStringLiteral("Color Picker"));
    Form::Row* format = pickerRow(section, QStringLiteral("Copy picked colors as"), QString(),
                                  Form::enumPicker<ColorFormat>(model.defaults(), SettingsKey::colorCopyFormat,
                                                                {{ColorFormat::hex, QStringLiteral("HEX")},
                                                                 {ColorFormat::rgb, QStringLiteral("RGB")},
                                                                 {ColorFormat::hsl, QStringLiteral("HSL")},
                                                                 {ColorFormat::oklch, QStringLiteral("OKLCH")}}));
    // As with the timer, the watched key has the prefix and the name given to shortcutText() does
    // not.
    followKeys(model, format, {QStringLiteral("shortcut.pickColor")}, [&model, format] {
        format->setCaption(QStringLiteral("For %1. The color panel shows every format and checks contrast.")
                               .arg(model.shortcutText(QStringLiteral("pickColor"))));
    });
}

} // namespace

// The order of these calls is the order on the page. Each section takes only the page and the
// model, so none relies on another having been added before it.
Form::Page* makeCaptureTab(SettingsModel& model, QWidget* parent)
{
    auto* page = new Form::Page(parent);
    addCaptureSection(page, model);
    addScrollingSection(page, model);
    addColorSection(page, model);
    return page;
}

} // namespace stillwick
