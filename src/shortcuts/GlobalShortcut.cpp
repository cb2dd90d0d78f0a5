// SPDX-License-Identifier: GPL-3.0-or-later
#include "shortcuts/GlobalShortcut.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "shortcuts/ShortcutNotificationCenter.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace stillwick {

// Keeps the key binding of each global shortcut action: its default, its stored JSON form and its
// text for display. Only a binding that differs from the default is stored, so reading uses the
// stored JSON when it decodes and the default otherwise. Writing stores or removes the entry under
// the action's key and then emits the change signal, so that listeners can register the hot keys
// again. Nothing is cached here; the defaults object holds the state.
QString ShortcutBinding::displayText() const
{
    // The toolkit's order on Linux desktops: Super, Ctrl, Alt, Shift.
    QString text;
    if (modifierFlags & ModifierFlag::control)
        text += QStringLiteral("Super+");
    if (modifierFlags & ModifierFlag::command)
        text += QStringLiteral("Ctrl+");
    if (modifierFlags & ModifierFlag::option)
        text += QStringLiteral("Alt+");
    if (modifierFlags & ModifierFlag::shift)
        text += QStringLiteral("Shift+");
    return text + key;
}

// The members are written in the order they are assigned, which is what ordered_json adds. dump()
// throws when a string is not valid UTF-8; setBinding catches that.
QByteArray ShortcutBinding::toJSON() const
{
    nlohmann::ordered_json json;
    json["keyCode"] = keyCode;
    json["modifierFlags"] = modifierFlags;
    json["key"] = key.toStdString();
    return QByteArray::fromStdString(json.dump());
}

std::optional<ShortcutBinding> ShortcutBinding::fromJSON(const QByteArray& data)
{
    // The last argument turns parse exceptions off: empty or malformed data gives a discarded
    // value, which is not an object and fails the next check.
    const auto json = nlohmann::json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto keyCode = json.find("keyCode");
    const auto flags = json.find("modifierFlags");
    const auto key = json.find("key");
    if (keyCode == json.end() || flags == json.end() || key == json.end())
        return std::nullopt;
    // Whole non-negative numbers only, and the key code must fit its 32 bits.
    if (!keyCode->is_number_unsigned() || !flags->is_number_unsigned() || !key->is_string())
        return std::nullopt;
    // Read at 64 bits first, so that 4294967296 is refused below instead of wrapping to 0, which
    // is the key code of A.
    const auto code = keyCode->get<std::uint64_t>();
    if (code > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    ShortcutBinding binding;
    binding.keyCode = std::uint32_t(code);
    binding.modifierFlags = flags->get<std::uint64_t>();
    binding.key = QString::fromStdString(key->get<std::string>());
    return binding;
}

QString title(GlobalShortcut shortcut)
{
    // Without a default label the compiler can warn when a new action has no title. The empty
    // string at the end only answers a value outside the enum.
    switch (shortcut) {
    case GlobalShortcut::allInOne:
        return QStringLiteral("All-in-One");
    case GlobalShortcut::captureArea:
        return QStringLiteral("Capture Area");
    case GlobalShortcut::captureWindow:
        return QStringLiteral("Capture Window");
    case GlobalShortcut::captureFullscreen:
        return QStringLiteral("Capture Fullscreen");
    case GlobalShortcut::repeatLastArea:
        return QStringLiteral("Repeat Last Area");
    case GlobalShortcut::delayedCapture:
        return QStringLiteral("Capture with Timer");
    case GlobalShortcut::captureScrolling:
        return QStringLiteral("Scrolling Capture");
    case GlobalShortcut::captureText:
        return QStringLiteral("Capture Text");
    case GlobalShortcut::pickColor:
        return QStringLiteral("Pick Color");
    case GlobalShortcut::measure:
        return QStringLiteral("Measure Screen");
    case GlobalShortcut::recordScreen:
        return QStringLiteral("Record Screen");
    case GlobalShortcut::showHistory:
        return QStringLiteral("Show History");
    }
    return {};
}

ShortcutBinding defaultBinding(GlobalShortcut shortcut)
{
    // All defaults share the same modifiers, so their key codes must differ or two actions would
    // claim the same keys. Code 0 is a real key here, not a sign for "none".
    auto make = [](std::uint32_t keyCode, const char* key) {
        return ShortcutBinding{keyCode, ModifierFlag::defaultFlags, QString::fromLatin1(key)};
    };
    switch (shortcut) {
    case GlobalShortcut::allInOne:
        return make(0, "A");
    case GlobalShortcut::captureArea:
        return make(21, "4");
    case GlobalShortcut::captureWindow:
        return make(23, "5");
    case GlobalShortcut::captureFullscreen:
        return make(20, "3");
    case GlobalShortcut::repeatLastArea:
        return make(15, "R");
    case GlobalShortcut::delayedCapture:
        return make(2, "D");
    case GlobalShortcut::captureScrolling:
        return make(22, "6");
    case GlobalShortcut::captureText:
        return make(31, "O");
    case GlobalShortcut::pickColor:
        return make(8, "C");
    case GlobalShortcut::measure:
        return make(46, "M");
    case GlobalShortcut::recordScreen:
        return make(26, "7");
    case GlobalShortcut::showHistory:
        return make(4, "H");
    }
    return {};
}

// Built from the raw name in the enum's case table: renaming an action there leaves its stored
// binding behind under the old key.
QString bindingKey(GlobalShortcut shortcut)
{
    return SettingsKey::shortcut(rawValue(shortcut));
}

ShortcutBinding binding(GlobalShortcut shortcut, const UserDefaults& defaults)
{
    // Flags are returned as stored: whoever registers the hot key masks them.
    const QByteArray data = defaults.dataForKey(bindingKey(shortcut));
    // Null data means that nothing is stored. An entry that does not decode stays in the settings
    // and the default is used in its place.
    if (!data.isNull()) {
        if (auto stored = ShortcutBinding::fromJSON(data))
            return *stored;
    }
    return defaultBinding(shortcut);
}

void setBinding(GlobalShortcut shortcut, const std::optional<ShortcutBinding>& newBinding, UserDefaults& defaults)
{
    const QString key = bindingKey(shortcut);
    QByteArray data;
    if (newBinding && *newBinding != defaultBinding(shortcut)) {
        try {
            data = newBinding->toJSON();
        } catch (const nlohmann::json::exception&) {
            data.clear(); // not encodable: the action stays on its default
        }
    }
    // Empty for no binding, for the default and for a failed encoding. In each case an older
    // stored binding goes too.
    if (data.isEmpty())
        defaults.remove(key);
    else
        defaults.setData(key, data);
    // Emitted after the write, so a listener that calls binding() reads the new value, and also
    // when the call changed nothing.
    Q_EMIT ShortcutNotificationCenter::shared().StillwickGlobalShortcutsChanged();
}

} // namespace stillwick
