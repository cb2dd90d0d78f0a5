// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/ScreenSourceLoader.h"

#include "platform/screen/NullScreenSource.h"
#include "platform/screen/x11/X11ScreenSource.h"

#include <QGuiApplication>

namespace stillwick::screen {

ScreenSession ScreenSession::current()
{
    ScreenSession session;
    session.platformName = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::platformName()
        : QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
    session.display = qgetenv("DISPLAY");
    return session;
}

std::unique_ptr<ScreenSource> loadScreenSource(const ScreenSession& session)
{
    // An X display reached from a Wayland session shows only the programs
    // that run on it, not the screen the user sees.
    if (session.platformName.startsWith(QLatin1String("wayland")))
        return std::make_unique<NullScreenSource>(
            QStringLiteral("Screen capture needs an X11 session; this desktop runs Wayland."));
    if (session.display.isEmpty())
        return std::make_unique<NullScreenSource>(
            QStringLiteral("Screen capture needs an X11 display, and DISPLAY is not set."));
    return std::make_unique<x11::X11ScreenSource>();
}

} // namespace stillwick::screen
