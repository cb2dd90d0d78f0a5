// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/ContentFilter.h"

#include <algorithm>

namespace stillwick::screen {

// Builds content filters and answers which windows they leave out. The list-based display factory
// turns its two lists into a window rule and hands it to the rule-based one, which stores it
// unevaluated. A window filter sets `m_window` instead, and that optional decides how
// `contentRect` and `excludes` answer.
ContentFilter ContentFilter::display(const ShareableDisplay& display,
                                     std::vector<RunningApplication> excludingApplications,
                                     std::vector<ShareableWindow> exceptingWindows)
{
    std::vector<std::uint32_t> excepted;
    excepted.reserve(exceptingWindows.size());
    for (const ShareableWindow& window : exceptingWindows)
        excepted.push_back(window.windowID);
    return ContentFilter::display(
        display, [applications = std::move(excludingApplications), excepted](const ShareableWindow& window) {
            // Exceptions come first: a listed window stays visible even when its application is
            // excluded.
            if (std::find(excepted.begin(), excepted.end(), window.windowID) != excepted.end())
                return false;
            return std::any_of(applications.begin(), applications.end(),
                               [&](const RunningApplication& app) { return belongsTo(window, app); });
        });
}

ContentFilter ContentFilter::display(const ShareableDisplay& display, WindowRule excludes)
{
    ContentFilter filter;
    filter.m_display = display;
    filter.m_excludes = std::move(excludes);
    filter.m_scale = display.pointPixelScale;
    return filter;
}

ContentFilter ContentFilter::desktopIndependentWindow(const ShareableWindow& window)
{
    ContentFilter filter;
    filter.m_window = window;
    filter.m_scale = window.pointPixelScale;
    return filter;
}

QRectF ContentFilter::contentRect() const
{
    if (m_window)
        return QRectF(QPointF(0, 0), m_window->frame.size());
    // Only the size is kept: a display at (1920, 0) of 2560 × 1440 points gives (0, 0, 2560,
    // 1440).
    return QRectF(QPointF(0, 0), m_display.frame.size());
}

bool ContentFilter::excludes(const ShareableWindow& window) const
{
    // Without a rule nothing is left out; calling an empty std::function would throw.
    return !m_window && m_excludes && m_excludes(window);
}

bool ContentFilter::belongsTo(const ShareableWindow& window, const RunningApplication& application)
{
    // A window with no known owner matches no application, so an application list never hides it.
    if (!window.owningApplication)
        return false;
    const RunningApplication& owner = *window.owningApplication;
    // Both IDs must be present, since two empty optionals would compare equal and match unrelated
    // windows.
    if (owner.processID && application.processID && *owner.processID == *application.processID)
        return true;
    // A second process of the same application (a new browser instance, a
    // helper that opens its own window) is the same application to the user.
    return !owner.bundleIdentifier.isEmpty() && owner.bundleIdentifier == application.bundleIdentifier;
}

} // namespace stillwick::screen
