// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSize>
#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace stillwick {

// The resize form of the image menu: the new width and height in pixels,
// kept in proportion while "Keep aspect ratio" is on, with quick buttons
// for 25, 50, 75 and 200 per cent. "Resize" is offered for 1 to 20000
// pixels per side and a size other than the current one.
class ResizeForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumSide = 20000;

    ResizeForm(QSize size, std::function<void(int width, int height)> onResize, QWidget* parent = nullptr);

    // Whether "Resize" may run for these values on an image of `current` size.
    static bool canResize(int width, int height, QSize current);
    // The other side for a changed one, in proportion; the typed value's
    // partner is kept within what the fields hold.
    static int proportional(int value, int numerator, int denominator);

    QSpinBox* widthField() const { return m_width; }
    QSpinBox* heightField() const { return m_height; }
    QCheckBox* keepAspectRatio() const { return m_keep; }
    QPushButton* resizeButton() const { return m_resize; }
    // Sets both fields to n per cent of the current size.
    void applyPercent(int percent);

private:
    void widthChanged(int value);
    void heightChanged(int value);
    void refreshButton();

    QSize m_size;
    std::function<void(int, int)> m_onResize;
    QSpinBox* m_width;
    QSpinBox* m_height;
    QCheckBox* m_keep;
    QPushButton* m_resize;
    bool m_linking = false;
};

} // namespace stillwick
