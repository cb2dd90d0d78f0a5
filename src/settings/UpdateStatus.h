// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace stillwick {

// What the About tab shows of the app's updates and the two things it asks
// for: a check and the installation of a release found. The update
// controller answers it; until one is wired the tab shows the state before
// any check. Main thread.
class UpdateStatus : public QObject {
    Q_OBJECT
public:
    // A release the feed offers, as the tab shows it.
    struct Release {
        QString version;
        std::optional<QUrl> notesURL;
        bool operator==(const Release&) const = default;
    };

    struct State {
        enum class Kind { idle, checking, upToDate, found, downloading, failed };
        Kind kind = Kind::idle;
        std::optional<Release> release; // found
        double fraction = 0; // downloading, 0 to 1
        QString failure; // failed: the text as it stands
        bool operator==(const State&) const = default;
    };

    using QObject::QObject;

    virtual State state() const = 0;
    // The last check that read the feed; nothing before the first.
    virtual std::optional<QDateTime> lastChecked() const = 0;
    // The name of the server the feed comes from.
    virtual QString feedHost() const = 0;
    // A check the user asked for; starts it and returns.
    virtual void check() = 0;
    // Starts installing the release and returns.
    virtual void install(const Release& release) = 0;

Q_SIGNALS:
    // The state or the time of the last check changed.
    void changed();
};

} // namespace stillwick
