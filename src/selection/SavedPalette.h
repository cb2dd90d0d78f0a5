// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/SRGBColor.h"

#include <QObject>

#include <vector>

namespace stillwick {

class UserDefaults;

// Where the saved palette's changes are announced, so that an open editor
// palette can reload: every add and remove emits colorPaletteChanged once,
// after its write. Main thread.
class ColorPaletteNotifications : public QObject {
    Q_OBJECT
public:
    // The notification's name, as other processes and logs know it.
    static constexpr const char* name = "local.stillwick.colorPaletteChanged";

    // The notifications of the whole process.
    static ColorPaletteNotifications& defaultCenter();

Q_SIGNALS:
    void colorPaletteChanged();

private:
    ColorPaletteNotifications() = default;
};

// Up to 16 colours the user keeps, newest first, stored under "savedColors"
// as #RRGGBB texts, each at most once. Nothing is cached: every operation
// reads the stored list first. Main thread.
namespace SavedPalette {

inline constexpr int capacity = 16;

// The stored colours in order; entries that do not parse are skipped.
std::vector<SRGBColor> load(const UserDefaults& defaults);
// Puts the colour first (moving it there if it is saved already), keeps the
// newest 16, writes and notifies.
void add(UserDefaults& defaults, const SRGBColor& color,
         ColorPaletteNotifications& notifications = ColorPaletteNotifications::defaultCenter());
// Takes the colour out, writes and notifies, even when it was not there.
void remove(UserDefaults& defaults, const SRGBColor& color,
            ColorPaletteNotifications& notifications = ColorPaletteNotifications::defaultCenter());

} // namespace SavedPalette

} // namespace stillwick
