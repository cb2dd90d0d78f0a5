// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/URLCommandHandler.h"

#include "foundation/Async.h"
#include "foundation/Log.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace stillwick {

namespace {

// A link as the log shows it: any program can send one, and a megabyte of
// link would otherwise become a megabyte of log at every call.
QString loggedLink(const QString& text)
{
    constexpr qsizetype kShown = 300;
    if (text.size() <= kShown)
        return text;
    return text.left(kShown) + QStringLiteral("… (%1 characters)").arg(text.size());
}

} // namespace

URLCommandHandler::URLCommandHandler(Runner runner, QObject* parent)
    : URLCommandHandler(
        std::move(runner), [] { QApplication::beep(); }, parent)
{
}

URLCommandHandler::URLCommandHandler(Runner runner, Beep beep, QObject* parent)
    : QObject(parent), m_runner(std::move(runner)), m_beep(std::move(beep))
{
}

void URLCommandHandler::handleURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return;
    const std::optional<StillwickCommand> command = StillwickCommand::fromURL(url);
    if (!command) {
        qCWarning(log::Automation).noquote() << QStringLiteral("Unknown link: %1").arg(loggedLink(text));
        m_beep();
        return;
    }
    qCInfo(log::Automation).noquote() << QStringLiteral("Running %1").arg(loggedLink(text));
    // Never inline: the sender gets its answer before the capture starts.
    QTimer::singleShot(0, this, [runner = m_runner, command = *command] {
        detach(runner(command), QStringLiteral("The command of a link"), log::Automation());
    });
}

} // namespace stillwick
