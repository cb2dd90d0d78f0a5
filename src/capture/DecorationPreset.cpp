// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/DecorationPreset.h"

#include "capture/CaptureDecoration.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QCollator>
#include <QLocale>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace stillwick {

namespace {

using json = nlohmann::ordered_json;

// Missing and null both count as absent and leave `ok` alone, while a value of another type clears
// it. `ok` is only ever set to false here, so a caller can pass one flag through several reads and
// test it once at the end.
std::optional<QString> optionalPresetString(const json& object, const char* key, bool& ok)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

// Follows the same contract as optionalPresetString. Integers pass as well as fractions, so a
// stored 2 comes back as 2.0.
std::optional<double> optionalNumber(const json& object, const char* key, bool& ok)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_number()) {
        ok = false;
        return std::nullopt;
    }
    return found->get<double>();
}

// Reads one array element, or gives nothing when a required key is missing or any known key has
// the wrong type. It is all or nothing: a half-read preset would be written back by writeStored in
// place of the original, whereas a rejected element is carried along raw. Keys it does not know
// are ignored.
std::optional<DecorationPreset> decode(const json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    // Tests presence and type together. This has to come before the `entry[...]` reads below,
    // because on a const JSON object `[]` requires the key to exist and `get` throws on a
    // mismatched type.
    const auto has = [&](const char* key, bool (json::*kind)() const noexcept) {
        const auto found = entry.find(key);
        return found != entry.end() && ((*found).*kind)();
    };
    if (!has("name", &json::is_string) || !has("windowShadow", &json::is_boolean) || !has("backdrop", &json::is_string)
        || !has("padding", &json::is_number) || !has("appliesToAreaCaptures", &json::is_boolean)
        || !has("aspect", &json::is_string) || !has("autoBalance", &json::is_boolean))
        return std::nullopt;
    // An aspect that is not a known raw value rejects the whole element. The backdrop gets no such
    // check and is kept as whatever text was stored.
    const auto aspect = enumFromRaw<CanvasAspect>(QString::fromStdString(entry["aspect"].get<std::string>()));
    if (!aspect)
        return std::nullopt;

    DecorationPreset preset;
    preset.name = QString::fromStdString(entry["name"].get<std::string>());
    preset.windowShadow = entry["windowShadow"].get<bool>();
    preset.backdrop = QString::fromStdString(entry["backdrop"].get<std::string>());
    preset.padding = entry["padding"].get<double>();
    preset.appliesToAreaCaptures = entry["appliesToAreaCaptures"].get<bool>();
    preset.aspect = *aspect;
    preset.autoBalance = entry["autoBalance"].get<bool>();
    // Shared by the three optional reads: one wrongly typed value, such as a borderWidth stored as
    // text, makes the whole element unreadable.
    bool ok = true;
    preset.backgroundImagePath = optionalPresetString(entry, "backgroundImagePath", ok);
    preset.borderWidth = optionalNumber(entry, "borderWidth", ok);
    preset.borderColor = optionalPresetString(entry, "borderColor", ok);
    if (!ok)
        return std::nullopt;
    return preset;
}

// The counterpart of decode: the required keys are always written, and the optional ones only when
// set, so an absent border stays absent after a round trip.
json presetEntry(const DecorationPreset& preset)
{
    // JSON has no notation for NaN or infinity, and the library would write null instead. A null
    // padding would then fail decode's number check, and a null borderWidth would read as absent.
    if (!std::isfinite(preset.padding) || (preset.borderWidth && !std::isfinite(*preset.borderWidth)))
        throw MessageError(QStringLiteral("The preset “%1” holds a size that can't be saved.").arg(preset.name));
    json entry = json::object();
    entry["name"] = preset.name.toStdString();
    entry["windowShadow"] = preset.windowShadow;
    entry["backdrop"] = preset.backdrop.toStdString();
    entry["padding"] = preset.padding;
    entry["appliesToAreaCaptures"] = preset.appliesToAreaCaptures;
    entry["aspect"] = rawValue(preset.aspect).toStdString();
    entry["autoBalance"] = preset.autoBalance;
    if (preset.backgroundImagePath)
        entry["backgroundImagePath"] = preset.backgroundImagePath->toStdString();
    if (preset.borderWidth)
        entry["borderWidth"] = *preset.borderWidth;
    if (preset.borderColor)
        entry["borderColor"] = preset.borderColor->toStdString();
    return entry;
}

// One element of the stored array. An element that does not read as a preset
// (written by a later version, or edited by hand) is kept exactly as stored:
// saving or deleting presets never replaces or removes it.
struct StoredEntry {
    // Decides which member counts: when set, writeStored encodes this and ignores `raw`; when
    // empty, `raw` is written back.
    std::optional<DecorationPreset> preset;
    // Filled by readStored only for an element that decode rejected; otherwise it stays null.
    json raw;

    // The name the entry sorts by, when it has one.
    std::optional<QString> name() const
    {
        // An unreadable element can still carry a usable name, for instance when only its aspect
        // is unknown, and then it sorts among the others by that name.
        if (preset)
            return preset->name;
        if (raw.is_object()) {
            const auto found = raw.find("name");
            if (found != raw.end() && found->is_string())
                return QString::fromStdString(found->get<std::string>());
        }
        return std::nullopt;
    }
};

struct StoredList {
    // False when something is stored under the key that is not a JSON array:
    // such data is never written over.
    bool readable = true;
    // In stored order, readable and unreadable elements mixed, so that writing the list back keeps
    // each in its place.
    std::vector<StoredEntry> entries;
};

// Parses the stored bytes without throwing and leaves the reaction to the caller: loadAll shows an
// unreadable list as empty, readForWriting refuses to go on.
StoredList readStored(const UserDefaults& defaults)
{
    StoredList list;
    const QVariant stored = defaults.object(SettingsKey::backgroundPresets);
    // Nothing stored yet is a readable, empty list, which is what lets the first save create it.
    if (!stored.isValid())
        return list;
    if (stored.typeId() != QMetaType::QByteArray) {
        list.readable = false;
        return list;
    }
    const QByteArray data = stored.toByteArray();
    // The final false turns parse exceptions off, so malformed text, including empty data, yields
    // a discarded value that the next check catches.
    const json document = json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
    if (document.is_discarded() || !document.is_array()) {
        list.readable = false;
        return list;
    }
    for (const json& element : document) {
        StoredEntry entry;
        entry.preset = decode(element);
        if (!entry.preset)
            entry.raw = element;
        list.entries.push_back(std::move(entry));
    }
    return list;
}

// The entry point for save and delete_, which both write the whole array back. Throwing here,
// before anything is changed, keeps them from replacing data they could not read.
StoredList readForWriting(const UserDefaults& defaults)
{
    StoredList list = readStored(defaults);
    if (!list.readable) {
        qCWarning(log::Capture) << "The stored background presets don't read as a list; leaving them untouched";
        throw MessageError(
            QStringLiteral("The saved background presets couldn't be read, so they were left as they are."));
    }
    return list;
}

// The array is completed before the single setData call, so when presetEntry throws on any preset
// the stored list is still the old one.
void writeStored(const std::vector<StoredEntry>& entries, UserDefaults& defaults)
{
    json document = json::array();
    for (const StoredEntry& entry : entries)
        document.push_back(entry.preset ? presetEntry(*entry.preset) : entry.raw);
    defaults.setData(SettingsKey::backgroundPresets, QByteArray::fromStdString(document.dump()));
}

// Names sort the way a file manager lists them: ignoring case, runs of digits
// by their value. A C locale has no collation rules, so English stands in.
QCollator nameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // With this, "Shot 2" comes before "Shot 10"; compared character by character it would come
    // after.
    collator.setNumericMode(true);
    return collator;
}

} // namespace

// Never throws for unreadable data: such elements are skipped, and a list unreadable as a whole
// gives an empty result.
std::vector<DecorationPreset> DecorationPreset::loadAll(const UserDefaults& defaults)
{
    const StoredList list = readStored(defaults);
    std::vector<DecorationPreset> presets;
    for (const StoredEntry& entry : list.entries) {
        if (entry.preset)
            presets.push_back(*entry.preset);
    }
    return presets;
}

// Sets or removes every decoration key, so nothing from the previous look lingers. A preset
// without a picture removes the path, and one without a border gets width 0 and the default
// colour, the same fallbacks findMatching compares with.
void DecorationPreset::apply(const DecorationPreset& preset, UserDefaults& defaults)
{
    defaults.setBool(SettingsKey::windowShadow, preset.windowShadow);
    defaults.setString(SettingsKey::backdrop, preset.backdrop);
    defaults.setDouble(SettingsKey::backdropPadding, preset.padding);
    defaults.setBool(SettingsKey::backdropAppliesToAreaCaptures, preset.appliesToAreaCaptures);
    defaults.setString(SettingsKey::backdropAspect, rawValue(preset.aspect));
    defaults.setBool(SettingsKey::backdropAutoBalance, preset.autoBalance);
    if (preset.backgroundImagePath)
        defaults.setString(SettingsKey::backdropImagePath, *preset.backgroundImagePath);
    else
        defaults.remove(SettingsKey::backdropImagePath);
    defaults.setDouble(SettingsKey::captureBorderWidth, preset.borderWidth.value_or(0));
    defaults.setString(SettingsKey::captureBorderColor,
                       preset.borderColor.value_or(CaptureDecoration::defaultBorderColor()));
}

DecorationPreset DecorationPreset::makeFromSettings(const QString& name, const UserDefaults& defaults)
{
    DecorationPreset preset;
    preset.name = name;
    preset.windowShadow = DecorationSettings::windowShadow(defaults);
    preset.backdrop = DecorationSettings::backdropRawValue(defaults);
    preset.padding = DecorationSettings::padding(defaults);
    preset.appliesToAreaCaptures = DecorationSettings::appliesToAreaCaptures(defaults);
    preset.aspect = DecorationSettings::aspect(defaults);
    preset.autoBalance = DecorationSettings::autoBalance(defaults);
    preset.backgroundImagePath = DecorationSettings::imagePath(defaults);
    preset.borderWidth = DecorationSettings::borderWidth(defaults);
    preset.borderColor = DecorationSettings::borderColor(defaults);
    return preset;
}

// Drops the presets of that name, appends the new one, then sorts everything. The exact match is
// stricter than the sort order: saving "shot" beside "Shot" keeps both, although the collator
// treats them as equal. Unreadable elements survive even under the same name.
void DecorationPreset::save(const DecorationPreset& preset, UserDefaults& defaults)
{
    StoredList list = readForWriting(defaults);
    std::erase_if(list.entries,
                  [&](const StoredEntry& entry) { return entry.preset && entry.preset->name == preset.name; });
    list.entries.push_back(StoredEntry{preset, {}});

    const QCollator collator = nameCollator();
    // A stable sort keeps names that compare equal in their existing order, with the newly
    // appended preset last among them. Elements without a name compare as an empty string.
    std::stable_sort(list.entries.begin(), list.entries.end(), [&](const StoredEntry& a, const StoredEntry& b) {
        return collator.compare(a.name().value_or(QString()), b.name().value_or(QString())) < 0;
    });
    writeStored(list.entries, defaults);
}

// Compares with the defaulted equality, so numbers must match exactly and the picture path counts
// too, whatever the backdrop is.
std::optional<DecorationPreset> DecorationPreset::findMatching(const UserDefaults& defaults)
{
    const DecorationPreset current = makeFromSettings(QString(), defaults);
    for (const DecorationPreset& stored : loadAll(defaults)) {
        DecorationPreset candidate = stored;
        // Blanked to equal the empty name given to `current`, which takes the name out of the
        // comparison.
        candidate.name = QString();
        candidate.borderWidth = stored.borderWidth.value_or(0);
        candidate.borderColor = stored.borderColor.value_or(CaptureDecoration::defaultBorderColor());
        if (candidate == current)
            return stored;
    }
    return std::nullopt;
}

// Removes only readable presets, by exact name. When none matches, the list is still written back,
// with the same entries.
void DecorationPreset::delete_(const QString& name, UserDefaults& defaults)
{
    StoredList list = readForWriting(defaults);
    std::erase_if(list.entries, [&](const StoredEntry& entry) { return entry.preset && entry.preset->name == name; });
    writeStored(list.entries, defaults);
}

} // namespace stillwick
