// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/input/HotKeyBackend.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace stillwick::test {

// A keyboard source in memory: it records what is taken, refuses the keys
// it is told to, and presses a taken key on request.
class FakeHotKeyBackend : public input::HotKeyBackend {
public:
    struct Grab {
        std::uint32_t keyCode = 0;
        std::uint64_t modifierFlags = 0;
    };

    // What the backend holds now, by id.
    std::map<std::uint32_t, Grab> grabs;
    // Every grab asked for, refused ones included, in order.
    std::vector<Grab> requests;
    // Key codes that "another program" holds.
    std::set<std::uint32_t> refusedKeyCodes;

    bool install(PressedHandler pressed) override
    {
        m_pressed = std::move(pressed);
        return true;
    }
    bool isInstalled() const override { return bool(m_pressed); }
    bool grab(std::uint32_t id, std::uint32_t keyCode, std::uint64_t modifierFlags) override
    {
        requests.push_back({keyCode, modifierFlags});
        if (refusedKeyCodes.contains(keyCode))
            return false;
        grabs[id] = {keyCode, modifierFlags};
        return true;
    }
    void ungrab(std::uint32_t id) override { grabs.erase(id); }

    // Presses the taken key with this code and flags; false when none is.
    bool press(std::uint32_t keyCode, std::uint64_t modifierFlags)
    {
        for (const auto& [id, grab] : grabs) {
            if (grab.keyCode == keyCode && grab.modifierFlags == modifierFlags) {
                m_pressed(id);
                return true;
            }
        }
        return false;
    }

private:
    PressedHandler m_pressed;
};

} // namespace stillwick::test
