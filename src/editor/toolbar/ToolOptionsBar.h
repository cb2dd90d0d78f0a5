// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QWidget>

class QHBoxLayout;

namespace stillwick {

class EditorModel;
class UserDefaults;

// The last part of the tool strip: the options of the current tool (curved
// arrows, filled shapes, text style, hide style, spotlight shape,
// magnification, crop ratio with Clear and Done). Each control is bound to
// one option of the editor, so the next annotation takes it; while a
// control is shown, a change of its option (from it or from elsewhere)
// restyles the selected annotation, and the hide style is stored as the
// user's default.
class ToolOptionsBar : public QWidget {
    Q_OBJECT
public:
    // Which controls show, by their titles in order.
    enum class Control {
        curvedArrows,
        fillShapes,
        textStyle,
        hideStyle,
        spotlightShape,
        magnification,
        aspectRatio,
        clear,
        done
    };

    // The hide style is stored in `defaults`, which must outlive the bar.
    ToolOptionsBar(EditorModel& model, UserDefaults& defaults, QWidget* parent = nullptr);
    ~ToolOptionsBar() override;

    // The controls for the editor's tool and its document's selection and
    // crop now.
    static QList<Control> controlsFor(const EditorModel& model);
    const QList<Control>& shownControls() const { return m_shown; }

    // The width the widest options of any tool take: of the Crop tool with
    // a crop (whose strip has no colours), or of the others.
    int widestWidth(bool cropping) const { return cropping ? m_widestCrop : m_widest; }

private:
    void rebuild();
    void showControls(const QList<Control>& controls);
    void add(Control control);
    // Runs `handler` whenever `signal` of the editor fires while the
    // current controls are shown.
    template <typename Signal, typename Handler> void whileShown(Signal signal, Handler handler);

    EditorModel& m_model;
    UserDefaults& m_defaults;
    QHBoxLayout* m_layout;
    QList<Control> m_shown;
    QList<QWidget*> m_widgets;
    QList<QMetaObject::Connection> m_connections;
    int m_widest = 0;
    int m_widestCrop = 0;
};

} // namespace stillwick
