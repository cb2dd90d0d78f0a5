// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"

namespace stillwick {

// The capture layer's error, each case with its fixed text.
class CaptureError : public Error {
public:
    // Each kind has a factory below and a text in description(); a new kind needs both.
    enum class Kind { permissionDenied, noDisplay, encodingFailed, windowUnavailable };

    explicit CaptureError(Kind kind) : m_kind(kind) {}
    static CaptureError permissionDenied() { return CaptureError(Kind::permissionDenied); }
    static CaptureError noDisplay() { return CaptureError(Kind::noDisplay); }
    static CaptureError encodingFailed() { return CaptureError(Kind::encodingFailed); }
    static CaptureError windowUnavailable() { return CaptureError(Kind::windowUnavailable); }

    Kind kind() const { return m_kind; }
    // The switch has no default label, so a compiler with switch warnings on can point out a kind
    // that has no text. The empty string after it is reached only by a value outside the enum.
    QString description() const override
    {
        switch (m_kind) {
        case Kind::permissionDenied:
            return QStringLiteral("Stillwick needs Screen Recording access.");
        case Kind::noDisplay:
            return QStringLiteral("No display is available to capture.");
        case Kind::encodingFailed:
            return QStringLiteral("The screenshot couldn't be saved.");
        case Kind::windowUnavailable:
            return QStringLiteral("That window closed before it could be captured.");
        }
        return {};
    }
    // Only the kind is compared: the text follows from it, so equal errors also read the same.
    friend bool operator==(const CaptureError& a, const CaptureError& b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace stillwick
