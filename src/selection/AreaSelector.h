// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/DisplaySnapshot.h"
#include "capture/WindowTarget.h"
#include "foundation/Async.h"
#include "selection/AllInOneAction.h"
#include "selection/CaptureSelection.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QScreen;

namespace stillwick {

class AllInOneState;
class AllInOneToolbar;
class SelectionWindow;
class UserDefaults;

// The one place where the user chooses something on the screen: an area, a
// window, a pixel's colour or a measurement. Every display is covered by a
// panel showing its frozen image; the first result (or a cancel) closes them
// all and goes to the waiting caller. One selector serves one selection; the
// caller keeps it alive while it waits.
class AreaSelector : public QObject {
    Q_OBJECT
public:
    // The screen that shows a display, or none.
    using ScreenForDisplay = std::function<QScreen*(std::uint32_t displayID)>;

    // The all-in-one toolbar's hints read the countdown's length from
    // `defaults`, which outlives the selector.
    AreaSelector(ScreenForDisplay screenForDisplay, const UserDefaults& defaults, QObject* parent = nullptr);
    ~AreaSelector() override;

    // Covers every display that has a screen and waits for the user. Nothing
    // when the user cancelled or no display could be shown. `windows` are the
    // pickable windows front to back.
    QCoro::Task<std::optional<CaptureSelection>> select(std::vector<DisplaySnapshot> snapshots,
                                                        std::vector<WindowTarget> windows, SelectionMode mode);

    // An area selection with the all-in-one toolbar above it: the selection
    // (nothing when cancelled) and the action chosen in the toolbar when it
    // ended.
    struct AllInOneResult {
        std::optional<CaptureSelection> selection;
        AllInOneAction action = AllInOneAction::screenshot;
    };
    QCoro::Task<AllInOneResult> selectAllInOne(std::vector<DisplaySnapshot> snapshots,
                                               std::vector<WindowTarget> windows);

    SelectionMode mode() const { return m_mode; }
    // The panels now shown, in the order of the snapshots.
    const std::vector<QPointer<SelectionWindow>>& windows() const { return m_windows; }
    bool isPending() const { return m_continuation.has_value(); }
    // The toolbar's choices, made with the selector.
    AllInOneState& allInOne() const { return *m_allInOne; }
    // The all-in-one toolbar while it is shown.
    AllInOneToolbar* toolbar() const;

    // Hands the toolbar's action and constraint to every overlay, drops any
    // area drawn there and gives the keyboard back to the overlay under the
    // pointer. Runs after every tap on the toolbar.
    void updateHints();

private:
    void showWindows(const std::vector<DisplaySnapshot>& snapshots, const std::vector<WindowTarget>& windows);
    void finish(std::optional<CaptureSelection> selection);
    void cancel();
    void finishWithArea(const DisplaySnapshot& snapshot, SelectionWindow* panel, const QRectF& rect);
    void finishWithWindow(const DisplaySnapshot& snapshot, const WindowTarget& target);
    void finishWithColor(const DisplaySnapshot& snapshot, int x, int y);
    void finishWithMeasurement(const QString& text);
    void toggleMode();
    void focusOverlay(SelectionWindow* panel);
    void showToolbar();
    void closeToolbar();
    // The panel under the pointer, else the first; null without panels.
    SelectionWindow* panelUnderPointer() const;

    ScreenForDisplay m_screenForDisplay;
    const UserDefaults& m_defaults;
    AllInOneState* m_allInOne;
    QPointer<AllInOneToolbar> m_toolbar;
    std::vector<QPointer<SelectionWindow>> m_windows;
    std::optional<Completion<std::optional<CaptureSelection>>> m_continuation;
    SelectionMode m_mode = SelectionMode::area;
};

// The red, green and blue bytes of one pixel of `image` in sRGB, or nothing
// outside the image.
std::optional<std::array<std::uint8_t, 3>> readPixelColor(const QImage& image, int x, int y);

} // namespace stillwick
