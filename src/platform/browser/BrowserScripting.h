// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QMap>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

namespace stillwick {

// The one place that knows which browsers can run our page scripts and how to
// ask them. The page scripts ship inside the Stillwick browser extension under
// their names ("page-inspect", "page-scroll-to", ...); the app sends a name
// and the parameters as JSON arguments, and the extension runs the script in
// the active tab of the browser's front window. Parameter values are data to
// the script, never part of its text.
class BrowserScripting {
public:
    enum class Family { firefox, chromium };

    struct Failure {
        enum class Kind { javaScriptDisabled, failed, unsupportedApp, notAuthorized };
        Kind kind;
        // The hint of javaScriptDisabled, the message of failed; empty otherwise.
        QString text;

        static Failure javaScriptDisabled(QString hint) { return {Kind::javaScriptDisabled, std::move(hint)}; }
        static Failure failed(QString message) { return {Kind::failed, std::move(message)}; }
        static Failure unsupportedApp() { return {Kind::unsupportedApp, {}}; }
        static Failure notAuthorized() { return {Kind::notAuthorized, {}}; }
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // The script's answer as text, or why there is none.
    using Result = std::variant<QString, Failure>;
    using Parameters = QMap<QString, QString>;

    // How long a page script may take before it counts as failed.
    static constexpr std::chrono::milliseconds timeLimit{10000};

    // The browser table: application id (as windows report it) → family.
    // Built on first use; main thread only.
    static const QHash<QString, Family>& families();
    static bool isSupported(const std::optional<QString>& applicationId);
    static std::optional<Family> family(const std::optional<QString>& applicationId);

    // What the user must turn on when the browser refuses page scripts.
    static QString javaScriptDisabledHint(Family family);

    // Runs a page script in the active tab of the browser's front window.
    // `browserProcessID` picks one instance when several of that browser
    // run. Never throws.
    static QCoro::Task<Result> run(QString scriptName, std::optional<QString> applicationId, Parameters parameters,
                                   std::optional<qint64> browserProcessID = std::nullopt);

    // The text of a page script's value, as the callers read it: strings as
    // they are, numbers in decimal, nothing as "0".
    static QString answerText(const nlohmann::json& value);
};

} // namespace stillwick
