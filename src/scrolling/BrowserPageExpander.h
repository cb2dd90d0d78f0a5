// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/browser/BrowserScripting.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

namespace stillwick {

class UserDefaults;

// Before a scrolling capture of a browser, text areas and boxes that scroll
// on their own are grown to their full height, so that the capture shows
// all of their text; afterwards they are put back.
class BrowserPageExpander {
public:
    // Runs a page script in the browser; BrowserScripting::run unless a test
    // hands in another.
    using Runner = std::function<QCoro::Task<BrowserScripting::Result>(
        QString scriptName, std::optional<QString> applicationId, BrowserScripting::Parameters parameters,
        std::optional<qint64> browserProcessID)>;
    using Outcome = std::variant<qint64, BrowserScripting::Failure>;

    explicit BrowserPageExpander(Runner runner = {});

    // The setting "expandScrollBoxesInBrowsers", on unless a false is stored.
    static bool isEnabled(const UserDefaults& defaults);

    // The number of boxes expanded, or why the page could not be asked.
    QCoro::Task<Outcome> expand(std::optional<QString> applicationId, std::optional<qint64> browserProcessID);
    // Puts the boxes back; the outcome is only logged.
    QCoro::Task<void> restore(std::optional<QString> applicationId, std::optional<qint64> browserProcessID);

    // The expand script's answer as a count: an optional sign and digits
    // within 64 bits; anything else counts as no box.
    static qint64 count(const QString& answer);
    // What to tell the user when the browser cannot be asked at all: our
    // extension is not there or not connected.
    static QString notAuthorizedAdvice();
    // The outcome as the log shows it.
    static QString describe(const Outcome& outcome);
    static QString describe(const BrowserScripting::Failure& failure);

private:
    Runner m_runner;
};

} // namespace stillwick
