// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace stillwick {

// An open file descriptor, closed when this goes: for work done with the
// system's calls on files and folders (reached one step at a time, opened
// without following links or waiting). Moves, never copies.
class FileDescriptor {
public:
    // Takes `descriptor` over; -1 (a failed open) holds nothing.
    explicit FileDescriptor(int descriptor = -1) noexcept : m_descriptor(descriptor) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_descriptor; }
    bool isValid() const { return m_descriptor >= 0; }
    // Hands the descriptor over: this no longer closes it.
    int release();

private:
    int m_descriptor;
};

} // namespace stillwick
