// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>

namespace stillwick {

// `value` with exactly `precision` decimals, rounded as printf's "%.*f"
// rounds, with ASCII digits and a point whatever the process locale: Qt
// sets the locale at start, so printf would write a decimal comma in German.
std::string fixedDecimal(double value, int precision);
QString fixedDecimalText(double value, int precision);

} // namespace stillwick
