// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "automation/StillwickCommand.h"
#include "foundation/preferences/SettingsEnums.h"
#include "text/TextFormat.h"

namespace stillwick {

// The choices the automation actions take, each passed as its case name.
enum class ScreenshotModeOption { area, window, fullscreen };
enum class TextFormatOption { text, code, markdownTable, csv };
enum class RedactionStyleOption { blur, pixelate, blackBox };

template <> struct EnumCases<ScreenshotModeOption> {
    static constexpr std::array<std::pair<ScreenshotModeOption, std::string_view>, 3> all{{
        {ScreenshotModeOption::area, "area"},
        {ScreenshotModeOption::window, "window"},
        {ScreenshotModeOption::fullscreen, "fullscreen"},
    }};
    static constexpr ScreenshotModeOption defaultCase = ScreenshotModeOption::area;
};

template <> struct EnumCases<TextFormatOption> {
    static constexpr std::array<std::pair<TextFormatOption, std::string_view>, 4> all{{
        {TextFormatOption::text, "text"},
        {TextFormatOption::code, "code"},
        {TextFormatOption::markdownTable, "markdownTable"},
        {TextFormatOption::csv, "csv"},
    }};
    static constexpr TextFormatOption defaultCase = TextFormatOption::text;
};

template <> struct EnumCases<RedactionStyleOption> {
    static constexpr std::array<std::pair<RedactionStyleOption, std::string_view>, 3> all{{
        {RedactionStyleOption::blur, "blur"},
        {RedactionStyleOption::pixelate, "pixelate"},
        {RedactionStyleOption::blackBox, "blackBox"},
    }};
    static constexpr RedactionStyleOption defaultCase = RedactionStyleOption::blur;
};

// The app's own values the choices stand for: the capture mode of the same
// name, the text format in the same place (text is plain), the redaction
// style of the same name.
StillwickCommand::CaptureMode captureMode(ScreenshotModeOption option);
TextFormat textFormat(TextFormatOption option);
RedactionStyle redactionStyle(RedactionStyleOption option);

} // namespace stillwick
