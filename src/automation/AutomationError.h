// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"

namespace stillwick {

// Why an automation action gave no result, each case with the text the
// caller shows.
class AutomationError : public Error {
public:
    // Carries one Kind and makes the user's text from it on demand, so two errors are equal when
    // their kinds are. The named makers keep throw sites short. IntentsAdaptor::errorName maps the
    // same kinds to D-Bus error names in a switch of its own, so a new kind needs a text here and
    // a name there.
    enum class Kind { notReady, cancelled, noText, unreadableImage };

    explicit AutomationError(Kind kind) : m_kind(kind) {}
    static AutomationError notReady() { return AutomationError(Kind::notReady); }
    static AutomationError cancelled() { return AutomationError(Kind::cancelled); }
    static AutomationError noText() { return AutomationError(Kind::noText); }
    static AutomationError unreadableImage() { return AutomationError(Kind::unreadableImage); }

    Kind kind() const { return m_kind; }
    QString description() const override
    {
        switch (m_kind) {
        case Kind::notReady:
            return QStringLiteral("Stillwick isn't ready yet. Try again in a moment.");
        case Kind::cancelled:
            return QStringLiteral("Nothing was captured.");
        case Kind::noText:
            return QStringLiteral("No text was found.");
        case Kind::unreadableImage:
            return QStringLiteral("That file isn't an image Stillwick can read.");
        }
        // Reached only when no case matches; a kind added without a text would show an empty
        // message.
        return {};
    }
    friend bool operator==(const AutomationError& a, const AutomationError& b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace stillwick
