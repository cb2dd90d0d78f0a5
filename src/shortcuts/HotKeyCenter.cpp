// SPDX-License-Identifier: GPL-3.0-or-later
#include "shortcuts/HotKeyCenter.h"

#include "platform/input/KeyMapping.h"

namespace stillwick {

HotKeyCenter& HotKeyCenter::shared()
{
    // Lives for the whole process: hot keys may fire until the very end.
    static auto* center = new HotKeyCenter(input::makeHotKeyBackend());
    return *center;
}

HotKeyCenter::HotKeyCenter(std::unique_ptr<input::HotKeyBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend))
{
}

HotKeyCenter::~HotKeyCenter() = default;

std::optional<HotKeyToken> HotKeyCenter::registerHotKey(std::uint32_t keyCode, std::uint64_t modifiers, Action action)
{
    // Connecting is not checked here: without a keyboard source the grab
    // below fails, and the next registration tries to connect again.
    if (!m_backend->isInstalled())
        m_backend->install([this](std::uint32_t id) { dispatch(id); });

    // Ids are never reused within a run, even after a refusal.
    const std::uint32_t id = m_nextID++;
    if (!m_backend->grab(id, keyCode, modifiers & ModifierFlag::all))
        return std::nullopt;
    m_hotKeyRefs.insert(id);
    m_actions[id] = std::move(action);
    return HotKeyToken{id};
}

void HotKeyCenter::unregister(HotKeyToken token)
{
    if (m_hotKeyRefs.erase(token.id) > 0)
        m_backend->ungrab(token.id);
    m_actions.erase(token.id);
}

void HotKeyCenter::dispatch(std::uint32_t id)
{
    const auto found = m_actions.find(id);
    if (found == m_actions.end())
        return;
    // The action may unregister itself: keep it alive while it runs.
    const Action action = found->second;
    action();
}

} // namespace stillwick
