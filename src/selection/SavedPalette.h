// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/SRGBColor.h"

#include <QList>
#include <QObject>

namespace stillwick {

class UserDefaults;

// The colours the user keeps at hand: at most 16, newest first, stored as
// "#RRGGBB" texts under savedColors. The colour inspector adds to it and the
// editor's palette shows, adds and removes. Every write is announced by
// colorPaletteChanged on center(), so that an open palette reloads. Nothing
// is cached: each call reads the stored list first. Main thread.
class SavedPalette : public QObject {
    Q_OBJECT
public:
    static constexpr int capacity = 16;
    static const char* notificationName(); // local.stillwick.colorPaletteChanged

    // The object that carries the change notification.
    static SavedPalette& center();

    // The stored colours in order; entries that do not parse are skipped.
    static QList<SRGBColor> load(const UserDefaults& defaults);
    // Puts the colour first (an entry of the same text goes), keeps the
    // first 16, writes and notifies.
    static void add(UserDefaults& defaults, const SRGBColor& color);
    // Takes out every entry of the colour's text, writes and notifies, also
    // when there was none.
    static void remove(UserDefaults& defaults, const SRGBColor& color);

Q_SIGNALS:
    void colorPaletteChanged();

private:
    SavedPalette() = default;
};

} // namespace stillwick
