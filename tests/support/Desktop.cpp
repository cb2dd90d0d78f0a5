// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Desktop.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

namespace stillwick::test {

QByteArray programOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

QString clipboardText()
{
    return QString::fromUtf8(programOutput(
        QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")}));
}

std::optional<QByteArray> clipboardData(const QString& target)
{
    QProcess reader;
    reader.start(QStringLiteral("xclip"),
                 {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                  QStringLiteral("-o")});
    if (!waitUntil([&] { return reader.state() == QProcess::NotRunning; }, std::chrono::seconds(20))) {
        reader.kill();
        reader.waitForFinished(5000);
        return std::nullopt;
    }
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return std::nullopt;
    return reader.readAllStandardOutput();
}

void setClipboardText(const QString& text)
{
    QProcess writer;
    writer.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("xclip -selection clipboard -i >/dev/null 2>&1")});
    writer.write(text.toUtf8());
    writer.closeWriteChannel();
    writer.waitForFinished(10000);
}

std::uint32_t activeWindow()
{
    return programOutput(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed().toUInt();
}

std::optional<QRect> countdownCard(const X11Windows& windows)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (std::uint32_t window : windows.withClass("stillwick-app")) {
        const std::optional<QRect> frame = windows.rootGeometry(window);
        if (windows.isViewable(window) && frame && frame->width() >= 100 && frame->height() >= 100
            && frame->width() < 400 && frame->right() > screen.width() - 200)
            return frame;
    }
    return std::nullopt;
}

} // namespace stillwick::test
