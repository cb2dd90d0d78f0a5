// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Error.h"

namespace stillwick {

const char* Error::what() const noexcept
{
    try {
        m_what = description().toStdString();
    } catch (...) {
        return "stillwick::Error";
    }
    return m_what.c_str();
}

} // namespace stillwick
