// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

// What a start of stillwick-app hands over, worked out from its command
// line. Plain C++ without the toolkit: the stillwick-app command answers a
// link before any library of the app is loaded, and the app reads its own
// arguments the same way.
namespace stillwick::LaunchArguments {

// Links as given; every other argument (a file, also one that does not
// exist) as the file: address of its absolute path. Options, and the values
// of the toolkit's options that take one, are skipped. arguments[0] is the
// program and skipped too. Arguments are bytes as the system passes them;
// so are file names, whose bytes are percent-encoded.
std::vector<std::string> uris(const std::vector<std::string>& arguments);

// The first argument that looks like an option but is neither one of the
// command's own (-h, --help, --version) nor one of the toolkit's; none when
// every option is known. The value after a toolkit option that takes one is
// not an option, whatever it looks like.
std::optional<std::string> unknownOption(const std::vector<std::string>& arguments);

// The absolute form of a path against the working folder, with "." and ".."
// resolved and repeated slashes folded, without following links. A path
// ending in a slash keeps it.
std::string absolutePath(const std::string& path);

// The file: address of an absolute path, fully encoded: bytes outside the
// characters a path may hold as they are become %XX.
std::string fileUri(const std::string& absolutePath);

} // namespace stillwick::LaunchArguments
