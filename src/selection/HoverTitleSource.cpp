// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/HoverTitleSource.h"

#include "selection/HoverTitleHost.h"

#include <QEvent>
#include <QWidget>

namespace stillwick {

namespace {

// The host the title goes to, looked up when it is needed: the control may
// be put into its window after the source was attached.
QPointer<HoverTitleHost> hostOf(QWidget* control)
{
    return control ? HoverTitleHost::of(control->parentWidget()) : nullptr;
}

} // namespace

HoverTitleSource::HoverTitleSource(QWidget* control, QString title, Qt::AlignmentFlag alignment)
    : QObject(control), m_control(control), m_title(std::move(title)), m_alignment(alignment)
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(delayMilliseconds);
    connect(&m_delay, &QTimer::timeout, this, &HoverTitleSource::showTitle);
    if (control) {
        control->setAccessibleDescription(m_title);
        control->installEventFilter(this);
    }
}

HoverTitleSource::~HoverTitleSource()
{
    // The control is going: its title goes with it. Its parents may be half
    // gone, so only the host the title went to is asked.
    m_delay.stop();
    clearTitle(m_host);
}

HoverTitleSource* HoverTitleSource::attach(QWidget* control, const QString& title, Qt::AlignmentFlag alignment)
{
    return new HoverTitleSource(control, title, alignment);
}

void HoverTitleSource::hoverChanged(bool hovering)
{
    m_delay.stop();
    if (hovering) {
        m_delay.start();
        return;
    }
    clearTitle(m_host ? m_host : hostOf(m_control));
}

void HoverTitleSource::clearTitle(HoverTitleHost* host)
{
    // Only a title with our text is taken away; another control's stays.
    if (!host)
        return;
    const std::optional<HoverTitleCenter::Item>& item = host->center().item();
    if (item && item->title == m_title)
        host->center().setItem(std::nullopt);
}

void HoverTitleSource::dismiss()
{
    hoverChanged(false);
}

void HoverTitleSource::showTitle()
{
    HoverTitleHost* host = hostOf(m_control);
    if (!host || !m_control)
        return;
    m_host = host;
    const QRectF frame(m_control->mapTo(host, QPoint(0, 0)), QSizeF(m_control->size()));
    host->center().setItem(HoverTitleCenter::Item{m_title, frame, m_alignment});
}

bool HoverTitleSource::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_control) {
        switch (event->type()) {
        case QEvent::Enter:
            hoverChanged(true);
            break;
        case QEvent::Leave:
            hoverChanged(false);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Hide:
            dismiss();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace stillwick
