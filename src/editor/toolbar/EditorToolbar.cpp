// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/toolbar/EditorToolbar.h"

#include "annotation/AnnotationDocument.h"
#include "editor/EditorModel.h"
#include "editor/image/ImageMenu.h"
#include "editor/palette/PaletteButton.h"
#include "editor/toolbar/ToolOptionsBar.h"
#include "editor/toolbar/ToolbarButtons.h"
#include "ui/HoverTitleSource.h"

#include <QAction>
#include <QPainter>
#include <QPixmap>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QVBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace stillwick {
namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(22);
    return line;
}

QHBoxLayout* row(QWidget* widget, int spacing)
{
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A sideways scroller without bars, which a wheel turned either way scrolls.
class ToolStrip : public QScrollArea {
public:
    explicit ToolStrip(QWidget* parent) : QScrollArea(parent)
    {
        setFrameStyle(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setFocusPolicy(Qt::NoFocus);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return widget() ? QSize(100, widget()->sizeHint().height()) : QSize(); }
    QSize minimumSizeHint() const override { return QSize(60, sizeHint().height()); }

    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        if (resized)
            resized();
    }
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps / 2);
        event->accept();
    }
};

// A disc of `diameter` points in the middle of a 16-point icon, with a faint
// edge when `edge` is valid. Kept once drawn: the toolbar asks again on
// every refresh, and even a disc this small is a fill large enough for the
// painter to hand out in pieces to other threads and wait for them.
QIcon discIcon(const QColor& fill, double diameter, const QColor& edge = QColor())
{
    // Never destroyed: pixmaps must not outlive the application.
    static auto& drawn = *new QHash<QString, QIcon>;
    const QString key = QStringLiteral("%1 %2 %3")
                            .arg(fill.rgba())
                            .arg(diameter)
                            .arg(edge.isValid() ? QString::number(edge.rgba()) : QString());
    if (const auto found = drawn.constFind(key); found != drawn.constEnd())
        return *found;
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(16, 16) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(edge.isValid() ? QPen(edge, 1) : Qt::NoPen);
        painter.setBrush(fill);
        const double r = diameter / 2 - (edge.isValid() ? 0.5 : 0);
        painter.drawEllipse(QPointF(8, 8), r, r);
        painter.end();
        icon.addPixmap(pixmap);
    }
    // Custom colours come and go: the few in use stay.
    if (drawn.size() >= 64)
        drawn.clear();
    drawn.insert(key, icon);
    return icon;
}

// A button of the tool strip that opens its menu at once, drawn without a
// menu arrow.
HoldMenuButton* menuButton(QWidget* parent)
{
    auto* button = new HoldMenuButton(parent);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(32, 24);
    button->hide();
    return button;
}

// Calls back whenever the watched widget's layout is to be redone.
class LayoutWatcher : public QObject {
public:
    LayoutWatcher(std::function<void()> changed, QObject* parent) : QObject(parent), m_changed(std::move(changed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            m_changed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

// One entry of a folded group's menu.
struct Choice {
    QIcon icon;
    QString title;
    std::function<void()> choose;
    std::function<bool()> isCurrent;
};

// A group folded into a button whose menu offers the group's choices, the
// current one ticked.
HoldMenuButton* foldedGroup(const QString& name, const std::vector<Choice>& choices, QWidget* parent)
{
    HoldMenuButton* button = menuButton(parent);
    button->setAccessibleName(name);
    HoverTitleSource::attach(button, name);
    auto* menu = new QMenu(button);
    for (const Choice& choice : choices) {
        QAction* action = menu->addAction(choice.icon, choice.title);
        action->setCheckable(true);
        QObject::connect(action, &QAction::triggered, button, choice.choose);
        QObject::connect(menu, &QMenu::aboutToShow, action,
                         [action, isCurrent = choice.isCurrent] { action->setChecked(isCurrent()); });
    }
    button->setMenu(menu);
    return button;
}

constexpr std::pair<StrokeLevel, std::pair<double, const char*>> strokeLevels[] = {
    {StrokeLevel::thin, {5, "Thin line"}},
    {StrokeLevel::medium, {8, "Medium line"}},
    {StrokeLevel::thick, {12, "Thick line"}}};

} // namespace

QString EditorToolbar::zoomLabel(std::optional<double> zoom)
{
    if (!zoom)
        return QStringLiteral("Fit");
    return QString::number(static_cast<long long>(std::round(*zoom * 100))) + QLatin1Char('%');
}

QString EditorToolbar::toolTitle(AnnotationTool tool)
{
    return title(tool) + QStringLiteral(" (") + shortcutKey(tool).toUpper() + QLatin1Char(')');
}

QString EditorToolbar::deleteTitle(bool hasSelection)
{
    return hasSelection ? QStringLiteral("Delete the selected annotation (Delete). Hold for more options.")
                        : QStringLiteral("Select an annotation to delete (switches to the Select tool). Hold for "
                                         "Delete All.");
}

EditorToolbar::EditorToolbar(EditorModel& model, UserDefaults& defaults, Actions actions, QWidget* parent)
    : QWidget(parent), m_model(model), m_document(model.document()), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("editorToolbar"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(6);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    rows->addLayout(layout);
    m_topRow = layout;

    layout->addWidget(buildToolStrip(defaults), 1);
    m_stripDivider = divider(this);
    layout->addWidget(m_stripDivider);

    // Undo, redo, delete.
    m_undo = ToolbarButtons::bordered(QStringLiteral("arrow.uturn.backward"), this);
    m_undo->setAccessibleName(QStringLiteral("Undo"));
    HoverTitleSource::attach(m_undo, QStringLiteral("Undo (Ctrl+Z)"));
    connect(m_undo, &QToolButton::clicked, this, [this] { m_document.undo(); });
    keyAction(QKeySequence(QStringLiteral("Ctrl+Z")), m_undo);
    layout->addWidget(m_undo);

    m_redo = ToolbarButtons::bordered(QStringLiteral("arrow.uturn.forward"), this);
    m_redo->setAccessibleName(QStringLiteral("Redo"));
    HoverTitleSource::attach(m_redo, QStringLiteral("Redo (Ctrl+Shift+Z)"));
    connect(m_redo, &QToolButton::clicked, this, [this] { m_document.redo(); });
    keyAction(QKeySequence(QStringLiteral("Ctrl+Shift+Z")), m_redo);
    layout->addWidget(m_redo);

    m_delete = new HoldMenuButton(this);
    m_delete->setIcon(ToolbarButtons::symbol(QStringLiteral("trash"), palette()));
    m_delete->setIconSize(QSize(16, 16));
    m_delete->setFixedWidth(32);
    m_delete->setAccessibleName(QStringLiteral("Delete"));
    auto* deleteMenu = new QMenu(m_delete);
    QAction* deleteSelected = deleteMenu->addAction(QStringLiteral("Delete Selected"));
    QAction* deleteAll = deleteMenu->addAction(QStringLiteral("Delete All Annotations"));
    m_delete->setMenu(deleteMenu);
    connect(deleteMenu, &QMenu::aboutToShow, this, [this, deleteSelected, deleteAll] {
        deleteSelected->setEnabled(m_document.selectedID().has_value());
        deleteAll->setEnabled(!m_document.annotations().isEmpty());
    });
    const auto removeSelected = [this] {
        if (const std::optional<QUuid> selected = m_document.selectedID()) {
            m_document.pushUndo();
            m_document.removeAnnotation(*selected);
        }
    };
    connect(deleteSelected, &QAction::triggered, this, removeSelected);
    connect(deleteAll, &QAction::triggered, this, [this] { m_document.removeAllAnnotations(); });
    connect(m_delete, &QToolButton::clicked, this, [this, removeSelected] {
        if (!m_document.selectedID())
            m_model.setTool(AnnotationTool::select);
        else
            removeSelected();
    });
    layout->addWidget(m_delete);

    m_imageMenu = new ImageMenu(model, this);
    m_keyActions += m_imageMenu->shortcutActions();
    layout->addWidget(m_imageMenu);

    m_find = ToolbarButtons::bordered(QStringLiteral("wand.and.sparkles"), this);
    m_find->setAccessibleName(QStringLiteral("Find Sensitive Info"));
    HoverTitleSource::attach(
        m_find,
        QStringLiteral("Find emails, keys, card numbers, phone numbers and faces, then hide them (Ctrl+Shift+R)"));
    m_find->setEnabled(bool(m_actions.findSensitiveInfo));
    connect(m_find, &QToolButton::clicked, this, [this] {
        if (m_actions.findSensitiveInfo)
            m_actions.findSensitiveInfo();
    });
    keyAction(QKeySequence(QStringLiteral("Ctrl+Shift+R")), m_find);
    layout->addWidget(m_find);

    // Zoom.
    auto* zoomGroup = new QWidget(this);
    auto* zoomRow = row(zoomGroup, 2);
    QToolButton* zoomOut = ToolbarButtons::bordered(QStringLiteral("minus.magnifyingglass"), zoomGroup);
    zoomOut->setAccessibleName(QStringLiteral("Zoom out"));
    HoverTitleSource::attach(zoomOut, QStringLiteral("Zoom out (Ctrl+\u2212)"), Qt::AlignRight);
    connect(zoomOut, &QToolButton::clicked, this, [this] { m_model.zoomOut(); });
    keyAction(QKeySequence(QStringLiteral("Ctrl+-")), zoomOut);
    zoomRow->addWidget(zoomOut);

    m_zoom = new HoldMenuButton(zoomGroup);
    m_zoom->setFixedWidth(58);
    m_zoom->setToolButtonStyle(Qt::ToolButtonTextOnly);
    HoverTitleSource::attach(m_zoom,
                             QStringLiteral("Zoom: click to switch Fit and actual size, hold for levels (Ctrl+0 fits)"),
                             Qt::AlignRight);
    auto* zoomMenu = new QMenu(m_zoom);
    zoomMenu->addAction(QStringLiteral("Fit"), this, [this] { m_model.setZoom(std::nullopt); });
    zoomMenu->addAction(QStringLiteral("Actual Size"), this, [this] { m_model.setZoom(1.0); });
    zoomMenu->addSeparator();
    for (const double level : {0.5, 1.0, 2.0, 4.0, 8.0})
        zoomMenu->addAction(zoomLabel(level), this, [this, level] { m_model.setZoom(level); });
    m_zoom->setMenu(zoomMenu);
    connect(m_zoom, &QToolButton::clicked, this,
            [this] { m_model.setZoom(m_model.zoom() ? std::nullopt : std::optional<double>(1.0)); });
    zoomRow->addWidget(m_zoom);

    QToolButton* zoomIn = ToolbarButtons::bordered(QStringLiteral("plus.magnifyingglass"), zoomGroup);
    zoomIn->setAccessibleName(QStringLiteral("Zoom in"));
    HoverTitleSource::attach(zoomIn, QStringLiteral("Zoom in (Ctrl++)"), Qt::AlignRight);
    connect(zoomIn, &QToolButton::clicked, this, [this] { m_model.zoomIn(); });
    keyAction(QKeySequence(QStringLiteral("Ctrl++")), zoomIn)
        ->setShortcuts({QKeySequence(QStringLiteral("Ctrl++")), QKeySequence(QStringLiteral("Ctrl+="))});
    zoomRow->addWidget(zoomIn);
    auto* fit = new QAction(this);
    fit->setShortcut(QKeySequence(QStringLiteral("Ctrl+0")));
    fit->setShortcutContext(Qt::WindowShortcut);
    connect(fit, &QAction::triggered, this, [this] { m_model.setZoom(std::nullopt); });
    m_keyActions.append(fit);
    zoomGroup->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(zoomGroup);

    // The file actions.
    m_share = ToolbarButtons::bordered(QStringLiteral("square.and.arrow.up"), this);
    m_share->setAccessibleName(QStringLiteral("Share"));
    HoverTitleSource::attach(m_share, QStringLiteral("Share the annotated image (checks for sensitive info first)"),
                             Qt::AlignRight);
    connect(m_share, &QToolButton::clicked, this, [this] {
        if (m_actions.share)
            m_actions.share();
    });
    layout->addWidget(m_share);

    m_copy = ToolbarButtons::titled(QStringLiteral("Copy"), this);
    HoverTitleSource::attach(m_copy, QStringLiteral("Copy the annotated image (Ctrl+Shift+C)"), Qt::AlignRight);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (m_actions.copy)
            m_actions.copy();
    });
    keyAction(QKeySequence(QStringLiteral("Ctrl+Shift+C")), m_copy);
    layout->addWidget(m_copy);

    m_saveAs = ToolbarButtons::titled(QStringLiteral("Save As…"), this);
    HoverTitleSource::attach(m_saveAs, QStringLiteral("Save a copy with a new name or format (Ctrl+Shift+S)"),
                             Qt::AlignRight);
    connect(m_saveAs, &QPushButton::clicked, this, [this] {
        if (m_actions.saveAs)
            m_actions.saveAs();
    });
    keyAction(QKeySequence(QStringLiteral("Ctrl+Shift+S")), m_saveAs);
    layout->addWidget(m_saveAs);

    m_save = ToolbarButtons::prominent(QStringLiteral("Save"), this);
    HoverTitleSource::attach(m_save, QStringLiteral("Save over the capture and copy it (Ctrl+S)"), Qt::AlignRight);
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_actions.save)
            m_actions.save();
    });
    keyAction(QKeySequence(QStringLiteral("Ctrl+S")), m_save);
    layout->addWidget(m_save);

    for (auto signal : {&EditorModel::toolChanged, &EditorModel::colorChanged, &EditorModel::strokeLevelChanged,
                        &EditorModel::zoomChanged})
        connect(&model, signal, this, &EditorToolbar::refresh);
    for (auto signal : {&AnnotationDocument::undoStackChanged, &AnnotationDocument::redoStackChanged,
                        &AnnotationDocument::annotationsChanged, &AnnotationDocument::selectedIDChanged})
        connect(&m_document, signal, this, &EditorToolbar::refresh);
    // The options shown follow the tool and the selection.
    connect(&model, &EditorModel::toolChanged, this, &EditorToolbar::scheduleFit);
    connect(&m_document, &AnnotationDocument::selectedIDChanged, this, &EditorToolbar::scheduleFit);
    static_cast<ToolStrip*>(m_strip)->resized = [this] { fitToolStrip(); };
    // The options change with the crop and the selection too; whatever
    // changes them lays them out anew.
    m_options->installEventFilter(new LayoutWatcher([this] { scheduleFit(); }, m_options));
    refresh();
}

void EditorToolbar::prepareSymbols(QObject* context)
{
    // Once drawn, they stay drawn.
    static bool prepared = false;
    if (std::exchange(prepared, true))
        return;
    auto tools = std::make_shared<std::vector<AnnotationTool>>();
    for (const AnnotationTool tool : allCases<AnnotationTool>())
        tools->push_back(tool);
    auto* turns = new QTimer(context);
    QObject::connect(turns, &QTimer::timeout, turns, [turns, tools] {
        for (int i = 0; i < 2 && !tools->empty(); ++i) {
            // Made as the toolbar makes it, it leaves its symbol drawn in
            // the colours the toolbar's will have.
            const ToolButton made(symbolName(tools->back()));
            tools->pop_back();
        }
        if (tools->empty())
            turns->deleteLater();
    });
    turns->start(0);
}

QWidget* EditorToolbar::buildToolStrip(UserDefaults& defaults)
{
    m_strip = new ToolStrip(this);
    auto* strip = new QWidget(m_strip);
    strip->setAutoFillBackground(false);
    auto* layout = row(strip, 10);
    layout->setContentsMargins(0, 2, 0, 2);

    auto* tools = new QWidget(strip);
    auto* toolRow = row(tools, 1);
    for (const AnnotationTool tool : allCases<AnnotationTool>()) {
        auto* button = new ToolButton(symbolName(tool), tools);
        button->setAccessibleName(title(tool));
        HoverTitleSource::attach(button, toolTitle(tool),
                                 tool == AnnotationTool::select ? Qt::AlignLeft : Qt::AlignHCenter);
        connect(button, &QAbstractButton::clicked, this, [this, tool] {
            m_document.setEditingTextID(std::nullopt);
            m_model.setTool(tool);
        });
        toolRow->addWidget(button);
        m_tools[tool] = button;
    }
    m_toolRow = tools;
    m_moreTools = menuButton(tools);
    m_moreTools->setCheckable(true);
    m_moreTools->setAccessibleName(QStringLiteral("More Tools"));
    HoverTitleSource::attach(m_moreTools, QStringLiteral("More tools"));
    auto* moreMenu = new QMenu(m_moreTools);
    connect(moreMenu, &QMenu::aboutToShow, this, [this, moreMenu] {
        moreMenu->clear();
        const auto all = allCases<AnnotationTool>();
        for (auto it = all.end() - m_toolsInMenu; it != all.end(); ++it) {
            const AnnotationTool tool = *it;
            QAction* action = moreMenu->addAction(ToolbarButtons::symbol(symbolName(tool), palette()), toolTitle(tool));
            action->setCheckable(true);
            action->setChecked(tool == m_model.tool());
            connect(action, &QAction::triggered, this, [this, tool] {
                m_document.setEditingTextID(std::nullopt);
                m_model.setTool(tool);
            });
        }
    });
    m_moreTools->setMenu(moreMenu);
    toolRow->addWidget(m_moreTools);
    layout->addWidget(tools);
    m_toolDivider = divider(strip);
    layout->addWidget(m_toolDivider);

    m_colorGroup = new QWidget(strip);
    // Swatches carry their own 3-point ring room, which stands in for most of
    // the 4 points between them.
    auto* colorRow = row(m_colorGroup, 0);
    for (const AnnotationColor::Preset& preset : AnnotationColor::presets()) {
        auto* swatch = new ColorSwatch(preset.color, m_colorGroup);
        HoverTitleSource::attach(swatch, QString::fromUtf8(preset.name));
        const AnnotationColor color = preset.color;
        connect(swatch, &QAbstractButton::clicked, this, [this, color] { pickColor(color); });
        colorRow->addWidget(swatch);
        m_swatches.append(swatch);
    }
    // The eight colours folded into one button, for a narrow strip.
    std::vector<Choice> colors;
    for (const AnnotationColor::Preset& preset : AnnotationColor::presets()) {
        const AnnotationColor color = preset.color;
        colors.push_back({discIcon(color.toQColor(), 14, QColor(0, 0, 0, 64)), QString::fromUtf8(preset.name),
                          [this, color] { pickColor(color); }, [this, color] { return m_model.color() == color; }});
    }
    m_colorMenu = foldedGroup(QStringLiteral("Color"), colors, m_colorGroup);
    colorRow->addWidget(m_colorMenu);
    colorRow->addSpacing(2);
    m_palette = new PaletteButton(m_model, defaults, m_colorGroup);
    colorRow->addWidget(m_palette);
    layout->addWidget(m_colorGroup);

    m_strokeGroup = new QWidget(strip);
    auto* strokeRow = row(m_strokeGroup, 1);
    for (const auto& [level, look] : strokeLevels) {
        auto* button = new StrokeButton(look.first, m_strokeGroup);
        button->setAccessibleName(QString::fromUtf8(look.second));
        HoverTitleSource::attach(button, QString::fromUtf8(look.second));
        const StrokeLevel chosen = level;
        connect(button, &QAbstractButton::clicked, this, [this, chosen] { pickStrokeLevel(chosen); });
        strokeRow->addWidget(button);
        m_strokes.append(button);
    }
    // The three widths folded into one button.
    std::vector<Choice> widths;
    for (const auto& [level, look] : strokeLevels) {
        const StrokeLevel chosen = level;
        widths.push_back({discIcon(palette().color(QPalette::ButtonText), look.first), QString::fromUtf8(look.second),
                          [this, chosen] { pickStrokeLevel(chosen); },
                          [this, chosen] { return m_model.strokeLevel() == chosen; }});
    }
    m_strokeMenu = foldedGroup(QStringLiteral("Line width"), widths, m_strokeGroup);
    strokeRow->addWidget(m_strokeMenu);
    layout->addWidget(m_strokeGroup);

    m_options = new ToolOptionsBar(m_model, defaults, strip);
    layout->addWidget(m_options);
    layout->addStretch(1);
    m_strip->setWidget(strip);
    m_strip->setFixedHeight(strip->sizeHint().height());
    return m_strip;
}

QAction* EditorToolbar::keyAction(const QKeySequence& keys, QAbstractButton* button)
{
    auto* action = new QAction(this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, button, [button] {
        if (button->isEnabled())
            button->click();
    });
    m_keyActions.append(action);
    return action;
}

void EditorToolbar::refresh()
{
    const AnnotationTool current = m_model.tool();
    for (const auto& [tool, button] : m_tools)
        button->setCurrent(tool == current);
    const bool cropping = current == AnnotationTool::crop;
    m_colorGroup->setVisible(!cropping);
    m_strokeGroup->setVisible(!cropping);
    for (ColorSwatch* swatch : std::as_const(m_swatches))
        swatch->setRinged(swatch->color() == m_model.color());
    const StrokeLevel levels[] = {StrokeLevel::thin, StrokeLevel::medium, StrokeLevel::thick};
    for (qsizetype i = 0; i < m_strokes.size(); ++i)
        m_strokes[i]->setCurrent(levels[i] == m_model.strokeLevel());
    m_undo->setEnabled(!m_document.undoStack().isEmpty());
    m_redo->setEnabled(!m_document.redoStack().isEmpty());
    m_delete->setEnabled(!m_document.annotations().isEmpty());
    HoverTitleSource::attach(m_delete, deleteTitle(m_document.selectedID().has_value()));
    m_zoom->setText(zoomLabel(m_model.zoom()));
    m_palette->update();

    m_colorMenu->setIcon(discIcon(m_model.color().toQColor(), 16, QColor(0, 0, 0, 64)));
    for (const auto& [level, look] : strokeLevels) {
        if (level == m_model.strokeLevel())
            m_strokeMenu->setIcon(discIcon(palette().color(QPalette::ButtonText), look.first));
    }
    // A current tool in the menu shows on its button.
    const auto all = allCases<AnnotationTool>();
    const bool currentInMenu = std::find(all.end() - m_toolsInMenu, all.end(), current) != all.end();
    m_moreTools->setChecked(currentInMenu);
    m_moreTools->setIcon(
        ToolbarButtons::symbol(currentInMenu ? symbolName(current) : QStringLiteral("ellipsis"), palette()));
}

void EditorToolbar::pickColor(const AnnotationColor& color)
{
    m_model.setColor(color);
    m_model.applyStyleToSelection();
}

void EditorToolbar::pickStrokeLevel(StrokeLevel level)
{
    m_model.setStrokeLevel(level);
    m_model.applyStyleToSelection();
}

void EditorToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The strip's own resize fits it at once; a width that leaves the
    // strip's as it was may still change the rows.
    scheduleFit();
}

void EditorToolbar::scheduleFit()
{
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { fitToolStrip(); }, Qt::QueuedConnection);
}

int EditorToolbar::stripContentWidth() const
{
    // Hiding a button invalidates only the layout of its own row; the
    // strip's layout must ask its rows again. The options count with their
    // widest width, not their own layout's, which is left alone: making it
    // lay out again would ask for a fit again, and so on without end.
    QWidget* content = m_strip->widget();
    for (QWidget* group : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (group->layout() && group != m_options) {
            group->layout()->invalidate();
            group->updateGeometry();
        }
    }
    auto* row = static_cast<QBoxLayout*>(content->layout());
    row->invalidate();
    // Whatever the tool, the strip keeps the room of the widest options
    // and of the colours and widths, which the Crop tool leaves out: how
    // it folds then depends on its width alone, and picking a tool or a
    // crop never moves a tool.
    const int spacing = row->spacing();
    const QMargins margins = row->contentsMargins();
    const int styled = spacing + m_colorGroup->sizeHint().width() + spacing + m_strokeGroup->sizeHint().width()
        + spacing + m_options->widestWidth(false);
    const int cropping = spacing + m_options->widestWidth(true);
    return margins.left() + m_toolRow->sizeHint().width() + spacing + m_toolDivider->sizeHint().width()
        + std::max(styled, cropping) + margins.right();
}

void EditorToolbar::setFolded(bool folded)
{
    if (m_folded == folded)
        return;
    m_folded = folded;
    for (ColorSwatch* swatch : std::as_const(m_swatches))
        swatch->setVisible(!folded);
    for (StrokeButton* stroke : std::as_const(m_strokes))
        stroke->setVisible(!folded);
    m_colorMenu->setVisible(folded);
    m_strokeMenu->setVisible(folded);
}

void EditorToolbar::setToolsInMenu(int count)
{
    if (m_toolsInMenu == count)
        return;
    m_toolsInMenu = count;
    const auto all = allCases<AnnotationTool>();
    const int shown = int(all.size()) - count;
    for (int i = 0; i < int(all.size()); ++i)
        m_tools.at(all[std::size_t(i)])->setVisible(i < shown);
    m_moreTools->setVisible(count > 0);
    // A fit tries counts one after the other: it shows the one it keeps.
    if (!m_fitting)
        refresh();
}

bool EditorToolbar::fitStripInto(int available, int mostToolsInMenu)
{
    // Everything first; then fold the groups, then move tools into the menu
    // one by one from the end, until the strip fits.
    setFolded(false);
    setToolsInMenu(0);
    if (stripContentWidth() <= available)
        return true;
    setFolded(true);
    for (int count = 0; count <= mostToolsInMenu; ++count) {
        setToolsInMenu(count);
        if (stripContentWidth() <= available)
            return true;
    }
    return false;
}

int EditorToolbar::widthBesideStrip() const
{
    // The fixed groups' widths and the gaps before them, as the row lays
    // them out; the divider after the strip counts although a wrapped row
    // hides it.
    int width = m_stripDivider->sizeHint().width() + m_topRow->spacing();
    for (int i = 0; i < m_topRow->count(); ++i) {
        QLayoutItem* item = m_topRow->itemAt(i);
        QWidget* widget = item->widget();
        if (!widget || widget == m_strip || widget == m_stripDivider || widget->isHidden())
            continue;
        // The item's hint keeps to the widget's fixed and least sizes.
        width += item->sizeHint().width() + m_topRow->spacing();
    }
    return width;
}

void EditorToolbar::setWrapped(bool wrapped)
{
    if (m_wrapped == wrapped)
        return;
    m_wrapped = wrapped;
    auto* rows = static_cast<QVBoxLayout*>(layout());
    if (wrapped) {
        m_topRow->removeWidget(m_strip);
        // The fixed groups keep to the right, where they are in one row.
        m_topRow->insertStretch(0, 1);
        rows->addWidget(m_strip);
    } else {
        rows->removeWidget(m_strip);
        delete m_topRow->takeAt(0);
        m_topRow->insertWidget(0, m_strip, 1);
    }
    m_stripDivider->setVisible(!wrapped);
}

void EditorToolbar::fitToolStrip()
{
    m_fitQueued = false;
    const QMargins margins = layout()->contentsMargins();
    const int rowWidth = width() - margins.left() - margins.right();
    // Hidden, the width is not the one it will show at: showing it fits it.
    if (rowWidth <= 0 || m_fitting || !isVisible())
        return;
    // Moving the strip between the rows resizes it, which asks for a fit
    // again; the answer is the same, since it depends on the row's width.
    m_fitting = true;
    // One row while the strip fits beside the fixed groups with at most
    // half the tools in the More Tools menu; else the strip takes a row of
    // its own under them, where everything fits down to the smallest window
    // (and the strip scrolls only below that).
    const int tools = int(m_tools.size());
    if (fitStripInto(rowWidth - widthBesideStrip(), tools / 2)) {
        setWrapped(false);
    } else {
        setWrapped(true);
        fitStripInto(rowWidth, tools - 1);
    }
    // Laid out at once with what it shows now: a tool gone into the menu
    // must not leave the More Tools button where the tool row ended before.
    m_strip->widget()->layout()->activate();
    m_toolRow->layout()->activate();
    m_fitting = false;
    refresh();
}

} // namespace stillwick
