// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace stillwick::test {

// The built stillwick-app, started as a user's session would start it (this
// test's HOME and XDG folders, so it reads the settings the test wrote), its
// log collected as it runs. Ended when the object goes.
class RunningApp {
public:
    RunningApp();
    // Started with this environment, and `childSetup` run in the new process
    // before the app's program starts (a umask, a resource limit).
    RunningApp(const QProcessEnvironment& environment, std::function<void()> childSetup);
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    static QString path();
    // The environment programs started by tests get.
    static QProcessEnvironment environment();

    // Until it owns its bus name and has taken its hot keys.
    bool waitUntilReady(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    bool waitForLog(const QString& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    QString log() const { return m_log; }
    qint64 processID() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QProcess& process() { return m_process; }

    // Hands links to the running app the way a second start does; false
    // when that start failed.
    static bool open(const QStringList& links);
    // The same for an app that lives in this test's process: the event loop
    // runs while the second start waits for the app's answer.
    static bool openInThisProcess(const QStringList& links);

    // A call on the bus that the app answers from its main thread, with an
    // error (no such action): it stands for every call and event the app
    // has to answer.
    static QDBusMessage ping();
    // How long the app took to answer `message` on the session bus, in
    // milliseconds; the answer itself does not matter.
    static qint64 answerTime(const QDBusMessage& message);

    // One answer of this app: how long it took, and how long of that the
    // app held it, in milliseconds. Held is the time less what the app's
    // main thread spent waiting for a processor meanwhile: on a busy machine
    // that wait is the machine's, the rest (its own work, a read it blocked
    // on) is the app's.
    struct Answer {
        qint64 took = 0;
        qint64 held = 0;
    };
    Answer answer(const QDBusMessage& message) const;

    // The app's answers to one call, asked again and again while something
    // goes on.
    struct Answers {
        // Each call's answer, in the order asked.
        std::vector<Answer> answers;
        // Whether what was waited for came about.
        bool happened = false;

        // Of the times the app held the calls.
        qint64 ninetiethPercentile() const;
        qint64 longest() const;
        // "N calls held: 90th percentile X ms, longest Y ms; answered: …".
        std::string figures() const;
    };
    // Asks `message`, 20 ms apart, until `happened` has held for `after`, or
    // for `limit` in all when it never does.
    Answers answersUntil(const QDBusMessage& message, const std::function<bool()>& happened,
                         std::chrono::milliseconds after, std::chrono::milliseconds limit) const;

private:
    QProcess m_process;
    QString m_log;
};

} // namespace stillwick::test
