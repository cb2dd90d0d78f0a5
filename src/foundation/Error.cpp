// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Error.h"

namespace stillwick {

// Turns errors into text; what() keeps its copy in m_what, so the returned pointer holds until the
// next call or the object's end.
const char* Error::what() const noexcept
{
    try {
        m_what = description().toStdString();
    } catch (...) {
        return "stillwick::Error";
    }
    return m_what.c_str();
}

QString errorText(std::exception_ptr error)
{
    try {
        // Rethrown to let the catch clauses sort it by type; Error comes before its base,
        // std::exception.
        std::rethrow_exception(error);
    } catch (const Error& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return QString::fromLocal8Bit(failure.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace stillwick
