// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/SettingsEnums.h"

namespace stillwick {

// The output formats of a text capture, in menu order.
enum class TextFormat { plain, code, markdownTable, csv };

template <>
struct EnumCases<TextFormat> {
    static constexpr std::array<std::pair<TextFormat, std::string_view>, 4> all{{
        {TextFormat::plain, "plain"},
        {TextFormat::code, "code"},
        {TextFormat::markdownTable, "markdownTable"},
        {TextFormat::csv, "csv"},
    }};
    static constexpr TextFormat defaultCase = TextFormat::plain;
};

} // namespace stillwick
