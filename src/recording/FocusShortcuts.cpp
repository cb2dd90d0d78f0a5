// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/FocusShortcuts.h"

#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace stillwick {

namespace {

QString trimmedOfBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

} // namespace

QString FocusShortcuts::standardFolder()
{
    return Folders::config() + QLatin1Char('/') + Folders::appId() + QStringLiteral("/Shortcuts");
}

FocusShortcuts::FocusShortcuts(UserDefaults& defaults, QString folder, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_folder(std::move(folder))
{
}

// Running shortcuts are ended with us (their QProcess objects are our
// children); nothing waits for them.
FocusShortcuts::~FocusShortcuts() = default;

QStringList FocusShortcuts::parseListing(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    QStringList names;
    for (const QString& piece : text.split(lineBreak, Qt::SkipEmptyParts)) {
        const QString name = trimmedOfBlanks(piece);
        if (!name.isEmpty())
            names.push_back(name);
    }
    return names;
}

bool FocusShortcuts::isFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QStringList FocusShortcuts::list() const
{
    QStringList names;
    const QFileInfoList entries =
        QDir(m_folder).entryInfoList(QDir::Files | QDir::Executable | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A name with a line break or blanks around it would not read back
        // as itself.
        const QString name = entry.fileName();
        if (parseListing(name) == QStringList{name})
            names.push_back(name);
    }
    return names;
}

int FocusShortcuts::runningCount() const
{
    int running = 0;
    for (const QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        running += process->state() != QProcess::NotRunning ? 1 : 0;
    return running;
}

void FocusShortcuts::recordingStarted()
{
    hook(SettingsKey::focusStartShortcut);
}

void FocusShortcuts::recordingStopped()
{
    hook(SettingsKey::focusStopShortcut);
}

void FocusShortcuts::hook(const QString& key)
{
    if (!m_defaults.boolForKey(SettingsKey::focusWhileRecording))
        return;
    // Taken as stored, blanks and all.
    const QString name = m_defaults.stringForKey(key);
    if (name.isEmpty())
        return;
    run(name, [name](bool succeeded) {
        if (succeeded)
            qCInfo(log::Focus).noquote() << QStringLiteral("Ran shortcut %1").arg(name);
        else
            qCCritical(log::Focus).noquote() << QStringLiteral("Shortcut %1 failed").arg(name);
    });
}

void FocusShortcuts::run(const QString& name, std::function<void(bool)> finished)
{
    auto report = [finished](bool succeeded) {
        if (finished)
            finished(succeeded);
    };
    // Only a file right inside the folder: a stored "../x" or "/bin/sh"
    // runs nothing.
    const QFileInfo script(QDir(m_folder).filePath(name));
    if (!isFileName(name) || !script.isFile() || !script.isExecutable()) {
        report(false);
        return;
    }
    auto* process = new QProcess(this);
    process->setProgram(script.absoluteFilePath());
    process->setStandardInputFile(QProcess::nullDevice());
    // Nothing is read from it, so no amount of output can block it.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [process, report](int exitCode, QProcess::ExitStatus status) {
        report(status == QProcess::NormalExit && exitCode == 0);
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, this, [process, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash or a kill ends in finished()
        report(false);
        process->deleteLater();
    });
    process->start();
}

} // namespace stillwick
