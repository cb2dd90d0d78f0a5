// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace stillwick::media {

// The video codecs movies are written with: H.264, or HEVC tagged "hvc1" so
// that every player recognises it in an MP4.
enum class VideoEncoding { h264, hevc };

} // namespace stillwick::media
