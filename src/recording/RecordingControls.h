// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/FloatingPanel.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace stillwick {

class RecordingStatus;

// The floating bar of a running recording: a red dot, the running time, a
// Stop button and a trash button, on a capsule that never takes the
// keyboard.
class RecordingControls : public FloatingPanel {
    Q_OBJECT
public:
    RecordingControls(RecordingStatus* status, std::function<void()> onStop, std::function<void()> onDiscard,
                      QWidget* parent = nullptr);

    // The bar's clock: "Starting…" until the capture began, then the whole
    // seconds as "m:ss", minutes not folded into hours (62:05).
    static QString clockText(const std::optional<QDateTime>& start, const QDateTime& now);

    QLabel* clock() const { return m_clock; }
    QPushButton* stopButton() const { return m_stop; }
    QToolButton* discardButton() const { return m_discard; }

    // Space around the capsule.
    static constexpr int margin = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    QRectF capsule() const;

    QPointer<RecordingStatus> m_status;
    QLabel* m_clock = nullptr;
    QPushButton* m_stop = nullptr;
    QToolButton* m_discard = nullptr;
    QTimer* m_timer = nullptr;
};

// The dashed red frame around a recorded area. Its window is 6 points larger
// than the area on every side and lets every click through.
class RecordingBorderView : public QWidget {
    Q_OBJECT
public:
    explicit RecordingBorderView(QWidget* parent = nullptr);

    // The dashes as they are drawn, in the view's coordinates.
    static QPainterPath dashes(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_composited = false;
};

} // namespace stillwick
