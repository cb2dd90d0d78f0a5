// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/Await.h"
#include "support/TestSupport.h"
#include "video/Sharing.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace stillwick;
using Sharing::Decision;

namespace {

using K = SensitiveKind;

// Gives each test its own folder, settings and counters, since the framework builds a new fixture
// for each one. All Services made within a test report to the same counters, so their values add
// up over several calls. Their lambdas hold a pointer to the fixture and must not be used after it
// is gone.
class SharingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The settings file lies in the temporary folder, so a value set by one test cannot reach
        // another.
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.json")));
    }

    // Writes a real PNG, so that a check can load it, and leaves the capture's kind at its
    // default. Calling it again with the same name overwrites the file but gives a new id.
    Capture screenshotFile(const QString& name = QStringLiteral("Shot.png"))
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString path = m_folder.filePath(name);
        image.save(path);
        Capture capture;
        capture.id = QUuid::createUuid();
        capture.fileURL = QUrl::fromLocalFile(path);
        return capture;
    }

    // Services whose detector finds `kinds` and whose alert answers `answer`,
    // counting both.
    Sharing::Services services(std::vector<K> kinds, int answer)
    {
        Sharing::Services made;
        // A plain pointer: the fixture keeps ownership, and the settings must outlive the
        // Services.
        made.defaults = m_defaults.get();
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame.
        // The Services holding it must therefore live until the task has finished, as a temporary
        // does within one await expression.
        made.detect = [this, kinds](const QImage&) -> QCoro::Task<std::vector<RedactionDetector::Detection>> {
            // Counted before anything is found, so a run with an empty result counts too.
            ++m_detections;
            std::vector<RedactionDetector::Detection> found;
            // Makes one detection for each entry and keeps repeats, so a kind listed twice is
            // found twice.
            for (K kind : kinds)
                found.push_back({QUuid::createUuid(), kind, QRect(1, 1, 5, 5), QString()});
            co_return found;
        };
        // Records the alert before answering, so a test can check both how often the user was
        // asked and with what text. The answer is a button index, as Sharing::decision takes it.
        made.ask = [this, answer](const Sharing::Alert& alert) -> QCoro::Task<int> {
            m_alerts.push_back(alert);
            co_return answer;
        };
        made.openForReview = [this](const Capture&) { ++m_reviews; };
        made.copyCapture = [this](const Capture&) { ++m_copies; };
        return made;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    int m_detections = 0;
    int m_reviews = 0;
    int m_copies = 0;
    std::vector<Sharing::Alert> m_alerts;
};

} // namespace

TEST(SharingSummary, CountsKindsInTheFixedOrder)
{
    EXPECT_EQ(Sharing::summary({K::face}), QStringLiteral("1 face"));
    // The output order does not come from the input: card, key, card gives the key first and then
    // the two cards added up.
    EXPECT_EQ(Sharing::summary({K::card, K::apiKey, K::card}), QStringLiteral("1 key or token and 2 card numbers"));
    // With three kinds a comma separates the first two and "and" stands before the last. The six
    // entries add up to 2, 1 and 3.
    EXPECT_EQ(Sharing::summary({K::face, K::email, K::phone, K::face, K::email, K::face}),
              QStringLiteral("2 email addresses, 1 phone number and 3 faces"));
    // Every kind used in these tests appears once, in an order unlike the expected one, which pins
    // down the whole sequence and each singular form.
    EXPECT_EQ(Sharing::summary({K::custom, K::ipAddress, K::face, K::phone, K::email, K::card, K::apiKey}),
              QStringLiteral("1 key or token, 1 card number, 1 email address, 1 phone number, 1 IP address, 1 face and "
                             "1 match of your own"));
    EXPECT_EQ(Sharing::summary({K::custom, K::custom, K::ipAddress, K::ipAddress}),
              QStringLiteral("2 IP addresses and 2 matches of your own"));
    EXPECT_EQ(Sharing::summary({}), QStringLiteral("nothing sensitive"));
}

TEST(SharingAlert, TextsAndButtonsInOrder)
{
    // The action word is used twice: as given in the second button, and in lower case within the
    // sentence.
    EXPECT_EQ(Sharing::alert({K::email}, QStringLiteral("Copy")),
              (Sharing::Alert{
                  QStringLiteral("This capture shows 1 email address"),
                  QStringLiteral("Review it and hide what shouldn't be shared, or copy it as it is."),
                  {QStringLiteral("Review and Redact"), QStringLiteral("Copy Anyway"), QStringLiteral("Cancel")}}));
    const Sharing::Alert share = Sharing::alert({K::email, K::face, K::email}, QStringLiteral("Share"));
    EXPECT_EQ(share.message, QStringLiteral("This capture shows 2 email addresses and 1 face"));
    EXPECT_EQ(share.informative, QStringLiteral("Review it and hide what shouldn't be shared, or share it as it is."));
    EXPECT_EQ(share.buttons[1], QStringLiteral("Share Anyway"));
    // The indexes follow the button order of the alert, so moving a button means changing this
    // mapping too. An index of -1 belongs to no button and counts as cancel, so a missing answer
    // does not let the capture out.
    EXPECT_EQ(Sharing::decision(0), Decision::review);
    EXPECT_EQ(Sharing::decision(1), Decision::proceed);
    EXPECT_EQ(Sharing::decision(2), Decision::cancel);
    EXPECT_EQ(Sharing::decision(-1), Decision::cancel);
}

TEST(SharingDestination, NumbersTakenNamesWithOrWithoutExtension)
{
    QTemporaryDir folder;
    // Creates an empty file, which is enough to make a name taken. The file closes when the lambda
    // returns.
    const auto touch = [&](const QString& name) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(Sharing::uniqueDestination(folder.path(), QStringLiteral("Shot.png")),
              folder.filePath(QStringLiteral("Shot.png")));
    touch(QStringLiteral("Shot.png"));
    // Numbering starts at 2, because the unnumbered file counts as the first.
    EXPECT_EQ(Sharing::uniqueDestination(folder.path(), QStringLiteral("Shot.png")),
              folder.filePath(QStringLiteral("Shot 2.png")));
    touch(QStringLiteral("Shot 2.png"));
    EXPECT_EQ(Sharing::uniqueDestination(folder.path(), QStringLiteral("Shot.png")),
              folder.filePath(QStringLiteral("Shot 3.png")));
    // No trailing dot for a name without an extension.
    touch(QStringLiteral("notes"));
    EXPECT_EQ(Sharing::uniqueDestination(folder.path(), QStringLiteral("notes")),
              folder.filePath(QStringLiteral("notes 2")));
    touch(QStringLiteral("a.tar.gz"));
    // The number goes before the last dot only, so "a.tar" is the stem and "gz" the extension.
    EXPECT_EQ(Sharing::uniqueDestination(folder.path(), QStringLiteral("a.tar.gz")),
              folder.filePath(QStringLiteral("a.tar 2.gz")));
}

TEST_F(SharingTest, CheckProceedsAtOnceWhenOffForRecordingsAndUnreadableFiles)
{
    // This detector would find an address and the answer would be to review, so a result of
    // proceed can only mean that the check was skipped.
    Sharing::Services given = services({K::email}, 0);
    m_defaults->setBool(SettingsKey::checkBeforeSharing, false);
    EXPECT_EQ(test::await(Sharing::check(screenshotFile(), QStringLiteral("Copy"), given)), Decision::proceed);
    // A stored value that is not a Bool counts as on.
    m_defaults->setString(SettingsKey::checkBeforeSharing, QStringLiteral("no"));
    EXPECT_TRUE(Sharing::isCheckEnabled(*m_defaults));
    // With no stored value the check is on, so the cases below cannot pass merely because it is
    // switched off.
    m_defaults->remove(SettingsKey::checkBeforeSharing);

    // The file is a readable image, so only the kind can be what skips the check.
    Capture recording = screenshotFile();
    recording.kind = Capture::Kind::recording;
    EXPECT_EQ(test::await(Sharing::check(recording, QStringLiteral("Copy"), given)), Decision::proceed);
    Capture missing = screenshotFile();
    missing.fileURL = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("gone.png")));
    EXPECT_EQ(test::await(Sharing::check(missing, QStringLiteral("Copy"), given)), Decision::proceed);
    // Covers all three cases so far: switched off, a recording and a missing file each ended
    // before detection.
    EXPECT_EQ(m_detections, 0);

    // A detector that fails, or finds nothing, never holds anything up.
    Sharing::Services failing = given;
    failing.detect = [](const QImage&) -> QCoro::Task<std::vector<RedactionDetector::Detection>> {
        throw MessageError(QStringLiteral("no engine"));
        // Never reached, but it makes the lambda a coroutine. The exception is then kept in the
        // task and comes out when the task is awaited, not at the call itself.
        co_return {};
    };
    EXPECT_EQ(test::await(Sharing::check(screenshotFile(), QStringLiteral("Copy"), failing)), Decision::proceed);
    EXPECT_EQ(test::await(Sharing::check(screenshotFile(), QStringLiteral("Copy"), services({}, 0))),
              Decision::proceed);
    EXPECT_TRUE(m_alerts.empty());
}

TEST_F(SharingTest, CopyFollowsTheAnswer)
{
    int copied = 0;
    // Counts the caller's callback apart from m_copies, which counts the copying itself. Both must
    // stay at zero unless the capture is really copied.
    const auto onCopied = [&copied] { ++copied; };
    test::await(Sharing::copy(screenshotFile(), onCopied, services({K::email}, 2))); // Cancel
    EXPECT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].message, QStringLiteral("This capture shows 1 email address"));
    // None of these counters ever goes down, so a sum of zero means that each one is zero.
    EXPECT_EQ(m_copies + copied + m_reviews, 0);

    test::await(Sharing::copy(screenshotFile(), onCopied, services({K::email}, 0))); // Review and Redact
    // The counters run on from the call before, so this 1 comes from the second call alone.
    EXPECT_EQ(m_reviews, 1);
    EXPECT_EQ(m_copies + copied, 0);

    test::await(Sharing::copy(screenshotFile(), onCopied, services({K::email}, 1))); // Copy Anyway
    EXPECT_EQ(m_copies, 1);
    EXPECT_EQ(copied, 1);
}

TEST_F(SharingTest, SavingToTheCloudFolderNumbersCopies)
{
    // Holds only while the home folder has no cloud folder yet, so the test needs a home of its
    // own.
    EXPECT_EQ(Sharing::iCloudDriveFolder(), std::nullopt);
    const QString drive = Folders::home() + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
    ASSERT_TRUE(QDir().mkpath(drive));
    // Only the drive folder exists at this point. The subfolder is named without being there, and
    // saving has to create it.
    EXPECT_EQ(Sharing::iCloudDriveFolder(), drive + QStringLiteral("/Stillwick"));
    const Capture capture = screenshotFile();
    // The same capture goes out three times: first as "Shot.png", then as "Shot 2.png" and "Shot
    // 3.png". The detector finds nothing, so no alert comes between.
    for (int i = 0; i < 3; ++i) {
        test::await(Sharing::saveToICloudDrive(capture, services({}, 0)));
    }
    // A space sorts before a dot, which puts the numbered names ahead of "Shot.png".
    EXPECT_EQ(QDir(drive + QStringLiteral("/Stillwick")).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("Shot 2.png"), QStringLiteral("Shot 3.png"), QStringLiteral("Shot.png")}));
    // Removes the cloud folder again, so that code running later in this home finds none.
    QDir(Folders::home() + QStringLiteral("/Library")).removeRecursively();
}

TEST(SharingAlertWindow, ShowsTheButtonsInTheGivenOrderAndAnswersWithTheirIndex)
{
    const Sharing::Alert alert = Sharing::alert({K::email}, QStringLiteral("Copy"));
    for (int pressed = 0; pressed < 3; ++pressed) {
        // The task is suspended while the window is open. It has to be kept, because the answer
        // comes through it after the click.
        QCoro::Task<int> answer = Sharing::showAlert(alert);
        QMessageBox* box = nullptr;
        // Only a visible box counts, so one left hidden from an earlier round is not taken for the
        // new one.
        ASSERT_TRUE(test::waitUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible())
                    box = candidate;
            }
            return box != nullptr;
        }));
        EXPECT_EQ(box->text(), QStringLiteral("This capture shows 1 email address"));
        EXPECT_EQ(box->informativeText(),
                  QStringLiteral("Review it and hide what shouldn't be shared, or copy it as it is."));
        std::vector<QPushButton*> buttons;
        for (QAbstractButton* button : box->buttons())
            buttons.push_back(qobject_cast<QPushButton*>(button));
        ASSERT_EQ(buttons.size(), 3u);
        // buttons() promises no visual order, so the buttons are sorted by their position from
        // left to right.
        std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        EXPECT_EQ(buttons[0]->text(), QStringLiteral("Review and Redact"));
        EXPECT_EQ(buttons[1]->text(), QStringLiteral("Copy Anyway"));
        EXPECT_EQ(buttons[2]->text(), QStringLiteral("Cancel"));
        EXPECT_TRUE(buttons[0]->isDefault());
        if (pressed == 0)
            test::saveArtifact(box->grab().toImage(), QStringLiteral("sharing-alert"));
        // The click has to come before the await, which would otherwise wait for an answer that
        // nobody gives.
        buttons[std::size_t(pressed)]->click();
        EXPECT_EQ(test::await(std::move(answer)), pressed);
    }
}
