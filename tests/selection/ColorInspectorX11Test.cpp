// SPDX-License-Identifier: GPL-3.0-or-later
// The colour panel as the session's window manager sees it.
#include "selection/ColorInspectorController.h"

#include "foundation/UserDefaults.h"

#include "support/TestSupport.h"
#include "support/X11Input.h"

#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

QString desktopOf(const QWidget& window)
{
    return test::toolOutput(QStringLiteral("xprop"),
                            {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_DESKTOP")})
        .value_or(QString())
        .trimmed();
}

bool onEveryDesktop(const QWidget& window)
{
    return desktopOf(window).endsWith(QStringLiteral("= 4294967295"));
}

} // namespace

// Like a pin, the panel stays in view when the user moves to another
// desktop, also after it was closed and shown again.
TEST(ColorInspectorX11, ThePanelIsOnEveryDesktop)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    ColorInspectorController controller(defaults);
    controller.show(SRGBColor{0.1, 0.2, 0.3});
    QWidget* panel = controller.panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(test::waitUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
    EXPECT_TRUE(test::waitUntil([&] { return onEveryDesktop(*panel); })) << desktopOf(*panel).toStdString();

    panel->hide();
    test::processEventsFor(300ms);
    controller.show(SRGBColor{0.9, 0.8, 0.7});
    ASSERT_TRUE(test::waitUntil([&] { return panel->windowHandle()->isExposed(); }));
    EXPECT_TRUE(test::waitUntil([&] { return onEveryDesktop(*panel); })) << desktopOf(*panel).toStdString();
}
