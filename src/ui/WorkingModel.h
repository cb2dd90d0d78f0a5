// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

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

Q_SIGNALS:
    void titleChanged();
    void detailChanged();

private:
    QString m_title;
    std::optional<QString> m_detail;
};

} // namespace stillwick
