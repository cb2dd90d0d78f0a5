// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/canvas/CanvasTextField.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <cmath>

namespace stillwick {

// Wraps a frameless, see-through text editor in a widget that fits itself to the text and paints
// the tinted box behind it. A change of the text runs fitToText, which sizes editor and widget
// together, and then sends textEdited unless setText caused the change, so a caller writing text
// in gets no echo. A change of look also ends in a new fit, since the sizes come from the editor's
// font. The event filter sees the editor's key presses before the editor does and turns those that
// end the typing into submitted.
CanvasTextField::CanvasTextField(QWidget* parent) : QWidget(parent), m_editor(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("canvasTextField"));
    m_editor->setFrameStyle(QFrame::NoFrame);
    m_editor->setPlaceholderText(QStringLiteral("Text"));
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_editor->document()->setDocumentMargin(0);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(palette);
    m_editor->move(padding, padding);
    m_editor->installEventFilter(this);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        fitToText();
        if (!m_settingText)
            Q_EMIT textEdited(text());
    });
}

QString CanvasTextField::text() const
{
    return m_editor->toPlainText();
}

void CanvasTextField::setText(const QString& text)
{
    if (text == this->text())
        return;
    // setPlainText sends textChanged before it returns, so the flag must be up around it; the
    // handler still fits the field but keeps textEdited back.
    m_settingText = true;
    m_editor->setPlainText(text);
    m_editor->moveCursor(QTextCursor::End);
    m_settingText = false;
}

void CanvasTextField::setLook(double pixelSize, const QColor& color, const QColor& accent)
{
    QFont font = this->font();
    // QFont takes no pixel size below 1: at a small zoom 0.3 would round to 0, so it becomes 1.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(QFont::DemiBold);
    if (font != m_editor->font())
        m_editor->setFont(font);
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Text, color);
    QColor placeholder = color;
    placeholder.setAlphaF(0.45f);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    m_editor->setPalette(palette);
    m_accent = accent;
    fitToText();
    update();
}

void CanvasTextField::focusText()
{
    m_editor->setFocus(Qt::OtherFocusReason);
}

void CanvasTextField::fitToText()
{
    const QFontMetricsF metrics(m_editor->font());
    double widest = metrics.horizontalAdvance(m_editor->placeholderText());
    const QStringList lines = text().split(QLatin1Char('\n'));
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Room for the caret after the last letter.
    const int inner = std::clamp(int(std::ceil(widest + metrics.averageCharWidth())), minimumWidth - 2 * padding,
                                 maximumWidth - 2 * padding);
    m_editor->setFixedWidth(inner);
    m_editor->document()->setTextWidth(inner);
    // Lines longer than the field wrap onto more lines.
    double lineCount = 0;
    for (const QString& line : lines) {
        const double wide = metrics.horizontalAdvance(line);
        lineCount += std::max(1.0, std::ceil(wide / inner));
    }
    const int height = int(std::ceil(std::max(lineCount, 1.0) * metrics.lineSpacing() + 2));
    m_editor->setFixedHeight(height);
    setFixedSize(inner + 2 * padding, height + 2 * padding);
}

bool CanvasTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if ((returnKey && !(key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)))
            || key->key() == Qt::Key_Escape) {
            Q_EMIT submitted();
            return true;
        }
        // Return gets here just with Shift or Alt held. The newline is put in by hand, and true
        // keeps the editor from handling the key as well.
        if (returnKey) {
            m_editor->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CanvasTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor wash = m_accent;
    wash.setAlphaF(0.08f);
    painter.fillRect(rect(), wash);
    QColor edge = m_accent;
    edge.setAlphaF(0.6f);
    painter.setPen(QPen(edge, 1));
    // The half-point inset puts the middle of the 1-wide pen inside the widget; on the bare
    // rectangle half of the line would be cut off.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace stillwick
