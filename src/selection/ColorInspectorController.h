// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/ColorInspectorModel.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace stillwick {

class UserDefaults;
class ColorInspectorView;

// The floating "Color" panel that shows a picked colour: one panel for the
// whole process, made on its first show and only hidden when closed. It
// floats above other windows on every desktop and never takes the keyboard
// from the application whose colours are being inspected. Main thread.
class ColorInspectorController : public QObject {
    Q_OBJECT
public:
    // Starts a new pick on the screen: a colour, or nothing when cancelled.
    using Pick = std::function<QCoro::Task<std::optional<SRGBColor>>()>;

    // The panel's top-left corner: this far in from the right edge of the
    // visible area and down from its top.
    static constexpr int rightInset = 340;
    static constexpr int topInset = 20;

    explicit ColorInspectorController(UserDefaults& defaults, QObject* parent = nullptr);
    ~ColorInspectorController() override;

    ColorInspectorModel& model() { return m_model; }
    // The panel once shown.
    QWidget* panel() const { return m_panel; }
    ColorInspectorView* view() const;

    // Replaces the operation the compare buttons run.
    void setPick(Pick pick);

    // Starts a new inspection of `color` (no background) and shows it.
    void show(const SRGBColor& color);
    // Makes the panel on first use, fits it to its content and brings it to
    // the front without activating anything.
    void showPanel();
    // Hides the panel, picks a background and shows the panel again.
    void compare();

private:
    static QCoro::Task<void> runCompare(QPointer<ColorInspectorController> controller, Pick pick);

    UserDefaults& m_defaults;
    ColorInspectorModel m_model;
    Pick m_pick;
    QPointer<QWidget> m_panel;
    QPointer<ColorInspectorView> m_view;
};

} // namespace stillwick
