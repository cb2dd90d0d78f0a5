// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace stillwick::workspace {

// The application in front, as it was when it was looked up.
struct RunningApplication {
    // Its active top-level window; activating the application activates
    // this window again.
    std::uint32_t windowID = 0;
    std::optional<qint64> processID;
    // The freedesktop application id; this process's own windows carry the
    // app's id.
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;

    bool operator==(const RunningApplication&) const = default;
};

// The session's running applications as far as capturing needs them: which
// one is in front, and giving it the keyboard back after an overlay of ours
// took it. One backend per window system, picked by loadWorkspace.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Nothing when the window system names no active window.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Asks the window system to activate the application's window again.
    // False when the window is gone or cannot be reached.
    virtual bool activate(const RunningApplication& application) = 0;
};

// A session without a window system we can ask: nothing is in front and
// nothing can be activated.
class NullWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    bool activate(const RunningApplication&) override { return false; }
};

// The backend of the session this process's GUI runs in: X11 when Qt draws
// on an X server, else the null one. Needs the GUI application to exist.
std::unique_ptr<Workspace> loadWorkspace();

} // namespace stillwick::workspace
