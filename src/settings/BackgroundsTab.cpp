// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "foundation/preferences/StoredSettings.h"
#include "settings/BackdropSwatch.h"
#include "settings/PresetNamePopover.h"
#include "settings/SettingsTabs.h"
#include "settings/TabSupport.h"
#include "ui/VerbatimText.h"

#include <QColorDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

namespace stillwick {

namespace {

// The colour well of "Border color": the colour in a rounded square; a click
// opens the colour chooser without an opacity control.
class ColorWell : public QAbstractButton {
public:
    // The well keeps no colour of its own: each paint asks the model, so a changed setting needs
    // only an update(). The model is held by reference and must outlive the well.
    explicit ColorWell(SettingsModel& model, QWidget* parent) : QAbstractButton(parent), m_model(model)
    {
        setFixedSize(44, 24);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Border color"));
        connect(this, &QAbstractButton::clicked, this, [this] {
            auto* dialog = new QColorDialog(m_model.borderColor(), window());
            // open() below returns at once and nothing here keeps the pointer, so the dialog has
            // to delete itself. Otherwise each click would leave one more hidden dialog under the
            // window.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowTitle(QStringLiteral("Border Color"));
            dialog->setOption(QColorDialog::ShowAlphaChannel, false);
            // The model is the receiver, not the well, so the choice still arrives if the well
            // goes away while the dialog is open.
            connect(dialog, &QColorDialog::currentColorChanged, &m_model, &SettingsModel::setBorderColor);
            connect(dialog, &QColorDialog::colorSelected, &m_model, &SettingsModel::setBorderColor);
            // The colours tried on the way are stored as they are picked;
            // Cancel puts back what was stored before, or nothing.
            UserDefaults& defaults = m_model.defaults();
            // Must be read before the dialog opens, since the first colour tried overwrites it.
            // The raw value is taken because borderColor() yields a colour either way and cannot
            // tell whether one was stored. The lambda keeps its own copy, as this function ends
            // long before Cancel can be pressed.
            const QVariant stored = defaults.object(SettingsKey::captureBorderColor);
            connect(dialog, &QDialog::rejected, &m_model,
                    [&defaults, stored] { defaults.set(SettingsKey::captureBorderColor, stored); });
            dialog->open();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor outline = palette().color(QPalette::WindowText);
        outline.setAlphaF(isEnabled() ? 0.25f : 0.12f);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(palette().color(QPalette::Base));
        // Half a point of inset keeps the whole 1-point outline inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        QColor color = m_model.borderColor();
        if (!isEnabled())
            color.setAlphaF(0.35f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Inset by 4 on every side, the colour fills 36 by 16 of the 44 by 24 well and leaves a
        // band of the base colour around it.
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 3, 3);
    }

private:
    SettingsModel& m_model;
};

// The menu button sizes to its title, but no wider than any control of a
// row: a long preset name is cut in the middle and shown whole as the tip.
void setMenuButtonTitle(QPushButton* button, const QString& title)
{
    // The full title goes in first because sizeHint() measures the text the button holds.
    // Measuring with an earlier, shortened title would give the wrong overflow.
    button->setText(verbatimText(title));
    // Clears the tip left by an earlier long title, in case the new one fits.
    button->setToolTip(QString());
    const int overflow = button->sizeHint().width() - Form::controlMaximumWidth;
    if (overflow <= 0)
        return;
    const QFontMetrics metrics = button->fontMetrics();
    // Only the text can give way, so the whole overflow comes off the title's width. Were the
    // maximum 220 and the hint 260, a title 200 wide would be cut to 160. The cut is made on the
    // raw title, and verbatimText() is applied to the result, so its changes cannot be split by
    // the ellipsis.
    const int room = metrics.horizontalAdvance(title) - overflow;
    button->setText(verbatimText(metrics.elidedText(title, Qt::ElideMiddle, room)));
    button->setToolTip(title);
}

// The two rows are linked: a width of 0 means no border, which the slider shows as "None" and
// which disables the colour well.
void addBorderSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(QStringLiteral("Border"));
    auto* width = section->add(new Form::Row(QStringLiteral("Border width"),
                                             QStringLiteral("A line around every capture, inside the background.")));
    // The label drops any fraction through qint64, so 3.0 reads "3 pt".
    width->addControl(Form::numberSlider(
        defaults, SettingsKey::captureBorderWidth, StoredSettings::Range::captureBorderWidth, 1,
        StoredSettings::Default::captureBorderWidth, 52,
        [](double value) { return value == 0 ? QStringLiteral("None") : QStringLiteral("%1 pt").arg(qint64(value)); }));
    auto* color = section->add(new Form::Row(QStringLiteral("Border color")));
    auto* well = new ColorWell(model, color);
    color->addControl(well);
    // Both keys are needed: the width decides whether the well is enabled, and the colour calls
    // for a repaint because the well looks it up only while painting.
    followKeys(model, color, {SettingsKey::captureBorderWidth, SettingsKey::captureBorderColor}, [&defaults, well] {
        well->setEnabled(StoredSettings::captureBorderWidth(defaults) != 0);
        well->update();
    });
}

// Builds every row once, whatever the backdrop, and leaves it to the callback at the end to show
// those that apply. A row that depends on the backdrop must therefore be kept in a variable and
// captured there.
void addBackgroundSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(QStringLiteral("Background"));

    auto* background = section->add(new Form::Row(QStringLiteral("Background")));
    auto* swatches = new QWidget(background);
    auto* swatchLayout = new QHBoxLayout(swatches);
    swatchLayout->setContentsMargins(0, 0, 0, 0);
    swatchLayout->setSpacing(6);
    // Plain pointers for the callback below; the swatches belong to their parent widget, and the
    // vector owns nothing.
    std::vector<BackdropSwatch*> all;
    for (const Backdrop backdrop : allCases<Backdrop>()) {
        auto* swatch = new BackdropSwatch(backdrop, swatches);
        // A click only tells the model. The swatch does not mark itself: the ring follows the
        // stored backdrop, so it is also right when a preset or another part of the app changes
        // the setting. The backdrop is captured by value because the loop variable ends with each
        // round.
        QObject::connect(swatch, &BackdropSwatch::clicked, &model,
                         [&model, backdrop] { model.selectBackdrop(backdrop); });
        swatchLayout->addWidget(swatch);
        all.push_back(swatch);
    }
    background->addControl(swatches);

    auto* image = section->add(new Form::Row(QStringLiteral("Image")));
    auto* fileName = Form::secondaryLabel(QString(), false, image);
    image->addControl(fileName);
    image->addControl(button(
        QStringLiteral("Choose\u2026"), [&model] { model.chooseBackgroundImage(); }, image));

    Form::Row* shape =
        pickerRow(section, QStringLiteral("Canvas shape"),
                  QStringLiteral("A fixed shape keeps posts and slides consistent; the capture stays centered."),
                  Form::enumPicker<CanvasAspect>(defaults, SettingsKey::backdropAspect,
                                                 {{CanvasAspect::auto_, QStringLiteral("Fit the capture")},
                                                  {CanvasAspect::square, QStringLiteral("Square (1:1)")},
                                                  {CanvasAspect::landscape16x9, QStringLiteral("Landscape (16:9)")},
                                                  {CanvasAspect::landscape4x3, QStringLiteral("Landscape (4:3)")},
                                                  {CanvasAspect::portrait9x16, QStringLiteral("Portrait (9:16)")},
                                                  {CanvasAspect::portrait4x5, QStringLiteral("Portrait (4:5)")}}));
    auto* padding = section->add(new Form::Row(QStringLiteral("Padding")));
    padding->addControl(Form::numberSlider(defaults, SettingsKey::backdropPadding,
                                           StoredSettings::Range::backdropPadding, 4,
                                           StoredSettings::Default::backdropPadding, 48,
                                           [](double value) { return QStringLiteral("%1 pt").arg(qint64(value)); }));
    Form::Row* area = switchRow(
        section, model, QStringLiteral("Also use for area and fullscreen captures"),
        QStringLiteral("Adds rounded corners and a shadow so the capture sits on the background like a card."),
        SettingsKey::backdropAppliesToAreaCaptures, false);
    Form::Row* balance =
        switchRow(section, model, QStringLiteral("Auto-balance"),
                  QStringLiteral("Trims plain empty borders first, so the padding looks even on every side."),
                  SettingsKey::backdropAutoBalance, false);

    // The one place where the stored settings reach the swatches and the rows. The area switch is
    // among the keys because the Auto-balance row depends on it. The vector and the row pointers
    // are captured by value, as the locals are gone when the callback runs later.
    followKeys(model, background,
               {SettingsKey::backdrop, SettingsKey::backdropImagePath, SettingsKey::backdropAppliesToAreaCaptures},
               [&defaults, all, image, fileName, shape, padding, area, balance] {
                   const Backdrop current = Form::readEnum<Backdrop>(defaults, SettingsKey::backdrop);
                   const QString path = defaults.stringForKey(SettingsKey::backdropImagePath);
                   for (BackdropSwatch* swatch : all) {
                       // Called on all swatches, not just the new choice, so that the one chosen
                       // before loses its ring.
                       swatch->setSelected(swatch->backdrop() == current);
                       // Only the image swatch has a picture to read. It gets the path on each
                       // run, even an unchanged one, which makes it read the file again.
                       if (swatch->backdrop() == Backdrop::image)
                           swatch->setImagePath(path);
                   }
                   image->setVisible(current == Backdrop::image);
                   // Shows the last part of the path alone: "/pictures/sea.png" gives "sea.png",
                   // and an empty path gives an empty label.
                   setElidedText(fileName, QFileInfo(path).fileName(), 200);
                   // Hiding a row leaves its stored value as it is, so padding and shape come back
                   // unchanged when a backdrop is chosen again.
                   const bool hasBackdrop = current != Backdrop::none;
                   shape->setVisible(hasBackdrop);
                   padding->setVisible(hasBackdrop);
                   area->setVisible(hasBackdrop);
                   // Needs both conditions: with the backdrop at none the row stays hidden even if
                   // the area switch is still stored as on.
                   balance->setVisible(hasBackdrop && defaults.boolForKey(SettingsKey::backdropAppliesToAreaCaptures));
               });
}

void addPresetsSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    Form::Section* section = page->addSection(
        QStringLiteral("Presets"),
        QStringLiteral("Save your background, border, padding and shape together, then switch between them. The name "
                       "shows here while its settings are in use, and changing a setting shows Custom."));
    auto* row = section->add(new Form::Row(QStringLiteral("Preset")));
    auto* menuButton = new QPushButton(row);
    menuButton->setObjectName(QStringLiteral("presetMenuButton"));
    // Keeps Return from pressing this button when the tab sits in a dialog.
    menuButton->setAutoDefault(false);
    // Holds the button at its size hint, which setMenuButtonTitle() keeps within the limit by
    // shortening the text.
    menuButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // setMenu() does not take ownership, so the button is made the parent here to delete the menu
    // with it.
    auto* menu = new QMenu(menuButton);
    menuButton->setMenu(menu);
    row->addControl(menuButton);
    auto* popover = new PresetNamePopover(model, menuButton);
    popover->setObjectName(QStringLiteral("presetNamePopover"));

    // The items are made as the menu opens, so that none is deleted under
    // the one being chosen. Names are the user's: shown as typed.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&model, menu] {
        // Removes the items of the last opening; without this each opening would add the whole
        // list once more.
        menu->clear();
        const std::optional<QString>& active = model.activePreset();
        for (const DecorationPreset& preset : model.presets()) {
            // An empty optional equals no name, so with no active preset no item gets the tick.
            const QString title = active == preset.name ? QStringLiteral("\u2713 ") + preset.name : preset.name;
            // The item holds its own copy of the preset, so it does not depend on the model's list
            // staying unchanged until it is chosen.
            menu->addAction(verbatimText(title), &model, [&model, preset] { model.applyPreset(preset); });
        }
        // With no presets there is nothing to set apart, and the menu is just the Save item; the
        // Delete submenu is left out too.
        if (!model.presets().empty())
            menu->addSeparator();
        menu->addAction(QStringLiteral("Save Current Settings\u2026"), &model, [&model] { model.startNamingPreset(); });
        if (!model.presets().empty()) {
            QMenu* remove = menu->addMenu(QStringLiteral("Delete"));
            for (const DecorationPreset& preset : model.presets()) {
                // Deleting goes by name alone, so the item copies the name and not the whole
                // preset.
                const QString name = preset.name;
                remove->addAction(verbatimText(name), &model, [&model, name] { model.deletePreset(name); });
            }
        }
    });
    // Follows the model as a whole rather than listed keys, since the label depends on many
    // settings: changing one of them can turn a preset's name into Custom.
    follow(model, menuButton, [&model, menuButton] { setMenuButtonTitle(menuButton, model.presetMenuLabel()); });
}

} // namespace

// Sections appear in the order they are added, so the calls below set the layout of the tab from
// top to bottom.
Form::Page* makeBackgroundsTab(SettingsModel& model, QWidget* parent)
{
    using namespace TabSupport;
    auto* page = new Form::Page(parent);
    Form::Section* window = page->addSection(QStringLiteral("Window Captures"));
    switchRow(window, model, QStringLiteral("Window shadow"), QString(), SettingsKey::windowShadow, true);
    addBorderSection(page, model);
    addBackgroundSection(page, model);
    addPresetsSection(page, model);
    return page;
}

} // namespace stillwick
