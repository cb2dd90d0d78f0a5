// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/browser/BrowserScripting.h"

#include <ostream>

namespace stillwick {

// Readable page script failures in test output (found by gtest through the
// type's namespace).
inline void PrintTo(const BrowserScripting::Failure& failure, std::ostream* out)
{
    static const char* const kinds[] = {"javaScriptDisabled", "failed", "unsupportedApp", "notAuthorized"};
    *out << kinds[static_cast<int>(failure.kind)] << "(\"" << failure.text.toStdString() << "\")";
}

} // namespace stillwick
