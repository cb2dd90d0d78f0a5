// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/IntentsAdaptor.h"

#include "automation/AppIntents.h"
#include "automation/IntentOptions.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/SearchText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>

namespace stillwick {

namespace {

// Answers the app's actions over D-Bus. A slot checks its arguments, gets the actions from
// intentsForCall, starts one and returns; answer sends the reply when the action ends, so calls
// can overlap. Bad arguments go through refuse, and an AutomationError keeps a name of its own on
// the bus. Redactions are also counted per caller in m_callers, so that a caller's departure from
// the bus cancels the ones it has left behind.
QVariantList replyArguments(const QString& value)
{
    return {value};
}

QVariantList replyArguments(const QStringList& value)
{
    return {value};
}

// Two separate return values, the path first: callers read them by position.
QVariantList replyArguments(const AppIntents::Redacted& redacted)
{
    return {redacted.path, redacted.dialog};
}

// Rethrows the error to learn its type. An AutomationError gets its own error name; everything
// else falls through the empty handler to the general Failed reply.
QDBusMessage failureReply(const QDBusMessage& call, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AutomationError& failure) {
        return call.createErrorReply(IntentsAdaptor::errorName(failure.kind()), failure.description());
    } catch (...) {
    }
    // The redactor's and the file system's own failures, with their text.
    return call.createErrorReply(QDBusError::Failed, errorText(error));
}

// Sends the action's answer to `call` when it ends.
template <typename T> QCoro::Task<void> answer(QDBusConnection bus, QDBusMessage call, QCoro::Task<T> action)
{
    // Filled on either way out and sent once at the end, so the caller gets one reply whether the
    // action returns or throws. The bus and the call are taken by value because the slot has
    // returned by the time the action ends.
    QDBusMessage reply;
    try {
        const T value = co_await action;
        reply = call.createReply(replyArguments(value));
    } catch (...) {
        reply = failureReply(call, std::current_exception());
    }
    bus.send(reply);
}

// The accepted names for a refusal's text, taken from the enum's own cases so that the message
// follows when a case is added.
template <typename E> QString choices()
{
    QStringList names;
    for (const E value : allCases<E>())
        names.append(rawValue(value));
    return names.join(QStringLiteral(", "));
}

} // namespace

QString IntentsAdaptor::interfaceName()
{
    return QStringLiteral("local.stillwick.Stillwick.Intents");
}

QString IntentsAdaptor::errorName(AutomationError::Kind kind)
{
    // Callers can tell failures apart by the full name, such as
    // "local.stillwick.Stillwick.Intents.Error.Cancelled".
    const QString prefix = interfaceName() + QStringLiteral(".Error.");
    switch (kind) {
    case AutomationError::Kind::notReady:
        return prefix + QStringLiteral("NotReady");
    case AutomationError::Kind::cancelled:
        return prefix + QStringLiteral("Cancelled");
    case AutomationError::Kind::noText:
        return prefix + QStringLiteral("NoText");
    case AutomationError::Kind::unreadableImage:
        return prefix + QStringLiteral("UnreadableImage");
    }
    return prefix + QStringLiteral("Failed");
}

IntentsAdaptor::IntentsAdaptor(QObject* object, QDBusConnection bus)
    : QDBusAbstractAdaptor(object), m_bus(std::move(bus))
{
    // Every departure on the bus, heard from before the first call: the bus
    // delivers a caller's calls before the news that it left, so no caller
    // leaves unnoticed between its call and a watch set up for it.
    m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(nameOwnerChanged(QString, QString, QString)));
}

IntentsAdaptor::~IntentsAdaptor() = default;

void IntentsAdaptor::nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    Q_UNUSED(oldOwner);
    // The signal also reports names that appear or change hands; only an empty new owner means
    // that the name is gone.
    if (!newOwner.isEmpty())
        return;
    const auto caller = m_callers.find(name);
    // The signal covers the whole bus, so names without a redaction here are passed over.
    if (caller == m_callers.end())
        return;
    // Cancelled before the erase, which destroys the entry. The redactions hold copies of the
    // token and end by themselves; their later releaseCaller finds no entry and does nothing.
    caller->second.left.cancel();
    m_callers.erase(caller);
}

CancellationToken IntentsAdaptor::watchCaller(const QString& name)
{
    // The first redaction of a caller makes the entry, and later ones share its token. Each call
    // must be matched by one releaseCaller, which whileWatched sees to.
    Caller& caller = m_callers[name];
    ++caller.redactions;
    return caller.left;
}

void IntentsAdaptor::releaseCaller(const QString& name)
{
    const auto caller = m_callers.find(name);
    // With two redactions under way, the first to end lowers the count from 2 to 1 and the entry
    // stays; the second brings it to 0 and removes it.
    if (caller != m_callers.end() && --caller->second.redactions == 0)
        m_callers.erase(caller);
}

QCoro::Task<AppIntents::Redacted> IntentsAdaptor::whileWatched(QPointer<IntentsAdaptor> self, QString caller,
                                                               QCoro::Task<AppIntents::Redacted> redaction)
{
    // The destructor gives the count back however the coroutine ends, by a result or an exception.
    // The adaptor may be gone by then, hence the QPointer.
    struct Release {
        QPointer<IntentsAdaptor> self;
        QString caller;
        ~Release()
        {
            if (self)
                self->releaseCaller(caller);
        }
    } release{std::move(self), std::move(caller)};
    co_return co_await std::move(redaction);
}

// For arguments that are wrong. The slots check these before they call intentsForCall, so such a
// call gets InvalidArgs even while the app is not ready, and it is not logged.
void IntentsAdaptor::refuse(const QDBusMessage& call, const QString& message)
{
    call.setDelayedReply(true);
    m_bus.send(call.createErrorReply(QDBusError::InvalidArgs, message));
}

void IntentsAdaptor::fail(const QDBusMessage& call, const AutomationError& error)
{
    call.setDelayedReply(true);
    m_bus.send(call.createErrorReply(errorName(error.kind()), error.description()));
}

// Null means the call has already been answered with notReady, so a slot must then return without
// replying. The log line holds the method's name and none of the arguments.
AppIntents* IntentsAdaptor::intentsForCall(const char* method, const QDBusMessage& call)
{
    qCInfo(log::Automation).noquote() << QStringLiteral("Intent %1").arg(QLatin1String(method));
    // Answered by this object, not by the bus library when the slot returns.
    call.setDelayedReply(true);
    if (!m_intents) {
        fail(call, AutomationError::notReady());
        return nullptr;
    }
    return m_intents;
}

// The pattern for the slots that wait for a result: parse, refuse or fetch the actions, then
// detach the coroutine. The slot returns while the screenshot is still being taken, and answer
// replies later.
void IntentsAdaptor::TakeScreenshot(const QString& mode, const QDBusMessage& call)
{
    const std::optional<ScreenshotModeOption> option = enumFromRaw<ScreenshotModeOption>(mode);
    if (!option)
        return refuse(call, QStringLiteral("The mode must be one of %1.").arg(choices<ScreenshotModeOption>()));
    if (AppIntents* intents = intentsForCall("TakeScreenshot", call))
        detach(answer(m_bus, call, intents->takeScreenshot(*option)), QStringLiteral("Take Screenshot"),
               log::Automation());
}

void IntentsAdaptor::CaptureText(const QString& format, const QDBusMessage& call)
{
    const std::optional<TextFormatOption> option = enumFromRaw<TextFormatOption>(format);
    if (!option)
        return refuse(call, QStringLiteral("The format must be one of %1.").arg(choices<TextFormatOption>()));
    if (AppIntents* intents = intentsForCall("CaptureText", call))
        detach(answer(m_bus, call, intents->captureText(*option)), QStringLiteral("Capture Text"), log::Automation());
}

void IntentsAdaptor::PickColor(const QDBusMessage& call)
{
    if (AppIntents* intents = intentsForCall("PickColor", call))
        detach(answer(m_bus, call, intents->pickColor()), QStringLiteral("Pick Color"), log::Automation());
}

void IntentsAdaptor::FindCaptures(const QString& query, int limit, const QDBusMessage& call)
{
    // Both ends are allowed: 1 and 100 pass, 0 and 101 are refused.
    if (limit < AppIntents::minimumLimit || limit > AppIntents::maximumLimit) {
        return refuse(call,
                      QStringLiteral("The limit must be between %1 and %2.")
                          .arg(AppIntents::minimumLimit)
                          .arg(AppIntents::maximumLimit));
    }
    // A text no person types is refused, not searched.
    if (!SearchText::isWithinBounds(query)) {
        return refuse(call,
                      QStringLiteral("The query must be at most %1 bytes and %2 words.")
                          .arg(SearchText::maximumBytes)
                          .arg(SearchText::maximumWords));
    }
    if (AppIntents* intents = intentsForCall("FindCaptures", call))
        detach(answer(m_bus, call, intents->findCaptures(query, limit)), QStringLiteral("Find Captures"),
               log::Automation());
}

void IntentsAdaptor::RedactSensitiveInfo(const QString& image, const QString& style, const QDBusMessage& call)
{
    // The caller's working folder is not ours: a relative path would name
    // some other file.
    if (!QDir::isAbsolutePath(image))
        return refuse(call, QStringLiteral("The image must be given as an absolute path."));
    const std::optional<RedactionStyleOption> option = enumFromRaw<RedactionStyleOption>(style);
    if (!option)
        return refuse(call, QStringLiteral("The style must be one of %1.").arg(choices<RedactionStyleOption>()));
    AppIntents* intents = intentsForCall("RedactSensitiveInfo", call);
    // Returns before watchCaller is reached, so a call that starts no redaction leaves no count
    // behind.
    if (!intents)
        return;
    // The sender as the bus names it: the caller's unique name, which goes
    // with the caller alone.
    const QString caller = call.service();
    // The caller is counted as the token is made, before the redaction starts. whileWatched must
    // therefore wrap this same task, or the entry would stay until the caller leaves the bus.
    QCoro::Task<AppIntents::Redacted> redaction = intents->redactImage(image, *option, watchCaller(caller));
    detach(answer(m_bus, call, whileWatched(this, caller, std::move(redaction))),
           QStringLiteral("Redact Sensitive Info"), log::Automation());
}

void IntentsAdaptor::StartOrStopRecording(const QDBusMessage& call)
{
    AppIntents* intents = intentsForCall("StartOrStopRecording", call);
    if (!intents)
        return;
    // toggleRecording is no coroutine, so its failure arrives here directly and is answered at
    // once.
    try {
        intents->toggleRecording();
    } catch (const AutomationError& failure) {
        return fail(call, failure);
    }
    // An empty reply says that the start or stop was asked for, not that the recording has begun
    // or its file is finished.
    m_bus.send(call.createReply());
}

} // namespace stillwick
