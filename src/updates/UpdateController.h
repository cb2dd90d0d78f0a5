// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "updates/Release.h"
#include "updates/UpdateInstaller.h"

#include "foundation/Async.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace stillwick {

class UserDefaults;

// The one object through which the app deals with updates: it reads the
// update feed once a day at launch and when asked, keeps what it found as
// its state, remembers the last check that read the feed, and installs a
// release. The app makes one and hands it to the menu and the settings
// window. Main thread.
class UpdateController : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { idle, checking, upToDate, found, downloading, failed };

        Kind kind = Kind::idle;
        std::optional<Release> release; // found
        double fraction = 0; // downloading, 0 to 1
        QString text; // failed, shown as it stands

        static State idle() { return {}; }
        static State checking() { return {Kind::checking, std::nullopt, 0, {}}; }
        static State upToDate() { return {Kind::upToDate, std::nullopt, 0, {}}; }
        static State found(Release release) { return {Kind::found, std::move(release), 0, {}}; }
        static State downloading(double fraction) { return {Kind::downloading, std::nullopt, fraction, {}}; }
        static State failed(QString text) { return {Kind::failed, std::nullopt, 0, std::move(text)}; }
        bool operator==(const State&) const = default;
    };

    struct Configuration {
        // The appcast file on the release server.
        QUrl feedURL;
        // The running app's build number, compared with the releases'.
        qint64 runningBuild = 0;
        SystemVersion systemVersion;
        UpdateInstaller::Configuration installer;
        // The time a check is due against and stamped with.
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    // A day between automatic checks, in seconds.
    static constexpr qint64 dailyInterval = 86400;
    // The feed request gives up after this long without an answer.
    static constexpr int feedTimeoutMilliseconds = 20000;
    // Far more than a feed of every release ever made takes (a few
    // kilobytes each): a longer answer is not a feed, and is not read on.
    static constexpr qint64 feedSizeLimit = qint64(4) << 20;

    UpdateController(UserDefaults& defaults, Configuration configuration, QObject* parent = nullptr);
    ~UpdateController() override;

    State state() const { return m_state; }
    // The last check that read the feed; none before the first.
    std::optional<QDateTime> lastChecked() const { return m_lastChecked; }
    const Configuration& configuration() const { return m_configuration; }
    // Whether this copy of the app replaces itself; otherwise whatever
    // installed it brings its updates, and checks do nothing.
    bool updatesItself() const { return m_configuration.installer.installation.updatesItself(); }

    // Starts the daily check when it is due and automatic checks are on;
    // returns at once.
    void checkIfDue();
    // Reads the feed and sets the state. A check asked for by the user shows
    // that nothing was found, or why it failed; an automatic one goes back to
    // idle then. Checks run one after another; none runs while an update is
    // being installed.
    QCoro::Task<void> check(bool userInitiated);
    // Installs the release: downloads, checks and swaps it in, and relaunches.
    // Ignored while an installation runs. Failures end in the failed state.
    QCoro::Task<void> install(const Release& release);

    // Whether a check is due at `now` after one at `lastChecked`.
    static bool isDue(const std::optional<QDateTime>& lastChecked, const QDateTime& now);
    // The newest release, by build, that is newer than `runningBuild` and
    // runs on `system`.
    static std::optional<Release> choose(const std::vector<Release>& releases, qint64 runningBuild,
                                         const SystemVersion& system);

Q_SIGNALS:
    void stateChanged();
    void lastCheckedChanged();

private:
    void setState(State state);
    void setLastChecked(const QDateTime& date);
    QCoro::Task<std::vector<Release>> fetchFeed();

    UserDefaults& m_defaults;
    Configuration m_configuration;
    QNetworkAccessManager* m_network;
    UpdateInstaller m_installer;
    State m_state;
    std::optional<QDateTime> m_lastChecked;
    // Set while a check runs; the next one waits for it.
    std::optional<Completion<void>> m_checkFinished;
    bool m_installing = false;
};

} // namespace stillwick
