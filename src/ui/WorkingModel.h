// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace stillwick {

// The texts of the "working" panel. A long job writes them while it runs;
// observers hear of an assignment only when it changes the value.
class WorkingModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
public:
    using QObject::QObject;

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    // Nothing: a one-line panel.
    std::optional<QString> detail() const { return m_detail; }
    void setDetail(const std::optional<QString>& detail);

    // How the job is stopped from the panel's Cancel button; a job without
    // one cannot be stopped and the panel shows no button.
    void setCancel(std::function<void()> cancel);
    bool canCancel() const { return bool(m_cancel); }
    // Stops the job, once: the button goes while the job winds down.
    void cancel();

Q_SIGNALS:
    void titleChanged();
    void detailChanged();
    void canCancelChanged();

private:
    QString m_title;
    std::optional<QString> m_detail;
    std::function<void()> m_cancel;
};

} // namespace stillwick
