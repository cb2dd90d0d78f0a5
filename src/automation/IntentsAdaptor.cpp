// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/IntentsAdaptor.h"

#include "automation/AppIntents.h"
#include "automation/IntentOptions.h"
#include "foundation/Async.h"
#include "foundation/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>

namespace stillwick {

namespace {

QVariantList replyArguments(const QString& value)
{
    return {value};
}

QVariantList replyArguments(const QStringList& value)
{
    return {value};
}

QVariantList replyArguments(const AppIntents::Redacted& redacted)
{
    return {redacted.path, redacted.dialog};
}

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
    QDBusMessage reply;
    try {
        const T value = co_await action;
        reply = call.createReply(replyArguments(value));
    } catch (...) {
        reply = failureReply(call, std::current_exception());
    }
    bus.send(reply);
}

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

IntentsAdaptor::IntentsAdaptor(QObject* object) : QDBusAbstractAdaptor(object) {}

IntentsAdaptor::~IntentsAdaptor() = default;

void IntentsAdaptor::refuse(const QString& message)
{
    sendErrorReply(QDBusError::InvalidArgs, message);
}

AppIntents* IntentsAdaptor::intentsForCall(const char* method)
{
    qCInfo(log::Automation).noquote() << QStringLiteral("Intent %1").arg(QLatin1String(method));
    if (!m_intents) {
        const AutomationError notReady = AutomationError::notReady();
        sendErrorReply(errorName(notReady.kind()), notReady.description());
        return nullptr;
    }
    return m_intents;
}

QString IntentsAdaptor::TakeScreenshot(const QString& mode)
{
    const std::optional<ScreenshotModeOption> option = enumFromRaw<ScreenshotModeOption>(mode);
    if (!option) {
        refuse(QStringLiteral("The mode must be one of %1.").arg(choices<ScreenshotModeOption>()));
        return {};
    }
    AppIntents* intents = intentsForCall("TakeScreenshot");
    if (!intents)
        return {};
    setDelayedReply(true);
    detach(answer(connection(), message(), intents->takeScreenshot(*option)), QStringLiteral("Take Screenshot"),
           log::Automation());
    return {};
}

QString IntentsAdaptor::CaptureText(const QString& format)
{
    const std::optional<TextFormatOption> option = enumFromRaw<TextFormatOption>(format);
    if (!option) {
        refuse(QStringLiteral("The format must be one of %1.").arg(choices<TextFormatOption>()));
        return {};
    }
    AppIntents* intents = intentsForCall("CaptureText");
    if (!intents)
        return {};
    setDelayedReply(true);
    detach(answer(connection(), message(), intents->captureText(*option)), QStringLiteral("Capture Text"),
           log::Automation());
    return {};
}

QString IntentsAdaptor::PickColor()
{
    AppIntents* intents = intentsForCall("PickColor");
    if (!intents)
        return {};
    setDelayedReply(true);
    detach(answer(connection(), message(), intents->pickColor()), QStringLiteral("Pick Color"), log::Automation());
    return {};
}

QStringList IntentsAdaptor::FindCaptures(const QString& query, int limit)
{
    if (limit < AppIntents::minimumLimit || limit > AppIntents::maximumLimit) {
        refuse(QStringLiteral("The limit must be between %1 and %2.")
                   .arg(AppIntents::minimumLimit)
                   .arg(AppIntents::maximumLimit));
        return {};
    }
    AppIntents* intents = intentsForCall("FindCaptures");
    if (!intents)
        return {};
    setDelayedReply(true);
    detach(answer(connection(), message(), intents->findCaptures(query, limit)), QStringLiteral("Find Captures"),
           log::Automation());
    return {};
}

QString IntentsAdaptor::RedactSensitiveInfo(const QString& image, const QString& style, QString& dialog)
{
    Q_UNUSED(dialog);
    // The caller's working folder is not ours: a relative path would name
    // some other file.
    if (!QDir::isAbsolutePath(image)) {
        refuse(QStringLiteral("The image must be given as an absolute path."));
        return {};
    }
    const std::optional<RedactionStyleOption> option = enumFromRaw<RedactionStyleOption>(style);
    if (!option) {
        refuse(QStringLiteral("The style must be one of %1.").arg(choices<RedactionStyleOption>()));
        return {};
    }
    AppIntents* intents = intentsForCall("RedactSensitiveInfo");
    if (!intents)
        return {};
    setDelayedReply(true);
    detach(answer(connection(), message(), intents->redactImage(image, *option)),
           QStringLiteral("Redact Sensitive Info"), log::Automation());
    return {};
}

void IntentsAdaptor::StartOrStopRecording()
{
    AppIntents* intents = intentsForCall("StartOrStopRecording");
    if (!intents)
        return;
    try {
        intents->toggleRecording();
    } catch (const AutomationError& failure) {
        sendErrorReply(errorName(failure.kind()), failure.description());
    }
}

} // namespace stillwick
