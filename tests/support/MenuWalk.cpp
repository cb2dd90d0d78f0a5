// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/MenuWalk.h"

#include <QAction>
#include <QMenu>

namespace stillwick::test {

namespace {

// Flattens a menu into text depth first: walkMenu() starts the list and walk() appends to it,
// calling itself for a submenu right after that submenu's own row. A hidden action leaves no row,
// and neither does what lies beneath it.
void walk(const QMenu* menu, const QString& indent, QStringList& rows)
{
    for (const QAction* action : menu->actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            rows << indent + QStringLiteral("---");
            continue;
        }
        QString text = action->text();
        // A control character holds the place of "&&" while single mnemonic marks are removed:
        // "Cu&t && Paste" ends as "Cut & Paste".
        text.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(QLatin1Char('&'));
        text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        QString row = indent + text;
        if (action->menu())
            row += QStringLiteral(" >");
        if (!action->shortcut().isEmpty())
            row += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::NativeText);
        if (!action->isEnabled())
            row += QStringLiteral(" [disabled]");
        rows << row;
        if (const QMenu* submenu = action->menu())
            walk(submenu, indent + QStringLiteral("  "), rows);
    }
}

} // namespace

QStringList walkMenu(const QMenu* menu)
{
    QStringList rows;
    walk(menu, QString(), rows);
    return rows;
}

} // namespace stillwick::test
