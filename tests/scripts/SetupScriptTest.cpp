// SPDX-License-Identifier: GPL-3.0-or-later
// scripts/setup installs what running needs for `make run`, and adds what
// testing needs only for `make test`.
#include "support/BuildPaths.h"

#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Runs the setup script in its listing mode for one package set and turns the output, one package
// a line, into a set, which the test fetches for both modes and compares. A script that does not
// finish in 30 seconds or exits with an error gives an empty set. The test asserts that neither
// set is empty first, because a check that a package is absent would pass on an empty set.
QSet<QString> packagesFor(const QString& set)
{
    QProcess setup;
    setup.start(QStringLiteral("bash"), {stillwick::test::sourcePath("scripts/setup"), set, QStringLiteral("--list")});
    if (!setup.waitForFinished(30000) || setup.exitCode() != 0)
        return {};
    QSet<QString> packages;
    for (const QString& line : QString::fromUtf8(setup.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            packages.insert(line.trimmed());
    return packages;
}

} // namespace

TEST(SetupScript, RunningNeedsNoneOfWhatOnlyTheTestsUse)
{
    const QSet<QString> run = packagesFor(QStringLiteral("run"));
    const QSet<QString> test = packagesFor(QStringLiteral("test"));
    ASSERT_FALSE(run.isEmpty());
    ASSERT_FALSE(test.isEmpty());
    // Checked both ways: a name the script no longer lists for testing fails the second check
    // instead of quietly passing the first.
    for (const char* only : {"chromium", "firefox-esr", "pulseaudio", "xserver-xorg-video-dummy", "xvfb", "scrot",
                             "maim", "trayer", "xdotool"}) {
        EXPECT_FALSE(run.contains(QString::fromLatin1(only))) << only;
        EXPECT_TRUE(test.contains(QString::fromLatin1(only))) << only;
    }
    // What the app needs to build and run is in both.
    for (const char* needed : {"qt6-base-dev", "libtesseract-dev", "tesseract-ocr-eng", "opencv-data", "xdg-utils"}) {
        EXPECT_TRUE(run.contains(QString::fromLatin1(needed))) << needed;
        EXPECT_TRUE(test.contains(QString::fromLatin1(needed))) << needed;
    }
    EXPECT_TRUE(run.size() < test.size());
}
