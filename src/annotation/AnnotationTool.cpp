// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/AnnotationTool.h"

#include <array>

namespace stillwick {
namespace {

// Supplies the title, icon symbol id and shortcut key of each editor tool. The three public
// functions go through info(), which picks one row of a constant table, and each returns a
// different column of it.
struct ToolInfo {
    const char* title;
    const char* symbol;
    const char* key;
};

// Indexed by the tool's position in the list.
constexpr std::array<ToolInfo, 13> kTools{{
    {"Select", "cursorarrow", "v"},
    {"Arrow", "arrow.up.right", "a"},
    {"Line", "line.diagonal", "l"},
    {"Rectangle", "rectangle", "r"},
    {"Ellipse", "circle", "o"},
    {"Pen", "pencil.tip", "p"},
    {"Highlighter", "highlighter", "h"},
    {"Text", "textformat", "t"},
    {"Step Counter", "1.circle", "n"},
    {"Hide", "eye.slash", "b"},
    {"Magnifier", "plus.magnifyingglass", "m"},
    {"Spotlight", "flashlight.on.fill", "s"},
    {"Crop", "crop", "c"},
}};

const ToolInfo& info(AnnotationTool tool)
{
    // The enum value is the index, so rows and enumerators must keep the same order: crop has
    // value 12 and reads the last row.
    return kTools[std::size_t(tool)];
}

} // namespace

QString title(AnnotationTool tool)
{
    return QString::fromUtf8(info(tool).title);
}
QString symbolName(AnnotationTool tool)
{
    return QString::fromUtf8(info(tool).symbol);
}
QString shortcutKey(AnnotationTool tool)
{
    return QString::fromUtf8(info(tool).key);
}

} // namespace stillwick
