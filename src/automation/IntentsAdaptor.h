// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "automation/AppIntents.h"
#include "automation/AutomationError.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>

namespace stillwick {

// The app's actions on the session bus: the interface
// local.stillwick.Stillwick.Intents of the app's object, one method per
// action with the action's parameters (choices as their case names) and its
// result. An action that waits for the user is answered when it ends, so the
// bus and the app go on meanwhile. Failures come back as the errors named by
// errorName, with the action's text. Its description is the file
// share/dbus-1/interfaces/local.stillwick.Stillwick.Intents.xml. Main thread.
class IntentsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.stillwick.Stillwick.Intents")
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"local.stillwick.Stillwick.Intents\">\n"
                "    <method name=\"TakeScreenshot\">\n"
                "      <arg name=\"mode\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"path\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"CaptureText\">\n"
                "      <arg name=\"format\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"text\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"PickColor\">\n"
                "      <arg name=\"color\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"FindCaptures\">\n"
                "      <arg name=\"query\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"limit\" type=\"i\" direction=\"in\"/>\n"
                "      <arg name=\"paths\" type=\"as\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"RedactSensitiveInfo\">\n"
                "      <arg name=\"image\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"style\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"path\" type=\"s\" direction=\"out\"/>\n"
                "      <arg name=\"dialog\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"StartOrStopRecording\">\n"
                "    </method>\n"
                "  </interface>\n")

public:
    static QString interfaceName(); // local.stillwick.Stillwick.Intents
    // local.stillwick.Stillwick.Intents.Error.NotReady, .Cancelled, .NoText,
    // .UnreadableImage
    static QString errorName(AutomationError::Kind kind);

    // Adds the interface to `object`, the app's object on `bus`, which must
    // be exported with its adaptors. Until intents are set every method fails
    // with NotReady.
    IntentsAdaptor(QObject* object, QDBusConnection bus);
    ~IntentsAdaptor() override;

    void setIntents(AppIntents* intents) { m_intents = intents; }

public Q_SLOTS:
    // Each answer is sent on its own once the action ends, holding what the
    // introspection above gives as the method's out arguments. The bus hands
    // over the call itself as the last argument.
    void TakeScreenshot(const QString& mode, const QDBusMessage& call);
    void CaptureText(const QString& format, const QDBusMessage& call);
    void PickColor(const QDBusMessage& call);
    void FindCaptures(const QString& query, int limit, const QDBusMessage& call);
    void RedactSensitiveInfo(const QString& image, const QString& style, const QDBusMessage& call);
    void StartOrStopRecording(const QDBusMessage& call);

private Q_SLOTS:
    // From the bus: a caller that left takes its redactions with it.
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    // Callers on the bus (their unique names) with redactions waiting or
    // under way: the token is cancelled when the caller leaves the bus.
    struct Caller {
        CancellationToken left;
        int redactions = 0;
    };
    CancellationToken watchCaller(const QString& name);
    void releaseCaller(const QString& name);
    static QCoro::Task<AppIntents::Redacted> whileWatched(QPointer<IntentsAdaptor> self, QString caller,
                                                          QCoro::Task<AppIntents::Redacted> redaction);

    // The intents; nothing (with NotReady sent) before they are set. Either
    // way the call is answered later, by whoever ends it.
    AppIntents* intentsForCall(const char* method, const QDBusMessage& call);
    void refuse(const QDBusMessage& call, const QString& message);
    void fail(const QDBusMessage& call, const AutomationError& error);

    QDBusConnection m_bus;
    QPointer<AppIntents> m_intents;
    std::map<QString, Caller> m_callers;
};

} // namespace stillwick
