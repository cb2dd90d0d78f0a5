// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"

#include <QString>

#include <optional>
#include <vector>

namespace stillwick {

class UserDefaults;

// A named set of decoration settings that the user keeps and applies again.
// The list is stored under `backgroundPresets` as a JSON array, sorted by
// name; a preset is identified by its name.
struct DecorationPreset {
    QString name;
    bool windowShadow = true;
    // A backdrop's raw value, kept as written.
    QString backdrop = QStringLiteral("none");
    double padding = 48;
    bool appliesToAreaCaptures = false;
    CanvasAspect aspect = CanvasAspect::auto_;
    bool autoBalance = false;
    std::optional<QString> backgroundImagePath;
    // Presets made here always carry both; older lists may not.
    std::optional<double> borderWidth;
    std::optional<QString> borderColor;

    friend bool operator==(const DecorationPreset&, const DecorationPreset&) = default;

    // The stored presets that can be read, in their stored order. Entries that
    // cannot be read are left out here but stay stored.
    static std::vector<DecorationPreset> loadAll(const UserDefaults& defaults);

    // Writes the preset into the decoration settings.
    static void apply(const DecorationPreset& preset, UserDefaults& defaults);

    // A preset with that name holding the current decoration settings.
    static DecorationPreset makeFromSettings(const QString& name, const UserDefaults& defaults);

    // Stores the preset, replacing every stored one of the same name (exact
    // comparison), and keeps the list sorted by name. Entries that cannot be
    // read are carried over untouched. Throws MessageError, leaving the stored
    // list as it was, when the stored list as a whole cannot be read or the
    // preset holds a number JSON cannot carry.
    static void save(const DecorationPreset& preset, UserDefaults& defaults);

    // The first stored preset whose settings equal the current ones, a
    // missing border counting as width 0 in "#1D1D1F".
    static std::optional<DecorationPreset> findMatching(const UserDefaults& defaults);

    // Removes every stored preset of that name, keeping the order of the rest.
    // (`delete` is a C++ keyword.) Throws as `save` does.
    static void delete_(const QString& name, UserDefaults& defaults);
};

} // namespace stillwick
