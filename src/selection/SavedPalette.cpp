// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/SavedPalette.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

namespace stillwick {
namespace {

// The stored list in its normalised form: unreadable entries dropped, the
// rest written the way hex() writes them.
QStringList normalisedEntries(const UserDefaults& defaults)
{
    QStringList entries;
    for (const SRGBColor& color : SavedPalette::load(defaults))
        entries.append(color.hex());
    return entries;
}

void store(UserDefaults& defaults, const QStringList& entries)
{
    defaults.setStringArray(SettingsKey::savedColors, entries);
    Q_EMIT SavedPalette::center().colorPaletteChanged();
}

} // namespace

const char* SavedPalette::notificationName()
{
    return "local.stillwick.colorPaletteChanged";
}

SavedPalette& SavedPalette::center()
{
    static SavedPalette* palette = new SavedPalette;
    return *palette;
}

QList<SRGBColor> SavedPalette::load(const UserDefaults& defaults)
{
    QList<SRGBColor> colors;
    // A value that is not a list of texts reads as an empty palette.
    for (const QString& entry : defaults.stringArrayForKey(SettingsKey::savedColors)) {
        if (const std::optional<SRGBColor> color = SRGBColor::fromHex(entry))
            colors.append(*color);
    }
    return colors;
}

void SavedPalette::add(UserDefaults& defaults, const SRGBColor& color)
{
    const QString text = color.hex();
    QStringList entries = normalisedEntries(defaults);
    entries.removeAll(text);
    entries.prepend(text);
    if (entries.size() > capacity)
        entries.resize(capacity);
    store(defaults, entries);
}

void SavedPalette::remove(UserDefaults& defaults, const SRGBColor& color)
{
    QStringList entries = normalisedEntries(defaults);
    entries.removeAll(color.hex());
    store(defaults, entries);
}

} // namespace stillwick
