// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/UpdateInstallation.h"

#include "updates/Release.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace stillwick {

namespace {

// The build number in the file at `path`; nothing when there is no such
// file or it holds no number.
std::optional<qint64> readBuild(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A number and a line break; anything longer is not one.
    const QByteArray text = file.read(33);
    // One byte more than allowed was asked for, so a 33rd byte shows that the file is too long.
    if (text.size() > 32)
        return std::nullopt;
    // Trimmed because wholeNumber() refuses the line break.
    return wholeNumber(QString::fromLatin1(text).trimmed());
}

} // namespace

QString UpdateInstallation::markerPath()
{
    return QStringLiteral("share/stillwick/self-contained");
}

QString UpdateInstallation::programPath()
{
    return QStringLiteral("libexec/stillwick/stillwick-app");
}

QString UpdateInstallation::buildPath()
{
    return QStringLiteral("share/stillwick/build");
}

std::optional<qint64> UpdateInstallation::buildOf(const QString& folder)
{
    return readBuild(QDir(folder).filePath(buildPath()));
}

QString UpdateInstallation::appImageBuildPath(const QString& appImage)
{
    return appImage + QStringLiteral(".build");
}

std::optional<qint64> UpdateInstallation::buildOfAppImage(const QString& appImage)
{
    return readBuild(appImageBuildPath(appImage));
}

bool UpdateInstallation::isSelfContained(const QString& folder)
{
    const QDir dir(folder);
    const QFileInfo program(dir.filePath(programPath()));
    // The marker alone is not enough: the program must also be there and be executable.
    return QFileInfo(dir.filePath(markerPath())).isFile() && program.isFile() && program.isExecutable();
}

UpdateInstallation UpdateInstallation::forProgram(const QString& programPath, const QString& appImage)
{
    // An AppImage that passes settles the matter before any folder is looked at. A path that is
    // missing or a symbolic link falls through to the folder check.
    if (!appImage.isEmpty()) {
        const QFileInfo file(appImage);
        if (file.isFile() && !file.isSymLink())
            return {Kind::appImage, file.absoluteFilePath(), file.absoluteFilePath()};
    }
    const QFileInfo program(programPath);
    // libexec/stillwick/stillwick-app: the folder two levels above.
    QDir root = program.absoluteDir();
    // From /opt/s/libexec/stillwick/stillwick-app the program's folder is
    // /opt/s/libexec/stillwick, and two steps up give /opt/s. cdUp() fails at the file system's
    // root, which ends the search.
    if (root.cdUp() && root.cdUp()) {
        const QString folder = root.absolutePath();
        const QString expected = QDir(folder).filePath(UpdateInstallation::programPath());
        // The program must be the very file expected in that folder, so another program that
        // merely lies two levels below a self-contained copy does not match.
        if (QFileInfo(expected) == program && isSelfContained(folder))
            return {Kind::folder, folder, expected};
    }
    // The default kind is managedElsewhere, so updatesItself() is false and the update checks do
    // nothing.
    return {};
}

} // namespace stillwick
