// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"

#include <QAbstractButton>
#include <QBrush>

namespace stillwick {

// One swatch of the background picker: the backdrop's fill in a rounded
// square, the user's image for "image", with a strong border when chosen.
class BackdropSwatch : public QAbstractButton {
    Q_OBJECT
public:
    BackdropSwatch(Backdrop backdrop, QWidget* parent = nullptr);

    Backdrop backdrop() const { return m_backdrop; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    const QString& imagePath() const { return m_imagePath; }
    // Loads the image to show for "image" from the file now.
    void setImagePath(const QString& path);
    // The symbol drawn over the fill: "slash.circle" for none,
    // "photo.badge.plus" for an image that is not there; empty otherwise.
    QString overlaySymbol() const;

    // The fill of a backdrop within a square: clear, one colour or the
    // gradient from the top-leading to the bottom-trailing corner.
    static QBrush fill(Backdrop backdrop, const QRectF& square);
    // The tooltip of each case.
    static QString title(Backdrop backdrop);

    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Backdrop m_backdrop;
    bool m_selected = false;
    QString m_imagePath;
    QImage m_image;
};

} // namespace stillwick
