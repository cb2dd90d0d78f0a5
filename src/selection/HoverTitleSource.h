// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

namespace stillwick {

class HoverTitleHost;

// Gives one control a hover title: after the pointer has rested on it for
// 0.4 seconds, its title shows in the nearest HoverTitleHost above it;
// leaving, clicking or hiding the control takes the title away. The title
// is also the control's accessible description. The control owns it.
class HoverTitleSource : public QObject {
    Q_OBJECT
public:
    static constexpr int delayMilliseconds = 400;

    // `alignment`: Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight.
    HoverTitleSource(QWidget* control, QString title, Qt::AlignmentFlag alignment);
    ~HoverTitleSource() override;

    // Attaches a source to `control`.
    static HoverTitleSource* attach(QWidget* control, const QString& title, Qt::AlignmentFlag alignment);

    const QString& title() const { return m_title; }
    bool isPending() const { return m_delay.isActive(); }

    void hoverChanged(bool hovering);
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTitle();
    void clearTitle(HoverTitleHost* host);

    QPointer<QWidget> m_control;
    // The host the title last went to.
    QPointer<HoverTitleHost> m_host;
    QString m_title;
    Qt::AlignmentFlag m_alignment;
    QTimer m_delay;
};

} // namespace stillwick
