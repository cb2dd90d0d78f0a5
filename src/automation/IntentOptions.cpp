// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/IntentOptions.h"

namespace stillwick {

// Turns the choices of the automation actions into the app's own values. Mode and style are
// matched by raw name, with area and blur as fallbacks; the text format is matched by position.
StillwickCommand::CaptureMode captureMode(ScreenshotModeOption option)
{
    return enumFromRaw<StillwickCommand::CaptureMode>(rawValue(option)).value_or(StillwickCommand::CaptureMode::area);
}

TextFormat textFormat(TextFormatOption option)
{
    const auto options = allCases<TextFormatOption>();
    const auto formats = allCases<TextFormat>();
    // Reordering either enum's cases changes the mapping: csv, at index 3, gives formats[3].
    for (std::size_t i = 0; i < options.size() && i < formats.size(); ++i) {
        if (options[i] == option)
            return formats[i];
    }
    return TextFormat::plain;
}

RedactionStyle redactionStyle(RedactionStyleOption option)
{
    return enumFromRaw<RedactionStyle>(rawValue(option)).value_or(RedactionStyle::blur);
}

} // namespace stillwick
