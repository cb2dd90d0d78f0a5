// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/MediaError.h"

#include "platform/media/FFmpeg.h"

#include <cerrno>

namespace stillwick::media {

// Matches the stored code against two errno values wrapped by AVERROR; 0 matches neither.
bool MediaError::isDiskFull() const
{
    return m_code == AVERROR(ENOSPC) || m_code == AVERROR(EDQUOT);
}

} // namespace stillwick::media
