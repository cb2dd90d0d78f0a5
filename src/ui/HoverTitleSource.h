// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

namespace stillwick {

class HoverTitleHost;

// Gives a control its hover title: after the pointer has rested on it for
// 0.4 seconds, the title appears in the bubble of the nearest HoverTitleHost
// above it, lined up with the control as `alignment` says (AlignLeft,
// AlignHCenter or AlignRight). Leaving the control, pressing it, or the
// control going away takes the title down again (only when the title shown
// is this one's) and cancels a pending one. The title also becomes the
// control's accessible description. Owned by the control.
class HoverTitleSource : public QObject {
    Q_OBJECT
public:
    static constexpr int delayMilliseconds = 400;

    // Attaches a source to the control, or retitles the one it has.
    static HoverTitleSource* attach(QWidget* control, const QString& title,
                                    Qt::AlignmentFlag alignment = Qt::AlignHCenter);
    // The control's source; null without one.
    static HoverTitleSource* of(const QWidget* control);
    ~HoverTitleSource() override;

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    Qt::AlignmentFlag alignment() const { return m_alignment; }
    bool isPending() const { return m_delay.isActive(); }

    void hoverChanged(bool hovering);
    void dismiss() { hoverChanged(false); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HoverTitleSource(QWidget* control, const QString& title, Qt::AlignmentFlag alignment);
    void show();

    QWidget* m_control;
    // Where this title was last shown, for taking it down when the control
    // goes away.
    QPointer<HoverTitleHost> m_host;
    QString m_title;
    Qt::AlignmentFlag m_alignment;
    QTimer m_delay;
};

} // namespace stillwick
