// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/KeystrokeHUDModel.h"

#include <QTextBoundaryFinder>

#include <vector>

namespace stillwick {

namespace {

// The positions where the grapheme clusters of `text` begin.
std::vector<qsizetype> clusterStarts(const QString& text)
{
    std::vector<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() moves before it reports, so position 0 is not found here and is put in
    // front afterwards. The end of the text is a boundary too, but no cluster begins there.
    for (qsizetype at = finder.toNextBoundary(); at >= 0 && at <= text.size(); at = finder.toNextBoundary()) {
        if (at < text.size())
            starts.push_back(at);
    }
    starts.insert(starts.begin(), 0);
    return starts;
}

} // namespace

void KeystrokeBuffer::append(const QString& label, bool typed, Clock::time_point now)
{
    // The limit is strict: a gap of exactly 1500 ms starts a new text, as does a shortcut or named
    // key in between.
    const bool continuing = lastWasTyped && lastDate && now - *lastDate < pause;
    if (typed) {
        text = continuing ? text + label : label;
        if (!text.isEmpty()) {
            const std::vector<qsizetype> starts = clusterStarts(text);
            // Counting clusters keeps an emoji or accented letter whole. With 25 clusters,
            // starts[25 - 23] is the third one, so two are dropped and the ellipsis plus 23 makes
            // 24 again.
            if (qsizetype(starts.size()) > maximumLength)
                text = QStringLiteral("\u2026") + text.mid(starts[starts.size() - (maximumLength - 1)]);
        }
        lastWasTyped = true;
    } else {
        text = label;
        lastWasTyped = false;
    }
    lastDate = now;
}

KeystrokeHUDModel::KeystrokeHUDModel(std::function<KeystrokeBuffer::Clock::time_point()> now, QObject* parent)
    : QObject(parent), m_now(now ? std::move(now) : [] { return KeystrokeBuffer::Clock::now(); })
{
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(visibleFor);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] { setVisible(false); });
}

void KeystrokeHUDModel::show(const QString& label, bool typed)
{
    m_buffer.append(label, typed, m_now());
    // A repeated label emits no signal but still restarts the hide timer below.
    if (m_text != m_buffer.text) {
        m_text = m_buffer.text;
        Q_EMIT textChanged();
    }
    setVisible(true);
    // The timer of the previous label gives way to this one's.
    m_hideTimer.start();
}

void KeystrokeHUDModel::setVisible(bool visible)
{
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    Q_EMIT isVisibleChanged();
}

} // namespace stillwick
