// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"
#include "platform/screen/ContentFilter.h"
#include "platform/screen/ScreenStream.h"
#include "platform/screen/ShareableContent.h"

#include <QImage>

#include <qcoro/qcorotask.h>

#include <memory>

class QScreen;

namespace stillwick::screen {

// A failure of the window system while reading or grabbing the screen.
class ScreenSourceError : public Error {
public:
    enum class Kind {
        unavailable, // no usable display connection or a missing extension
        windowGone, // the window closed or was hidden before the grab
        failed, // the grab itself failed
    };
    ScreenSourceError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    QString description() const override { return m_detail; }

private:
    Kind m_kind;
    QString m_detail;
};

// What a screen backend can do. X11 does everything; a backend for a
// desktop that guards its screen may grab only what the user picks in the
// desktop's own dialog and list no windows.
struct ScreenSourceCapabilities {
    // Images of whole displays.
    bool displayGrabs = false;
    // Images of one window, also where others cover it.
    bool windowGrabs = false;
    // The windows on screen with their applications and stacking, to pick
    // from.
    bool windowList = false;
    // Display images that leave chosen windows out.
    bool exclusion = false;

    bool operator==(const ScreenSourceCapabilities&) const = default;
};

// The window system's screen: what can be captured, and grabs of it. One
// backend per window system, picked at run time by loadScreenSource
// (ScreenSourceLoader.h); everything above it speaks only this.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    virtual ScreenSourceCapabilities capabilities() const = 0;

    // The displays, the windows and their applications right now. Without
    // `excludingDesktopWindows` the desktop's own windows are included;
    // with `onScreenWindowsOnly` hidden and minimised windows are not.
    virtual QCoro::Task<ShareableContent> shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly) = 0;

    // One image of what `filter` shows, `configuration.width` × `height`
    // pixels. Display images are opaque; window images keep the window's
    // own transparency (premultiplied).
    virtual QCoro::Task<QImage> captureImage(const ContentFilter& filter, const StreamConfiguration& configuration) = 0;

    // A stream of frames of what `filter` shows (made, not started).
    virtual std::unique_ptr<ScreenStream> makeStream(const ContentFilter& filter,
                                                     const StreamConfiguration& configuration,
                                                     ScreenStream::Handlers handlers) = 0;

    // The window system's own list of the windows on screen, front to back,
    // without the desktop's windows. The numbers are the windows' IDs.
    virtual std::vector<std::uint32_t> onScreenWindowsFrontToBack() = 0;

    // The display ID of a Qt screen; none when the screen is not one of the
    // window system's displays.
    virtual std::optional<std::uint32_t> displayID(const QScreen* screen) = 0;

    // Gets ready for the first grab without waiting for it: connects to the
    // window system and has it keep every window's content from now on, so
    // that a grab which leaves windows out soon after start shows what their
    // programs drew beneath them. Nothing to do where nothing needs it.
    virtual void prepare() {}
};

} // namespace stillwick::screen
