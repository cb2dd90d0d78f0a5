// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HoverTitleSource.h"

#include "ui/HoverTitleHost.h"

#include <QEvent>
#include <QWidget>

namespace stillwick {

// Turns the pointer's events on a control into requests to a title host. The event filter feeds
// hoverChanged(), which runs the one-shot m_delay, and show() then hands title, frame and
// alignment to the host's centre. That centre is shared by the controls under one host, so a
// source clears it only while the title there equals its own.
HoverTitleSource* HoverTitleSource::attach(QWidget* control, const QString& title, Qt::AlignmentFlag alignment)
{
    if (HoverTitleSource* existing = of(control)) {
        // Stored apart from the title, since setTitle() returns early for an equal one; the next
        // show() reads it.
        existing->m_alignment = alignment;
        existing->setTitle(title);
        return existing;
    }
    return new HoverTitleSource(control, title, alignment);
}

HoverTitleSource* HoverTitleSource::of(const QWidget* control)
{
    // Direct children only, or the source of a control nested inside this one could be returned.
    return control ? control->findChild<HoverTitleSource*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

HoverTitleSource::HoverTitleSource(QWidget* control, const QString& title, Qt::AlignmentFlag alignment)
    : QObject(control), m_control(control), m_title(title), m_alignment(alignment)
{
    m_delay.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the pause must be whole.
    m_delay.setTimerType(Qt::PreciseTimer);
    m_delay.setInterval(delayMilliseconds);
    connect(&m_delay, &QTimer::timeout, this, &HoverTitleSource::show);
    control->installEventFilter(this);
    control->setAccessibleDescription(title);
    control->setAttribute(Qt::WA_Hover);
}

HoverTitleSource::~HoverTitleSource()
{
    if (m_host && m_host->center().item() && m_host->center().item()->title == m_title)
        m_host->center().setItem(std::nullopt);
}

void HoverTitleSource::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    // A title on screen that is now out of date goes; the new one shows
    // after the next rest.
    dismiss();
    // Only after dismiss(), which recognises the title on screen by comparing it with the old
    // m_title.
    m_title = title;
    m_control->setAccessibleDescription(title);
}

bool HoverTitleSource::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_control) {
        switch (event->type()) {
        case QEvent::Enter:
            hoverChanged(true);
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Hide:
        case QEvent::DeferredDelete:
            dismiss();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void HoverTitleSource::hoverChanged(bool hovering)
{
    // Also cancels a pending show(); a new enter starts the full 400 ms again.
    m_delay.stop();
    if (hovering) {
        m_delay.start();
        return;
    }
    HoverTitleHost* host = m_host ? m_host.data() : HoverTitleHost::find(m_control);
    if (!host)
        return;
    HoverTitleCenter& center = host->center();
    // Two controls may share a title: either one takes it down.
    if (center.item() && center.item()->title == m_title)
        center.setItem(std::nullopt);
}

void HoverTitleSource::show()
{
    HoverTitleHost* host = HoverTitleHost::find(m_control);
    if (!host || !m_control->isVisible())
        return;
    m_host = host;
    // The host lies over its parent, so the parent's coordinates serve as the host's; mapTo()
    // needs that parent to be an ancestor of the control.
    const QRectF frame(m_control->mapTo(host->parentWidget(), QPoint(0, 0)), m_control->size());
    host->center().setItem(HoverTitleCenter::Item{m_title, frame, m_alignment});
}

} // namespace stillwick
