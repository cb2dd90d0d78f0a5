// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/AnnotationStyle.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPushButton>
#include <QToolButton>

namespace stillwick {

// The kinds of buttons the editor's toolbar is made of.
namespace ToolbarButtons {

// The symbol as an icon in the palette's button text colour, dimmed where
// the button is disabled.
QIcon symbol(const QString& name, const QPalette& palette, int size = 16);

// A bordered button with a symbol.
QToolButton* bordered(const QString& symbolName, QWidget* parent = nullptr);
// A bordered button with a title, as wide as the title.
QPushButton* titled(const QString& title, QWidget* parent = nullptr);
// A button filled with the accent colour: the one the user most likely wants.
QPushButton* prominent(const QString& title, QWidget* parent = nullptr);

} // namespace ToolbarButtons

// A borderless button on a rounded plate that shows in the accent colour
// while it is the current choice: the tools and the stroke widths.
class PlateButton : public QAbstractButton {
    Q_OBJECT
public:
    PlateButton(QSize size, QWidget* parent = nullptr);
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Draws the face over the plate.
    virtual void paintFace(QPainter& painter) = 0;

private:
    QSize m_size;
    bool m_current = false;
};

// A tool of the tool strip: its symbol on the plate.
class ToolButton : public PlateButton {
    Q_OBJECT
public:
    explicit ToolButton(const QString& symbolName, QWidget* parent = nullptr);

protected:
    void paintFace(QPainter& painter) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_symbol;
    QIcon m_icon;
};

// A stroke width: a dot of 5, 8 or 12 points on the plate.
class StrokeButton : public PlateButton {
    Q_OBJECT
public:
    StrokeButton(double dotSize, QWidget* parent = nullptr);

protected:
    void paintFace(QPainter& painter) override;

private:
    double m_dot;
};

// A colour swatch: a 16-point disc with a faint edge, ringed in the accent
// colour while it is the document's colour. Only the disc takes clicks.
class ColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int discSize = 16;

    ColorSwatch(const AnnotationColor& color, QWidget* parent = nullptr, int discSize = ColorSwatch::discSize);
    AnnotationColor color() const { return m_color; }
    void setRinged(bool ringed);
    bool isRinged() const { return m_ringed; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    AnnotationColor m_color;
    int m_disc;
    bool m_ringed = false;
};

// A bordered button that acts on a click and opens its menu when held, with
// no menu arrow drawn.
class HoldMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit HoldMenuButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace stillwick
