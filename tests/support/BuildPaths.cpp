// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BuildPaths.h"

// The values come from tests/CMakeLists.txt, for this file alone.

namespace stillwick::test {
namespace {

// Turns the build's compile-time settings into paths, program names and a port for the tests,
// joining a relative path to the source or build folder where one is given.
QString under(const char* folder, const char* relative)
{
    QString path = QString::fromUtf8(folder);
    // An empty relative path gives the folder itself without a trailing slash; "browser-extension"
    // under "/src" gives "/src/browser-extension".
    if (*relative)
        path += QLatin1Char('/') + QString::fromUtf8(relative);
    return path;
}

} // namespace

QString sourcePath(const char* relative)
{
    return under(STILLWICK_SOURCE_DIR, relative);
}

QString binaryPath(const char* relative)
{
    return under(STILLWICK_BINARY_DIR, relative);
}

QString defaultArtifactsDir()
{
    // QStringLiteral builds its string at compile time, so the setting must be defined as a quoted
    // literal.
    return QStringLiteral(STILLWICK_ARTIFACTS_DIR);
}

QString testWindowProgram()
{
    return QStringLiteral(STILLWICK_TEST_WINDOW_PROGRAM);
}

QString scrollFixtureProgram()
{
    return QStringLiteral(STILLWICK_SCROLL_FIXTURE_PROGRAM);
}

QString typingFixtureProgram()
{
    return QStringLiteral(STILLWICK_TYPING_FIXTURE_PROGRAM);
}

QString atspiBusLauncher()
{
    return QStringLiteral(STILLWICK_ATSPI_BUS_LAUNCHER);
}

std::uint16_t smartTagsTestPort()
{
    return STILLWICK_SMART_TAGS_TEST_PORT;
}

} // namespace stillwick::test
