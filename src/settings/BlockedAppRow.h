// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace stillwick {

namespace workspace {
struct DesktopApplication;
}

// One app of the list of apps kept out of recordings: its icon and name as
// its desktop file gives them (its id and a placeholder icon when none
// does), and a button that stops hiding it.
class BlockedAppRow : public QWidget {
    Q_OBJECT
public:
    BlockedAppRow(const QString& bundleID, const std::optional<workspace::DesktopApplication>& installed,
                  std::function<void()> onRemove, QWidget* parent = nullptr);

    const QString& bundleID() const { return m_bundleID; }
    QString name() const;
    // Whether the icon came from the application (not the placeholder).
    bool hasApplicationIcon() const { return m_hasApplicationIcon; }
    QToolButton* removeButton() const { return m_remove; }

private:
    QString m_bundleID;
    bool m_hasApplicationIcon = false;
    QLabel* m_name;
    QToolButton* m_remove;
};

} // namespace stillwick
