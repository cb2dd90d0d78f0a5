// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/palette/PaletteButton.h"

#include "editor/EditorModel.h"
#include "editor/Popover.h"
#include "editor/toolbar/ToolbarButtons.h"
#include "foundation/UserDefaults.h"
#include "selection/SavedPalette.h"
#include "shortcuts/GlobalShortcut.h"
#include "ui/HoverTitleSource.h"

#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace stillwick {

namespace {

// Offers the saved colours and a picker for other ones in a popover, and passes the chosen colour
// to the EditorModel. PaletteButton opens and closes the popover and marks a custom colour;
// PalettePanel is its content. Both hold a copy of the saved list, read through savedColors() and
// read again on colorPaletteChanged, so saving or removing a colour only writes to the defaults.
// The current colour lives in the model: its colorChanged signal repaints the button, the well and
// the rings and sets the save button.
QList<SRGBColor> savedColors(const UserDefaults& defaults)
{
    const std::vector<SRGBColor> stored = SavedPalette::load(defaults);
    return QList<SRGBColor>(stored.begin(), stored.end());
}

} // namespace

namespace {

SRGBColor toSRGB(const AnnotationColor& color)
{
    return {color.red, color.green, color.blue};
}
AnnotationColor fromSRGB(const SRGBColor& color)
{
    return {color.red, color.green, color.blue};
}

} // namespace

// --- The button ------------------------------------------------------------------------

Popover* PaletteButton::popover() const
{
    // A QPointer: null before the first click and again once the popover is destroyed.
    return m_popover;
}

PaletteButton::PaletteButton(EditorModel& model, UserDefaults& defaults, QWidget* parent)
    : QAbstractButton(parent),
      m_model(model),
      m_defaults(defaults),
      m_saved(savedColors(defaults)),
      m_icon(ToolbarButtons::symbol(QStringLiteral("paintpalette"), palette()))
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    // Repaints on enter and leave, as paintEvent() draws the hover plate from underMouse().
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("Palette"));
    HoverTitleSource::attach(this, QStringLiteral("Saved colors and custom colors"), Qt::AlignHCenter);
    connect(this, &QAbstractButton::clicked, this, &PaletteButton::toggle);
    connect(&model, &EditorModel::colorChanged, this, qOverload<>(&QWidget::update));
    // With this as context the connection ends with the button, though the notification centre is
    // shared.
    connect(&ColorPaletteNotifications::defaultCenter(), &ColorPaletteNotifications::colorPaletteChanged, this,
            [this] { m_saved = savedColors(m_defaults); });
}

bool PaletteButton::isCustom(const AnnotationColor& color)
{
    for (const AnnotationColor::Preset& preset : AnnotationColor::presets()) {
        if (preset.color == color)
            return false;
    }
    return true;
}

void PaletteButton::toggle()
{
    m_saved = savedColors(m_defaults);
    if (m_popover) {
        // A popover still there means this click is the second one: close it and stop, or a new
        // one would open at once.
        m_popover->close();
        return;
    }
    // A new panel for each opening, so its swatches, rings and well start from the present
    // defaults and colour.
    m_popover = new Popover(new PalettePanel(m_model, m_defaults), this);
    m_popover->open();
}

void PaletteButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        QColor plate = palette().color(QPalette::Highlight);
        plate.setAlphaF(isDown() ? 0.12f : 0.07f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // Integer centres: the button of 26 x 24 has (12, 11), the icon (7, 7), so the icon starts at
    // (5, 4), with equal room on opposite sides.
    const QRect iconRect(QPoint(0, 0), QSize(16, 16));
    m_icon.paint(&painter, QRect(rect().center() - iconRect.center(), iconRect.size()));
    const AnnotationColor color = m_model.color();
    if (isCustom(color)) {
        // On a 26 x 24 button the centre is (13, 12) and the dot's is (21, 19). Radius 4 and half
        // of the 1.5 pen reach 25.75 and 23.75, just inside the edges.
        const QPointF dot = QRectF(rect()).center() + QPointF(8, 7);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(color.toQColor());
        painter.drawEllipse(dot, 4, 4);
    }
}

// --- The popover's content ----------------------------------------------------------------

PalettePanel::PalettePanel(EditorModel& model, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_defaults(defaults),
      m_hint(new QLabel(this)),
      m_grid(new QWidget(this)),
      m_gridLayout(new QGridLayout(m_grid)),
      m_well(new QPushButton(this)),
      m_save(ToolbarButtons::titled(QStringLiteral("Save Current Color"), this))
{
    setObjectName(QStringLiteral("palettePanel"));
    setFixedWidth(250);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* heading = new QLabel(QStringLiteral("Saved Colors"), this);
    QFont headline = heading->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.05);
    heading->setFont(headline);
    column->addWidget(heading);

    m_hint->setWordWrap(true);
    QFont caption = m_hint->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    m_hint->setFont(caption);
    QPalette secondary = m_hint->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_hint->setPalette(secondary);
    column->addWidget(m_hint);

    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    // 22-point columns 6 apart, each swatch with room for its ring.
    m_gridLayout->setHorizontalSpacing(2);
    m_gridLayout->setVerticalSpacing(2);
    m_gridLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_grid);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    // Any colour: a well showing the current colour; it opens the picker.
    auto* anyRow = new QHBoxLayout;
    anyRow->setSpacing(8);
    auto* anyLabel = new QLabel(QStringLiteral("Any color"), this);
    anyRow->addWidget(anyLabel);
    anyRow->addStretch(1);
    m_well->setFixedSize(44, 22);
    m_well->setFocusPolicy(Qt::NoFocus);
    m_well->setAccessibleName(QStringLiteral("Any color"));
    anyRow->addWidget(m_well);
    column->addLayout(anyRow);
    const auto paintWell = [this] {
        m_well->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 4px; }")
                .arg(m_model.color().toQColor().name(), palette().color(QPalette::Mid).name()));
    };
    paintWell();
    connect(&model, &EditorModel::colorChanged, this, paintWell);
    connect(m_well, &QPushButton::clicked, this, &PalettePanel::openColorDialog);

    column->addWidget(m_save, 0, Qt::AlignLeft);
    // Only writes to the defaults; the new swatch comes with reload() when colorPaletteChanged
    // arrives.
    connect(m_save, &QPushButton::clicked, this, [this] { SavedPalette::add(m_defaults, toSRGB(m_model.color())); });
    connect(&model, &EditorModel::colorChanged, this, &PalettePanel::updateSaveButton);
    connect(&ColorPaletteNotifications::defaultCenter(), &ColorPaletteNotifications::colorPaletteChanged, this,
            &PalettePanel::reload);
    reload();
}

// Names the shortcut as bound in the defaults at the time of the call; reload() asks again each
// time it runs.
QString PalettePanel::emptyHint(UserDefaults& defaults)
{
    return QStringLiteral("Save colors you use often, or pick one from the screen with ")
        + binding(GlobalShortcut::pickColor, defaults).displayText() + QStringLiteral(" and choose Save to Palette.");
}

// Rebuilds the grid from the defaults instead of patching it, then adjusts what depends on the
// saved colours: hint or grid, the save button and the size of the popover.
void PalettePanel::reload()
{
    m_saved = savedColors(m_defaults);
    // takeAt() only hands over the layout item. The swatch belongs to m_grid, so it has to be
    // deleted as well or it would stay there under the new ones.
    while (QLayoutItem* item = m_gridLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_hint->setText(emptyHint(m_defaults));
    m_hint->setVisible(m_saved.isEmpty());
    m_grid->setVisible(!m_saved.isEmpty());
    for (qsizetype i = 0; i < m_saved.size(); ++i) {
        const SRGBColor saved = m_saved[i];
        auto* swatch = new ColorSwatch(fromSRGB(saved), m_grid, 20);
        swatch->setRinged(fromSRGB(saved) == m_model.color());
        HoverTitleSource::attach(swatch, saved.hex(), Qt::AlignHCenter);
        swatch->setContextMenuPolicy(Qt::CustomContextMenu);
        // The handlers hold a copy of the colour, not its index, since a later reload() replaces
        // m_saved.
        connect(swatch, &QAbstractButton::clicked, this, [this, saved] { chooseColor(fromSRGB(saved)); });
        connect(swatch, &QWidget::customContextMenuRequested, this, [this, swatch, saved](const QPoint& at) {
            auto* menu = new QMenu(swatch);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction* remove = menu->addAction(QStringLiteral("Remove ") + saved.hex());
            UserDefaults* defaults = &m_defaults;
            connect(remove, &QAction::triggered, menu, [defaults, saved] { SavedPalette::remove(*defaults, saved); });
            menu->popup(swatch->mapToGlobal(at));
        });
        // The swatch is the context, so the connection goes when reload() deletes it; otherwise
        // the handler would reach a dead swatch.
        connect(&m_model, &EditorModel::colorChanged, swatch,
                [this, swatch] { swatch->setRinged(swatch->color() == m_model.color()); });
        // Row by row, 8 to a row: i = 11 lands in row 1, column 3.
        m_gridLayout->addWidget(swatch, int(i / columns), int(i % columns));
    }
    updateSaveButton();
    adjustSize();
    // While the constructor runs in a panel without a parent, window() is the panel itself,
    // already sized above. Inside a popover, the popover has to follow the new height.
    if (QWidget* top = window(); top != this)
        top->adjustSize();
}

void PalettePanel::openColorDialog()
{
    // The popover closes as soon as another window takes the pointer, and
    // takes its children with it: the dialog belongs to the editor window,
    // one per window, and the popover steps aside for it.
    auto* popover = qobject_cast<Popover*>(window());
    QWidget* owner = popover && popover->anchor() ? popover->anchor()->window() : window();
    const QString name = QStringLiteral("anyColorDialog");
    auto* dialog = owner->findChild<QColorDialog*>(name, Qt::FindDirectChildrenOnly);
    if (dialog) {
        // Otherwise setting the colour would run the handler below and restyle the selection
        // though nothing was chosen.
        const QSignalBlocker quiet(dialog);
        dialog->setCurrentColor(m_model.color().toQColor());
    } else {
        dialog = new QColorDialog(m_model.color().toQColor(), owner);
        dialog->setObjectName(name);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::NoButtons);
        dialog->setWindowTitle(QStringLiteral("Any color"));
        // The handler captures the model and not the panel: the panel goes with the popover while
        // the dialog stays open.
        EditorModel* model = &m_model;
        connect(dialog, &QColorDialog::currentColorChanged, model, [model](const QColor& chosen) {
            const QColor srgb = chosen.toRgb();
            if (!srgb.isValid())
                return;
            model->setColor({srgb.redF(), srgb.greenF(), srgb.blueF()});
            model->applyStyleToSelection();
        });
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // Last, because closing the popover can take this panel with it.
    if (popover)
        popover->close();
}

// Compares the hex text, not the components, so a colour that is written the same as a saved one
// counts as saved.
void PalettePanel::updateSaveButton()
{
    const QString current = toSRGB(m_model.color()).hex();
    bool saved = false;
    for (const SRGBColor& color : std::as_const(m_saved))
        saved = saved || color.hex() == current;
    m_save->setEnabled(!saved);
}

// The same two calls, in the same order, as in the dialog's handler; a change to how a colour is
// applied belongs in both.
void PalettePanel::chooseColor(const AnnotationColor& color)
{
    m_model.setColor(color);
    m_model.applyStyleToSelection();
}

} // namespace stillwick
