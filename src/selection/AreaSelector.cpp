// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/AreaSelector.h"

#include "foundation/preferences/StoredSettings.h"
#include "selection/AllInOneState.h"
#include "selection/AllInOneToolbar.h"
#include "selection/SelectionOverlayView.h"
#include "selection/SelectionWindow.h"

#include <QGuiApplication>

#include <QColorSpace>
#include <QCursor>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace stillwick {

namespace {

bool containsHalfOpen(const QRectF& r, QPointF p)
{
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

} // namespace

AreaSelector::AreaSelector(ScreenForDisplay screenForDisplay, const UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_screenForDisplay(std::move(screenForDisplay)),
      m_defaults(defaults),
      m_allInOne(new AllInOneState(this))
{
}

AreaSelector::~AreaSelector()
{
    closeToolbar();
    for (const QPointer<SelectionWindow>& panel : m_windows) {
        if (panel) {
            panel->orderOut();
            panel->deleteLater();
        }
    }
}

QCoro::Task<std::optional<CaptureSelection>> AreaSelector::select(std::vector<DisplaySnapshot> snapshots,
                                                                  std::vector<WindowTarget> windows, SelectionMode mode)
{
    m_mode = mode;
    // Resumed through the application object, not the selector: the caller
    // resumes even if the selector is gone by the time its result is queued.
    Completion<std::optional<CaptureSelection>> completion;
    m_continuation = completion;
    // With no panel to show this completes at once, before the await.
    showWindows(snapshots, windows);
    co_return co_await completion;
}

QCoro::Task<AreaSelector::AllInOneResult> AreaSelector::selectAllInOne(std::vector<DisplaySnapshot> snapshots,
                                                                       std::vector<WindowTarget> windows)
{
    m_mode = SelectionMode::area;
    Completion<std::optional<CaptureSelection>> completion;
    m_continuation = completion;
    showWindows(snapshots, windows);
    // No panel, no toolbar: the selection has already ended.
    if (m_continuation)
        showToolbar();
    // The state is read after the wait only if the selector is still there.
    const QPointer<AllInOneState> state(m_allInOne);
    AllInOneResult result;
    result.selection = co_await completion;
    result.action = state ? state->action() : AllInOneAction::screenshot;
    co_return result;
}

void AreaSelector::showWindows(const std::vector<DisplaySnapshot>& snapshots, const std::vector<WindowTarget>& windows)
{
    for (const DisplaySnapshot& snapshot : snapshots) {
        QScreen* screen = m_screenForDisplay ? m_screenForDisplay(snapshot.displayID) : nullptr;
        if (!screen)
            continue;
        auto* panel = new SelectionWindow(screen, snapshot);
        SelectionOverlayView* overlay = panel->overlay();
        SelectionOverlayModel& model = overlay->model();

        // Window frames move into this display's view coordinates once, here,
        // not on every hit test. A window across two displays is on both.
        const QRectF viewBounds = model.bounds();
        std::vector<OverlayWindowTarget> targets;
        for (const WindowTarget& window : windows) {
            const QRectF rect = window.frame.translated(-snapshot.displayBounds.topLeft());
            if (rect.normalized().intersects(viewBounds))
                targets.push_back({window, rect});
        }
        model.setWindowTargets(std::move(targets));
        model.setMode(m_mode);

        // The callbacks hold the selector and the panel weakly: one that fires
        // after either is gone does nothing.
        QPointer<AreaSelector> self(this);
        QPointer<SelectionWindow> weakPanel(panel);
        model.onCancel = [self] {
            if (self)
                self->cancel();
        };
        model.onSelect = [self, weakPanel, snapshot](const QRectF& rect) {
            if (self && weakPanel)
                self->finishWithArea(snapshot, weakPanel, rect);
        };
        model.onSelectWindow = [self, snapshot](const WindowTarget& target) {
            if (self)
                self->finishWithWindow(snapshot, target);
        };
        model.onPickPixel = [self, snapshot](int x, int y) {
            if (self)
                self->finishWithColor(snapshot, x, y);
        };
        model.onMeasurement = [self](const QString& text) {
            if (self)
                self->finishWithMeasurement(text);
        };
        model.onToggleMode = [self] {
            if (self)
                self->toggleMode();
        };
        model.onMouseEntered = [self, weakPanel] {
            if (self && weakPanel)
                self->focusOverlay(weakPanel);
        };

        m_windows.emplace_back(panel);
        panel->orderFrontRegardless();
    }

    if (m_windows.empty()) {
        finish(std::nullopt);
        return;
    }

    const QPoint pointer = QCursor::pos();
    SelectionWindow* key = panelUnderPointer();
    key->raise();
    key->makeKey();

    // Only the display under the pointer starts with a crosshair and loupe.
    for (const QPointer<SelectionWindow>& panel : m_windows) {
        SelectionOverlayModel& model = panel->overlay()->model();
        const QPointF local = panel->overlay()->mapFromGlobal(QPointF(pointer));
        model.setCursor(containsHalfOpen(model.bounds(), local) ? std::optional(local) : std::nullopt);
    }
}

void AreaSelector::finish(std::optional<CaptureSelection> selection)
{
    // A second result, or a cancel after a result, is dropped.
    if (!m_continuation)
        return;
    const Completion<std::optional<CaptureSelection>> continuation = *m_continuation;
    m_continuation.reset();
    for (const QPointer<SelectionWindow>& panel : m_windows) {
        if (panel) {
            panel->orderOut();
            // Not deleted at once: this may run inside one of its own events.
            panel->deleteLater();
        }
    }
    m_windows.clear();
    closeToolbar();
    continuation.resolve(std::move(selection));
}

void AreaSelector::cancel()
{
    finish(std::nullopt);
}

void AreaSelector::finishWithArea(const DisplaySnapshot& snapshot, SelectionWindow* panel, const QRectF& rect)
{
    // The overlay was made from this snapshot's image: its pixel rectangle is
    // the one in that image.
    const QRect pixels = panel->overlay()->model().pixelRect(rect);
    finish(CaptureSelection::area(AreaSelection{snapshot, pixels}));
}

void AreaSelector::finishWithWindow(const DisplaySnapshot& snapshot, const WindowTarget& target)
{
    finish(CaptureSelection::window(target, snapshot));
}

void AreaSelector::finishWithColor(const DisplaySnapshot& snapshot, int x, int y)
{
    const auto rgb = readPixelColor(snapshot.image, x, y);
    if (!rgb)
        return;
    finish(CaptureSelection::color(SRGBColor{(*rgb)[0] / 255.0, (*rgb)[1] / 255.0, (*rgb)[2] / 255.0}));
}

void AreaSelector::finishWithMeasurement(const QString& text)
{
    finish(CaptureSelection::measurement(text));
}

void AreaSelector::toggleMode()
{
    if (m_mode == SelectionMode::area)
        m_mode = SelectionMode::window;
    else if (m_mode == SelectionMode::window)
        m_mode = SelectionMode::area;
    else
        return;
    for (const QPointer<SelectionWindow>& panel : m_windows) {
        if (panel)
            panel->overlay()->model().setMode(m_mode);
    }
}

void AreaSelector::focusOverlay(SelectionWindow* panel)
{
    // Keys follow the pointer from display to display.
    panel->makeKey();
}

AllInOneToolbar* AreaSelector::toolbar() const
{
    return m_toolbar;
}

SelectionWindow* AreaSelector::panelUnderPointer() const
{
    const QPoint pointer = QCursor::pos();
    for (const QPointer<SelectionWindow>& panel : m_windows) {
        if (panel && panel->geometry().contains(pointer))
            return panel;
    }
    for (const QPointer<SelectionWindow>& panel : m_windows) {
        if (panel)
            return panel;
    }
    return nullptr;
}

void AreaSelector::showToolbar()
{
    if (m_windows.empty())
        return;
    QPointer<AreaSelector> self(this);
    auto* toolbar = new AllInOneToolbar(m_allInOne, [self] {
        if (self)
            self->updateHints();
    });
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    toolbar->placeOn(screen ? screen->geometry() : QRect());
    toolbar->show();
    toolbar->raise();
    m_toolbar = toolbar;
    updateHints();
}

void AreaSelector::closeToolbar()
{
    if (!m_toolbar)
        return;
    m_toolbar->hide();
    // Not deleted at once: a tap on it may be what ended the selection.
    m_toolbar->deleteLater();
    m_toolbar = nullptr;
}

void AreaSelector::updateHints()
{
    // The countdown's length is read afresh: the setting may have changed.
    const QString hint =
        AllInOne::hint(m_allInOne->action(), m_allInOne->constraint(), StoredSettings::captureTimerDelay(m_defaults));
    for (const QPointer<SelectionWindow>& panel : m_windows) {
        if (!panel)
            continue;
        SelectionOverlayModel& model = panel->overlay()->model();
        model.setConstraint(m_allInOne->constraint());
        model.clearSelection();
        model.setHintOverride(hint);
    }
    // The tap went to the toolbar: the keys go back to the selection.
    if (SelectionWindow* key = panelUnderPointer())
        key->makeKey();
}

std::optional<std::array<std::uint8_t, 3>> readPixelColor(const QImage& image, int x, int y)
{
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return std::nullopt;
    QImage pixel = image.copy(x, y, 1, 1);
    if (pixel.isNull())
        return std::nullopt;
    if (pixel.colorSpace().isValid() && pixel.colorSpace() != QColorSpace(QColorSpace::SRgb))
        pixel.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    pixel.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (pixel.isNull())
        return std::nullopt;
    const uchar* bytes = pixel.constBits();
    return std::array<std::uint8_t, 3>{bytes[0], bytes[1], bytes[2]};
}

} // namespace stillwick
