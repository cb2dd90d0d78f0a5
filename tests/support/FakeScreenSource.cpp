// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FakeScreenSource.h"

#include "platform/screen/NullScreenSource.h"

#include <QGuiApplication>
#include <QScreen>

namespace stillwick::test {

// Serves displays, windows and grabs built from Qt's screen list and the window list given at
// construction, with no window system involved. A display's ID is its place in the screen list
// plus one, worked out afresh on each call, so shareableContent and displayID agree as long as the
// screens stay the same. Grabs are flat images whose colour tells a test what was captured.
FakeScreenSource::FakeScreenSource(QColor displayColor, std::vector<screen::ShareableWindow> windows)
    : m_displayColor(displayColor), m_windows(std::move(windows))
{
}

QColor FakeScreenSource::windowColor(std::uint32_t windowID)
{
    // The hue is the ID times 47 modulo 360: window 1 gives 47, window 8 gives 376 % 360 = 16.
    // Going through rgb() leaves an RGB-spec colour, which matters because QColor's == also
    // compares the spec.
    return QColor(QColor::fromHsv(int(windowID * 47 % 360), 200, 200).rgb());
}

screen::ScreenSourceCapabilities FakeScreenSource::capabilities() const
{
    return screen::ScreenSourceCapabilities{
        .displayGrabs = true, .windowGrabs = true, .windowList = true, .exclusion = false};
}

std::unique_ptr<screen::ScreenStream> FakeScreenSource::makeStream(const screen::ContentFilter& filter,
                                                                   const screen::StreamConfiguration& configuration,
                                                                   screen::ScreenStream::Handlers handlers)
{
    screen::NullScreenSource none(QStringLiteral("This test screen makes no streams."));
    return none.makeStream(filter, configuration, std::move(handlers));
}

QCoro::Task<screen::ShareableContent> FakeScreenSource::shareableContent(bool, bool)
{
    screen::ShareableContent content;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        screen::ShareableDisplay display;
        display.displayID = std::uint32_t(i + 1);
        display.name = screens[i]->name();
        display.frame = screens[i]->geometry();
        display.pointPixelScale = screens[i]->devicePixelRatio();
        // Only the size is multiplied by the scale: a 1440 x 900 screen at ratio 2 gives 2880 x
        // 1800, with the origin left as Qt reports it.
        display.nativeFrame =
            QRect(screens[i]->geometry().topLeft(), screens[i]->geometry().size() * display.pointPixelScale);
        content.displays.push_back(display);
    }
    content.windows = m_windows;
    for (const screen::ShareableWindow& window : m_windows) {
        // A window without an owner adds no application; an owner of two windows is listed twice.
        if (window.owningApplication)
            content.applications.push_back(*window.owningApplication);
    }
    co_return content;
}

QCoro::Task<QImage> FakeScreenSource::captureImage(const screen::ContentFilter& filter,
                                                   const screen::StreamConfiguration& configuration)
{
    // Counted before the failure check, so grabs() includes attempts that threw.
    ++m_grabs;
    if (m_failure)
        throw screen::ScreenSourceError(screen::ScreenSourceError::Kind::failed, *m_failure);
    QImage image(configuration.width, configuration.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(filter.isWindow() ? windowColor(filter.targetWindow().windowID) : m_displayColor);
    co_return image;
}

std::vector<std::uint32_t> FakeScreenSource::onScreenWindowsFrontToBack()
{
    std::vector<std::uint32_t> order;
    for (const screen::ShareableWindow& window : m_windows)
        order.push_back(window.windowID);
    return order;
}

std::optional<std::uint32_t> FakeScreenSource::displayID(const QScreen* screen)
{
    const qsizetype index = QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen));
    if (index < 0)
        return std::nullopt;
    return std::uint32_t(index + 1);
}

} // namespace stillwick::test
