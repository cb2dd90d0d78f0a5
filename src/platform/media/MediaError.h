// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"

namespace stillwick::media {

// A failure of the sound server, a codec or a movie file; the text says
// what went wrong in the user's words.
class MediaError : public Error {
public:
    explicit MediaError(QString text) : m_text(std::move(text)) {}
    QString description() const override { return m_text; }

private:
    QString m_text;
};

} // namespace stillwick::media
