// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/NumberText.h"

#include <array>
#include <charconv>

namespace stillwick {

// Formats through std::to_chars into a stack buffer, and the QString variant widens that result.
std::string fixedDecimal(double value, int precision)
{
    // Room for the largest double written out in full.
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
    // A result that does not fit gives an empty string: 1e308 with 100 decimals needs 410
    // characters.
    if (result.ec != std::errc())
        return {};
    return std::string(buffer.data(), result.ptr);
}

QString fixedDecimalText(double value, int precision)
{
    const std::string text = fixedDecimal(value, precision);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

} // namespace stillwick
