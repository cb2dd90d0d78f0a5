// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"

#include <QString>

// The editor's tools, in the order the toolbar offers them. Raw strings are
// the case names (rawValue / enumFromRaw / allCases of SettingsEnums.h).
namespace stillwick {

enum class AnnotationTool {
    select, // selects, moves and resizes; draws nothing
    arrow,
    line,
    rectangle,
    ellipse,
    pen,
    highlighter,
    text,
    counter,
    hide, // a hiding annotation in the document's hideStyle
    magnifier,
    spotlight,
    crop, // edits the document's crop rectangle; draws nothing
};

// "Select", "Arrow", … "Step Counter", … "Crop".
QString title(AnnotationTool tool);
// The symbol id of the tool's icon ("cursorarrow", "arrow.up.right", …).
QString symbolName(AnnotationTool tool);
// The one-letter key that picks the tool ("v", "a", "l", …).
QString shortcutKey(AnnotationTool tool);

template <> struct EnumCases<AnnotationTool> {
    static constexpr std::array<std::pair<AnnotationTool, std::string_view>, 13> all{{
        {AnnotationTool::select, "select"},
        {AnnotationTool::arrow, "arrow"},
        {AnnotationTool::line, "line"},
        {AnnotationTool::rectangle, "rectangle"},
        {AnnotationTool::ellipse, "ellipse"},
        {AnnotationTool::pen, "pen"},
        {AnnotationTool::highlighter, "highlighter"},
        {AnnotationTool::text, "text"},
        {AnnotationTool::counter, "counter"},
        {AnnotationTool::hide, "hide"},
        {AnnotationTool::magnifier, "magnifier"},
        {AnnotationTool::spotlight, "spotlight"},
        {AnnotationTool::crop, "crop"},
    }};
    static constexpr AnnotationTool defaultCase = AnnotationTool::arrow;
};

} // namespace stillwick
