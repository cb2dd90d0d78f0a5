// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace stillwick {

class CountdownStatus;

// The countdown card: a ring that empties second by second around the
// seconds left, and "Esc to cancel" below. It floats above everything, on
// every workspace, lets the pointer through and never takes the keyboard.
class CountdownView : public QWidget {
    Q_OBJECT
public:
    static constexpr int ringSize = 84;
    static constexpr int lineWidth = 6;
    static constexpr int spacing = 6;
    static constexpr int padding = 16;
    static constexpr int margin = 8;
    static constexpr int cornerRadius = 18;

    explicit CountdownView(CountdownStatus& status, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The share of the ring drawn now (it moves towards remaining / total
    // over one second).
    double shownFraction() const { return m_fraction; }
    // Ends the ring's movement at once, as a still picture would show it.
    void finishAnimation();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double targetFraction() const;
    QRectF cardRect() const;
    QFont numberFont() const;
    QFont hintFont() const;

    CountdownStatus& m_status;
    bool m_composited = false;
    double m_fraction = 1.0;
    QVariantAnimation m_ring;
};

} // namespace stillwick
