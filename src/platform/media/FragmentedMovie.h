// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace stillwick::media {

// A movie written in pieces (MovieWriter's `fragmented`): a header with an
// empty index, then pieces that each carry their own index and pictures.
// Whatever cut such a file short, its complete pieces still play; these
// turn it back into a whole movie.
namespace FragmentedMovie {

// The length of the file's longest prefix that ends with a complete piece,
// by walking its top-level boxes; nothing when not even the header is
// complete. `pieces` receives how many complete pieces that prefix holds.
std::optional<std::int64_t> completeLength(const QString& path, int* pieces = nullptr);

// Cuts the file after its last complete piece. False when no complete piece
// is left (nothing of the movie plays) or the file cannot be cut.
bool trimToCompletePieces(const QString& path);

// Rewrites the movie as an ordinary one with one index for the whole file,
// in its place; a movie that is not in pieces stays as it is. The rewrite
// goes to a new file beside it that replaces the movie only once complete:
// on failure (a full disk) the movie stays as it was, still playable.
// Throws MediaError.
void makeOrdinary(const QString& path);

} // namespace FragmentedMovie

} // namespace stillwick::media
