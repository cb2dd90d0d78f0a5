// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

namespace stillwick {

class PinnedImageView;

// The window of one pinned image: frameless, kept above other windows on
// every desktop, without a taskbar entry; it takes the keyboard when
// clicked. Escape closes it, the arrow keys move it (by 10 with Shift), and
// the digits set its opacity (0 opaque, 1 to 9 tenths), with Shift or
// without. Locked, it lets every click through to the windows below it and
// gives up the keyboard.
class PinnedImagePanel : public QWidget {
    Q_OBJECT
public:
    // `frame` is the window's place on the screen.
    PinnedImagePanel(const QImage& image, const QRect& frame);
    ~PinnedImagePanel() override;

    PinnedImageView* view() const { return m_view; }
    bool isLocked() const { return m_isLocked; }
    void setLocked(bool locked);

    // The digit a key press stands for: the digit keys, also with Shift
    // held, whatever they type then; nothing for other keys.
    static std::optional<int> digitOf(const QKeyEvent& event);

    // Set by the controller; no-ops until then.
    std::function<void()> onClose = [] {};
    std::function<void()> onLockChanged = [] {};

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Once the event that handed it the keyboard is done, hands it back if
    // the pin is still locked.
    void giveUpKeyboardSoon();
    PinnedImageView* m_view;
    bool m_isLocked = false;
    bool m_composited;
};

} // namespace stillwick
