// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/CaptureDecoration.h"
#include "capture/DisplaySnapshot.h"
#include "capture/ScreenshotService.h"
#include "capture/WindowTarget.h"
#include "platform/workspace/Workspace.h"
#include "selection/CaptureSelection.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace stillwick {

// What every capture flow asks of the one capture session of the app (the
// CaptureCoordinator implements it): the busy flag, the application that was
// in front, the user's selection, the one save pipeline, the clipboard and
// the report of a failure. A flow receives the session in its constructor
// and never reaches the coordinator itself. Main thread.
//
// How a flow runs, in the order the calls come:
//
//     std::optional<CaptureSession::BusyGuard> busy = session.beginCapture();
//     if (!busy)
//         co_return;                          // busy, or no screen access
//     const Frontmost frontmost = session.frontmostApplication();   // before any overlay
//     ... show overlays, select (session.selectOnScreens), grab (session.screenshots()) ...
//     co_await session.saveCapture(std::move(grab), frontmost);     // or: copy, toast
//     // the flag clears when `busy` goes away at the end of the flow
//
// A flow whose work is one grab step hands it to captureAndSave, which does
// all of the above. A failure goes to reportFailure (an alert for a
// UserFacingError, the menu's last error for every failure), or, for flows
// that answer with a toast, to setLastErrorMessage with failureText.
//
// Where a flow lives below coordination/ (the selection tools in
// selection/), it declares the few calls it needs as an interface of its
// own, and app/ hands it an adapter that forwards to the session; flows
// above it (text/, scrolling/, recording/…) take the session directly. Tests
// of a flow may implement this interface with a fake; makeGuard gives the
// fake its guards.
class CaptureSession {
public:
    using Frontmost = std::optional<workspace::RunningApplication>;

    // What a grab step hands to the save step.
    struct GrabResult {
        // Before decoration.
        QImage image;
        // Pixels per point of the display the image came from.
        double scaleFactor = 1.0;
        // That display; the thumbnail goes to its screen.
        std::uint32_t displayID = 0;
        // Only for window captures.
        std::optional<WindowTarget> window;
        CaptureDecoration decoration;
    };

    // Produces the image of one command, or nothing when there is none to
    // save (cancelled, or not an area or window). May throw.
    using GrabStep = std::function<QCoro::Task<std::optional<GrabResult>>(Frontmost frontmost)>;

    // The display and pixel rectangle of the last area screenshot, for
    // repeating it.
    struct LastArea {
        std::uint32_t displayID = 0;
        // Pixels of that display's image, origin at its top left.
        QRect pixelRect;
        bool operator==(const LastArea&) const = default;
    };

    // A selection made in the all-in-one toolbar, for the next `select`.
    struct Preselection {
        std::vector<DisplaySnapshot> snapshots;
        std::vector<WindowTarget> windows;
        CaptureSelection selection;
    };

    // Holds the session's busy flag (isCapturing) from beginCapture until it
    // is released or destroyed; the only way to set the flag. Move it into
    // whatever outlives the flow's steps (a coroutine's local does).
    class BusyGuard {
    public:
        BusyGuard(BusyGuard&& other) noexcept : m_release(std::exchange(other.m_release, {})) {}
        BusyGuard& operator=(BusyGuard&& other) noexcept
        {
            if (this != &other) {
                release();
                m_release = std::exchange(other.m_release, {});
            }
            return *this;
        }
        BusyGuard(const BusyGuard&) = delete;
        BusyGuard& operator=(const BusyGuard&) = delete;
        ~BusyGuard() { release(); }

        // Clears the flag now; later calls do nothing.
        void release()
        {
            if (std::function<void()> clear = std::exchange(m_release, {}))
                clear();
        }

    private:
        friend class CaptureSession;
        explicit BusyGuard(std::function<void()> release) : m_release(std::move(release)) {}

        std::function<void()> m_release;
    };

    virtual ~CaptureSession() = default;

    // --- The busy flag ------------------------------------------------------

    // Sets the busy flag and hands over its guard, unless a capture runs
    // already (nothing happens then) or there is no screen access (asks for
    // it and records the error). Nothing in both cases.
    virtual std::optional<BusyGuard> beginCapture() = 0;
    virtual bool isCapturing() const = 0;
    // The permission part of beginCapture alone, for a flow that grabs
    // again while it holds the guard.
    virtual bool hasScreenAccess() = 0;

    // --- The application in front ------------------------------------------

    // Take it before any overlay shows: afterwards we would be in front.
    virtual Frontmost frontmostApplication() = 0;
    // Gives the keyboard back to that application, unless it was this one.
    virtual void reactivate(const Frontmost& frontmost) = 0;

    // --- Selecting -----------------------------------------------------------

    // The user's selection on these frozen displays, or the all-in-one
    // selection waiting in the preselection (used once).
    virtual QCoro::Task<std::optional<CaptureSelection>> select(std::vector<DisplaySnapshot> snapshots,
                                                                std::vector<WindowTarget> windows,
                                                                SelectionMode mode) = 0;
    // The same on the screens as they are now (or the preselection's), then
    // the keyboard back to `frontmost` whatever the user chose.
    virtual QCoro::Task<std::optional<CaptureSelection>> selectOnScreens(Frontmost frontmost, SelectionMode mode) = 0;
    virtual void setPreselected(std::optional<Preselection> preselection) = 0;
    virtual bool hasPreselection() const = 0;

    // --- The screen ----------------------------------------------------------

    // Grabs of the screen this session captures.
    virtual ScreenshotService screenshots() const = 0;

    // --- Saving --------------------------------------------------------------

    // The pipeline of one command: beginCapture, the application in front,
    // the grab step, then saveCapture or reportFailure; the flag clears at
    // its end.
    virtual QCoro::Task<void> captureAndSave(GrabStep grab) = 0;
    // The same, handing the guard to the caller instead of releasing it, for
    // a flow that saves more under the same flag; nothing when it did not
    // start.
    virtual QCoro::Task<std::optional<BusyGuard>> captureAndSaveKeepingGuard(GrabStep grab) = 0;
    // Decorates, writes, copies, records and shows one grabbed image, and
    // reports its own failure. The caller holds the busy flag.
    virtual QCoro::Task<void> saveCapture(GrabResult grab, Frontmost frontmost) = 0;

    virtual const std::optional<LastArea>& lastArea() const = 0;
    virtual void setLastArea(std::optional<LastArea> area) = 0;

    // --- Failures ------------------------------------------------------------

    // An alert for a UserFacingError (awaited until closed), the last error
    // message for every failure.
    virtual QCoro::Task<void> reportFailure(std::exception_ptr error) = 0;
    // What the menu shows as the last error; nothing clears it.
    virtual void setLastErrorMessage(std::optional<QString> message) = 0;
    // The text of a failure as the user reads it.
    static QString failureText(std::exception_ptr error);

    // --- The clipboard -------------------------------------------------------

    // Puts the image on the clipboard, replacing what was there; `scale` is
    // its pixels per point.
    static void copyImageToPasteboard(const QImage& image, double scale);
    // The same with the image's PNG at hand (empty when there is none yet).
    static void copyEncodedImageToPasteboard(const QImage& image, double scale, const QByteArray& png);
    // Replaces the clipboard with one plain text.
    static void copyTextToPasteboard(const QString& text);

    // The busy flag held from a begin call to an end call, for a flow whose
    // interface speaks of the two separately.
    class HeldCapture {
    public:
        explicit HeldCapture(CaptureSession& session) : m_session(session) {}
        // beginCapture, keeping the guard; false when it did not start.
        bool begin()
        {
            m_busy = m_session.beginCapture();
            return m_busy.has_value();
        }
        // Clears the flag; later calls do nothing.
        void end() { m_busy.reset(); }

    private:
        CaptureSession& m_session;
        std::optional<BusyGuard> m_busy;
    };

protected:
    // A guard whose release runs `clear`, for implementations of the session.
    static BusyGuard makeGuard(std::function<void()> clear) { return BusyGuard(std::move(clear)); }
};

} // namespace stillwick
