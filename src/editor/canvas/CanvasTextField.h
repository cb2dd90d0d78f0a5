// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

class QPlainTextEdit;

namespace stillwick {

// The in-place field in which a text annotation is typed: its own font size
// and colour, a faint accent wash and edge, growing downwards with its lines
// and sideways with its text between 120 and 480 points. Return ends the
// editing (Shift+Return starts a new line), as does Escape.
class CanvasTextField : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 2;
    static constexpr int minimumWidth = 120;
    static constexpr int maximumWidth = 480;

    explicit CanvasTextField(QWidget* parent = nullptr);

    QString text() const;
    // Keeps the caret where it is when the text is the same.
    void setText(const QString& text);
    // Pixel size of the letters, and their colour.
    void setLook(double pixelSize, const QColor& color, const QColor& accent);
    void focusText();
    QPlainTextEdit* editor() const { return m_editor; }

Q_SIGNALS:
    void textEdited(const QString& text);
    void submitted();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToText();

    QPlainTextEdit* m_editor;
    QColor m_accent;
    bool m_settingText = false;
};

} // namespace stillwick
