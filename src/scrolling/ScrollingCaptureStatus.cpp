// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolling/ScrollingCaptureStatus.h"

namespace stillwick {

namespace {

// Setters for the state a running capture displays, each passing its field and change signal
// through one helper that compares, stores, then emits. A value equal to the stored one returns
// early: setPixelWidth(0) on a fresh object, whose width starts at 0, emits nothing.
template <typename T, typename Signal> void assign(ScrollingCaptureStatus* status, T& field, T value, Signal changed)
{
    if (field == value)
        return;
    field = std::move(value);
    // Emitted after the store, so a directly connected slot that calls the getter reads the new
    // value.
    Q_EMIT(status->*changed)();
}

} // namespace

void ScrollingCaptureStatus::setMode(Mode mode)
{
    assign(this, m_mode, mode, &ScrollingCaptureStatus::modeChanged);
}

void ScrollingCaptureStatus::setIsPaused(bool paused)
{
    assign(this, m_isPaused, paused, &ScrollingCaptureStatus::isPausedChanged);
}

void ScrollingCaptureStatus::setPixelWidth(int width)
{
    assign(this, m_pixelWidth, width, &ScrollingCaptureStatus::pixelWidthChanged);
}

void ScrollingCaptureStatus::setPixelHeight(int height)
{
    assign(this, m_pixelHeight, height, &ScrollingCaptureStatus::pixelHeightChanged);
}

void ScrollingCaptureStatus::setWarning(std::optional<QString> warning)
{
    assign(this, m_warning, std::move(warning), &ScrollingCaptureStatus::warningChanged);
}

void ScrollingCaptureStatus::setNotice(std::optional<QString> notice)
{
    assign(this, m_notice, std::move(notice), &ScrollingCaptureStatus::noticeChanged);
}

} // namespace stillwick
