// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>

namespace stillwick::test {

// Where this build, its sources and the tests' helper programs are. They
// differ between clones, so BuildPaths.cpp alone holds them: every other
// compile of the tests is the same in each clone, and a new clone reuses it
// from the compiler cache.

// The source folder, or the path under it.
QString sourcePath(const char* relative = "");
// The build folder, or the path under it.
QString binaryPath(const char* relative = "");
// Where renderings for review go unless STILLWICK_ARTIFACTS_DIR says.
QString defaultArtifactsDir();
QString testWindowProgram();
QString scrollFixtureProgram();
QString typingFixtureProgram();
// The session bus launcher of the accessibility bus, for the typing fixture.
QString atspiBusLauncher();
// The loopback port the test programs' smart-tags endpoint points at.
std::uint16_t smartTagsTestPort();

} // namespace stillwick::test
