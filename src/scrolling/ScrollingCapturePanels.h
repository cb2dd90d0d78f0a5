// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/FloatingPanel.h"

#include <QRect>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace stillwick {

class BrowserPageCaptureStatus;
class ScrollingCaptureStatus;

// A dashed line in the accent colour around the captured area, drawn in a
// margin of `margin` points outside it so that it never shows in a frame.
// The pointer goes through it.
class RegionBorderView : public QWidget {
    Q_OBJECT
public:
    static constexpr int margin = 7;

    explicit RegionBorderView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The control panel of an area scrolling capture: what it is doing, the
// size stitched so far, one line of advice, and Cancel and Done.
class ScrollingCaptureHUD : public FloatingPanel {
    Q_OBJECT
public:
    static constexpr int textWidth = 240;
    static constexpr int textHeight = 60;

    ScrollingCaptureHUD(ScrollingCaptureStatus& status, std::function<void()> onDone, std::function<void()> onCancel,
                        std::function<void()> onAutoScroll, QWidget* parent = nullptr);

    // Where the panel goes for the captured area `area`: centred under it,
    // or above it when there is no room below, or inside its bottom edge
    // when there is none above either; kept inside `visibleFrame`. All in
    // Qt's global coordinates (y downwards).
    static QPoint placement(const QRectF& area, QSize size, const QRect& visibleFrame);

    // The texts shown now.
    QString titleText() const;
    QString sizeText() const;
    QString detailText() const;
    bool showsWarning() const;

    QPushButton* autoScrollButton() const { return m_autoScroll; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* doneButton() const { return m_done; }

private:
    void refresh();

    ScrollingCaptureStatus& m_status;
    QLabel* m_title = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_autoScroll = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_done = nullptr;
};

// The progress panel of a whole-page capture: a bar for the share of the
// page taken so far, and Cancel.
class BrowserPageCaptureHUD : public FloatingPanel {
    Q_OBJECT
public:
    static constexpr int barWidth = 200;

    BrowserPageCaptureHUD(BrowserPageCaptureStatus& status, std::function<void()> onCancel, QWidget* parent = nullptr);

    // Centred on the window `windowFrame`, its bottom edge 24 points above
    // the window's (Qt's global coordinates).
    static QPoint placement(const QRectF& windowFrame, QSize size);

    QProgressBar* bar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    BrowserPageCaptureStatus& m_status;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace stillwick
