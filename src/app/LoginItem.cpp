// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LoginItem.h"

#include "foundation/AppProgram.h"
#include "foundation/AtomicFile.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"

#include <QFile>
#include <QFileInfo>

namespace stillwick {

namespace {

// The program as one argument of an Exec line: always quoted, with the
// characters that stay special inside quotes escaped, then every backslash
// doubled once more because the whole value is itself an escaped string.
// "%" starts a field code and is written "%%".
QString execArgument(const QString& program)
{
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The value of `key` in the [Desktop Entry] group, trimmed.
std::optional<QString> entryValue(const QByteArray& contents, const QByteArray& key)
{
    bool inEntry = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && line.left(equals).trimmed() == key)
            return QString::fromUtf8(line.mid(equals + 1).trimmed());
    }
    return std::nullopt;
}

} // namespace

QString loginItemFilePath()
{
    return Folders::config() + QStringLiteral("/autostart/") + Folders::appId() + QStringLiteral(".desktop");
}

QByteArray loginItemContents(const QString& program)
{
    QByteArray contents;
    contents += "[Desktop Entry]\n";
    contents += "Type=Application\n";
    contents += "Name=Stillwick\n";
    contents += "Comment=Capture, annotate and share what is on your screen\n";
    contents += "Exec=" + execArgument(program).toUtf8() + "\n";
    contents += "Icon=" + Folders::appId().toUtf8() + "\n";
    contents += "Terminal=false\n";
    contents += "X-GNOME-Autostart-enabled=true\n";
    return contents;
}

bool isLaunchAtLoginEnabled()
{
    QFile file(loginItemFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray contents = file.readAll();
    if (entryValue(contents, "Hidden").value_or(QString()) == QLatin1String("true"))
        return false;
    if (entryValue(contents, "X-GNOME-Autostart-enabled").value_or(QString()) == QLatin1String("false"))
        return false;
    return true;
}

std::optional<QString> setLaunchAtLogin(bool enabled)
{
    const QString path = loginItemFilePath();
    if (!enabled) {
        QFile file(path);
        if (!file.exists() || file.remove())
            return std::nullopt;
        qCWarning(log::App).noquote() << QStringLiteral("Couldn't remove %1: %2").arg(path, file.errorString());
        return file.errorString();
    }

    const QString program = AppProgram::path();
    // A line break would end the Exec line early; such a path cannot be
    // written into a desktop entry at all.
    if (program.isEmpty() || program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r')))
        return QStringLiteral("Stillwick can't be opened at login from this location.");
    if (!Folders::ensure(QFileInfo(path).path()))
        return QStringLiteral("Couldn't create the folder %1.").arg(QFileInfo(path).path());
    try {
        AtomicFile::write(path, loginItemContents(program));
    } catch (const FileWriteError& error) {
        qCWarning(log::App).noquote() << error.description();
        return error.description();
    }
    return std::nullopt;
}

} // namespace stillwick
