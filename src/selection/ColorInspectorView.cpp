// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/ColorInspectorView.h"

#include "selection/ContrastRatings.h"
#include "selection/SavedPalette.h"
#include "ui/HoverTitleSource.h"
#include "ui/SymbolIcon.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace stillwick {

namespace {

// The platform's text styles, in pixels.
enum class TextStyle { caption, caption2, callout, title3 };

// The switch has no default, so a compiler can warn when a new style lacks a size; the last return
// only serves a value outside the enum.
int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::caption:
        return 11;
    case TextStyle::caption2:
        return 10;
    case TextStyle::callout:
        return 12;
    case TextStyle::title3:
        return 15;
    }
    return 12;
}

// Size and weight are set on top of whichever family is chosen, so monospaced and ordinary text of
// one style get the same pixel size.
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal, bool monospaced = false)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPixelSize(pixelSize(style));
    font.setWeight(weight);
    return font;
}

// The colour is read from the widget's palette at the time of the call, and alpha replaces the
// palette's own. Paint methods ask again at each paint; labels and icons keep what they got when
// they were made.
QColor primary(const QWidget& widget, double alpha = 1)
{
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(float(alpha));
    return color;
}

QColor secondaryColor(const QWidget& widget)
{
    return primary(widget, 0.55);
}

QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent, bool secondary = false)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Left on automatic, QLabel would treat text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    if (secondary) {
        QPalette palette = label->palette();
        // The base colour comes from the label itself, which already has its parent and so the
        // palette it inherits. Only this label's copy of the palette changes.
        palette.setColor(QPalette::WindowText, secondaryColor(*label));
        label->setPalette(palette);
    }
    return label;
}

// "HEX", "WCAG"...: a small secondary label in a box 48 points wide.
QLabel* makeRowLabel(const QString& text, QWidget* parent)
{
    QLabel* label = makeLabel(text, textFont(TextStyle::caption, QFont::Medium), parent, true);
    // One width for all row labels lines up the values beside them in a column.
    label->setFixedWidth(48);
    return label;
}

QToolButton* makeIconButton(const QString& symbol, const QString& hoverTitle, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // A click must not move the keyboard focus to the button; the view's other buttons follow the
    // same rule.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(14, 14));
    // This pixmap is made once, with a fixed scale of 2. LevelBadge draws its symbol at each paint
    // and can use the widget's actual ratio instead.
    button->setIcon(SymbolIcon::named(symbol).pixmap(14, 2, primary(*button, 0.7)));
    button->setFixedSize(24, 22);
    // The button has only an icon, so the hover title also serves as its name for assistive tools.
    button->setAccessibleName(hoverTitle);
    HoverTitleSource::attach(button, hoverTitle, Qt::AlignRight);
    return button;
}

// The fill is painted first and without a pen, so a translucent border lies over it and takes on
// some of its colour.
void paintBorderedRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                              const QColor& border)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    // One point wide, inside the edge.
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so the path moves in by half the pen's width. On a 44 wide
    // swatch it runs from 0.5 to 43.5 and the stroke covers 0 to 1 and 43 to 44; the radius
    // shrinks from 8 to 7.5 to stay parallel to the edge.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

// Channels go through SRGBColor::byte() and the result is fully opaque.
QColor qColor(const SRGBColor& color)
{
    return QColor(SRGBColor::byte(color.red), SRGBColor::byte(color.green), SRGBColor::byte(color.blue));
}

// The inks draw a badge's symbol and text. The fills are kept opaque here, and LevelBadge thins
// its own copy when it paints.
const QColor passedInk(28, 135, 55);
const QColor passedFill(52, 199, 89);
const QColor failedInk(215, 0, 21);
const QColor failedFill(255, 59, 48);

} // namespace

// The picked colour as a rounded square.
class InspectorSwatch : public QWidget {
public:
    explicit InspectorSwatch(QWidget* parent) : QWidget(parent) { setFixedSize(44, 44); }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBorderedRoundedRect(painter, QRectF(rect()), 8, m_color, primary(*this, 0.2));
    }

private:
    // Invalid until the first setColor(); the view's constructor ends in refresh(), which sets it
    // before the first paint.
    QColor m_color;
};

// "Aa" in the text colour on the background colour.
class ContrastSample : public QWidget {
public:
    explicit ContrastSample(QWidget* parent) : QWidget(parent) { setFixedSize(72, 52); }
    void setColors(const QColor& text, const QColor& background)
    {
        m_text = text;
        m_background = background;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBorderedRoundedRect(painter, QRectF(rect()), 8, m_background, primary(*this, 0.2));
        QFont font;
        font.setPixelSize(26);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(m_text);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Aa"));
    }

private:
    // Both colours stay invalid until there is a background to compare with; refresh() sets them
    // in the same call that shows the section.
    QColor m_text;
    QColor m_background;
};

// One WCAG level, green with a check mark when passed, red with a cross when
// not.
class LevelBadge : public QWidget {
public:
    LevelBadge(const QString& level, QWidget* parent) : QWidget(parent), m_level(level)
    {
        // The font is set on the widget so that sizeHint() measures with the very font
        // paintEvent() draws with.
        setFont(textFont(TextStyle::caption2, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // A repaint is enough, with no new layout: the check mark and the cross have the same size, so
    // the result never changes the size hint. The accessible name carries the result for those who
    // can't see the colour.
    void setPassed(bool passed)
    {
        m_passed = passed;
        setAccessibleName(m_level + (passed ? QStringLiteral(" passed") : QStringLiteral(" failed")));
        update();
    }
    bool isPassed() const { return m_passed; }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        const int text = int(std::ceil(metrics.horizontalAdvance(m_level)));
        const int height = int(std::ceil(metrics.height()));
        // Left margin, symbol, gap, text and right margin. Text 20 wide and 12 high gives 6 + 9 +
        // 3 + 20 + 6 = 44 by 18. paintEvent() repeats these offsets, so the two must change
        // together.
        return QSize(6 + symbolSize + 3 + text + 6, height + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_passed ? passedFill : failedFill;
        fill.setAlphaF(0.18f);
        const QColor ink = m_passed ? passedInk : failedInk;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const QRectF capsule(rect());
        // A radius of half the height makes the ends full half circles.
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        const QPixmap symbol = SymbolIcon::named(m_passed ? QStringLiteral("checkmark") : QStringLiteral("xmark"))
                                   .pixmap(symbolSize, devicePixelRatioF(), ink);
        // Dividing by 2.0 keeps the half point: in a badge 18 high the symbol starts at 4.5, not
        // 4.
        painter.drawPixmap(QPointF(6, (height() - symbolSize) / 2.0), symbol);
        painter.setPen(ink);
        painter.setFont(font());
        // The text starts at 6 + 9 + 3 = 18, as counted in sizeHint(). The rectangle runs past the
        // right edge, which doesn't matter to left-aligned text.
        painter.drawText(QRectF(6 + symbolSize + 3, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_level);
    }

private:
    static constexpr int symbolSize = 9;
    QString m_level;
    bool m_passed = false;
};

// Builds every widget once, top to bottom, with the changing labels empty; refresh() fills them.
// The model is not owned and must outlive the view: ColorInspectorController deletes its panel,
// and the view with it, before its model member is destroyed. An empty onCompare is allowed.
ColorInspectorView::ColorInspectorView(ColorInspectorModel& model, std::function<void()> onCompare,
                                       UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_model(model), m_onCompare(std::move(onCompare)), m_defaults(defaults)
{
    // Only the height varies with the content, and the controller's panel follows it.
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(12);

    // 1. Header: the swatch, the caption and the hex text.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_swatch = new InspectorSwatch(this);
    m_swatch->setObjectName(QStringLiteral("swatch"));
    header->addWidget(m_swatch);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_caption = makeLabel(QString(), textFont(TextStyle::caption), this, true);
    m_hex = makeLabel(QString(), textFont(TextStyle::title3, QFont::DemiBold, true), this);
    m_hex->setObjectName(QStringLiteral("hexTitle"));
    titles->addWidget(m_caption);
    titles->addWidget(m_hex);
    header->addLayout(titles);
    header->addStretch();
    column->addLayout(header);

    // 2. The four formats.
    auto* formats = new QVBoxLayout;
    formats->setSpacing(4);
    // Each call also records the row's label and button in the arrays that refresh() later goes
    // through.
    for (const ColorFormat format : allCases<ColorFormat>())
        formats->addWidget(makeFormatRow(format));
    column->addLayout(formats);

    // 3. A divider.
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    // A plain QWidget paints no background of its own when it is a child; with this it fills
    // itself with the Window colour set below.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, primary(*this, 0.12));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    // 4. Compare, or the ratings of the comparison.
    m_compareButton = new QPushButton(QStringLiteral("Compare with Another Color\u2026"), this);
    m_compareButton->setObjectName(QStringLiteral("compareButton"));
    m_compareButton->setIcon(
        SymbolIcon::named(QStringLiteral("circle.lefthalf.filled")).pixmap(14, 2, primary(*this, 0.8)));
    m_compareButton->setIconSize(QSize(14, 14));
    m_compareButton->setFocusPolicy(Qt::NoFocus);
    m_compareButton->setMinimumHeight(30);
    m_compareButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The controller's callback only hides the panel, so this button still exists when the call
    // returns. Calling an empty std::function would throw, hence the test.
    connect(m_compareButton, &QPushButton::clicked, this, [this] {
        if (m_onCompare)
            m_onCompare();
    });
    column->addWidget(m_compareButton);
    // The button and this section are both in the column, but refresh() shows exactly one of them,
    // and a hidden widget takes no room in the layout.
    m_contrast = makeContrastSection();
    column->addWidget(m_contrast);

    // 5. Save to the palette.
    m_saveButton = new QToolButton(this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setAutoRaise(true);
    m_saveButton->setFocusPolicy(Qt::NoFocus);
    m_saveButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_saveButton->setIcon(SymbolIcon::named(QStringLiteral("paintpalette")).pixmap(14, 2, primary(*this, 0.8)));
    m_saveButton->setIconSize(QSize(14, 14));
    m_saveButton->setCursor(Qt::PointingHandCursor);
    connect(m_saveButton, &QToolButton::clicked, this, &ColorInspectorView::saveToPalette);
    column->addWidget(m_saveButton, 0, Qt::AlignLeft);

    // 6 and 7. What was just done.
    m_savedCaption =
        makeLabel(QStringLiteral("Saved. It's in the editor's palette."), textFont(TextStyle::caption), this, true);
    m_copiedCaption = makeLabel(QString(), textFont(TextStyle::caption), this, true);
    m_copiedCaption->setObjectName(QStringLiteral("copiedCaption"));
    column->addWidget(m_savedCaption);
    column->addWidget(m_copiedCaption);

    // All four signals lead to the same full refresh, so no field needs its own update path. A
    // swap emits two of them and refreshes twice; the second pass shows the final pair.
    for (auto signal : {&ColorInspectorModel::textChanged, &ColorInspectorModel::backgroundChanged,
                        &ColorInspectorModel::copiedChanged, &ColorInspectorModel::savedToPaletteChanged})
        connect(&m_model, signal, this, &ColorInspectorView::refresh);
    // This must stay last: refresh() touches the widgets made above without testing for null.
    refresh();
}

QWidget* ColorInspectorView::makeFormatRow(ColorFormat format)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(makeRowLabel(label(format), row));
    QLabel* value = makeLabel(QString(), textFont(TextStyle::callout, QFont::Normal, true), row);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setObjectName(QStringLiteral("format.") + rawValue(format));
    layout->addWidget(value);
    layout->addStretch();
    QToolButton* button = makeIconButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy ") + label(format), row);
    button->setObjectName(QStringLiteral("copy.") + rawValue(format));
    // The label is read at the click, not when the row is made, so what is copied is exactly the
    // text now shown.
    connect(button, &QToolButton::clicked, this, [this, value] { copy(value->text()); });
    layout->addWidget(button);
    // The format's value is the index here and in refresh(), so the values must run from zero
    // without gaps and fit both arrays.
    m_formatTexts[size_t(format)] = value;
    m_copyButtons[size_t(format)] = button;
    return row;
}

// Only builds the section and stores the widgets that change; their values come from refresh()
// once there is a background. The caller puts the result in its column.
QWidget* ColorInspectorView::makeContrastSection()
{
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("contrastSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* sampleRow = new QHBoxLayout;
    sampleRow->setSpacing(10);
    m_sample = new ContrastSample(section);
    m_sample->setObjectName(QStringLiteral("sample"));
    sampleRow->addWidget(m_sample);
    auto* backgroundTitles = new QVBoxLayout;
    backgroundTitles->setSpacing(2);
    // This stretch and the one after the hex label centre the two lines beside the taller sample.
    backgroundTitles->addStretch();
    backgroundTitles->addWidget(makeLabel(QStringLiteral("Background"), textFont(TextStyle::caption), section, true));
    m_backgroundHex = makeLabel(QString(), textFont(TextStyle::callout, QFont::Normal, true), section);
    m_backgroundHex->setObjectName(QStringLiteral("backgroundHex"));
    backgroundTitles->addWidget(m_backgroundHex);
    backgroundTitles->addStretch();
    sampleRow->addLayout(backgroundTitles);
    sampleRow->addStretch();
    m_swapButton =
        makeIconButton(QStringLiteral("arrow.up.arrow.down"), QStringLiteral("Swap text and background"), section);
    m_swapButton->setObjectName(QStringLiteral("swapButton"));
    connect(m_swapButton, &QToolButton::clicked, this, [this] { m_model.swap(); });
    sampleRow->addWidget(m_swapButton);
    m_eyedropperButton =
        makeIconButton(QStringLiteral("eyedropper"), QStringLiteral("Pick a different background"), section);
    m_eyedropperButton->setObjectName(QStringLiteral("eyedropperButton"));
    // Runs the same callback as the compare button. The text colour stays; a new pick replaces the
    // background, and a cancelled one leaves the old background in place.
    connect(m_eyedropperButton, &QToolButton::clicked, this, [this] {
        if (m_onCompare)
            m_onCompare();
    });
    sampleRow->addWidget(m_eyedropperButton);
    column->addLayout(sampleRow);

    // The value parameter is a reference to a member pointer, so each call sets m_ratio or m_lc
    // itself. Rows are appended when called, so the order of the calls is the order on screen: the
    // badges go in between the two.
    auto valueRow = [&](const QString& title, QLabel*& value, const QString& name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        QLabel* label = makeRowLabel(title, section);
        // The label is set in 11 pixels and the value in 15; aligning baselines makes them read as
        // one line.
        row->addWidget(label, 0, Qt::AlignBaseline);
        value = makeLabel(QString(), textFont(TextStyle::title3, QFont::DemiBold, true), section);
        value->setObjectName(name);
        row->addWidget(value, 0, Qt::AlignBaseline);
        row->addStretch();
        column->addLayout(row);
    };
    valueRow(QStringLiteral("WCAG"), m_ratio, QStringLiteral("ratioText"));

    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    // A badge's index is its level's index, and refresh() pairs the same index with the result of
    // passedLevels(). The orders must agree, and m_badges must have room for every level.
    for (size_t i = 0; i < ContrastRatings::levels.size(); ++i) {
        m_badges[i] = new LevelBadge(QString::fromLatin1(ContrastRatings::levels[i].label), section);
        m_badges[i]->setObjectName(QStringLiteral("badge.%1").arg(i));
        badges->addWidget(m_badges[i]);
    }
    badges->addStretch();
    column->addLayout(badges);

    valueRow(QStringLiteral("APCA"), m_lc, QStringLiteral("lcText"));
    m_verdict = makeLabel(QString(), textFont(TextStyle::caption), section, true);
    m_verdict->setObjectName(QStringLiteral("verdictText"));
    column->addWidget(m_verdict);
    return section;
}

// Rewrites the view from the model alone and never changes the model, so it can't set off its own
// signals. It is safe to call repeatedly, with or without a background.
void ColorInspectorView::refresh()
{
    const SRGBColor& text = m_model.text();
    const std::optional<SRGBColor>& background = m_model.background();
    const QString hex = text.hex();

    m_swatch->setColor(qColor(text));
    m_caption->setText(background ? QStringLiteral("Text") : QStringLiteral("Picked color"));
    m_hex->setText(hex);
    for (const ColorFormat format : allCases<ColorFormat>())
        m_formatTexts[size_t(format)]->setText(stillwick::format(format, text));

    m_compareButton->setVisible(!background);
    m_contrast->setVisible(background.has_value());
    // Without a background these labels keep their old values, unseen because the section is
    // hidden, and are rewritten before they are next painted.
    if (background) {
        m_sample->setColors(qColor(text), qColor(*background));
        m_backgroundHex->setText(background->hex());
        const double ratio = SRGBColor::contrastRatio(text, *background);
        m_ratio->setText(ContrastRatings::ratioText(ratio));
        const std::array<bool, 4> passed = ContrastRatings::passedLevels(ratio);
        for (size_t i = 0; i < m_badges.size(); ++i)
            m_badges[i]->setPassed(passed[i]);
        // The text colour goes first: unlike the WCAG ratio, APCA contrast depends on which colour
        // is the text, so a swap can change the value and the verdict.
        const double lc = SRGBColor::apcaContrast(text, *background);
        m_lc->setText(ContrastRatings::lcText(lc));
        m_verdict->setText(ContrastRatings::apcaVerdict(lc));
    }

    m_saveButton->setText(QStringLiteral("Save ") + hex + QStringLiteral(" to Palette"));
    // An empty optional equals no string, so nothing shows before the first save. After saving
    // #FF0000, the caption goes when a swap makes the text #FFFFFF and returns when it is swapped
    // back.
    m_savedCaption->setVisible(m_model.savedToPalette() == hex);
    const std::optional<QString>& copied = m_model.copied();
    m_copiedCaption->setVisible(copied.has_value());
    m_copiedCaption->setText(copied ? QStringLiteral("Copied ") + *copied : QString());

    // A label that changes size invalidates only the outer layout of the
    // widget it is in, not the row inside it that holds it: the rows keep the
    // size hints they had when their layout was last activated. The section
    // was last activated as it was shown above, before its labels were filled
    // (empty, the monospaced ones are not as tall under every font), and a
    // hidden window's layouts are not activated again until it is shown. Both
    // are activated now, innermost first, so that the view's size hint is that
    // of what it shows as soon as it changes.
    for (QWidget* widget : {m_contrast, static_cast<QWidget*>(this)})
        widget->layout()->activate();
}

// Names the Clipboard mode explicitly, so the separate mouse selection of some platforms is left
// alone. Copying the same text again rewrites the clipboard, but the model sends no signal and the
// caption stays as it is.
void ColorInspectorView::copy(const QString& text)
{
    // Cleared first, so nothing of an earlier copy stays beside the text.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
    m_model.setCopied(text);
}

void ColorInspectorView::saveToPalette()
{
    SavedPalette::add(m_defaults, m_model.text());
    // Drops the copied caption, so that after a save only the saved one is shown. The reverse
    // doesn't hold: copy() leaves the saved colour set, and both captions can then be visible.
    m_model.setCopied(std::nullopt);
    // Stored in the form refresh() compares with, the hex() of the text colour.
    m_model.setSavedToPalette(m_model.text().hex());
}

} // namespace stillwick
