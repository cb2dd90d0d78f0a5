// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QVariantList>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace stillwick {

class AppIntents;
class IntentsAdaptor;

// The application on the session bus: its name (the application id) is the
// single-instance lock, and the object behind it takes what a second start
// or a launcher hands over, as org.freedesktop.Application's Open: links,
// and files as file: addresses. Launchers activate a running application
// through the same interface: Activate (the app was started again from a
// menu or dock) and ActivateAction, whose action names are the commands of
// stillwick: links ("capture", "history"). The same object carries the app's
// actions for scripts (IntentsAdaptor), which answer once the app has set
// its intents.
class ApplicationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    static QString serviceName(); // local.stillwick.Stillwick
    static QString objectPath(); // /local/stillwick/Stillwick
    static QString interfaceName(); // org.freedesktop.Application

    explicit ApplicationService(QDBusConnection bus, QObject* parent = nullptr);
    ~ApplicationService() override;

    // Puts this object on the bus and takes the name. False when another
    // instance holds the name (or there is no bus); the object is withdrawn.
    bool claim();
    bool isClaimed() const { return m_claimed; }

    // Called with each link handed over by another start.
    void setLinkHandler(std::function<void(const QString&)> handler) { m_linkHandler = std::move(handler); }
    // Called when a launcher activates the running app.
    void setActivateHandler(std::function<void()> handler) { m_activateHandler = std::move(handler); }
    // Whether the link of an activated action names a command; one that does
    // not is answered with an error instead of reaching the link handler.
    // Kept out of here so that the launcher stays free of the commands' code.
    void setActionFilter(std::function<bool(const QString&)> filter) { m_actionFilter = std::move(filter); }
    // Called with the files handed over, in order.
    void setDocumentHandler(std::function<void(const QList<QUrl>&)> handler) { m_documentHandler = std::move(handler); }
    // The actions the Intents interface runs; held weakly.
    void setIntents(AppIntents* intents);

    // What a start's arguments hand over: links as given, every other
    // argument (a file, also one that does not exist) as the file: address
    // of its absolute path. Options, and the values of the toolkit's options
    // that take one, are skipped.
    static QStringList urisFromArguments(const QStringList& arguments);

    // Hands links to the instance that holds the name. False, with the bus's
    // message in `error`, when it could not be reached.
    static bool openInRunningInstance(QDBusConnection bus, const QStringList& links, QString* error = nullptr);

public Q_SLOTS:
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    // An action name that is no command is answered with an error.
    Q_SCRIPTABLE void ActivateAction(const QString& actionName, const QVariantList& parameter,
                                     const QVariantMap& platformData);

private:
    QDBusConnection m_bus;
    bool m_claimed = false;
    std::function<void(const QString&)> m_linkHandler;
    std::function<void()> m_activateHandler;
    std::function<bool(const QString&)> m_actionFilter;
    std::function<void(const QList<QUrl>&)> m_documentHandler;
    IntentsAdaptor* m_intents = nullptr;
};

} // namespace stillwick
