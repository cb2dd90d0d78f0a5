// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"

#include <QImage>
#include <QObject>

#include <optional>
#include <vector>

namespace stillwick {

class UserDefaults;

// Lays the frames of a whole-page capture over each other at their scroll
// positions, later frames over earlier ones. Pure; any thread.
class BrowserPageComposer {
public:
    struct Frame {
        // The grab cut to the page.
        QImage image;
        // The page's scroll position along the direction, in CSS pixels.
        double scrollTop = 0;
    };

    // At most `maxLength` pixels long; `scale` is image pixels per CSS
    // pixel. Nothing for no frames, no length or no memory.
    static std::optional<QImage> composeVertical(const std::vector<Frame>& frames, int maxLength, double scale);
    static std::optional<QImage> composeHorizontal(const std::vector<Frame>& frames, int maxLength, double scale);
};

// The setting "scrollingCaptureDirection": sideways only for exactly
// "horizontal".
ScrollDirection currentScrollDirection(const UserDefaults& defaults);

// How much of the page a whole-page capture has taken, 0…1. A write of the
// value already there tells no one.
class BrowserPageCaptureStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
public:
    using QObject::QObject;
    double progress() const { return m_progress; }
    void setProgress(double progress);

Q_SIGNALS:
    void progressChanged();

private:
    double m_progress = 0;
};

} // namespace stillwick
