// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/FileDescriptor.h"

#include <utility>

#include <unistd.h>

namespace stillwick {

// Closes the held descriptor once: moves go through release(), which leaves -1 behind, and
// negative values are not closed.
FileDescriptor::~FileDescriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(other.release()) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // A self-move would otherwise close the descriptor and lose it.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = other.release();
    }
    return *this;
}

int FileDescriptor::release()
{
    return std::exchange(m_descriptor, -1);
}

} // namespace stillwick
