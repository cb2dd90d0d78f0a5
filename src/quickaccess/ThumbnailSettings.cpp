// SPDX-License-Identifier: GPL-3.0-or-later
#include "quickaccess/ThumbnailSettings.h"

#include "capture/ScreenshotService.h"
#include "foundation/preferences/StoredSettings.h"

#include <QGuiApplication>
#include <QScreen>

namespace stillwick::ThumbnailSettings {

// Reads the stored choices through StoredSettings on each call and turns the display choice into a
// screen. The overload that takes the defaults looks up the choice and hands it to the one that
// takes a ThumbnailDisplay, which does the picking.
ThumbnailDisplay current(const UserDefaults& defaults)
{
    return StoredSettings::thumbnailDisplay(defaults);
}

QScreen* screen(QScreen* captured, const UserDefaults& defaults)
{
    return screen(current(defaults), captured);
}

QScreen* screen(ThumbnailDisplay display, QScreen* captured)
{
    QScreen* chosen = nullptr;
    switch (display) {
    case ThumbnailDisplay::captured:
        chosen = captured;
        break;
    case ThumbnailDisplay::pointer:
        chosen = ScreenLookup::underMouse();
        break;
    case ThumbnailDisplay::main: {
        const QList<QScreen*> screens = QGuiApplication::screens();
        chosen = screens.isEmpty() ? nullptr : screens.first();
        break;
    }
    }
    // A null captured screen or no screen under the pointer ends up here too, not just an empty
    // screen list.
    return chosen ? chosen : QGuiApplication::primaryScreen();
}

int closeDelay(const UserDefaults& defaults)
{
    return StoredSettings::thumbnailCloseAfterSeconds(defaults);
}

} // namespace stillwick::ThumbnailSettings
