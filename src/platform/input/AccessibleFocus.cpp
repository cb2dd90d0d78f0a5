// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/input/AccessibleFocus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <atomic>

namespace stillwick::input {

namespace {

const QString kRegistryService = QStringLiteral("org.a11y.atspi.Registry");
const QString kRegistryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString kRegistryInterface = QStringLiteral("org.a11y.atspi.Registry");
// Registering and deregistering must pass the same string. Its last part is the state name that
// stateChanged() looks for.
const QString kFocusEvent = QStringLiteral("object:state-changed:focused");
// Answers on the accessibility bus are quick; a bus that takes longer is
// treated as absent.
constexpr int kTimeout = 2000;

} // namespace

// Start-up is a chain: the session bus is asked for the address of the accessibility bus,
// connectTo() opens that bus, and registerEvents() asks for focus events. If a step fails the
// chain just ends, watchingChanged() is not emitted and focus() stays empty.
AccessibleFocus::AccessibleFocus(QObject* parent) : QObject(parent)
{
    static std::atomic<int> instances{0};
    // Qt keeps connections by name. A number per instance keeps two objects from sharing one
    // connection, which the first destructor would close for both.
    m_connectionName = QStringLiteral("stillwick-accessibility-%1").arg(++instances);
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // As a child of this object the watcher is destroyed with it, so a late answer cannot call
    // into a deleted object.
    auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(call, kTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        const QDBusPendingReply<QString> address = *answered;
        if (!address.isError() && !address.value().isEmpty())
            connectTo(address.value());
    });
}

AccessibleFocus::~AccessibleFocus()
{
    if (!m_bus)
        return;
    if (m_watching) {
        // Applications stop reporting focus once nobody asks for it.
        QDBusMessage call = QDBusMessage::createMethodCall(kRegistryService, kRegistryPath, kRegistryInterface,
                                                           QStringLiteral("DeregisterEvent"));
        call << kFocusEvent;
        // NoBlock sends the request without waiting for an answer, so destruction is not held up
        // by a slow registry.
        m_bus->call(call, QDBus::NoBlock);
    }
    m_bus.reset();
    // Dropping our handle is not enough: Qt holds the named connection open until it is
    // disconnected by name.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void AccessibleFocus::connectTo(const QString& address)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected())
        return;
    m_bus = bus;
    // The empty service and path match every sender and object. Subscribing before
    // registerEvents() means that no event is missed once the registry agrees.
    m_bus->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
                   this, SLOT(stateChanged(QDBusMessage)));
    registerEvents();
}

void AccessibleFocus::registerEvents()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kRegistryService, kRegistryPath, kRegistryInterface,
                                                       QStringLiteral("RegisterEvent"));
    call << kFocusEvent;
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call, kTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        if (answered->isError())
            return;
        // Set only after the registry has accepted, so the destructor withdraws only a
        // registration that was made.
        m_watching = true;
        Q_EMIT watchingChanged();
    });
}

// Right after a focus change the result can lack the role or the process, because these arrive
// later in separate replies.
std::optional<AccessibleFocus::Focus> AccessibleFocus::focus() const
{
    if (!m_focused)
        return std::nullopt;
    return Focus{m_focused->role, m_focused->processID};
}

void AccessibleFocus::stateChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // The first argument names the state and the second tells whether it was gained (non-zero) or
    // lost (0). Other state changes arrive through the same signal and are dropped here.
    if (arguments.size() < 2 || arguments[0].toString() != QLatin1String("focused"))
        return;
    const QString service = message.service();
    const QString path = message.path();
    if (arguments[1].toInt() == 0) {
        // The focused object lost the focus: where it went is not known
        // until its new owner says so.
        if (m_focused && m_focused->service == service && m_focused->path == path)
            m_focused.reset();
        return;
    }
    // The whole record is replaced at once, so the role and process of the previous object are
    // never reported for the new one.
    m_focused = Focused{service, path, std::nullopt, std::nullopt};

    // What it is, and whose it is.
    QDBusMessage role = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                                       QStringLiteral("GetRole"));
    auto* roleWatcher = new QDBusPendingCallWatcher(m_bus->asyncCall(role, kTimeout), this);
    connect(roleWatcher, &QDBusPendingCallWatcher::finished, this,
            [this, service, path](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusPendingReply<unsigned> reply = *answered;
                // The focus may have moved while the call was under way. A role that arrives for A
                // after B took the focus fails this comparison and is discarded.
                if (!reply.isError() && m_focused && m_focused->service == service && m_focused->path == path)
                    m_focused->role = reply.value();
            });
    // Asked on the accessibility bus and not the session bus, since the sender's name in `service`
    // belongs to that bus.
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    owner << service;
    auto* ownerWatcher = new QDBusPendingCallWatcher(m_bus->asyncCall(owner, kTimeout), this);
    connect(ownerWatcher, &QDBusPendingCallWatcher::finished, this,
            [this, service, path](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusPendingReply<unsigned> reply = *answered;
                // The two replies may come in either order, as each fills only its own field and
                // makes the same check for a moved focus. An error leaves the field empty.
                if (!reply.isError() && m_focused && m_focused->service == service && m_focused->path == path)
                    m_focused->processID = qint64(reply.value());
            });
}

} // namespace stillwick::input
