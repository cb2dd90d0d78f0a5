// SPDX-License-Identifier: GPL-3.0-or-later
// The stillwick-app command answers --help and --version by itself, as
// command-line programs do, and leaves without starting the app; an option
// it does not know is an error that shows the usage.
#include "support/BuildPaths.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Starts the built stillwick-app as a child process, once per command line, and checks what a
// shell would see of it: exit code, standard output and standard error. The helper gathers these
// into one value, and both tests go through it with lists of arguments. A run that hangs, cannot
// start or crashes keeps the exit code at -1, which is neither the 0 nor the 2 expected, so it
// fails the test and does not block it.
struct Answer {
    int exitCode = -1;
    QString output;
    QString errors;
};

Answer run(const QStringList& arguments)
{
    QProcess process;
    process.start(stillwick::test::binaryPath("stillwick-app"), arguments);
    Answer answer;
    // False after ten seconds, but also when the program could not be started. The kill is waited
    // for so that the child has ended before its QProcess goes away.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return answer;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        answer.exitCode = process.exitCode();
    answer.output = QString::fromUtf8(process.readAllStandardOutput());
    answer.errors = QString::fromUtf8(process.readAllStandardError());
    return answer;
}

} // namespace

TEST(Launcher, HelpAndVersionAnswerAndLeave)
{
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("-h")},
          QStringList{QStringLiteral("stillwick://history"), QStringLiteral("--help")}}) {
        const Answer help = run(arguments);
        EXPECT_EQ(help.exitCode, 0) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(help.output.startsWith(QStringLiteral("Usage: stillwick-app [LINK | FILE]...\n")))
            << help.output.toStdString();
        EXPECT_TRUE(help.output.contains(QStringLiteral("--version"))) << help.output.toStdString();
        // A file opens by its kind: a movie in the video window, not the editor.
        EXPECT_TRUE(help.output.contains(QStringLiteral("movie (.mp4, .mov, .m4v) to open in the video window")))
            << help.output.toStdString();
        EXPECT_EQ(help.errors, QString()) << help.errors.toStdString();
    }

    const Answer version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // The macro has to be a string literal, since it is joined with its neighbours at compile
    // time.
    EXPECT_EQ(version.output, QStringLiteral("Stillwick " STILLWICK_VERSION "\n"));
}

TEST(Launcher, AnUnknownOptionIsAnErrorWithTheUsage)
{
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--bogus")},
          QStringList{QStringLiteral("stillwick://history"), QStringLiteral("-x")}, QStringList{QStringLiteral("-")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const Answer answer = run(arguments);
        EXPECT_EQ(answer.exitCode, 2);
        EXPECT_EQ(answer.output, QString());
        // The message names the last argument, so a new row has to end with the option that is
        // wrong.
        EXPECT_TRUE(answer.errors.startsWith(QStringLiteral("stillwick-app: unknown option ") + arguments.last()
                                             + QLatin1Char('\n')))
            << answer.errors.toStdString();
        EXPECT_TRUE(answer.errors.contains(QStringLiteral("Usage: stillwick-app [LINK | FILE]...\n")))
            << answer.errors.toStdString();
    }
}
