// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/BrowserScripting.h"

#include "foundation/Log.h"
#include "platform/browser/BrowserBridge.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace stillwick {

// Has a connected browser run a named page script and turns the reply into text or a Failure. run
// first maps the application id to a family through the table, then asks the shared BrowserBridge
// for a connection and waits there for the reply. An error object in the reply becomes a Failure,
// with the family choosing the hint for blocked pages; otherwise answerText formats the result.
// The only state kept here is the constant table, and an id absent from it is refused before the
// bridge is touched.
const QHash<QString, BrowserScripting::Family>& BrowserScripting::families()
{
    static const QHash<QString, Family> table{
        {QStringLiteral("firefox"), Family::firefox},
        {QStringLiteral("firefox-esr"), Family::firefox},
        {QStringLiteral("google-chrome"), Family::chromium},
        {QStringLiteral("google-chrome-beta"), Family::chromium},
        {QStringLiteral("chromium"), Family::chromium},
        // Chromium's window class on Debian.
        {QStringLiteral("chromium-browser"), Family::chromium},
        {QStringLiteral("microsoft-edge"), Family::chromium},
        {QStringLiteral("brave-browser"), Family::chromium},
    };
    return table;
}

bool BrowserScripting::isSupported(const std::optional<QString>& applicationId)
{
    return family(applicationId).has_value();
}

std::optional<BrowserScripting::Family> BrowserScripting::family(const std::optional<QString>& applicationId)
{
    if (!applicationId)
        return std::nullopt;
    const auto it = families().constFind(*applicationId);
    if (it == families().cend())
        return std::nullopt;
    return *it;
}

QString BrowserScripting::javaScriptDisabledHint(Family family)
{
    switch (family) {
    case Family::firefox:
        return QStringLiteral("Page scripts are blocked on this page. In Firefox, turn on Add-ons and themes ▸ "
                              "Stillwick ▸ Permissions ▸ Access your data for all websites.");
    case Family::chromium:
        return QStringLiteral("Page scripts are blocked on this page. In the browser, turn on Extensions ▸ "
                              "Stillwick ▸ Site access ▸ On all sites.");
    }
    return {};
}

QString BrowserScripting::answerText(const nlohmann::json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_number_float()) {
        // Below 9.0e15 doubles hold every whole number exactly and the cast to qint64 stays in
        // range: 3.0 becomes "3", while 2.5 and 1e16 go to dump().
        const double number = value.get<double>();
        // Integral values as the page wrote them (3, not 3.0).
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15)
            return QString::number(static_cast<qint64>(number));
        return QString::fromStdString(value.dump());
    }
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_null())
        return QStringLiteral("0");
    // Arrays and objects become compact JSON on one line; with replace, invalid UTF-8 turns into
    // replacement characters, where the default handler would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The strings and parameters are taken by value because the coroutine can outlive the call
// expression: copies in its frame stay valid across co_await, where references to a caller's
// temporaries might not.
QCoro::Task<BrowserScripting::Result> BrowserScripting::run(QString scriptName, std::optional<QString> applicationId,
                                                            Parameters parameters,
                                                            std::optional<qint64> browserProcessID)
{
    const auto browserFamily = family(applicationId);
    if (!browserFamily)
        co_return Failure::unsupportedApp();

    auto logFailure = [&scriptName](const QString& message) {
        qCCritical(log::BrowserScripting, "%s failed: %s", qUtf8Printable(scriptName), qUtf8Printable(message));
    };

    BrowserBridge& bridge = BrowserBridge::shared();
    // The family test above has already ruled out an empty applicationId, so dereferencing it is
    // valid here.
    const auto connection = bridge.connectionFor(*applicationId, browserProcessID);
    if (!connection) {
        logFailure(QStringLiteral("the Stillwick extension is not connected in %1").arg(*applicationId));
        co_return Failure::notAuthorized();
    }

    // Starting from an object keeps args as {} when there are no parameters; a default json value
    // would be sent as null.
    nlohmann::json arguments = nlohmann::json::object();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        arguments[it.key().toStdString()] = it.value().toStdString();
    nlohmann::json request{{"type", "script"}, {"name", scriptName.toStdString()}, {"args", std::move(arguments)}};

    nlohmann::json reply;
    try {
        reply = co_await bridge.request(connection->id, std::move(request), timeLimit);
    } catch (const BrowserBridge::Failure& failure) {
        logFailure(failure.description());
        co_return Failure::failed(failure.description());
    }

    if (const auto error = reply.find("error"); error != reply.end() && error->is_object()) {
        // A field that is absent or not a string reads as empty, so an incomplete error object
        // still ends in a Failure, with the fallback message below.
        auto text = [&error](const char* key) {
            const auto field = error->find(key);
            return field != error->end() && field->is_string() ? field->get<std::string>() : std::string();
        };
        const std::string kind = text("kind");
        QString message = QString::fromStdString(text("message"));
        if (message.isEmpty())
            message = QStringLiteral("Unknown page script error");
        if (kind == "missing")
            co_return Failure::failed(QStringLiteral("Missing %1.js").arg(scriptName));
        logFailure(message);
        if (kind == "blocked")
            co_return Failure::javaScriptDisabled(javaScriptDisabledHint(*browserFamily));
        co_return Failure::failed(message);
    }
    const auto result = reply.find("result");
    // A reply without a result is treated as JSON null, which answerText gives as "0", the same as
    // for a script that returned null.
    co_return answerText(result != reply.end() ? *result : nlohmann::json());
}

} // namespace stillwick
