// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/DisplaySnapshot.h"

#include <QPixmap>
#include <QWidget>

class QScreen;

namespace stillwick {

class SelectionOverlayView;

// The frameless panel that covers one display during a selection: it shows
// the display's frozen image, stretched to the panel, with the overlay on top.
// It stays above everything, docks and panels included, and never activates
// the application: keys reach it through a keyboard grab.
class SelectionWindow : public QWidget {
    Q_OBJECT
public:
    SelectionWindow(QScreen* screen, const DisplaySnapshot& snapshot);
    ~SelectionWindow() override;

    SelectionOverlayView* overlay() const { return m_overlay; }
    const QPixmap& frozen() const { return m_frozen; }

    // Shows the panel in front of everything without activating anything.
    void orderFrontRegardless();
    // Sends every key to this panel's overlay, until another panel takes them.
    void makeKey();
    // Hides the panel and gives the keyboard back.
    void orderOut();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void grabKeys(int attemptsLeft);

    QPixmap m_frozen;
    SelectionOverlayView* m_overlay = nullptr;
};

} // namespace stillwick
