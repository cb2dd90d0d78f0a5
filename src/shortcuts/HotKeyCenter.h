// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/input/HotKeyBackend.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace stillwick {

// What a user of the hot-key center keeps to unregister its key.
struct HotKeyToken {
    std::uint32_t id = 0;
    bool operator==(const HotKeyToken&) const = default;
};

// The one place where system-wide keys are registered, and where a pressed
// hot key turns into a call of the action registered with it. Main thread.
class HotKeyCenter : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    // The process's center on the session's keyboard, made on first use.
    static HotKeyCenter& shared();

    explicit HotKeyCenter(std::unique_ptr<input::HotKeyBackend> backend, QObject* parent = nullptr);
    ~HotKeyCenter() override;

    // Takes `keyCode` (ANSI virtual key code) with the modifier bits of
    // `modifiers` (others are dropped) for the whole session. Nothing when
    // the key cannot be taken: for example another program holds it.
    std::optional<HotKeyToken> registerHotKey(std::uint32_t keyCode, std::uint64_t modifiers, Action action);
    // A token that is no longer registered is ignored.
    void unregister(HotKeyToken token);
    // Runs the action of a pressed hot key; an unknown id does nothing.
    void dispatch(std::uint32_t id);

private:
    std::unique_ptr<input::HotKeyBackend> m_backend;
    std::map<std::uint32_t, Action> m_actions;
    // Ids the backend holds a grab for.
    std::set<std::uint32_t> m_hotKeyRefs;
    std::uint32_t m_nextID = 1;
};

} // namespace stillwick

template <> struct std::hash<stillwick::HotKeyToken> {
    size_t operator()(const stillwick::HotKeyToken& token) const noexcept
    {
        return std::hash<std::uint32_t>()(token.id);
    }
};
