// SPDX-License-Identifier: GPL-3.0-or-later
// What a start of stillwick-app hands over. The command works this out
// without the toolkit; the running app reads the file: addresses with it, so
// they must be the addresses the toolkit itself makes of those files.
#include "automation/ApplicationService.h"
#include "automation/LaunchArguments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Runs the test in a fresh working folder, put back afterwards.
class LaunchArgumentsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_folder.path()));
        // The folder as the system names it (the temporary folder may be a link).
        m_here = QFile::encodeName(QDir::currentPath()).toStdString();
    }
    void TearDown() override { QDir::setCurrent(m_previous); }

    void touch(const QString& name)
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // The address the toolkit makes of a file named on the command line.
    static std::string toolkitUri(const std::string& argument)
    {
        const QString path = QFileInfo(QFile::decodeName(QByteArray::fromStdString(argument))).absoluteFilePath();
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString();
    }

    QTemporaryDir m_folder;
    QString m_previous;
    std::string m_here;
};

} // namespace

TEST_F(LaunchArgumentsTest, LinksAsGivenFilesAsAddressesOptionsSkipped)
{
    touch(QStringLiteral("Screen shot #1.png"));
    touch(QStringLiteral("note:draft.png"));
    const std::vector<std::string> arguments = {
        "stillwick-app",
        "stillwick://capture/area",
        "Screen shot #1.png",
        // A toolkit option's value is neither a link nor a file; with "=" the
        // value is in the option itself.
        "-style",
        "Fusion",
        "--platform=xcb",
        "later.png",
        "--verbose",
        "",
        // Looks like a link, but is a file here.
        "note:draft.png",
        "mailto:someone@example.org",
        "/absolute/../tmp/./x.png",
        "4k:screenshot.png",
    };
    const std::vector<std::string> expected = {
        "stillwick://capture/area",
        "file://" + m_here + "/Screen%20shot%20%231.png",
        "file://" + m_here + "/later.png",
        "file://" + m_here + "/note:draft.png",
        "mailto:someone@example.org",
        "file:///tmp/x.png",
        // A scheme begins with a letter.
        "file://" + m_here + "/4k:screenshot.png",
    };
    EXPECT_EQ(LaunchArguments::uris(arguments), expected);

    // The app reads its own arguments the same way.
    QStringList qtArguments;
    for (const std::string& argument : arguments)
        qtArguments.append(QString::fromStdString(argument));
    QStringList qtExpected;
    for (const std::string& uri : expected)
        qtExpected.append(QString::fromStdString(uri));
    EXPECT_EQ(ApplicationService::urisFromArguments(qtArguments), qtExpected);
}

TEST(LaunchArguments, OptionsThatAreNeitherOursNorTheToolkitsAreUnknown)
{
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> unknown;
    };
    const Case cases[] = {
        {{"stillwick-app"}, std::nullopt},
        {{"stillwick-app", "stillwick://history", "shot.png"}, std::nullopt},
        {{"stillwick-app", "--help"}, std::nullopt},
        {{"stillwick-app", "-h", "--version"}, std::nullopt},
        // The toolkit's own, with their values in either form.
        {{"stillwick-app", "-platform", "xcb", "--style=Fusion", "-reverse", "-qmljsdebugger=port:1"}, std::nullopt},
        {{"stillwick-app", "-display", "-bogus-looking-value"}, std::nullopt},
        {{"stillwick-app", "--bogus"}, "--bogus"},
        {{"stillwick-app", "shot.png", "-v", "--bogus"}, "-v"},
        {{"stillwick-app", "-"}, "-"},
        {{"stillwick-app", "--help=me"}, "--help=me"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& argument : c.arguments)
            line += argument + ' ';
        SCOPED_TRACE(line);
        EXPECT_EQ(LaunchArguments::unknownOption(c.arguments), c.unknown);
    }
}

TEST_F(LaunchArgumentsTest, FileAddressesAreTheToolkitsAndLeadBackToTheFile)
{
    std::vector<std::string> names;
    // Every printable character, alone in a name.
    for (char c = 0x20; c < 0x7f; ++c) {
        if (c != '/')
            names.push_back(std::string("a") + c + "b");
    }
    for (const char* name : {"Bildschirmfoto über Grün.png", "截图 2026.png", "emoji 📷.png", "100%.png", "x?y#z",
                             "sub/dir/./../file.png", "../up.png", "./here.png", "folder/", "a//b", "..."})
        names.push_back(name);
    for (const std::string& name : names) {
        const std::string uri = LaunchArguments::fileUri(LaunchArguments::absolutePath(name));
        EXPECT_EQ(uri, toolkitUri(name)) << name;
        // What the running app makes of it.
        const QString path = QUrl(QString::fromStdString(uri)).toLocalFile();
        EXPECT_EQ(path, QFileInfo(QFile::decodeName(QByteArray::fromStdString(name))).absoluteFilePath()) << name;
    }
}

TEST_F(LaunchArgumentsTest, PathsAreCleanedOnTheirOwn)
{
    // Where the toolkit's cleaning strays (a ".." above the root kept, "/./"
    // made into "//"), the system's reading of the path holds.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "/"},
        {"/./", "/"},
        {"/x/../", "/"},
        {"/../x", "/x"},
        {"/a/b/../../../c", "/c"},
        {"///x//y/", "/x/y/"},
        {"/x/.", "/x"},
        {".", m_here},
        {"./", m_here + "/"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(LaunchArguments::absolutePath(path), expected) << path;

    // Bytes that are no text in a file name are kept as bytes.
    EXPECT_EQ(LaunchArguments::fileUri("/tmp/\xff\xfe.png"), "file:///tmp/%FF%FE.png");
}
