// SPDX-License-Identifier: GPL-3.0-or-later
// Upload to YouTube from a video window of the running app, against a
// stand-in for Google's and YouTube's servers on 127.0.0.1 (named by the
// youtubeTestServer setting), with the account's secrets in the session's
// keyring: the button is there once an account is connected; the popover's
// Upload marks the window busy and shows the working panel with its
// progress; the link ends on the clipboard and in a toast whose Open hands
// it to the browser. A refused upload shows YouTube's words alone in the
// bar and leaves the clipboard alone. Signing in through the browser offers
// the button; signing out takes it away and revokes the sign-in at Google.
#include "app/AppModel.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/keychain/Keychain.h"
#include "quickaccess/FloatingPanel.h"
#include "quickaccess/ToastController.h"
#include "quickaccess/ToastView.h"
#include "quickaccess/WorkingModel.h"
#include "video/VideoWindowBar.h"
#include "video/VideoWindowController.h"
#include "video/VideoWindowModel.h"
#include "video/YouTubeSession.h"

#include "support/Await.h"
#include "support/FakeYouTubeServer.h"
#include "support/InProcessApp.h"
#include "support/MediaProbe.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;
using test::FakeYouTubeServer;

namespace {

// Stands in for the browser.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // In order of arrival: the upload test reads the front, the sign-in test the back.
    std::vector<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by the name given to setUrlHandler, so it must stay a slot
    // called "open" that takes a QUrl. Renaming it compiles but catches no links.
    void open(const QUrl& url) { opened.push_back(url); }
};

// The clipboard as another program reads it.
QString clipboardOutside()
{
    // Blocking in waitForFinished would stop the event loop that has to serve the selection, and
    // xclip would wait for an answer that can't come.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    // The app answers the request from this process's event loop.
    test::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10s);
    // Empty when xclip couldn't start, so the comparison with the link then fails.
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Searches nested children too and returns the first exact match, or null.
QPushButton* buttonTitled(QWidget* parent, const QString& title)
{
    for (QPushButton* button : parent->findChildren<QPushButton*>())
        if (button->text() == title)
            return button;
    return nullptr;
}

// Runs the whole app in the test process against a server of its own. Settings, secrets and the
// movie are put in place before the app is built, and the app is taken down before they are
// removed, so it runs with a complete account unless a test changes that.
class YouTubeUploadApp : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listening());
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
        defaults.setString(SettingsKey::youtubeClientID, m_server.clientID());
        defaults.setString(YouTubeSession::testServerKey, m_server.address().toString());
        // As after a sign-in.
        Keychain::save(m_server.clientSecret(), YouTubeSession::clientSecretAccount);
        Keychain::save(m_server.issueRefreshToken(), YouTubeSession::refreshTokenAccount);

        m_folder = Folders::pictures() + QStringLiteral("/YouTubeUploadApp");
        // Clears what an earlier run that was cut short may have left.
        QDir(m_folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_folder));
        m_movie = m_folder + QStringLiteral("/Demo.mp4");
        test::writeTestMovie(m_movie, QSize(640, 360), 2.0, 30);

        m_app = std::make_unique<test::InProcessApp>();
        ASSERT_TRUE(m_app->isRunning()) << "another instance holds the bus name";
        // URL handlers apply to the whole process. This one catches the https link of a finished
        // upload; the sign-in test adds http for itself.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
    }

    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // Needed when the sign-in test stops at a failed assertion before it unsets this handler
        // itself.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        m_app.reset();
        Keychain::remove(YouTubeSession::clientSecretAccount);
        Keychain::remove(YouTubeSession::refreshTokenAccount);
        UserDefaults::standard().remove(YouTubeSession::testServerKey);
        UserDefaults::standard().remove(SettingsKey::youtubeClientID);
        QDir(m_folder).removeRecursively();
    }

    // The movie's window, opened as a second start opens it.
    std::shared_ptr<VideoWindowController::OpenVideo> openMovie()
    {
        // An EXPECT, since ASSERT can't be used in a function that returns a value. Callers check
        // the result for null.
        EXPECT_TRUE(test::RunningApp::openInThisProcess({m_movie}));
        std::shared_ptr<VideoWindowController::OpenVideo> video;
        test::waitUntil(
            [&] {
                video = m_app->model().videoWindows().openVideoFor(QUrl::fromLocalFile(m_movie));
                // A visible window isn't enough: the duration text stays empty until the movie's
                // length is known, so this also waits for the movie to be read.
                return video && video->window->isVisible() && !video->model->durationText().isEmpty();
            },
            15s);
        return video;
    }

    ToastController& toasts() const { return *m_app->model().services().toasts; }

    FakeYouTubeServer m_server;
    LinkCatcher m_browser;
    QString m_folder;
    QString m_movie;
    // Declared last, so it is destroyed before the server and the link catcher if it still exists
    // by then.
    std::unique_ptr<test::InProcessApp> m_app;
};

// Uploads twice from one popover. The first upload is held at the server so that the busy state
// can be examined, then released; the second is refused at its start. The widgets found for the
// first round are used again in the second, so the popover must be the same object both times.
TEST_F(YouTubeUploadApp, TheLinkOfAnUploadEndsOnTheClipboardAndInAToast)
{
    const auto video = openMovie();
    ASSERT_TRUE(video) << "no video window";
    VideoWindowBar& bar = *video->bar;
    // isHidden asks about the button's own flag, whereas isVisible would also depend on its
    // parents being shown.
    ASSERT_FALSE(bar.youTubeButton()->isHidden()) << "a connected account offers the upload";

    QTest::mouseClick(bar.youTubeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return bar.youTubePopover() && bar.youTubePopover()->isVisible(); }));
    QWidget* popover = bar.youTubePopover();
    auto* title = popover->findChild<QLineEdit*>();
    auto* description = popover->findChild<QPlainTextEdit*>();
    auto* privacy = popover->findChild<QComboBox*>();
    QPushButton* upload = buttonTitled(popover, QStringLiteral("Upload"));
    ASSERT_TRUE(title && description && privacy && upload);
    EXPECT_EQ(title->text(), QStringLiteral("Demo"));
    // Selected so that typing replaces the suggested "Demo" instead of adding to it. The spaces
    // around the new title and description are deliberate: the title must arrive trimmed, the
    // description as typed.
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("  Demo take 2 "));
    QTest::keyClicks(description, QStringLiteral(" Made with Stillwick "));
    // findText gives -1 for a missing entry, which clears the choice; the check of the privacy
    // sent would then fail.
    privacy->setCurrentIndex(privacy->findText(QStringLiteral("Public")));

    // Set before the click, or the upload could finish before the busy state is looked at.
    m_server.hold(FakeYouTubeServer::Step::transfer);
    QTest::mouseClick(upload, Qt::LeftButton);
    EXPECT_FALSE(popover->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return m_server.holds(); }, 20s))
        << m_server.problems().join(QLatin1Char('\n')).toStdString();

    // The whole file is with YouTube, which has not answered yet.
    EXPECT_TRUE(video->model->isBusy());
    EXPECT_EQ(video->model->message(), QStringLiteral("Uploading to YouTube…"));
    EXPECT_FALSE(bar.youTubeButton()->isEnabled());
    // The panel may not exist yet, so it is tested before its detail is compared. The text is
    // polled because progress arrives through the event loop.
    ASSERT_TRUE(test::waitUntil([&] {
        return toasts().workingPanel() && toasts().working().detail() == QStringLiteral("5%");
    })) << toasts().working().detail().value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_EQ(toasts().working().title(), QStringLiteral("Uploading to YouTube"));
    test::processEventsFor(300ms);
    const QImage window = video->window->grab().toImage();
    const QImage working = toasts().workingPanel()->grab().toImage();
    // Puts both pictures in one artifact: the window on top, a gap of 20 and the panel centred
    // below. With a window 900 wide and a panel 300 wide, the panel starts at x = (900 - 300) / 2
    // = 300.
    QImage busy(window.width(), window.height() + working.height() + 20, QImage::Format_ARGB32_Premultiplied);
    busy.fill(QColor(0xE8, 0xE8, 0xEC));
    QPainter painter(&busy);
    painter.drawImage(0, 0, window);
    painter.drawImage((window.width() - working.width()) / 2, window.height() + 20, working);
    // Painting must be finished before the image is handed on.
    painter.end();
    test::saveArtifact(busy, QStringLiteral("video-window-uploading"));

    m_server.release();
    ASSERT_TRUE(test::waitUntil([&] { return !video->model->isBusy(); }, 20s));
    EXPECT_EQ(video->model->message(), QStringLiteral("Uploaded. The link is on your clipboard."));
    EXPECT_EQ(toasts().workingPanel(), nullptr);
    ASSERT_EQ(m_server.uploads().size(), 1u);
    const FakeYouTubeServer::Upload& sent = m_server.uploads().front();
    EXPECT_EQ(sent.title, QStringLiteral("Demo take 2"));
    EXPECT_EQ(sent.description, QStringLiteral(" Made with Stillwick "));
    // The popover's label "Public" becomes the lower-case value in the request.
    EXPECT_EQ(sent.privacyStatus, QStringLiteral("public"));
    EXPECT_FALSE(sent.madeForKids);
    EXPECT_EQ(sent.receivedSize, QFileInfo(m_movie).size());
    EXPECT_TRUE(m_server.problems().isEmpty()) << m_server.problems().join(QLatin1Char('\n')).toStdString();

    const QString link = QStringLiteral("https://youtu.be/") + sent.id;
    // Read twice: Qt answers the first from this process, while the second shows that another X
    // client gets the link too.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    EXPECT_EQ(clipboardOutside(), link);
    auto* toast = qobject_cast<ToastView*>(toasts().panel());
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->title(), QStringLiteral("Uploaded to YouTube"));
    EXPECT_EQ(toast->detail(), link);
    EXPECT_EQ(toast->systemImage(), QStringLiteral("checkmark.circle.fill"));
    ASSERT_TRUE(toast->actionButton());
    EXPECT_EQ(toast->actionButton()->text(), QStringLiteral("Open"));
    test::processEventsFor(300ms);
    test::saveArtifact(toast->grab().toImage(), QStringLiteral("video-window-uploaded-toast"));
    QTest::mouseClick(toast->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !m_browser.opened.empty(); }));
    EXPECT_EQ(m_browser.opened.front(), QUrl(link));

    // YouTube refuses the next one: its words alone, no toast, the link stays.
    toasts().hide();
    m_server.script(
        FakeYouTubeServer::Step::uploadStart,
        {403, R"({"error":{"code":403,"message":"The user has exceeded the number of videos they may upload."}})", {}});
    QTest::mouseClick(bar.youTubeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return popover->isVisible(); }));
    // Still with its outer spaces, so trimming applies to what is sent and not to the field.
    EXPECT_EQ(title->text(), QStringLiteral("  Demo take 2 ")) << "the popover keeps what was typed";
    QTest::mouseClick(upload, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] { return !video->model->isBusy() && video->model->message() != QStringLiteral("Uploading to YouTube…"); },
        20s));
    EXPECT_EQ(video->model->message(), QStringLiteral("The user has exceeded the number of videos they may upload."));
    EXPECT_EQ(toasts().panel(), nullptr);
    EXPECT_EQ(toasts().workingPanel(), nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    // Still the one from before: the refusal at the start added no upload.
    EXPECT_EQ(m_server.uploads().size(), 1u);
}

// The account calls the settings window makes: sign in through the
// browser, then sign out, with the video window's button following.
TEST_F(YouTubeUploadApp, SigningInOffersTheUploadAndSigningOutRevokesIt)
{
    // Removes the sign-in alone. The client ID and secret from SetUp stay, and connecting needs
    // them.
    Keychain::remove(YouTubeSession::refreshTokenAccount);
    YouTubeSession& account = m_app->model().youTube();
    EXPECT_FALSE(account.isConnected());
    {
        const auto video = openMovie();
        ASSERT_TRUE(video) << "no video window";
        EXPECT_TRUE(video->bar->youTubeButton()->isHidden()) << "no sign-in, no upload";
        // Closed and forgotten by the controller before the sign-in, so that the next openMovie
        // gets a new window rather than this one.
        video->window->close();
        test::waitUntil([&] { return !m_app->model().videoWindows().openVideoFor(QUrl::fromLocalFile(m_movie)); });
    }

    // The stand-in's consent page is a plain http address on this machine.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
    // The task starts at once but can't finish until the browser's redirect arrives. Awaiting it
    // here would hang, because the steps below play the browser; it is awaited after them.
    QCoro::Task<void> signingIn = account.connect();
    ASSERT_TRUE(test::waitUntil([&] { return !m_browser.opened.empty(); })) << "the browser was not opened";
    const std::optional<QUrl> redirect = m_server.consent(m_browser.opened.back());
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_TRUE(redirect) << m_server.problems().join(QLatin1Char('\n')).toStdString();
    // The browser follows the redirect to the app.
    QNetworkAccessManager browser;
    // Declared after the manager, so the reply is deleted first.
    std::unique_ptr<QNetworkReply> page(browser.get(QNetworkRequest(*redirect)));
    // The app that answers this request lives in the same process, so the wait has to keep the
    // event loop running.
    ASSERT_TRUE(test::waitUntil([&] { return page->isFinished(); }));
    EXPECT_TRUE(page->readAll().contains("Stillwick is signed in. You can close this tab."));
    // Consumes the task. The account's state is checked after it, since the finished page alone
    // doesn't show that the token has been stored.
    test::await(std::move(signingIn));
    EXPECT_TRUE(account.isConnected());
    // Copied before signing out, which removes the keyring entry; the copy is what the server is
    // asked about afterwards.
    const std::optional<QString> token = Keychain::read(YouTubeSession::refreshTokenAccount);
    ASSERT_TRUE(token);
    EXPECT_TRUE(m_server.isGoodRefreshToken(*token));
    {
        const auto video = openMovie();
        ASSERT_TRUE(video) << "no video window";
        EXPECT_FALSE(video->bar->youTubeButton()->isHidden()) << "signed in, the upload is offered";
        video->window->close();
        test::waitUntil([&] { return !m_app->model().videoWindows().openVideoFor(QUrl::fromLocalFile(m_movie)); });
    }

    // Signing out has a local and a remote half. The refresh token leaves the keyring while the
    // client secret stays, and the server gets one revoke request, after which it no longer
    // accepts the token.
    test::await(account.signOut());
    EXPECT_FALSE(account.isConnected());
    EXPECT_EQ(Keychain::read(YouTubeSession::refreshTokenAccount), std::nullopt);
    EXPECT_EQ(Keychain::read(YouTubeSession::clientSecretAccount), m_server.clientSecret())
        << "kept for the next sign-in";
    EXPECT_EQ(m_server.requests(FakeYouTubeServer::Step::revoke).size(), 1u);
    EXPECT_FALSE(m_server.isGoodRefreshToken(*token)) << "Google still honours the sign-in";
    EXPECT_TRUE(m_server.problems().isEmpty()) << m_server.problems().join(QLatin1Char('\n')).toStdString();
    // The window from the signed-in state was closed above, so this one is opened after the
    // sign-out.
    const auto video = openMovie();
    ASSERT_TRUE(video) << "no video window";
    EXPECT_TRUE(video->bar->youTubeButton()->isHidden());
}

} // namespace

#include "YouTubeUploadAppX11Test.moc"
