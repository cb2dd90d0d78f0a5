// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>

#include <vector>

class QScreen;

namespace stillwick {

class PinnedImagePanel;

// The images pinned to the screen, in the order they were pinned. The quick
// access cards, the tray menu and the history pin through it, and the tray
// menu unlocks or closes them all. Main thread.
class PinnedImageController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int lockRevision READ lockRevision NOTIFY lockRevisionChanged)
public:
    // A new pin takes at most this share of the visible frame each way.
    static constexpr qreal largestShare = 0.6;
    // Each further pin sits this far right and down, starting over at the
    // centre after this many.
    static constexpr int cascadeOffset = 24;
    static constexpr int cascadeCycle = 8;
    // Where pins go when there is no screen at all.
    static constexpr QRect fallbackVisibleFrame{0, 0, 1440, 900};

    explicit PinnedImageController(QObject* parent = nullptr);
    ~PinnedImageController() override;

    // Shows `image` (`scale` pixels per point; below 1 counts as 1) in a new
    // pin on `screen`, else the screen under the pointer, else the primary
    // screen, and gives it the keyboard.
    void pin(const QImage& image, QScreen* screen, double scale);
    // Closes every pin.
    void closeAll();
    // Lets every pin take clicks again.
    void unlockAll();
    // Whether some pin lets clicks through.
    bool hasLockedPanels() const;

    const std::vector<QPointer<PinnedImagePanel>>& panels() const { return m_panels; }
    // Grows by one whenever a pin is locked or unlocked.
    int lockRevision() const { return m_lockRevision; }
    void setLockRevision(int revision);

    // The frame of a new pin for an image of `pixels` at `scale`: its size
    // in points, shrunk (never enlarged) to fit the share of the visible
    // frame, centred on it and moved along the cascade by the pins already
    // open.
    static QRectF pinFrame(const QSize& pixels, double scale, const QRectF& visibleFrame, int openPins);

Q_SIGNALS:
    // The list of pins changed (one added, one or all closed).
    void panelsChanged();
    void lockRevisionChanged(int revision);

private:
    void remove(PinnedImagePanel* panel);

    std::vector<QPointer<PinnedImagePanel>> m_panels;
    int m_lockRevision = 0;
};

} // namespace stillwick
