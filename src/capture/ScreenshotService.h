// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/DisplaySnapshot.h"
#include "capture/WindowTarget.h"
#include "platform/screen/ScreenSource.h"
#include "platform/screen/ShareableContent.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

class QScreen;

namespace stillwick {

class UserDefaults;

// Going between Qt screens, display IDs, the pointer and rectangles. All in
// Qt's global coordinates. Display IDs come from the screen backend.
class ScreenLookup {
public:
    explicit ScreenLookup(screen::ScreenSource& source) : m_source(&source) {}

    // The first screen whose display ID is `displayID`.
    QScreen* forDisplay(std::uint32_t displayID) const;
    // The screen's display ID, the atom of its RandR monitor's name.
    std::optional<std::uint32_t> displayID(const QScreen* screen) const;

    // The first screen whose frame holds the pointer.
    static QScreen* underMouse();
    // The screen whose frame overlaps `rect` the most (the first on a tie);
    // none when no screen overlaps it with a positive width and height.
    static QScreen* forRect(const QRectF& rect);

private:
    screen::ScreenSource* m_source;
};

// Freezes what is on screen: every display with the windows a person may
// pick, one display, all displays, or one window on its own. Display images
// leave out what CaptureBlocklist hides from screenshots; window images are
// never filtered. Each operation reads the screen and the settings afresh;
// failures are a CaptureError or the window system's own error, passed on
// unchanged. Holds only the screen backend and the settings, which must
// outlive the tasks; copy it freely.
class ScreenshotService {
public:
    struct DisplaysAndWindows {
        std::vector<DisplaySnapshot> snapshots;
        // Front to back.
        std::vector<WindowTarget> windows;
    };
    struct WindowImage {
        QImage image;
        double scaleFactor = 1.0;
    };

    ScreenshotService(screen::ScreenSource& source, const UserDefaults& defaults)
        : m_source(&source), m_defaults(&defaults)
    {
    }

    screen::ScreenSource& source() const { return *m_source; }
    ScreenLookup screens() const { return ScreenLookup(*m_source); }

    QCoro::Task<DisplaysAndWindows> captureDisplaysAndWindows() const;
    QCoro::Task<DisplaySnapshot> captureDisplay(std::uint32_t displayID) const;
    QCoro::Task<std::vector<DisplaySnapshot>> captureAllDisplays() const;
    QCoro::Task<WindowImage> captureWindow(std::uint32_t windowID) const;

    // One snapshot per Qt screen in screen order (only `displayID`'s when
    // given). Fails with CaptureError::noDisplay when none was made.
    QCoro::Task<std::vector<DisplaySnapshot>> snapshotScreens(screen::ShareableContent content,
                                                              std::optional<std::uint32_t> displayID) const;

    // The windows a person may pick, front to back by `frontToBack` (window
    // IDs as the window system stacks them; unlisted windows go last).
    static std::vector<WindowTarget> windowTargets(const screen::ShareableContent& content,
                                                   const std::vector<std::uint32_t>& frontToBack);

    // The pixel size of content `contentRect` points wide and high at
    // `scale`, each truncated toward zero. Throws when it is not a finite
    // size that fits an int.
    static QSize pixelSize(const QRectF& contentRect, double scale);

private:
    screen::ScreenSource* m_source;
    const UserDefaults* m_defaults;
};

} // namespace stillwick
