// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/JsonLimits.h"

namespace stillwick::JsonLimits {

// Measures bracket nesting in one pass over the bytes, without recursion, so that deep input
// cannot exhaust the stack here.
int depth(std::string_view text, int limit)
{
    int current = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped byte: in "a\"[" the inner quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++current > deepest) {
                deepest = current;
                if (deepest > limit)
                    return limit + 1;
            }
            break;
        case ']':
        case '}':
            // A stray closer leaves the count at zero: "]][" still gives 1.
            if (current > 0)
                --current;
            break;
        default:
            break;
        }
    }
    return deepest;
}

} // namespace stillwick::JsonLimits
