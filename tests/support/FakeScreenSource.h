// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/ScreenSource.h"

#include <QColor>

#include <vector>

namespace stillwick::test {

// A screen backend without a window system: one display per Qt screen
// (display ID = its index + 1), each grab a plain image in the display's or
// the window's colour, and the windows the test lists. Counts its grabs.
class FakeScreenSource final : public screen::ScreenSource {
public:
    // What every display shows; `windows` are front to back.
    explicit FakeScreenSource(QColor displayColor = QColor(0x20, 0x60, 0xA0),
                              std::vector<screen::ShareableWindow> windows = {});

    // The colour a window's grab shows: derived from its ID.
    static QColor windowColor(std::uint32_t windowID);

    // Fails every grab from now on with the window system's error.
    void failGrabs(QString reason) { m_failure = std::move(reason); }
    int grabs() const { return m_grabs; }

    screen::ScreenSourceCapabilities capabilities() const override;
    QCoro::Task<screen::ShareableContent> shareableContent(bool excludingDesktopWindows,
                                                           bool onScreenWindowsOnly) override;
    QCoro::Task<QImage> captureImage(const screen::ContentFilter& filter,
                                     const screen::StreamConfiguration& configuration) override;
    // No streams: starting one fails.
    std::unique_ptr<screen::ScreenStream> makeStream(const screen::ContentFilter& filter,
                                                     const screen::StreamConfiguration& configuration,
                                                     screen::ScreenStream::Handlers handlers) override;
    std::vector<std::uint32_t> onScreenWindowsFrontToBack() override;
    std::optional<std::uint32_t> displayID(const QScreen* screen) override;

private:
    QColor m_displayColor;
    std::vector<screen::ShareableWindow> m_windows;
    std::optional<QString> m_failure;
    int m_grabs = 0;
};

} // namespace stillwick::test
