// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace stillwick {

// What an area scrolling capture shows of itself while it runs: whether the
// app scrolls or the user does, whether scrolling waits for the pointer, the
// size stitched so far and a line of advice. A write of the value already
// there tells no one.
class ScrollingCaptureStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool isPaused READ isPaused WRITE setIsPaused NOTIFY isPausedChanged)
    Q_PROPERTY(int pixelWidth READ pixelWidth WRITE setPixelWidth NOTIFY pixelWidthChanged)
    Q_PROPERTY(int pixelHeight READ pixelHeight WRITE setPixelHeight NOTIFY pixelHeightChanged)

public:
    enum class Mode { automatic, manual };
    Q_ENUM(Mode)

    using QObject::QObject;

    Mode mode() const { return m_mode; }
    bool isPaused() const { return m_isPaused; }
    int pixelWidth() const { return m_pixelWidth; }
    int pixelHeight() const { return m_pixelHeight; }
    // Advice while the user scrolls by hand.
    const std::optional<QString>& warning() const { return m_warning; }
    // How the text boxes of the page were expanded.
    const std::optional<QString>& notice() const { return m_notice; }

    void setMode(Mode mode);
    void setIsPaused(bool paused);
    void setPixelWidth(int width);
    void setPixelHeight(int height);
    void setWarning(std::optional<QString> warning);
    void setNotice(std::optional<QString> notice);

Q_SIGNALS:
    void modeChanged();
    void isPausedChanged();
    void pixelWidthChanged();
    void pixelHeightChanged();
    void warningChanged();
    void noticeChanged();

private:
    Mode m_mode = Mode::manual;
    bool m_isPaused = false;
    int m_pixelWidth = 0;
    int m_pixelHeight = 0;
    std::optional<QString> m_warning;
    std::optional<QString> m_notice;
};

} // namespace stillwick
