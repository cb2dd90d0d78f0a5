// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/UpdateController.h"

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "updates/TransferFailure.h"
#include "updates/UpdateFeed.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopedPointer>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace stillwick {

namespace {

QString failureText(std::exception_ptr error)
{
    return errorText(std::move(error));
}

} // namespace

UpdateController::UpdateController(UserDefaults& defaults, Configuration configuration, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_configuration(std::move(configuration)),
      m_network(new QNetworkAccessManager(this)),
      m_installer(m_configuration.installer, *m_network)
{
    // No cache: every check asks the server.
    m_network->setCache(nullptr);
    m_lastChecked = m_defaults.dateForKey(SettingsKey::updateLastChecked);
}

UpdateController::~UpdateController()
{
    // A check still waiting for the feed is told it is over, so that no
    // waiter hangs on it.
    if (m_checkFinished)
        m_checkFinished->resolve();
}

bool UpdateController::isDue(const std::optional<QDateTime>& lastChecked, const QDateTime& now)
{
    if (!lastChecked)
        return true;
    // A last check dated in the future is not due.
    return lastChecked->secsTo(now) >= dailyInterval;
}

std::optional<Release> UpdateController::choose(const std::vector<Release>& releases, qint64 runningBuild,
                                                const SystemVersion& system)
{
    for (const Release& release : releases) {
        if (release.build > runningBuild && release.supports(system))
            return release;
    }
    return std::nullopt;
}

void UpdateController::checkIfDue()
{
    if (!updatesItself())
        return;
    if (!m_defaults.boolValue(SettingsKey::updatesAutomatically).value_or(true))
        return;
    if (!isDue(m_lastChecked, m_configuration.now()))
        return;
    QPointer<UpdateController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            detach(self->check(false), QStringLiteral("The update check"), log::Updates());
    });
}

QCoro::Task<std::vector<Release>> UpdateController::fetchFeed()
{
    QNetworkRequest request(m_configuration.feedURL);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(feedTimeoutMilliseconds);
    QPointer<QNetworkReply> reply = m_network->get(request);
    // The network's own thread reads no further ahead than twice what a
    // feed may be: it would otherwise go on reading while this thread is
    // busy. (Room to pass the limit, so that readyRead shows it passed.)
    reply->setReadBufferSize(2 * feedSizeLimit);
    // Cut off once it passes what a feed takes, or says it will (as soon as
    // the headers say so).
    auto tooLong = std::make_shared<bool>(false);
    const auto cutOffWhenTooLong = [answer = reply.data(), tooLong] {
        const QVariant announced = answer->header(QNetworkRequest::ContentLengthHeader);
        const bool over =
            answer->bytesAvailable() > feedSizeLimit || (announced.isValid() && announced.toLongLong() > feedSizeLimit);
        if (over && !*tooLong) {
            *tooLong = true;
            answer->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, cutOffWhenTooLong);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, cutOffWhenTooLong);
    // Qt stops unpacking a compressed answer that grows far past what came
    // in, which may come before it passes the limit here, with an error but
    // not an end: the transfer would run on until it timed out.
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply,
                     [answer = reply.data(), tooLong](QNetworkReply::NetworkError error) {
                         const bool unpackingRefused = error == QNetworkReply::UnknownContentError
                             && !answer->rawHeader("Content-Encoding").isEmpty();
                         if (unpackingRefused && !*tooLong) {
                             *tooLong = true;
                             answer->abort();
                         }
                     });
    co_await reply.data();
    if (!reply)
        throw MessageError(QStringLiteral("The check was cancelled."));
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> owned(reply.data());
    if (*tooLong)
        throw UpdateFeed::Failure(UpdateFeed::Failure::Kind::unreadable);
    // The answer's status is not looked at: an error page goes to the
    // reader like any body, which refuses what is not a feed.
    throwIfTransferFailed(*reply);
    co_return UpdateFeed::parse(reply->readAll());
}

QCoro::Task<void> UpdateController::check(bool userInitiated)
{
    const bool asked = userInitiated;
    QPointer<UpdateController> self(this);
    if (!updatesItself())
        co_return;
    // One check at a time: a second waits for the first and then reads the
    // feed itself.
    while (self && self->m_checkFinished) {
        const Completion<void> running = *self->m_checkFinished;
        co_await running;
    }
    if (!self || self->m_installing)
        co_return;
    m_checkFinished.emplace();
    setState(State::checking());

    std::optional<State> outcome;
    try {
        const std::vector<Release> releases = co_await fetchFeed();
        if (!self)
            co_return;
        setLastChecked(m_configuration.now());
        const std::optional<Release> release =
            choose(releases, m_configuration.runningBuild, m_configuration.systemVersion);
        if (release) {
            qCInfo(log::Updates).noquote() << "Update available:" << release->version;
            outcome = State::found(*release);
        } else {
            outcome = asked ? State::upToDate() : State::idle();
        }
    } catch (...) {
        if (!self)
            co_return;
        const QString text = failureText(std::current_exception());
        qCWarning(log::Updates).noquote() << "Update check failed:" << text;
        outcome = asked ? State::failed(text) : State::idle();
    }
    // An installation started meanwhile owns the state.
    if (!m_installing)
        setState(*outcome);
    const Completion<void> finished = *m_checkFinished;
    m_checkFinished.reset();
    finished.resolve();
}

QCoro::Task<void> UpdateController::install(const Release& chosen)
{
    const Release release = chosen;
    if (m_installing || !updatesItself())
        co_return;
    m_installing = true;
    QPointer<UpdateController> self(this);
    setState(State::downloading(0));
    try {
        // A named local: GCC 12 destroys temporaries of a co_await twice.
        const UpdateInstaller::Progress progress = [self](double fraction) {
            if (self)
                self->setState(State::downloading(fraction));
        };
        const QString app = co_await m_installer.download(release, progress);
        if (!self)
            co_return;
        // On success the new copy is starting and this process ends: the
        // state stays at the last progress until then.
        m_installer.replace(app);
    } catch (...) {
        if (!self)
            co_return;
        const QString text = failureText(std::current_exception());
        qCWarning(log::Updates).noquote() << "Update failed:" << text;
        setState(State::failed(text));
    }
    m_installing = false;
}

void UpdateController::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void UpdateController::setLastChecked(const QDateTime& date)
{
    m_defaults.setDate(SettingsKey::updateLastChecked, date);
    if (m_lastChecked == date)
        return;
    m_lastChecked = date;
    Q_EMIT lastCheckedChanged();
}

} // namespace stillwick
