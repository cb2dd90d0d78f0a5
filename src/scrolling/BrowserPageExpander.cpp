// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolling/BrowserPageExpander.h"

#include "foundation/Log.h"
#include "foundation/preferences/StoredSettings.h"

#include <limits>

namespace stillwick {

BrowserPageExpander::BrowserPageExpander(Runner runner) : m_runner(std::move(runner))
{
    // An empty runner is replaced once here, so expand and restore can call m_runner without
    // testing it.
    if (!m_runner)
        m_runner = [](QString scriptName, std::optional<QString> applicationId, BrowserScripting::Parameters parameters,
                      std::optional<qint64> browserProcessID) {
            return BrowserScripting::run(std::move(scriptName), std::move(applicationId), std::move(parameters),
                                         browserProcessID);
        };
}

QString BrowserPageExpander::notAuthorizedAdvice()
{
    return QStringLiteral("Allow Stillwick to control the browser by adding the Stillwick extension in its "
                          "Extensions page.");
}

bool BrowserPageExpander::isEnabled(const UserDefaults& defaults)
{
    return StoredSettings::expandScrollBoxesInBrowsers(defaults);
}

// Takes an optional sign followed by ASCII digits and nothing else: "12" gives 12, "-3" gives -3,
// while "3 boxes" or a space gives 0. Unreadable answers thus look like no changed boxes, and the
// capture carries on.
qint64 BrowserPageExpander::count(const QString& answer)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    constexpr qint64 smallest = std::numeric_limits<qint64>::min();
    qsizetype i = 0;
    bool negative = false;
    if (!answer.isEmpty() && (answer[0] == QLatin1Char('+') || answer[0] == QLatin1Char('-'))) {
        negative = answer[0] == QLatin1Char('-');
        ++i;
    }
    // Catches the empty answer as well as a lone sign.
    if (i == answer.size())
        return 0;
    qint64 value = 0;
    for (; i < answer.size(); ++i) {
        const char16_t c = answer[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        // The bound is tested before multiplying, since signed overflow is undefined. After
        // 922337203685477580 a 7 still fits exactly, but an 8 lowers the bound to
        // 922337203685477579 and the answer becomes 0.
        const int digit = c - u'0';
        // Built on the side of its sign, so that the smallest value fits.
        if (negative ? value < (smallest + digit) / 10 : value > (largest - digit) / 10)
            return 0;
        // Negative numbers grow downwards: "-42" goes from 0 to -4 to -42.
        value = negative ? value * 10 - digit : value * 10 + digit;
    }
    return value;
}

QString BrowserPageExpander::describe(const BrowserScripting::Failure& failure)
{
    using Kind = BrowserScripting::Failure::Kind;
    switch (failure.kind) {
    case Kind::javaScriptDisabled:
        return QStringLiteral("javaScriptDisabled(hint: \"%1\")").arg(failure.text);
    case Kind::failed:
        return QStringLiteral("failed(\"%1\")").arg(failure.text);
    case Kind::unsupportedApp:
        return QStringLiteral("unsupportedApp");
    case Kind::notAuthorized:
        return QStringLiteral("notAuthorized");
    }
    // Reached only by a value that none of the cases names.
    return {};
}

QString BrowserPageExpander::describe(const Outcome& outcome)
{
    if (const qint64* boxes = std::get_if<qint64>(&outcome))
        return QStringLiteral("success(%1)").arg(*boxes);
    return QStringLiteral("failure(%1)").arg(describe(std::get<BrowserScripting::Failure>(outcome)));
}

QCoro::Task<BrowserPageExpander::Outcome> BrowserPageExpander::expand(std::optional<QString> applicationId,
                                                                      std::optional<qint64> browserProcessID)
{
    const QString script = QStringLiteral("expand-scroll-boxes");
    const BrowserScripting::Parameters none;
    const BrowserScripting::Result result = co_await m_runner(script, applicationId, none, browserProcessID);
    // The failure is passed on as a value; BrowserPageCapture::run turns it into the error the
    // user reads.
    if (const auto* failure = std::get_if<BrowserScripting::Failure>(&result))
        co_return *failure;
    co_return count(std::get<QString>(result));
}

QCoro::Task<void> BrowserPageExpander::restore(std::optional<QString> applicationId,
                                               std::optional<qint64> browserProcessID)
{
    const QString script = QStringLiteral("restore-scroll-boxes");
    const BrowserScripting::Parameters none;
    const BrowserScripting::Result result = co_await m_runner(script, applicationId, none, browserProcessID);
    // The outcome goes to the log and nowhere else. The capture calls this while it may already
    // hold an error to report, and a failure reply here does not displace that one.
    const QString text = std::holds_alternative<QString>(result)
        ? QStringLiteral("success(\"%1\")").arg(std::get<QString>(result))
        : QStringLiteral("failure(%1)").arg(describe(std::get<BrowserScripting::Failure>(result)));
    qCInfo(log::BrowserPageExpander, "Restore: %s", qUtf8Printable(text));
}

} // namespace stillwick
