// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/BlockedAppRow.h"

#include "platform/workspace/DesktopApplications.h"
#include "settings/TabSupport.h"

#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

namespace stillwick {

// Builds the row in its constructor: icon, name, then a stretch that pushes the remove button to
// the far end. Missing data is replaced piece by piece, so an application with a name but no icon
// keeps its name beside the placeholder.
BlockedAppRow::BlockedAppRow(const QString& bundleID, const std::optional<workspace::DesktopApplication>& installed,
                             std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), m_bundleID(bundleID)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setFixedSize(20, 20);
    if (installed && !installed->iconName.isEmpty()) {
        // Icon may be a file path or a theme name, and each needs its own way of loading.
        const QIcon application = QDir::isAbsolutePath(installed->iconName) ? QIcon(installed->iconName)
                                                                            : QIcon::fromTheme(installed->iconName);
        const QPixmap pixmap = application.pixmap(QSize(20, 20), devicePixelRatioF());
        // A null pixmap means the icon could not be loaded; the flag then stays false and the
        // placeholder is set below.
        if (!pixmap.isNull()) {
            icon->setPixmap(pixmap);
            m_hasApplicationIcon = true;
        }
    }
    if (!m_hasApplicationIcon)
        TabSupport::setSymbol(icon, QStringLiteral("app.dashed"), 20, Form::secondary(palette()));
    layout->addWidget(icon);
    m_name = new QLabel(installed && !installed->name.isEmpty() ? installed->name : bundleID, this);
    // Stops QLabel from reading markup into a name.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setToolTip(bundleID);
    layout->addWidget(m_name);
    layout->addStretch(1);
    m_remove = TabSupport::symbolButton(QStringLiteral("minus.circle.fill"), QStringLiteral("Stop hiding this app"),
                                        std::move(onRemove), this);
    layout->addWidget(m_remove);
}

QString BlockedAppRow::name() const
{
    return m_name->text();
}

} // namespace stillwick
