// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"

namespace stillwick::media {

// A failure of the sound server, a codec or a movie file; the text says
// what went wrong in the user's words.
class MediaError : public Error {
public:
    // `code` is FFmpeg's error code behind it, when there is one.
    explicit MediaError(QString text, int code = 0) : m_text(std::move(text)), m_code(code) {}
    QString description() const override { return m_text; }
    int code() const { return m_code; }
    // The file system had no room left for the file (or the user's quota
    // was used up).
    bool isDiskFull() const;

private:
    QString m_text;
    int m_code;
};

} // namespace stillwick::media
