// SPDX-License-Identifier: GPL-3.0-or-later
// The main() of every test program: a QApplication, and a fresh HOME and XDG
// folders for each process so that no test sees another's settings or files.
#include "support/BuildPaths.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;
    }
    // Tests that need several monitors move into a session that has them,
    // unless they already run in one (as `make test` arranges).
    const char* requiredMonitors = std::getenv("STILLWICK_TEST_REQUIRED_MONITORS");
    const char* sessionMonitors = std::getenv("STILLWICK_TEST_MONITORS");
    if (!listing && requiredMonitors && *requiredMonitors
        && (!sessionMonitors || std::strcmp(requiredMonitors, sessionMonitors) != 0)) {
        static QByteArray session = QFile::encodeName(stillwick::test::sourcePath("scripts/test-session"));
        static char option[] = "--monitors";
        std::vector<char*> arguments = {session.data(), option, const_cast<char*>(requiredMonitors)};
        arguments.insert(arguments.end(), argv, argv + argc);
        arguments.push_back(nullptr);
        execv(session.constData(), arguments.data());
        std::perror("Couldn't start a session with several monitors");
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();

    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "Couldn't create a temporary home folder\n");
        return 2;
    }
    const QByteArray path = QFile::encodeName(home.path());
    setenv("HOME", path.constData(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (path + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (path + "/.cache").constData(), 1);
    unsetenv("XDG_CONFIG_DIRS_OVERRIDE");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stillwick"));
    QApplication::setOrganizationDomain(QStringLiteral("stillwick.local"));
    return RUN_ALL_TESTS();
}
