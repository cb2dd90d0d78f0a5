// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstddef>
#include <string_view>

// Bounds for JSON that comes from outside the process (files another program
// may have written, messages from a peer). The parser and our converters
// follow the nesting by recursion, and a value's size decides how long the
// main thread is busy with it, so both are checked before anything is parsed.
namespace stillwick::JsonLimits {

// Deeper than any document we write or expect: our own files nest three or
// four levels, the browser's answers as many.
inline constexpr int maximumDepth = 64;

// The deepest nesting of arrays and objects in `text`, brackets inside
// strings not counted; stops counting past `limit` and returns limit + 1.
int depth(std::string_view text, int limit = maximumDepth);

// Whether `text` nests no deeper than `limit`.
inline bool withinDepth(std::string_view text, int limit = maximumDepth)
{
    return depth(text, limit) <= limit;
}
inline bool withinDepth(const QByteArray& text, int limit = maximumDepth)
{
    return withinDepth(std::string_view(text.constData(), std::size_t(text.size())), limit);
}

} // namespace stillwick::JsonLimits
