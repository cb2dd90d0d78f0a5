// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/toolbar/ToolOptionsBar.h"

#include "annotation/AnnotationDocument.h"
#include "editor/EditorModel.h"
#include "editor/toolbar/ToolbarButtons.h"
#include "foundation/preferences/SettingsKeys.h"
#include "foundation/preferences/StoredSettings.h"
#include "ui/HoverTitleSource.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace stillwick {
namespace {

// Builds and swaps the small controls that belong to the current tool. A change of tool,
// selection, annotations or crop leads to controlsFor, and only a different list makes rebuild
// replace the widgets through showControls and add. Each control works both ways: the user's
// choice goes to the editor model, and the model's change signal comes back to update the widget
// and then restyle the selection or store a setting. The return connections live in one list and
// must be cut before their widgets go, since the handlers hold plain pointers to them.
QComboBox* picker(int width, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setFixedWidth(width);
    combo->setFocusPolicy(Qt::NoFocus);
    return combo;
}

// Selects the item whose data equals the value, without telling anyone.
void showValue(QComboBox* combo, const QVariant& value)
{
    // findData gives -1 when no item carries the value, and index -1 leaves the combo blank: a
    // zoom of 5 matches none of 2, 3, 4, 6 and 8.
    const int index = combo->findData(value);
    if (index != combo->currentIndex()) {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(index);
    }
}

QToolButton* toggle(const QString& symbol, QWidget* parent)
{
    QToolButton* button = ToolbarButtons::bordered(symbol, parent);
    button->setCheckable(true);
    return button;
}

} // namespace

// The connections made here last as long as the bar, unlike those of single controls, which
// whileShown records. The measuring comes before the final rebuild, which replaces the last
// measured set with the controls the editor needs now.
ToolOptionsBar::ToolOptionsBar(EditorModel& model, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_model(model), m_defaults(defaults), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    // Comparing the lists first keeps the present widgets when a signal changes nothing about
    // which controls are due, for example when an annotation changes while the same tool stays
    // chosen.
    const auto changed = [this] {
        if (controlsFor(m_model) != m_shown)
            rebuild();
    };
    connect(&model, &EditorModel::toolChanged, this, changed);
    for (auto signal : {&AnnotationDocument::selectedIDChanged, &AnnotationDocument::annotationsChanged,
                        &AnnotationDocument::cropChanged})
        connect(&model.document(), signal, this, changed);
    // Each tool's controls once, to measure the room the widest take.
    const QList<QList<Control>> sets = {{Control::curvedArrows}, {Control::fillShapes},     {Control::textStyle},
                                        {Control::hideStyle},    {Control::spotlightShape}, {Control::magnification}};
    // Measuring works because showControls takes the previous set out of the layout at once, so
    // each size hint covers one set alone. A control added to the bar needs its set listed here,
    // or the reserved width may be too small for it.
    for (const QList<Control>& set : sets) {
        showControls(set);
        m_widest = std::max(m_widest, m_layout->sizeHint().width());
    }
    showControls({Control::aspectRatio, Control::clear, Control::done});
    m_widestCrop = m_layout->sizeHint().width();
    rebuild();
}

// The handlers hold pointers to child widgets, which the QWidget destructor deletes before QObject
// drops the remaining connections. Cutting them here keeps a late signal of the model from
// reaching a deleted control.
ToolOptionsBar::~ToolOptionsBar()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
}

// Depends on nothing but the model and its document, so it can be called at any time to compare
// with what is shown. An empty list means that the bar hides.
QList<ToolOptionsBar::Control> ToolOptionsBar::controlsFor(const EditorModel& model)
{
    const AnnotationDocument& document = model.document();
    switch (model.tool()) {
    case AnnotationTool::select:
        // With the Select tool the selection decides: a spotlight or a magnifier brings up the
        // same control as its own tool, and any other selection brings none.
        if (document.selectionIsSpotlight())
            return {Control::spotlightShape};
        if (document.selectedMagnifier())
            return {Control::magnification};
        return {};
    case AnnotationTool::arrow:
        return {Control::curvedArrows};
    case AnnotationTool::rectangle:
    case AnnotationTool::ellipse:
        return {Control::fillShapes};
    case AnnotationTool::text:
        return {Control::textStyle};
    case AnnotationTool::hide:
        return {Control::hideStyle};
    case AnnotationTool::magnifier:
        return {Control::magnification};
    case AnnotationTool::spotlight:
        return {Control::spotlightShape};
    case AnnotationTool::crop:
        // Clear and Done need a crop to act on, so they appear once one exists and go again when
        // it is removed.
        if (document.crop())
            return {Control::aspectRatio, Control::clear, Control::done};
        return {Control::aspectRatio};
    default:
        return {};
    }
}

// The bar as context would end the connection only with the bar itself. Recording it lets
// showControls end it as soon as the control is replaced.
template <typename Signal, typename Handler> void ToolOptionsBar::whileShown(Signal signal, Handler handler)
{
    m_connections.append(connect(&m_model, signal, this, handler));
}

void ToolOptionsBar::rebuild()
{
    showControls(controlsFor(m_model));
    setVisible(!m_shown.isEmpty());
}

// Replaces the whole set, in an order that matters: connections first, then the old widgets, then
// the new ones. It leaves the bar's own visibility to rebuild.
void ToolOptionsBar::showControls(const QList<Control>& controls)
{
    // These handlers use the widgets about to be deleted, so they must be cut before anything else
    // happens.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // Out of sight at once: the deletion waits for the event loop.
    for (QWidget* widget : std::as_const(m_widgets)) {
        widget->hide();
        // This can run inside a signal of one of these very widgets: a click on Clear removes the
        // crop, which makes the Clear button itself go. Deleting it directly would destroy the
        // sender while it is still emitting.
        widget->deleteLater();
    }
    // The widgets live on until the event loop deletes them, so they leave the layout now.
    // Otherwise old and new controls would share it for a while.
    for (QWidget* widget : std::as_const(m_widgets))
        m_layout->removeWidget(widget);
    m_widgets.clear();
    m_shown = controls;
    for (const Control control : std::as_const(m_shown))
        add(control);
}

void ToolOptionsBar::add(Control control)
{
    // The lambdas below capture this reference by reference, which binds them to the editor itself
    // and not to a local variable, so they stay valid after this method returns.
    EditorModel& model = m_model;
    QWidget* widget = nullptr;
    QString title;
    switch (control) {
    case Control::curvedArrows:
    case Control::fillShapes: {
        const bool curved = control == Control::curvedArrows;
        QToolButton* button =
            toggle(curved ? QStringLiteral("arrow.turn.up.right") : QStringLiteral("square.fill"), this);
        // Set before the connection is made, so that showing the present state isn't taken for a
        // choice by the user.
        button->setChecked(curved ? model.curvedArrows() : model.fillShapes());
        connect(button, &QToolButton::toggled, this, [&model, curved](bool on) {
            if (curved)
                model.setCurvedArrows(on);
            else
                model.setFillShapes(on);
        });
        // A click runs through toggled to the model's setter, and the model's signal leads back
        // here. The blocker stops setChecked from emitting toggled again, and the selection is
        // restyled after the model holds the new value.
        const auto changed = [&model, button, curved] {
            const QSignalBlocker blocker(button);
            button->setChecked(curved ? model.curvedArrows() : model.fillShapes());
            model.applyStyleToSelection();
        };
        if (curved)
            whileShown(&EditorModel::curvedArrowsChanged, changed);
        else
            whileShown(&EditorModel::fillShapesChanged, changed);
        title = curved ? QStringLiteral("Curved arrows") : QStringLiteral("Fill shapes");
        widget = button;
        break;
    }
    case Control::textStyle: {
        QComboBox* combo = picker(100, this);
        combo->addItem(QStringLiteral("Outlined"), int(TextStyle::outlined));
        combo->addItem(QStringLiteral("Plain"), int(TextStyle::plain));
        combo->addItem(QStringLiteral("Label"), int(TextStyle::label));
        combo->setAccessibleName(QStringLiteral("Text style"));
        showValue(combo, int(model.textStyle()));
        // QComboBox emits activated for the user's choice only, not for setCurrentIndex, so
        // showValue can't send a value back to the model. The style is read from the item's data,
        // so the items' order is free to change.
        connect(combo, &QComboBox::activated, this,
                [&model, combo](int index) { model.setTextStyle(TextStyle(combo->itemData(index).toInt())); });
        whileShown(&EditorModel::textStyleChanged, [&model, combo] {
            showValue(combo, int(model.textStyle()));
            model.applyStyleToSelection();
        });
        widget = combo;
        break;
    }
    case Control::hideStyle: {
        QComboBox* combo = picker(110, this);
        combo->addItem(QStringLiteral("Blur"), int(RedactionStyle::blur));
        combo->addItem(QStringLiteral("Pixelate"), int(RedactionStyle::pixelate));
        combo->addItem(QStringLiteral("Black box"), int(RedactionStyle::blackBox));
        combo->setAccessibleName(QStringLiteral("Style"));
        showValue(combo, int(model.hideStyle()));
        connect(combo, &QComboBox::activated, this,
                [&model, combo](int index) { model.setHideStyle(RedactionStyle(combo->itemData(index).toInt())); });
        // Unlike the text style, a change here writes the preference and doesn't call
        // applyStyleToSelection.
        whileShown(&EditorModel::hideStyleChanged, [&model, &defaults = m_defaults, combo] {
            showValue(combo, int(model.hideStyle()));
            StoredSettings::writeEnum(defaults, SettingsKey::redactionStyle, model.hideStyle());
        });
        title = QStringLiteral("How the Hide tool covers things; automatic redaction uses the same style");
        widget = combo;
        break;
    }
    case Control::spotlightShape: {
        // The two buttons sit in one container, so that the bar tracks, hides and deletes them as
        // a single widget. The group is its child and goes with it.
        auto* segments = new QWidget(this);
        auto* row = new QHBoxLayout(segments);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* group = new QButtonGroup(segments);
        for (const bool oval : {false, true}) {
            QToolButton* button = toggle(oval ? QStringLiteral("circle") : QStringLiteral("rectangle"), segments);
            button->setFixedWidth(35);
            button->setChecked(model.spotlightOval() == oval);
            // The id carries the meaning: 1 is oval and 0 is rectangular, in both directions
            // below.
            group->addButton(button, oval ? 1 : 0);
            row->addWidget(button);
        }
        segments->setAccessibleName(QStringLiteral("Spotlight shape"));
        connect(group, &QButtonGroup::idClicked, this, [&model](int id) { model.setSpotlightOval(id == 1); });
        whileShown(&EditorModel::spotlightOvalChanged, [&model, group] {
            const QSignalBlocker blocker(group);
            // A button group is exclusive by default, so checking one button unchecks the other.
            // idClicked answers to clicks only and doesn't fire here.
            group->button(model.spotlightOval() ? 1 : 0)->setChecked(true);
            model.applyStyleToSelection();
        });
        title = QStringLiteral("Spotlight shape");
        widget = segments;
        break;
    }
    case Control::magnification: {
        QComboBox* combo = picker(64, this);
        for (const int level : {2, 3, 4, 6, 8})
            combo->addItem(QString::number(level) + QChar(0x00D7), double(level));
        combo->setAccessibleName(QStringLiteral("Zoom"));
        showValue(combo, model.magnifierZoom());
        connect(combo, &QComboBox::activated, this,
                [&model, combo](int index) { model.setMagnifierZoom(combo->itemData(index).toDouble()); });
        whileShown(&EditorModel::magnifierZoomChanged, [&model, combo] {
            showValue(combo, model.magnifierZoom());
            model.applyMagnifierZoom();
        });
        title = QStringLiteral("Magnification");
        widget = combo;
        break;
    }
    case Control::aspectRatio: {
        QComboBox* combo = picker(80, this);
        const std::pair<CropRatio, const char*> ratios[] = {{CropRatio::free, "Free"},
                                                            {CropRatio::square, "1:1"},
                                                            {CropRatio::fourThree, "4:3"},
                                                            {CropRatio::threeTwo, "3:2"},
                                                            {CropRatio::sixteenNine, "16:9"}};
        for (const auto& [ratio, text] : ratios)
            combo->addItem(QString::fromLatin1(text), int(ratio));
        combo->setAccessibleName(QStringLiteral("Aspect ratio"));
        showValue(combo, int(model.cropRatio()));
        connect(combo, &QComboBox::activated, this,
                [&model, combo](int index) { model.setCropRatio(CropRatio(combo->itemData(index).toInt())); });
        whileShown(&EditorModel::cropRatioChanged, [&model, combo] { showValue(combo, int(model.cropRatio())); });
        widget = combo;
        break;
    }
    case Control::clear: {
        QPushButton* button = ToolbarButtons::titled(QStringLiteral("Clear"), this);
        connect(button, &QPushButton::clicked, this, [&model] {
            // The undo step is pushed while the crop is still set, so that undoing can bring it
            // back.
            model.document().pushUndo();
            model.document().setCrop(std::nullopt);
        });
        title = QStringLiteral("Remove the crop");
        widget = button;
        break;
    }
    case Control::done: {
        QPushButton* button = ToolbarButtons::prominent(QStringLiteral("Done"), this);
        // Only the tool changes. The crop stays in the document, so choosing Crop again shows
        // Clear and Done at once.
        connect(button, &QPushButton::clicked, this, [&model] { model.setTool(AnnotationTool::select); });
        title = QStringLiteral("Apply the crop (Return). Choose Crop again to adjust it");
        widget = button;
        break;
    }
    }
    // Text style and aspect ratio leave the title empty and get no hover title, just their
    // accessible names.
    if (!title.isEmpty())
        HoverTitleSource::attach(widget, title, Qt::AlignHCenter);
    m_layout->addWidget(widget);
    // Without this entry the next showControls would leave the widget in the bar.
    m_widgets.append(widget);
}

} // namespace stillwick
