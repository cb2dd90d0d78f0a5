// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/ColorInspectorController.h"

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "platform/workspace/WindowStates.h"
#include "selection/ColorInspectorView.h"
#include "ui/HoverTitleHost.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace stillwick {

namespace {

QCoro::Task<std::optional<SRGBColor>> pickNothing()
{
    co_return std::nullopt;
}

} // namespace

ColorInspectorController::ColorInspectorController(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_pick([] { return pickNothing(); })
{
}

ColorInspectorController::~ColorInspectorController()
{
    delete m_panel;
}

ColorInspectorView* ColorInspectorController::view() const
{
    return m_view;
}

void ColorInspectorController::setPick(Pick pick)
{
    m_pick = pick ? std::move(pick) : Pick([] { return pickNothing(); });
}

void ColorInspectorController::show(const SRGBColor& color)
{
    m_model.setText(color);
    m_model.setBackground(std::nullopt);
    showPanel();
}

void ColorInspectorController::showPanel()
{
    if (!m_panel) {
        // A utility window with a title and a close button that floats above
        // other windows and is never focused: clicking it leaves the keyboard
        // with the application being inspected.
        auto* panel = new QWidget(nullptr,
                                  Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint
                                      | Qt::WindowDoesNotAcceptFocus);
        panel->setAttribute(Qt::WA_ShowWithoutActivating);
        panel->setWindowTitle(QStringLiteral("Color"));
        panel->setObjectName(QStringLiteral("colorInspector"));
        QPointer<ColorInspectorController> self(this);
        m_view = new ColorInspectorView(
            m_model,
            [self] {
                if (self)
                    self->compare();
            },
            m_defaults);
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        // The panel is always exactly as tall as its content.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(m_view);
        HoverTitleHost::install(m_view);
        panel->adjustSize();

        // Placed once; later shows leave it where the user moved it.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect visible = screen->availableGeometry();
            panel->move(visible.x() + visible.width() - rightInset, visible.y() + topInset);
        }
        m_panel = panel;
    }
    // The content has just changed: its layouts settle now, innermost first,
    // not on the next pass of the event loop, so that the panel takes their
    // new height.
    for (QWidget* widget = m_view; widget; widget = widget == m_panel ? nullptr : widget->parentWidget()) {
        if (QLayout* layout = widget->layout()) {
            layout->invalidate();
            layout->activate();
        }
    }
    m_panel->adjustSize();
    m_panel->show();
    // Like the pins, the panel follows the user to every desktop. Asked at
    // each show: the window manager forgets it when the panel is hidden.
    workspace::showOnAllDesktops(m_panel->windowHandle());
    m_panel->raise();
}

void ColorInspectorController::compare()
{
    if (m_panel)
        m_panel->hide();
    // The operation is taken now: a pick set meanwhile is for the next one.
    detach(runCompare(QPointer<ColorInspectorController>(this), m_pick), QStringLiteral("Comparing colours"),
           log::Capture());
}

QCoro::Task<void> ColorInspectorController::runCompare(QPointer<ColorInspectorController> controller, Pick pick)
{
    const std::optional<SRGBColor> background = co_await pick();
    if (!controller)
        co_return;
    if (background)
        controller->m_model.setBackground(*background);
    controller->showPanel();
}

} // namespace stillwick
