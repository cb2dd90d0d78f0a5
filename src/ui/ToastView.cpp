// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ToastView.h"

#include "ui/SymbolIcon.h"
#include "ui/TextColumn.h"
#include "ui/WorkingModel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace stillwick {

namespace {

// Builds the two floating panels, each one row from makeRow(): a toast with symbol, texts and
// perhaps an action button, and a working panel with spinner, texts and Cancel. A toast is filled
// once in its constructor and reports a click on its button through onDismiss. The working panel
// follows its model: a change of title, detail or cancel state leads to refresh(), which reads
// them all again and refits the panel. The buttons refuse focus, so a click does not move the
// keyboard there.
constexpr int rowSpacing = 10;
constexpr int horizontalPadding = 14;
constexpr int verticalPadding = 10;
constexpr int detailLineLimit = 4;
// A symbol drawn at an 18-point font is about this tall.
constexpr int symbolSize = 20;

QHBoxLayout* makeRow(QWidget* panel)
{
    auto* row = new QHBoxLayout(panel);
    row->setSpacing(rowSpacing);
    row->setContentsMargins(
        FloatingPanel::outerPadding + horizontalPadding, FloatingPanel::outerPadding + verticalPadding,
        FloatingPanel::outerPadding + horizontalPadding, FloatingPanel::outerPadding + verticalPadding);
    // The panel takes the row's size hint and cannot be resized by hand, so its size follows its
    // contents.
    row->setSizeConstraint(QLayout::SetFixedSize);
    return row;
}

// The toast's symbol, in the accent colour.
class SymbolView : public QWidget {
public:
    SymbolView(const QString& name, QWidget* parent) : QWidget(parent), m_symbol(SymbolIcon::named(name))
    {
        setFixedSize(symbolSize, symbolSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The tint reaches only template symbols; a theme icon keeps its own colours. The pixmap
        // is null when no icon has the name.
        const QPixmap pixmap = m_symbol.pixmap(symbolSize, devicePixelRatioF(), palette().color(QPalette::Highlight));
        if (!pixmap.isNull())
            painter.drawPixmap(0, 0, pixmap);
    }

private:
    SymbolIcon m_symbol;
};

// A small indeterminate progress indicator: spokes that fade around.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // Eight steps of 80 ms make one turn in 640 ms.
            m_step = (m_step + 1) % spokes;
            QWidget::update();
        });
    }

protected:
    // Ticks only while shown, so a hidden spinner asks for no repaints.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        QColor colour = palette().color(QPalette::WindowText);
        for (int i = 0; i < spokes; ++i) {
            // How many steps ago spoke i was the brightest. At m_step 2, spoke 2 has age 0 and
            // alpha 1.0, spoke 1 age 1 and about 0.89, spoke 3 age 7 and 0.2; adding `spokes`
            // keeps the remainder from going negative.
            const int age = (m_step - i + spokes) % spokes;
            colour.setAlphaF(1.0 - 0.8 * age / (spokes - 1));
            painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
            painter.save();
            painter.rotate(360.0 * i / spokes);
            // With half the 1.8 pen the tip reaches 7.9 from the centre, just inside the 16-pixel
            // square.
            painter.drawLine(QPointF(0, -3.5), QPointF(0, -7));
            painter.restore();
        }
    }

private:
    static constexpr int spokes = 8;
    QTimer m_timer;
    int m_step = 0;
};

} // namespace

ToastView::ToastView(const QString& title, const std::optional<QString>& detail, const QString& systemImage,
                     const std::optional<ToastController::Action>& action, std::function<void()> onDismiss,
                     QWidget* parent)
    : FloatingPanel(parent), m_title(title), m_detail(detail), m_systemImage(systemImage)
{
    QHBoxLayout* row = makeRow(this);
    row->addWidget(new SymbolView(systemImage, this), 0, Qt::AlignVCenter);
    auto* column = new TextColumn(detailLineLimit, this);
    column->setTexts(title, detail);
    row->addWidget(column, 0, Qt::AlignVCenter);
    if (action) {
        m_button = new QPushButton(action->title, this);
        m_button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(m_button, 0, Qt::AlignVCenter);
        // The action first; then the toast goes at once.
        connect(m_button, &QPushButton::clicked, this, [perform = action->perform, onDismiss] {
            if (perform)
                perform();
            if (onDismiss)
                onDismiss();
        });
    }
}

WorkingView::WorkingView(WorkingModel* model, QWidget* parent)
    : FloatingPanel(parent),
      m_model(model),
      m_column(new TextColumn(0, this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    QHBoxLayout* row = makeRow(this);
    row->addWidget(new Spinner(this), 0, Qt::AlignVCenter);
    row->addWidget(m_column, 0, Qt::AlignVCenter);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    connect(m_cancel, &QPushButton::clicked, model, &WorkingModel::cancel);
    // Fills the row from the model as it stands, since the signals tell only of later changes.
    refresh();
    connect(model, &WorkingModel::titleChanged, this, &WorkingView::refresh);
    connect(model, &WorkingModel::detailChanged, this, &WorkingView::refresh);
    connect(model, &WorkingModel::canCancelChanged, this, &WorkingView::refresh);
}

void WorkingView::refresh()
{
    m_column->setTexts(m_model->title(), m_model->detail());
    // A hidden button takes no room in the row, so the panel is fitted after this.
    m_cancel->setVisible(m_model->canCancel());
    // Longer texts written while the job runs still show in full.
    fitToContent();
}

} // namespace stillwick
