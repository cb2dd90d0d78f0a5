// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/SavedPalette.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

namespace stillwick {

ColorPaletteNotifications& ColorPaletteNotifications::defaultCenter()
{
    // Created on first use and never deleted, so the reference stays valid even while other
    // statics are destroyed at exit.
    static ColorPaletteNotifications* center = new ColorPaletteNotifications;
    return *center;
}

namespace SavedPalette {

namespace {

// The stored list in its normal form: upper case, unreadable entries gone.
QStringList normalised(const UserDefaults& defaults)
{
    QStringList texts;
    // A round trip through SRGBColor gives each entry the exact spelling hex() produces. Without
    // it, removeAll in add and remove would miss a stored "#ff8000".
    for (const SRGBColor& color : load(defaults))
        texts << color.hex();
    return texts;
}

} // namespace

std::vector<SRGBColor> load(const UserDefaults& defaults)
{
    std::vector<SRGBColor> colors;
    for (const QString& text : defaults.stringArrayForKey(SettingsKey::savedColors)) {
        if (const std::optional<SRGBColor> color = SRGBColor::fromHex(text))
            colors.push_back(*color);
    }
    return colors;
}

void add(UserDefaults& defaults, const SRGBColor& color, ColorPaletteNotifications& notifications)
{
    const QString hex = color.hex();
    QStringList texts = normalised(defaults);
    // Removing before prepending moves a saved colour to the front without a second copy.
    texts.removeAll(hex);
    texts.prepend(hex);
    // The oldest colours are at the end, so a seventeenth entry drops off there.
    if (texts.size() > capacity)
        texts.resize(capacity);
    defaults.setStringArray(SettingsKey::savedColors, texts);
    // Emitted after the write, so a directly connected slot that calls load sees the new list.
    Q_EMIT notifications.colorPaletteChanged();
}

void remove(UserDefaults& defaults, const SRGBColor& color, ColorPaletteNotifications& notifications)
{
    QStringList texts = normalised(defaults);
    // The write also discards stored entries that did not parse.
    texts.removeAll(color.hex());
    defaults.setStringArray(SettingsKey::savedColors, texts);
    Q_EMIT notifications.colorPaletteChanged();
}

} // namespace SavedPalette

} // namespace stillwick
