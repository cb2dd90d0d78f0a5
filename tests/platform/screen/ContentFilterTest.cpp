// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/ContentFilter.h"
#include "platform/screen/x11/X11WindowList.h"

#include <gtest/gtest.h>

namespace stillwick::screen {

using stillwick::screen::x11::X11WindowList;

namespace {

// Checks how windows are matched to applications, what a content filter leaves out and reports as
// its area, and how an application id is worked out from window properties and sandbox text. The
// filter tests build their windows here, alike except for id and owner, so a differing result can
// only come from those two. The window list tests pass plain strings and bytes to static
// functions.
ShareableWindow window(std::uint32_t id, std::optional<RunningApplication> owner)
{
    ShareableWindow w;
    w.windowID = id;
    // Placed away from 0,0 so that a content rectangle which kept the position would show.
    w.frame = QRectF(10, 20, 300, 200);
    w.isOnScreen = true;
    w.owningApplication = std::move(owner);
    w.pointPixelScale = 2.0;
    return w;
}

} // namespace

TEST(ContentFilter, WindowsBelongToAnApplicationByProcessOrByID)
{
    const RunningApplication browser{100, QStringLiteral("firefox"), QStringLiteral("Firefox")};
    // Either match is enough: process 100 belongs despite the id "other", and process 200 belongs
    // through "firefox". With no process number the id decides alone.
    struct Case {
        const char* name;
        std::optional<RunningApplication> owner;
        bool belongs;
    } cases[] = {
        {"same process", RunningApplication{100, QStringLiteral("other"), QString()}, true},
        {"another process of the same application", RunningApplication{200, QStringLiteral("firefox"), QString()},
         true},
        {"another application", RunningApplication{200, QStringLiteral("chromium"), QString()}, false},
        {"no process, same id", RunningApplication{std::nullopt, QStringLiteral("firefox"), QString()}, true},
        {"no id on either side", RunningApplication{300, QString(), QString()}, false},
        {"no application", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContentFilter::belongsTo(window(1, c.owner), browser), c.belongs);
    }
    // Two empty ids must not count as equal, or processes 300 and 301, which have nothing in
    // common, would pass for one application.
    const RunningApplication anonymous{300, QString(), QString()};
    EXPECT_FALSE(ContentFilter::belongsTo(window(1, RunningApplication{301, QString(), QString()}), anonymous));
}

TEST(ContentFilter, DisplayFilterLeavesOutApplicationsExceptTheExceptedWindows)
{
    const RunningApplication secret{7, QStringLiteral("org.example.Secret"), QString()};
    const RunningApplication other{8, QStringLiteral("org.example.Other"), QString()};
    ShareableDisplay display;
    display.frame = QRectF(1920, 0, 1280, 720);
    display.pointPixelScale = 1.5;
    // Window 2 belongs to the excluded application but is listed as an exception, so it stays
    // while window 1 of the same owner goes.
    const ContentFilter filter = ContentFilter::display(display, {secret}, {window(2, secret)});
    EXPECT_TRUE(filter.excludes(window(1, secret)));
    EXPECT_FALSE(filter.excludes(window(2, secret)));
    EXPECT_FALSE(filter.excludes(window(3, other)));
    // A window without an owner matches no excluded application and therefore stays in the
    // picture.
    EXPECT_FALSE(filter.excludes(window(4, std::nullopt)));
    // The display sits at x = 1920, yet the rectangle starts at 0,0: it is relative to the
    // content, not to the desktop.
    EXPECT_EQ(filter.contentRect(), QRectF(0, 0, 1280, 720));
    EXPECT_EQ(filter.pointPixelScale(), 1.5);
    EXPECT_FALSE(filter.isWindow());
}

TEST(ContentFilter, WindowFilterTakesTheWindowsSizeAndScale)
{
    const ContentFilter filter = ContentFilter::desktopIndependentWindow(window(5, std::nullopt));
    EXPECT_TRUE(filter.isWindow());
    EXPECT_EQ(filter.targetWindow().windowID, 5u);
    EXPECT_EQ(filter.contentRect(), QRectF(0, 0, 300, 200));
    EXPECT_EQ(filter.pointPixelScale(), 2.0);
}

TEST(X11WindowList, ApplicationIDPrefersTheMostSpecificSource)
{
    // WM_CLASS holds two strings, instance then class, each ended by a null byte. The length is
    // given because a QByteArray made from the bare literal would stop at the first null.
    const QByteArray wmClass("gnome-terminal-server\0Gnome-terminal\0", 38);
    // The sources are tried in the order of these fields, and each row empties those before the
    // one it tests. The expected values also show ".desktop" being cut off, the class winning over
    // the instance in lower case, and the instance serving when the class is empty.
    struct Case {
        const char* name;
        QByteArray gtk;
        QByteArray kde;
        QString sandbox;
        QByteArray wmClass;
        QString expected;
    } cases[] = {
        {"GTK application id", "org.gnome.Terminal", "org.kde.konsole", QStringLiteral("org.x.Y"), wmClass,
         QStringLiteral("org.gnome.Terminal")},
        {"KDE desktop file", "", "org.kde.konsole.desktop", QStringLiteral("org.x.Y"), wmClass,
         QStringLiteral("org.kde.konsole")},
        {"sandbox", "", "", QStringLiteral("org.x.Y"), wmClass, QStringLiteral("org.x.Y")},
        {"window class", "", "", QString(), wmClass, QStringLiteral("gnome-terminal")},
        {"instance only", "", "", QString(), QByteArray("xclock\0\0", 8), QStringLiteral("xclock")},
        {"nothing", "", "", QString(), QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(X11WindowList::applicationID(c.gtk, c.kde, c.sandbox, c.wmClass), c.expected);
    }
}

TEST(X11WindowList, SandboxIDComesFromTheApplicationSection)
{
    // Both sections have a name key, so taking the first one found would give "wrong". The spaces
    // around the equals sign must not end up in the id.
    EXPECT_EQ(X11WindowList::sandboxApplicationID("[Instance]\nname=wrong\n\n[Application]\nname = org.gimp.GIMP\n"
                                                  "runtime=runtime/org.gnome.Platform\n"),
              QStringLiteral("org.gimp.GIMP"));
    // A name outside the application section is no substitute: the result is empty, as it is for
    // empty input.
    EXPECT_EQ(X11WindowList::sandboxApplicationID("[Instance]\nname=wrong\n"), QString());
    EXPECT_EQ(X11WindowList::sandboxApplicationID(QByteArray()), QString());
}

} // namespace stillwick::screen
