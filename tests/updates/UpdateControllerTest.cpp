// SPDX-License-Identifier: GPL-3.0-or-later
// The update controller against a loopback feed: when the daily check is
// due, which release it offers, what a check asked for by the user and an
// automatic one leave behind, one check at a time, and an installation's
// states from the first progress to the relaunch or the failure.
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/Await.h"
#include "support/ManualClock.h"
#include "support/QtPrinting.h"
#include "support/UpdateFixture.h"
#include "updates/UpdateController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <utility>

using namespace stillwick;
using State = UpdateController::State;

namespace {

// Runs an UpdateController against a feed on a local server, with its settings in a temporary
// folder and the time taken from the tests, starting at this instant. Most tests publish releases,
// serve them as a feed, await check() or install(), and then compare the states gathered from
// stateChanged with the stored date and the requests the server saw. The two rules behind a check,
// whether it is due and which release to choose, are also tested directly without a server.
const QDateTime kNow = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2), Qt::UTC);

// A deflate stream (zlib's format) that starts with `text` and goes on
// with spaces for ever: `head` once, then `filler` again and again. Each is
// flushed to a byte boundary, and the filler refers back only to spaces.
std::pair<QByteArray, QByteArray> endlessDeflate(const QByteArray& text)
{
    // Zeroed, which makes zlib use its default allocation functions.
    z_stream stream{};
    deflateInit(&stream, 9);
    // Both calls share one stream, so the filler continues where the head stopped. The input is a
    // copy because next_in wants a pointer to writable bytes.
    const auto compressed = [&](QByteArray input) {
        QByteArray output;
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = uInt(input.size());
        // A full buffer may mean that more output is waiting, so deflate is called again until it
        // leaves room. With 5000 bytes produced, avail_out is 11384 and the loop ends.
        do {
            char buffer[16384];
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, Z_SYNC_FLUSH);
            output.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
        return output;
    };
    // A megabyte is far more than deflate's 32 KiB window. After the head, the window holds
    // nothing but spaces, so the filler unpacks to the same spaces however often it is repeated.
    const QByteArray spaces(1 << 20, ' ');
    const QByteArray head = compressed(text + spaces);
    const QByteArray filler = compressed(spaces);
    // The stream is dropped without Z_FINISH, so no end marker is ever written and a reader keeps
    // expecting more.
    deflateEnd(&stream);
    // One round of the filler unpacks to 64 MiB of spaces.
    return {head, filler.repeated(64)};
}

class UpdateControllerTest : public testing::Test {
protected:
    // The default build of 100 is what the feed's builds are measured against: 90 is nothing new,
    // 200 is an update.
    std::unique_ptr<UpdateController> makeController(qint64 runningBuild = 100)
    {
        UpdateController::Configuration configuration = fixture.controllerConfiguration(runningBuild);
        // Reads the member at each call, so a test can move the time on for a controller that
        // already exists.
        configuration.now = [this] { return now; };
        auto controller = std::make_unique<UpdateController>(defaults, configuration);
        // Records each state as it is announced. The controller is its own context object, so the
        // connection ends with it, and the raw pointer is never used after it is gone.
        QObject::connect(controller.get(), &UpdateController::stateChanged, controller.get(),
                         [this, c = controller.get()] { states.push_back(c->state()); });
        return controller;
    }

    // Counts over the whole test and leaves out requests for archives. Tests that make several
    // checks compare with an earlier count.
    std::size_t feedRequests()
    {
        std::size_t count = 0;
        for (const auto& request : fixture.server().requests())
            count += request.path == "/appcast.xml";
        return count;
    }

    test::UpdateFixture fixture;
    QTemporaryDir folder;
    // Needs the folder's path, so `folder` has to be declared first.
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    QDateTime now = kNow;
    // Shared by every controller a test makes, so a test with several has to clear it in between.
    std::vector<State> states;
};

// The limit is 86400 seconds and is inclusive: exactly a day is due, one second less is not.
// Without a stored date a check is due, and with a date in the future it is not.
TEST(UpdateControllerRules, DueOnceADayHasPassed)
{
    EXPECT_TRUE(UpdateController::isDue(std::nullopt, kNow));
    EXPECT_TRUE(UpdateController::isDue(kNow.addSecs(-86400), kNow));
    EXPECT_TRUE(UpdateController::isDue(kNow.addDays(-30), kNow));
    EXPECT_FALSE(UpdateController::isDue(kNow.addSecs(-86399), kNow));
    EXPECT_FALSE(UpdateController::isDue(kNow, kNow));
    EXPECT_FALSE(UpdateController::isDue(kNow.addSecs(3600), kNow));
}

TEST(UpdateControllerRules, OffersTheNewestReleaseTheSystemRuns)
{
    // The version text is simply the build number, which keeps the releases distinct when they are
    // compared.
    auto release = [](qint64 build, std::optional<QString> minimum = std::nullopt) {
        Release r;
        r.version = QString::number(build);
        r.build = build;
        r.minimumSystemVersion = std::move(minimum);
        return r;
    };
    const SystemVersion system{2, 36, 0};
    const std::vector<Release> feed = {release(130, QStringLiteral("2.40")), release(125, QStringLiteral("2.36")),
                                       release(110)};
    // Build 130 is newest but needs 2.40 and the system has 2.36, so it is passed over. Build 125
    // needs exactly 2.36, which is enough.
    EXPECT_EQ(UpdateController::choose(feed, 120, system), release(125, QStringLiteral("2.36")));
    // The running build itself is not an update, 130 is still out of reach and 110 is older, so
    // nothing is left.
    EXPECT_EQ(UpdateController::choose(feed, 125, system), std::nullopt);
    EXPECT_EQ(UpdateController::choose(feed, 130, SystemVersion{3, 0, 0}), std::nullopt);
    // 2.40.1 satisfies a minimum of 2.40, so the newest build wins this time.
    EXPECT_EQ(UpdateController::choose(feed, 0, SystemVersion{2, 40, 1}), release(130, QStringLiteral("2.40")));
    EXPECT_EQ(UpdateController::choose({}, 0, system), std::nullopt);
}

TEST_F(UpdateControllerTest, TheDailyCheckRunsOnlyWhenDueAndTurnedOn)
{
    // The only release is build 90, older than the running 100, so a check that runs finds nothing
    // to offer.
    fixture.serveFeed({fixture.publish("/S.zip", "x", "0.9", 90)});
    struct Case {
        const char* name;
        std::optional<QDateTime> stored;
        std::optional<bool> automatic;
        bool checks;
    };
    // With no automatic setting stored, checks count as turned on. An explicit false wins even
    // when no check was ever made.
    const Case cases[] = {
        {"never checked", std::nullopt, std::nullopt, true},
        {"a day ago", kNow.addSecs(-86400), std::nullopt, true},
        {"a second short of a day", kNow.addSecs(-86399), std::nullopt, false},
        {"dated in the future", kNow.addSecs(60), std::nullopt, false},
        {"turned off", std::nullopt, false, false},
        {"turned on", std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An invalid QVariant stands for a value that isn't set, which clears what the case before
        // left behind.
        defaults.set(SettingsKey::updateLastChecked, c.stored ? QVariant(*c.stored) : QVariant());
        defaults.set(SettingsKey::updatesAutomatically, c.automatic ? QVariant(*c.automatic) : QVariant());
        const std::size_t before = feedRequests();
        states.clear();
        // Made after the settings are written, as the controller is expected to know the stored
        // date from the start.
        std::unique_ptr<UpdateController> controller = makeController();
        EXPECT_EQ(controller->lastChecked(), c.stored);
        controller->checkIfDue();
        if (c.checks) {
            // Waits for the date and not for the idle state, because idle is also where the
            // controller starts.
            ASSERT_TRUE(test::waitUntil([&] { return controller->lastChecked() == kNow; }));
            EXPECT_EQ(feedRequests(), before + 1);
            // An automatic check that finds nothing goes back to idle.
            EXPECT_EQ(controller->state(), State::idle());
            EXPECT_EQ(defaults.dateForKey(SettingsKey::updateLastChecked), kNow);
        } else {
            // Gives a check that was wrongly started the chance to show itself before its absence
            // is asserted.
            test::drainEvents();
            // A check would have shown "checking" at once.
            EXPECT_EQ(states, std::vector<State>());
            EXPECT_EQ(feedRequests(), before);
            EXPECT_EQ(controller->lastChecked(), c.stored);
        }
    }
}

TEST_F(UpdateControllerTest, ACheckShowsWhatItFound)
{
    std::unique_ptr<UpdateController> controller = makeController(120);
    Release newer = fixture.publish("/S-1.25.zip", "x", "1.25", 125);
    newer.notesURL = QUrl(QStringLiteral("https://updates.stillwick.local/notes/1.25.html"));
    newer.minimumSystemVersion = QStringLiteral("2.17");
    Release tooNew = fixture.publish("/S-1.30.zip", "x", "1.30", 130);
    tooNew.minimumSystemVersion = QStringLiteral("2.40");
    // Running build 120, the controller has to pass over 130 for its minimum system and 110 for
    // its age. This needs a configured system version of at least 2.17 and below 2.40.
    fixture.serveFeed({tooNew, newer, fixture.publish("/S-1.10.zip", "x", "1.10", 110)});

    // An automatic check, yet a release it finds is shown just as if the user had asked.
    test::await(controller->check(false));
    EXPECT_EQ(controller->state(), State::found(newer));
    EXPECT_EQ(states, (std::vector<State>{State::checking(), State::found(newer)}));
    EXPECT_EQ(controller->lastChecked(), kNow);
    EXPECT_EQ(defaults.dateForKey(SettingsKey::updateLastChecked), kNow);
}

TEST_F(UpdateControllerTest, NothingNewerIsUpToDateOnlyWhenTheUserAsked)
{
    std::unique_ptr<UpdateController> controller = makeController(120);
    fixture.serveFeed({fixture.publish("/S.zip", "x", "1.20", 120)});
    test::await(controller->check(true));
    EXPECT_EQ(controller->state(), State::upToDate());
    // A day later the automatic check finds the same feed. It replaces "up to date" with idle, and
    // still stores its own date.
    now = kNow.addDays(1);
    test::await(controller->check(false));
    EXPECT_EQ(controller->state(), State::idle());
    EXPECT_EQ(controller->lastChecked(), kNow.addDays(1));
}

TEST_F(UpdateControllerTest, AFailedCheckKeepsTheLastCheckedDate)
{
    // Stored before the controller is made, so that there is a date for the failures to preserve.
    defaults.setDate(SettingsKey::updateLastChecked, kNow.addDays(-3));
    std::unique_ptr<UpdateController> controller = makeController();
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString text;
    };
    // The body decides the message here: the first page leaves tags unclosed and can't be parsed,
    // the second parses but holds no releases, and the third is a feed cut off after 90 bytes.
    const Case cases[] = {
        {"error page", 500, "<html><body><hr><p>Internal Server Error</body></html>",
         QStringLiteral("The update feed couldn't be read.")},
        {"well-formed page", 404, "<html><body><p>Not Found</p></body></html>",
         QStringLiteral("The update feed lists no releases.")},
        {"truncated", 200, test::UpdateFixture::feedFor({fixture.publish("/S.zip", "x", "2", 200)}).left(90),
         QStringLiteral("The update feed couldn't be read.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.server().route("/appcast.xml", c.status, c.body);
        test::await(controller->check(true));
        EXPECT_EQ(controller->state(), State::failed(c.text));
        // The same failure in an automatic check stays quiet, and also clears the message left by
        // the check before.
        test::await(controller->check(false));
        EXPECT_EQ(controller->state(), State::idle());
        EXPECT_EQ(controller->lastChecked(), kNow.addDays(-3));
        EXPECT_EQ(defaults.dateForKey(SettingsKey::updateLastChecked), kNow.addDays(-3));
    }

    // With the server closed the connection itself fails. The wording comes from the network
    // layer, so only one word of it is looked for, in any case.
    fixture.server().close();
    test::await(controller->check(true));
    EXPECT_EQ(controller->state().kind, State::Kind::failed);
    EXPECT_TRUE(controller->state().text.contains(QStringLiteral("refused"), Qt::CaseInsensitive));
}

// A feed takes a few kilobytes a release: an answer that goes on and on is
// not read to its end, and counts as a feed that couldn't be read.
TEST_F(UpdateControllerTest, AnEndlessFeedIsNotReadToItsEnd)
{
    // 64 MiB, the amount the server is ready to send.
    constexpr qint64 endless = qint64(64) << 20;
    // White space after the feed's end keeps it well-formed, however long.
    const QByteArray feed = test::UpdateFixture::feedFor({fixture.publish("/S.zip", "x", "2.0", 200)});
    const QByteArray filler(64 * 1024, ' ');
    std::unique_ptr<UpdateController> controller = makeController(100);
    // With and without a stated length, since a reader could refuse a large length up front but
    // has to count the bytes when none is given.
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "its length stated" : "no length");
        fixture.server().stream("/appcast.xml", feed, filler, endless, announced);
        // The server's counter keeps running across the rounds, so each round measures the
        // difference.
        const qint64 before = fixture.server().streamedBytes();
        test::await(controller->check(true));
        EXPECT_EQ(controller->state(), State::failed(QStringLiteral("The update feed couldn't be read.")));
        // The bound is generous at 32 MiB, because the server can have sent more than the client
        // has read when the transfer is stopped.
        EXPECT_LT(fixture.server().streamedBytes() - before, endless / 2) << "read on";
        EXPECT_EQ(controller->lastChecked(), std::nullopt);
    }

    // The same compressed, sent without end: Qt gives up unpacking it
    // before the limit here is reached, and the transfer ends there too.
    const auto [deflateHead, deflateFiller] = endlessDeflate(feed);
    // The header makes Qt unpack the answer on its own, so few bytes on the wire become very many
    // in memory.
    fixture.server().stream("/appcast.xml", deflateHead, deflateFiller, endless, false, {"Content-Encoding: deflate"});
    const qint64 before = fixture.server().streamedBytes();
    test::await(controller->check(true));
    EXPECT_EQ(controller->state(), State::failed(QStringLiteral("The update feed couldn't be read.")));
    // At most 4 MiB here, as these are compressed bytes and each stands for far more text.
    EXPECT_LT(fixture.server().streamedBytes() - before, endless / 16) << "read on";
    EXPECT_EQ(controller->lastChecked(), std::nullopt);
}

TEST_F(UpdateControllerTest, ChecksRunOneAfterAnother)
{
    std::unique_ptr<UpdateController> controller = makeController(120);
    fixture.serveFeed({fixture.publish("/S.zip", "x", "1.20", 120)});
    bool firstDone = false;
    bool secondDone = false;
    // A coroutine lambda keeps its captures in the lambda object, not in the coroutine. Both
    // lambdas are therefore named and outlive their tasks.
    auto first = [&]() -> QCoro::Task<void> {
        co_await controller->check(true);
        firstDone = true;
    };
    auto second = [&]() -> QCoro::Task<void> {
        co_await controller->check(true);
        secondDone = true;
    };
    // A QCoro task starts running when it is created, so the second check is asked for while the
    // first still waits for its answer.
    QCoro::Task<void> a = first();
    QCoro::Task<void> b = second();
    ASSERT_TRUE(test::waitUntil([&] { return firstDone && secondDone; }));
    // Each check showed its own run: had they overlapped, one "checking"
    // and one outcome would show.
    EXPECT_EQ(states, (std::vector<State>{State::checking(), State::upToDate(), State::checking(), State::upToDate()}));
    // The second check fetches the feed again and does not reuse the first one's answer.
    EXPECT_EQ(feedRequests(), 2u);
}

TEST_F(UpdateControllerTest, AnInstallationReportsItsProgressAndRelaunches)
{
    std::unique_ptr<UpdateController> controller = makeController(100);
    // An archive with a real app inside, as the installation is carried through to the end.
    const Release release = fixture.publish("/S-2.0.zip", test::UpdateFixture::appArchive("2.0", 200), "2.0", 200);

    // A second press while the first installation runs changes nothing.
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await controller->install(release);
        done = true;
    };
    // Runs up to its first suspension, which leaves the installation under way when the next line
    // asks for another.
    QCoro::Task<void> first = run();
    test::await(controller->install(release));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));

    // A second installation would have added another run starting at downloading(0).
    EXPECT_EQ(states,
              (std::vector<State>{State::downloading(0), State::downloading(0.7), State::downloading(0.9),
                                  State::downloading(1.0)}));
    // The one request is for the archive: install() is handed the release and doesn't read the
    // feed.
    EXPECT_EQ(fixture.server().requests().size(), 1u);
    EXPECT_EQ(fixture.installedVersion(), "2.0");
    EXPECT_EQ(fixture.strayEntries(), QStringList());
    EXPECT_EQ(fixture.relaunched(),
              QStringList{fixture.installFolder() + QStringLiteral("/libexec/stillwick/stillwick-app")});
}

TEST_F(UpdateControllerTest, AFailedInstallationEndsInItsFailure)
{
    std::unique_ptr<UpdateController> controller = makeController(100);
    // The archive is intact but contains only a README, so the download succeeds and the failure
    // comes in unpacking.
    const Release release = fixture.publish(
        "/S-2.0.zip", test::archiveBytes({test::ArchiveEntry::file(QStringLiteral("README"), "no app here")}), "2.0",
        200);
    test::await(controller->install(release));
    const State failed = State::failed(QStringLiteral("Couldn't unpack the update: the download contains no app."));
    // The failure takes the place of downloading(1.0), the step that a successful installation
    // ends with.
    EXPECT_EQ(states,
              (std::vector<State>{State::downloading(0), State::downloading(0.7), State::downloading(0.9), failed}));
    // The old version stays in place and nothing is relaunched.
    EXPECT_EQ(fixture.installedVersion(), "1.0");
    EXPECT_EQ(fixture.relaunched(), QStringList());

    // A check started while nothing installs may run again afterwards.
    fixture.serveFeed({release});
    // Shows that the failed installation no longer blocks the controller, and that its release can
    // be offered again.
    test::await(controller->check(true));
    EXPECT_EQ(controller->state(), State::found(release));
}

TEST_F(UpdateControllerTest, ACopyInstalledByOthersNeverChecks)
{
    UpdateController::Configuration configuration = fixture.controllerConfiguration(100);
    // An empty installation marks a copy that can't replace itself. The controller is built by
    // hand because makeController() offers no way to change this.
    configuration.installer.installation = {};
    UpdateController controller(defaults, configuration);
    fixture.serveFeed({fixture.publish("/S.zip", "x", "2.0", 200)});
    controller.checkIfDue();
    // Even a check the user asks for returns without leaving idle or contacting the server,
    // although the feed lists a newer build.
    test::await(controller.check(true));
    test::drainEvents();
    EXPECT_FALSE(controller.updatesItself());
    EXPECT_EQ(controller.state(), State::idle());
    EXPECT_EQ(feedRequests(), 0u);
}

} // namespace
