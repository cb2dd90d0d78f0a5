// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace stillwick {

// The text of the keystroke display: typed letters run on into one text
// while they come quickly; anything else replaces it.
struct KeystrokeBuffer {
    using Clock = std::chrono::steady_clock;

    // At most this many characters are shown; longer typing keeps its end.
    static constexpr int maximumLength = 24;
    // A pause this long starts a new text.
    static constexpr std::chrono::milliseconds pause{1500};

    QString text;
    // Whether `text` ends with typed characters.
    bool lastWasTyped = false;
    std::optional<Clock::time_point> lastDate;

    bool operator==(const KeystrokeBuffer&) const = default;

    void append(const QString& label, bool typed, Clock::time_point now);
};

// What the keystroke display shows, and for how long: each label shows at
// once and hides 1.4 s after the last one. The text stays while hidden.
// Main thread.
class KeystrokeHUDModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
public:
    static constexpr std::chrono::milliseconds visibleFor{1400};

    explicit KeystrokeHUDModel(std::function<KeystrokeBuffer::Clock::time_point()> now = {}, QObject* parent = nullptr);

    const QString& text() const { return m_text; }
    bool isVisible() const { return m_isVisible; }
    const KeystrokeBuffer& buffer() const { return m_buffer; }

    void show(const QString& label, bool typed);

Q_SIGNALS:
    void textChanged();
    void isVisibleChanged();

private:
    void setVisible(bool visible);

    std::function<KeystrokeBuffer::Clock::time_point()> m_now;
    QString m_text;
    bool m_isVisible = false;
    KeystrokeBuffer m_buffer;
    QTimer m_hideTimer;
};

} // namespace stillwick
