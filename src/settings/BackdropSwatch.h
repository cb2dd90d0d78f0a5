// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"

#include <QAbstractButton>
#include <QBrush>
#include <QPointer>

#include <qcoro/qcorotask.h>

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
    // Reads the image to show for "image" from the file again, off the main
    // thread; the swatch shows it once it is read.
    void setImagePath(const QString& path);
    // Whether a read of the image is still under way.
    bool isReadingImage() const { return m_reading; }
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
    static QCoro::Task<void> readImage(QPointer<BackdropSwatch> swatch, QString path, quint64 request);

    Backdrop m_backdrop;
    bool m_selected = false;
    QString m_imagePath;
    QImage m_image;
    // Reads asked for; only the last one's picture is shown.
    quint64 m_requests = 0;
    bool m_reading = false;
};

} // namespace stillwick
