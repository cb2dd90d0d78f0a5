// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/ScreenSource.h"

#include <QHash>
#include <QThreadPool>

#include <memory>
#include <mutex>

namespace stillwick::screen::x11 {

class X11Connection;
class X11Grabber;
class X11WindowList;
struct X11Monitor;
struct X11Snapshot;
struct X11Window;

// The screen of an X11 session. Opens its own connection on first use (or
// when prepared) and keeps it, with the grab segment and the Composite
// redirection, for the life of the process. Safe to call from any thread;
// calls run one at a time.
// captureImage grabs on a thread of its own: reading and copying a display
// (132 MB at 8K) would stop the GUI thread for as long.
class X11ScreenSource final : public ScreenSource {
public:
    X11ScreenSource();
    ~X11ScreenSource() override;

    ScreenSourceCapabilities capabilities() const override;
    QCoro::Task<ShareableContent> shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly) override;
    QCoro::Task<QImage> captureImage(const ContentFilter& filter, const StreamConfiguration& configuration) override;
    std::unique_ptr<ScreenStream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                             ScreenStream::Handlers handlers) override;
    std::vector<std::uint32_t> onScreenWindowsFrontToBack() override;
    std::optional<std::uint32_t> displayID(const QScreen* screen) override;
    void prepare() override;

    // The same work without a coroutine, for code that is already off the
    // main thread or measures the grab alone.
    ShareableContent content(bool excludingDesktopWindows, bool onScreenWindowsOnly);
    QImage grab(const ContentFilter& filter, const StreamConfiguration& configuration);

    // The monitors as displays, with the points-to-pixels scales Qt gave
    // them (1 for a monitor without one).
    static std::vector<ShareableDisplay> displays(const std::vector<X11Monitor>& monitors,
                                                  const QHash<std::uint32_t, double>& scales);
    // A window as the shareable content describes it, in the points of the
    // display that holds most of it.
    static ShareableWindow shareable(const X11Window& window, const std::vector<ShareableDisplay>& displays);

private:
    void open();
    std::vector<ShareableDisplay> displaysOf(const std::vector<X11Monitor>& monitors);

    std::mutex m_mutex;
    std::unique_ptr<X11Connection> m_connection;
    std::unique_ptr<X11WindowList> m_windowList;
    std::unique_ptr<X11Grabber> m_grabber;
    QHash<std::uint32_t, double> m_scales;
    // The thread that captureImage grabs on.
    QThreadPool m_grabs;
};

} // namespace stillwick::screen::x11
