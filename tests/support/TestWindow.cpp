// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestWindow.h"

#include "foundation/Folders.h"
#include "support/BuildPaths.h"

#include <QTemporaryFile>

#include <stdexcept>

namespace stillwick::test {

namespace {

// Drives a window that belongs to a helper process, through the helper's standard input and
// output. The constructor turns the options into arguments, starts the helper and waits for a line
// with the window's id and the process id. From then on each command is one line sent and one
// reply awaited, so calls block and stay in step, and the destructor asks the helper to quit.
constexpr int replyTimeoutMs = 15000;

// Blocks until a whole line is there. The timeout covers each wait for data, not the whole line,
// so partial output starts it afresh. If a wait fails, the helper's standard error goes into the
// exception.
QByteArray readLine(QProcess& process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(replyTimeoutMs)) {
            const QByteArray errors = process.readAllStandardError();
            throw std::runtime_error("stillwick-test-window did not answer: " + errors.toStdString());
        }
    }
    return process.readLine().trimmed();
}

} // namespace

// If this throws, ~TestWindow does not run; destroying the QProcess member is then what ends a
// helper already started.
TestWindow::TestWindow(const Options& options) : m_process(std::make_unique<QProcess>())
{
    // Arguments reach the helper as a list without a shell, so spaces in a value need no quoting.
    // The colour loses its leading hash: Qt::red becomes --color=ff0000.
    QStringList arguments = {
        QStringLiteral("--x=%1").arg(options.geometry.x()),
        QStringLiteral("--y=%1").arg(options.geometry.y()),
        QStringLiteral("--width=%1").arg(options.geometry.width()),
        QStringLiteral("--height=%1").arg(options.geometry.height()),
        QStringLiteral("--color=%1").arg(options.color.name().mid(1)),
        QStringLiteral("--class=%1").arg(options.windowClass),
        QStringLiteral("--type=%1").arg(options.type),
    };
    if (options.pattern)
        arguments << QStringLiteral("--pattern");
    if (options.animate)
        arguments << QStringLiteral("--animate");
    if (!options.title.isEmpty())
        arguments << QStringLiteral("--title=%1").arg(options.title);
    if (options.titleInWmNameOnly)
        arguments << QStringLiteral("--title-in-wm-name-only");
    if (!options.gtkApplicationID.isEmpty())
        arguments << QStringLiteral("--gtk-app-id=%1").arg(options.gtkApplicationID);
    // noProcessID wins when both it and processID are set.
    if (options.noProcessID)
        arguments << QStringLiteral("--no-pid");
    else if (options.processID)
        arguments << QStringLiteral("--pid=%1").arg(*options.processID);
    if (options.keptBelow)
        arguments << QStringLiteral("--below");
    if (options.overrideRedirect)
        arguments << QStringLiteral("--override-redirect");
    if (options.decorated)
        arguments << QStringLiteral("--decorated");
    if (options.shadow > 0)
        arguments << QStringLiteral("--shadow=%1").arg(options.shadow);
    // The order sent differs from that of QMargins' constructor: QMargins(0, 30, 0, 0) reserves
    // the top and is sent as --strut=0,0,30,0.
    if (!options.strut.isNull())
        arguments << QStringLiteral("--strut=%1,%2,%3,%4")
                         .arg(options.strut.left())
                         .arg(options.strut.right())
                         .arg(options.strut.top())
                         .arg(options.strut.bottom());

    // The helper reads the picture before it maps the window, so the file
    // only has to last until "ready".
    QTemporaryFile picture(stillwick::Folders::temporary() + QStringLiteral("/test-window-XXXXXX.ppm"));
    if (!options.image.isNull()) {
        // The flush matters because another process reads the file by name while it is still open
        // here.
        if (!picture.open() || !options.image.convertToFormat(QImage::Format_RGB888).save(&picture, "PPM")
            || !picture.flush())
            throw std::runtime_error("the picture for stillwick-test-window could not be written");
        arguments << QStringLiteral("--image=%1").arg(picture.fileName());
    }

    m_process->start(testWindowProgram(), arguments);
    if (!m_process->waitForStarted(replyTimeoutMs))
        throw std::runtime_error("stillwick-test-window did not start: " + m_process->errorString().toStdString());
    // The line must have exactly three parts, as in "ready 4194305 1234": the word, the window id
    // and the process id.
    const QList<QByteArray> ready = readLine(*m_process).split(' ');
    if (ready.size() != 3 || ready[0] != "ready")
        throw std::runtime_error("stillwick-test-window said something else than ready");
    m_id = ready[1].toUInt();
    m_helperPid = ready[2].toLongLong();
}

TestWindow::~TestWindow()
{
    if (m_process->state() == QProcess::Running) {
        m_process->write("quit\n");
        m_process->closeWriteChannel();
        // After five seconds the helper is killed, and the second wait collects it before the
        // QProcess is destroyed.
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
}

// The write may only be buffered; waiting for the reply also sends it. Reading one reply per
// command keeps the next command from taking an old answer.
void TestWindow::command(const QByteArray& line)
{
    m_process->write(line + '\n');
    if (readLine(*m_process) != "ok")
        throw std::runtime_error("stillwick-test-window refused " + line.toStdString());
}

void TestWindow::map()
{
    command("map");
}

void TestWindow::unmap()
{
    command("unmap");
}

void TestWindow::raise()
{
    command("raise");
}

void TestWindow::move(QPoint topLeft)
{
    command("move " + QByteArray::number(topLeft.x()) + ' ' + QByteArray::number(topLeft.y()));
}

} // namespace stillwick::test
