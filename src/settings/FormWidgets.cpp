// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FormWidgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace stillwick::Form {

namespace {

// Builds and paints the parts of a settings form. A Page stacks Sections in a scroll area, a
// Section lays its rows out inside a painted box, and a Row sets labels on the left against
// controls on the right. Switch and the box paint themselves from the palette, with a few fixed
// greys chosen by how dark the window colour is. The box draws hairlines only between rows that
// are not hidden, so the Section watches its rows' events and repaints the box when one moves,
// resizes, appears or goes.
constexpr int kRowHorizontalMargin = 12;
constexpr int kRowVerticalMargin = 8;
constexpr int kRowMinimumHeight = 40;
constexpr qreal kBoxRadius = 9;

// Lightness runs from 0 to 255, so 128 is the middle. Used for the greys and hairlines that the
// palette has no role for.
bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

QFont captionFont(const QFont& base)
{
    QFont font = base;
    // A 10 point base gives 8.6 points. The base must be sized in points, as Qt reports -1 here
    // for a font set in pixels.
    font.setPointSizeF(base.pointSizeF() * 0.86);
    return font;
}

QFont headlineFont(const QFont& base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

QColor secondary(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    // Lowering the alpha instead of picking a grey lets the same rule work for dark text on light
    // and light text on dark.
    color.setAlphaF(0.58f);
    return color;
}

QColor orange()
{
    return QColor(0xC2, 0x5B, 0x00);
}

QColor green()
{
    return QColor(0x1E, 0x8E, 0x3E);
}

QLabel* secondaryLabel(const QString& text, bool wrap, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(wrap);
    // The colour is derived from the label's palette at the time it is built, and a changed copy
    // is set back on the label.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondary(palette));
    label->setPalette(palette);
    // Plain text stops QLabel from guessing the format, so a path or message containing angle
    // brackets appears as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* problemLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(captionFont(label->font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, orange());
    label->setPalette(palette);
    return label;
}

// --- Switch ------------------------------------------------------------------

Switch::Switch(QWidget* parent) : QAbstractButton(parent)
{
    // Being checkable makes a click flip the state before clicked(bool) is sent, so handlers
    // receive the new state.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Keeps layouts from stretching the switch beyond sizeHint().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const
{
    return {40, 22};
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Half the height makes the ends full half circles. At the hinted 40 by 22 the track is 38 by
    // 20 and the radius 10.
    const qreal radius = track.height() / 2;
    QColor fill = isChecked() ? palette().color(QPalette::Highlight)
                              : (isDark(palette()) ? QColor(0x5A, 0x5A, 0x5E) : QColor(0xC8, 0xC8, 0xCC));
    if (!isEnabled())
        fill.setAlphaF(0.45f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    // The knob keeps 2 pixels from the track's end. At the hinted size it is 16 wide, and its left
    // edge lies at 3 when off and at 39 - 2 - 16 = 21 when on.
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    // A faint black disc, 0.6 lower than the knob, serves as its shadow. It must be painted first
    // so that the white knob covers all but its lower rim.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(QRectF(x, track.top() + 2.6, knob, knob));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        QPen focus(palette().color(QPalette::Highlight), 1.5);
        painter.setPen(focus);
        // The brush is still white from the knob; without clearing it, the focus ring would be
        // filled and hide the switch.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
}

// --- Row ---------------------------------------------------------------------

Row::Row(const QString& title, const QString& caption, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kRowHorizontalMargin, kRowVerticalMargin, kRowHorizontalMargin, kRowVerticalMargin);
    layout->setSpacing(12);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    // The caption label is made even for an empty caption and merely hidden, so that setCaption()
    // can bring it up later.
    m_caption = secondaryLabel(caption, true, this);
    m_caption->setFont(captionFont(m_caption->font()));
    m_caption->setVisible(!caption.isEmpty());
    labels->addWidget(m_title);
    labels->addWidget(m_caption);
    // The labels take all the spare width and the controls none, which pushes the controls to the
    // right edge.
    layout->addLayout(labels, 1);
    m_controls = new QHBoxLayout;
    m_controls->setSpacing(8);
    layout->addLayout(m_controls, 0);
    setMinimumHeight(kRowMinimumHeight);
}

// In this form the title, caption and controls pointers stay null, which is why the setters,
// getters and addControl() test them first. On such a row the setters do nothing and the getters
// return a null string.
Row::Row(QWidget* content, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kRowHorizontalMargin, kRowVerticalMargin, kRowHorizontalMargin, kRowVerticalMargin);
    layout->addWidget(content);
    setMinimumHeight(kRowMinimumHeight);
}

void Row::setTitle(const QString& title)
{
    if (m_title)
        m_title->setText(title);
}

void Row::setCaption(const QString& caption)
{
    if (!m_caption)
        return;
    m_caption->setText(caption);
    m_caption->setVisible(!caption.isEmpty());
}

QString Row::title() const
{
    return m_title ? m_title->text() : QString();
}

QString Row::caption() const
{
    // isHidden() looks at the label's own flag, not at whether the window is on screen, so a
    // caption is reported even before the form is first shown.
    return m_caption && !m_caption->isHidden() ? m_caption->text() : QString();
}

// On a content-only row this does nothing, and the control keeps the parent it had.
void Row::addControl(QWidget* control)
{
    if (m_controls)
        m_controls->addWidget(control, 0, Qt::AlignVCenter);
}

// --- Section -------------------------------------------------------------------

// The rounded box behind a section's rows, with a hairline between rows.
class Section::Box : public QWidget {
public:
    explicit Box(QWidget* parent) : QWidget(parent) {}
    // The same layout as Section::m_rows. It must be set before the first paint, because
    // paintEvent() uses it unchecked.
    QVBoxLayout* rows = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = isDark(palette());
        QPainterPath outline;
        // The half-pixel inset puts the centre of the one-pixel outline in the middle of a pixel,
        // which keeps its straight edges sharp.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius, kBoxRadius);
        painter.fillPath(outline, palette().color(QPalette::Base));
        painter.setPen(QPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 28), 1));
        painter.drawPath(outline);
        // Hairlines between the rows shown.
        QWidget* previous = nullptr;
        painter.setPen(QPen(dark ? QColor(255, 255, 255, 22) : QColor(0, 0, 0, 20), 1));
        for (int i = 0; i < rows->count(); ++i) {
            QWidget* row = rows->itemAt(i)->widget();
            // Hidden rows are passed over without becoming `previous`, so with the middle one of
            // three rows hidden, a single line runs between the outer two.
            if (!row || row->isHidden())
                continue;
            if (previous) {
                // QRect::bottom() is the last pixel inside the row. A row from 2 to 41 followed by
                // one from 43 gives (41 + 43) / 2 = 42, and the added half centres the line on
                // pixel 42, the gap between them.
                const qreal y = std::floor((previous->geometry().bottom() + row->geometry().top()) / 2.0) + 0.5;
                painter.drawLine(QPointF(kRowHorizontalMargin, y), QPointF(width() - kRowHorizontalMargin, y));
            }
            previous = row;
        }
    }
};

Section::Section(const QString& title, const QString& footer, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_title = new QLabel(title, this);
    m_title->setFont(headlineFont(m_title->font()));
    m_title->setContentsMargins(4, 0, 0, 0);
    m_title->setVisible(!title.isEmpty());
    layout->addWidget(m_title);
    m_box = new Box(this);
    m_rows = new QVBoxLayout(m_box);
    m_rows->setContentsMargins(0, 2, 0, 2);
    // This one-pixel gap is where the box paints the hairline.
    m_rows->setSpacing(1);
    m_box->rows = m_rows;
    layout->addWidget(m_box);
    m_footer = secondaryLabel(footer, true, this);
    m_footer->setFont(captionFont(m_footer->font()));
    m_footer->setContentsMargins(4, 0, 4, 0);
    m_footer->setVisible(!footer.isEmpty());
    layout->addWidget(m_footer);
}

QString Section::title() const
{
    return m_title->text();
}

QString Section::footer() const
{
    return m_footer->text();
}

void Section::addRow(QWidget* row)
{
    m_rows->addWidget(row);
    // Lets eventFilter() below see this row's changes. A widget put into the layout without it
    // could leave stale hairlines.
    row->installEventFilter(this);
}

void Section::insertRow(QWidget* row, QWidget* before)
{
    // indexOf() gives -1 when `before` is not in this section, and the row is then appended at the
    // end.
    const int index = m_rows->indexOf(before);
    m_rows->insertWidget(index < 0 ? m_rows->count() : index, row);
    row->installEventFilter(this);
}

QList<QWidget*> Section::visibleRows() const
{
    QList<QWidget*> rows;
    for (int i = 0; i < m_rows->count(); ++i) {
        QWidget* row = m_rows->itemAt(i)->widget();
        // Tests each row's own flag, so rows count as shown even while the whole page is out of
        // sight, as on a tab not selected.
        if (row && !row->isHidden())
            rows.append(row);
    }
    return rows;
}

bool Section::eventFilter(QObject* watched, QEvent* event)
{
    // A row shown, hidden or moved moves the hairlines; a section whose rows
    // are all hidden goes away with them.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Move:
    case QEvent::Resize:
        // Only schedules a repaint, so several row events in one layout pass can end in a single
        // paint.
        m_box->update();
        break;
    default:
        break;
    }
    // The base class returns false, so the row still handles the event itself.
    return QWidget::eventFilter(watched, event);
}

// --- Page ----------------------------------------------------------------------

Page::Page(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so long labels wrap. This matters because the
    // horizontal scroll bar is switched off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(20, 16, 20, 20);
    m_layout->setSpacing(18);
    // The stretch stays last and takes up the spare height, which keeps the sections together at
    // the top.
    m_layout->addStretch(1);
    // The content's layout is already in place at this point, as QScrollArea requires. From here
    // on widget() returns the content, which addSection() uses as the parent.
    setWidget(content);
    viewport()->setAutoFillBackground(false);
}

Section* Page::addSection(const QString& title, const QString& footer)
{
    auto* section = new Section(title, footer, widget());
    // Inserts just before the closing stretch. With two sections present the layout holds three
    // items, so the new one goes in at index 2.
    m_layout->insertWidget(m_layout->count() - 1, section);
    m_sections.append(section);
    return section;
}

} // namespace stillwick::Form
