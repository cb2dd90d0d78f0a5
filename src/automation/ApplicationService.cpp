// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/ApplicationService.h"

#include "automation/IntentsAdaptor.h"
#include "automation/LaunchArguments.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"

#include <QDBusMessage>
#include <QFile>

namespace stillwick {

namespace {
// A second start waits this long for the running instance to take its links.
constexpr int forwardTimeoutMilliseconds = 10000;
} // namespace

// Puts the app on the session bus and turns the calls of launchers and later starts into calls of
// the handlers the app has set. claim exports this object and then takes the name, and the
// destructor gives both back. Open sorts its addresses into files and links, and ActivateAction
// builds a link from the action's name, so both can end in the link handler. A handler that is not
// set drops its part of the call without an error. On the side of a second start,
// urisFromArguments makes the addresses and openInRunningInstance sends them to the instance that
// holds the name.
QString ApplicationService::serviceName()
{
    return Folders::appId();
}

QString ApplicationService::objectPath()
{
    return QStringLiteral("/local/stillwick/Stillwick");
}

QString ApplicationService::interfaceName()
{
    return QStringLiteral("org.freedesktop.Application");
}

// The adaptor is made here, before claim registers the object, so that its interface is exported
// together with this one.
ApplicationService::ApplicationService(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_intents(new IntentsAdaptor(this, m_bus))
{
}

void ApplicationService::setIntents(AppIntents* intents)
{
    m_intents->setIntents(intents);
}

ApplicationService::~ApplicationService()
{
    // An instance that never got the name has nothing to give back: a failed claim has already
    // withdrawn its object.
    if (m_claimed) {
        m_bus.unregisterService(serviceName());
        m_bus.unregisterObject(objectPath());
    }
}

bool ApplicationService::claim()
{
    if (m_claimed)
        return true;
    if (!m_bus.isConnected())
        return false;
    // The object first: whoever sees the name may call it at once.
    if (!m_bus.registerObject(objectPath(), this,
                              QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAdaptors))
        return false;
    if (!m_bus.registerService(serviceName())) {
        m_bus.unregisterObject(objectPath());
        return false;
    }
    m_claimed = true;
    return true;
}

void ApplicationService::Open(const QStringList& uris, const QVariantMap& platformData)
{
    Q_UNUSED(platformData);
    // In the order given: files between two links open before the second.
    QList<QUrl> files;
    // Hands over the files gathered so far as one batch and empties the list; an empty batch makes
    // no call. For a file, a link and a second file, the handlers run three times: files, link,
    // files.
    const auto openFiles = [&] {
        if (!files.isEmpty() && m_documentHandler)
            m_documentHandler(files);
        files.clear();
    };
    for (const QString& uri : uris) {
        const QUrl url(uri);
        if (url.isLocalFile()) {
            files.append(url);
            continue;
        }
        openFiles();
        if (m_linkHandler)
            m_linkHandler(uri);
    }
    // Files after the last link are still waiting here.
    openFiles();
}

QStringList ApplicationService::urisFromArguments(const QStringList& arguments)
{
    std::vector<std::string> bytes;
    bytes.reserve(std::size_t(arguments.size()));
    // The arguments are parsed as bytes in the file system's encoding, and the results are decoded
    // the same way, so file names pass through one encoding in both directions.
    for (const QString& argument : arguments)
        bytes.push_back(QFile::encodeName(argument).toStdString());
    QStringList uris;
    for (const std::string& uri : LaunchArguments::uris(bytes))
        uris.append(QFile::decodeName(QByteArray::fromStdString(uri)));
    return uris;
}

void ApplicationService::Activate(const QVariantMap& platformData)
{
    Q_UNUSED(platformData);
    if (m_activateHandler)
        m_activateHandler();
}

void ApplicationService::ActivateAction(const QString& actionName, const QVariantList& parameter,
                                        const QVariantMap& platformData)
{
    Q_UNUSED(parameter);
    Q_UNUSED(platformData);
    const QString link = QStringLiteral("stillwick://") + actionName;
    if (m_actionFilter && !m_actionFilter(link)) {
        // A direct C++ call has no bus message to answer. The name comes from the caller, so the
        // error repeats at most 100 characters of it.
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("Stillwick has no action %1").arg(actionName.left(100)));
        return;
    }
    if (m_linkHandler)
        m_linkHandler(link);
}

bool ApplicationService::openInRunningInstance(QDBusConnection bus, const QStringList& links, QString* error)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), QStringLiteral("Open"));
    call << links << QVariantMap();
    // Blocks the calling thread until the answer or the timeout. Anything but a normal reply
    // counts as a failure, a timeout included.
    const QDBusMessage reply = bus.call(call, QDBus::Block, forwardTimeoutMilliseconds);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (error)
        *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return false;
}

} // namespace stillwick
