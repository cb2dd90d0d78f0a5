// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text/TextFormat.h"
#include "foundation/preferences/SettingsEnums.h"

#include <QString>
#include <QtGlobal>

#include <optional>

class QUrl;

namespace stillwick {

// One command of a stillwick: link, as the capture coordinator runs it.
class StillwickCommand {
public:
    enum class Kind { capture, timer, text, repeatLastArea, scrolling, pickColor, measure, record, history };
    enum class CaptureMode { area, window, fullscreen };

    static StillwickCommand capture(CaptureMode mode);
    // No seconds: the delay chosen in the settings.
    static StillwickCommand timer(std::optional<qint64> seconds);
    static StillwickCommand text(TextFormat format);
    static StillwickCommand repeatLastArea() { return StillwickCommand(Kind::repeatLastArea); }
    static StillwickCommand scrolling() { return StillwickCommand(Kind::scrolling); }
    static StillwickCommand pickColor() { return StillwickCommand(Kind::pickColor); }
    static StillwickCommand measure() { return StillwickCommand(Kind::measure); }
    // Starts a recording, or stops the running one.
    static StillwickCommand record() { return StillwickCommand(Kind::record); }
    static StillwickCommand history() { return StillwickCommand(Kind::history); }

    // The command a link asks for, or nothing: another scheme, no words, an
    // unknown command or an argument it does not take.
    static std::optional<StillwickCommand> fromURL(const QUrl& url);

    Kind kind() const { return m_kind; }
    CaptureMode captureMode() const { return m_captureMode; } // of `capture`
    std::optional<qint64> seconds() const { return m_seconds; } // of `timer`
    TextFormat textFormat() const { return m_textFormat; } // of `text`

    // "capture(window)", "timer(5)", "timer", "text(csv)", "history".
    QString description() const;

    bool operator==(const StillwickCommand&) const = default;

private:
    explicit StillwickCommand(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    CaptureMode m_captureMode = CaptureMode::area;
    std::optional<qint64> m_seconds;
    TextFormat m_textFormat = TextFormat::plain;
};

template <> struct EnumCases<StillwickCommand::CaptureMode> {
    static constexpr std::array<std::pair<StillwickCommand::CaptureMode, std::string_view>, 3> all{{
        {StillwickCommand::CaptureMode::area, "area"},
        {StillwickCommand::CaptureMode::window, "window"},
        {StillwickCommand::CaptureMode::fullscreen, "fullscreen"},
    }};
    static constexpr StillwickCommand::CaptureMode defaultCase = StillwickCommand::CaptureMode::area;
};

template <> struct EnumCases<StillwickCommand::Kind> {
    static constexpr std::array<std::pair<StillwickCommand::Kind, std::string_view>, 9> all{{
        {StillwickCommand::Kind::capture, "capture"},
        {StillwickCommand::Kind::timer, "timer"},
        {StillwickCommand::Kind::text, "text"},
        {StillwickCommand::Kind::repeatLastArea, "repeatLastArea"},
        {StillwickCommand::Kind::scrolling, "scrolling"},
        {StillwickCommand::Kind::pickColor, "pickColor"},
        {StillwickCommand::Kind::measure, "measure"},
        {StillwickCommand::Kind::record, "record"},
        {StillwickCommand::Kind::history, "history"},
    }};
    static constexpr StillwickCommand::Kind defaultCase = StillwickCommand::Kind::capture;
};

} // namespace stillwick
