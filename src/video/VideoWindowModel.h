// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace stillwick {

// What one video window shows besides the movie: its title, the movie's
// length, the status line of its bar, whether the movie can be played, and
// whether it is trimming or busy with an action. Observers hear of a field
// only when its value changes. Main thread.
class VideoWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString durationText READ durationText WRITE setDurationText NOTIFY durationTextChanged)
    Q_PROPERTY(bool isTrimming READ isTrimming WRITE setIsTrimming NOTIFY isTrimmingChanged)
    Q_PROPERTY(bool isBusy READ isBusy WRITE setIsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool isPlayable READ isPlayable WRITE setIsPlayable NOTIFY isPlayableChanged)
public:
    using QObject::QObject;

    const QString& title() const { return m_title; }
    const QString& durationText() const { return m_durationText; }
    const std::optional<QString>& message() const { return m_message; }
    bool isTrimming() const { return m_isTrimming; }
    bool isBusy() const { return m_isBusy; }
    // False when the player cannot read the movie: nothing that needs it
    // can run.
    bool isPlayable() const { return m_isPlayable; }

    void setTitle(const QString& title);
    void setDurationText(const QString& text);
    void setMessage(const std::optional<QString>& message);
    void setIsTrimming(bool trimming);
    void setIsBusy(bool busy);
    void setIsPlayable(bool playable);

Q_SIGNALS:
    void titleChanged();
    void durationTextChanged();
    void messageChanged();
    void isTrimmingChanged();
    void isBusyChanged();
    void isPlayableChanged();

private:
    QString m_title;
    QString m_durationText;
    std::optional<QString> m_message;
    bool m_isTrimming = false;
    bool m_isBusy = false;
    bool m_isPlayable = true;
};

} // namespace stillwick
