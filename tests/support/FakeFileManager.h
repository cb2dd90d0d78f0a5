// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>

namespace stillwick::test {

// The desktop's file manager service name, which Show in Folder calls.
inline const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");

// A file manager on the session bus that notes, in order, every item it was
// asked to show.
class FakeFileManager : public QDBusVirtualObject {
public:
    QStringList shown;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != kFileManager || message.member() != QStringLiteral("ShowItems"))
            return false;
        shown += message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
};

} // namespace stillwick::test
