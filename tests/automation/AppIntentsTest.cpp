// SPDX-License-Identifier: GPL-3.0-or-later
// The app's actions for scripts on their own, with the capture commands,
// the clipboard, the search and the redactor played by the test: what each
// action answers, when it is cancelled or not ready, which captures it finds
// in which order, and the redacted copy it writes.
#include "automation/AppIntents.h"
#include "automation/AutomationError.h"
#include "foundation/Async.h"
#include "foundation/Error.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "redaction/Redactor.h"
#include "support/Await.h"
#include "support/FileMode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Runs `effect` on a later turn of the event loop, as a flow ends after the
// user's selection.
QCoro::Task<void> later(std::function<void()> effect)
{
    co_await sleepFor(1ms);
    effect();
}

QCoro::Task<std::optional<SRGBColor>> pickedLater(std::optional<SRGBColor> color)
{
    co_await sleepFor(1ms);
    co_return color;
}

QCoro::Task<QStringList> hitsLater(QStringList hits)
{
    co_await sleepFor(1ms);
    co_return hits;
}

// Redactions under way, and the most there were at once.
struct Running {
    int now = 0;
    int most = 0;
};

// Covers the whole picture in black after `time` and says it hid `count`
// items.
QCoro::Task<std::pair<QImage, int>> blackedOut(QImage image, int count, std::chrono::milliseconds time,
                                               Running* running)
{
    running->most = std::max(running->most, ++running->now);
    co_await sleepFor(time);
    --running->now;
    image.fill(Qt::black);
    co_return std::pair<QImage, int>{image, count};
}

QCoro::Task<std::pair<QImage, int>> failingRedaction()
{
    co_await sleepFor(1ms);
    throw Redactor::Failure();
}

Capture captureOf(const QString& path, CaptureContext context = {})
{
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.fileURL = QUrl::fromLocalFile(path);
    capture.createdAt = QDateTime::currentDateTimeUtc();
    capture.context = std::move(context);
    return capture;
}

// The thrown AutomationError's case; nothing when the task gave a value or
// threw anything else.
template <typename T> std::optional<AutomationError::Kind> failureOf(QCoro::Task<T> task)
{
    try {
        test::await(std::move(task));
    } catch (const AutomationError& error) {
        return error.kind();
    } catch (...) {
    }
    return std::nullopt;
}

class AppIntentsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        ASSERT_TRUE(QDir().mkpath(temporary()));
    }

    QString temporary() const { return m_dir.filePath(QStringLiteral("tmp")); }

    // A file of `bytes` in the test's folder.
    QString file(const QString& name, const QByteArray& bytes = QByteArray("x")) const
    {
        const QString path = m_dir.filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return path;
    }

    QString picture(const QString& name) const
    {
        QImage image(64, 40, QImage::Format_RGB32);
        image.fill(QColor(0xF0, 0xF0, 0xF0));
        const QString path = m_dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }

    AppIntents::Services services()
    {
        AppIntents::Services services;
        services.defaults = m_defaults.get();
        services.clipboardChangeCount = [this] { return clipboardChanges; };
        services.clipboardText = [this] { return clipboardText; };
        services.search = [this](QString text, int limit) {
            searches.emplace_back(text, limit);
            return hitsLater(indexHits.mid(0, limit));
        };
        services.captures = [this] { return std::make_shared<const std::vector<Capture>>(history); };
        services.redact = [this](QImage image, RedactionStyle style) {
            redactedStyles.push_back(style);
            if (redactionFails)
                return failingRedaction();
            return blackedOut(std::move(image), hiddenItems, redactionTime, &redactions);
        };
        services.temporaryFolder = [this] { return temporary(); };
        return services;
    }

    // Commands whose screenshots save a new capture unless the user is set
    // to cancel; the text capture copies `readText` unless it is empty.
    AppIntents::Commands commands()
    {
        AppIntents::Commands commands;
        const auto capture = [this](QString call) {
            calls.append(call);
            return later([this] {
                if (captureFails)
                    lastFailure = AppIntents::CaptureFailure{lastFailure ? lastFailure->number + 1 : 1, *captureFails};
                else if (!userCancels)
                    lastCapture = captureOf(m_dir.filePath(QStringLiteral("Stillwick %1.png").arg(++saved)));
            });
        };
        commands.captureArea = [capture](bool window) {
            return capture(window ? QStringLiteral("window") : QStringLiteral("area"));
        };
        commands.captureFullscreen = [capture] { return capture(QStringLiteral("fullscreen")); };
        commands.lastCapture = [this] { return lastCapture; };
        commands.lastFailure = [this] { return lastFailure; };
        commands.captureText = [this](TextFormat format) {
            calls.append(rawValue(format));
            return later([this] {
                if (readText.isEmpty())
                    return;
                ++clipboardChanges;
                clipboardText = readText;
            });
        };
        commands.pickColor = [this] { return pickedLater(picked); };
        commands.stopRecording = [this] {
            calls.append(QStringLiteral("stop"));
            return recording;
        };
        commands.startRecording = [this] { calls.append(QStringLiteral("start")); };
        return commands;
    }

    std::unique_ptr<AppIntents> ready()
    {
        auto intents = std::make_unique<AppIntents>(services());
        intents->setCommands(commands());
        return intents;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;

    QStringList calls;
    std::optional<Capture> lastCapture;
    int saved = 0;
    bool userCancels = false;
    // The text of the failure every capture ends with, when set.
    std::optional<QString> captureFails;
    std::optional<AppIntents::CaptureFailure> lastFailure;
    qint64 clipboardChanges = 0;
    std::optional<QString> clipboardText;
    QString readText;
    std::optional<SRGBColor> picked;
    bool recording = false;
    QStringList indexHits;
    std::vector<std::pair<QString, int>> searches;
    std::vector<Capture> history;
    std::vector<RedactionStyle> redactedStyles;
    int hiddenItems = 1;
    bool redactionFails = false;
    std::chrono::milliseconds redactionTime = 1ms;
    Running redactions;
};

} // namespace

TEST_F(AppIntentsTest, CapturingActionsAreNotReadyBeforeTheCommandsArePublished)
{
    AppIntents intents(services());
    const AutomationError notReady = AutomationError::notReady();
    EXPECT_EQ(notReady.description(), QStringLiteral("Stillwick isn't ready yet. Try again in a moment."));
    EXPECT_EQ(failureOf(intents.takeScreenshot(ScreenshotModeOption::area)), notReady.kind());
    EXPECT_EQ(failureOf(intents.captureText(TextFormatOption::text)), notReady.kind());
    EXPECT_EQ(failureOf(intents.pickColor()), notReady.kind());
    try {
        intents.toggleRecording();
        ADD_FAILURE() << "the recording toggle ran without commands";
    } catch (const AutomationError& error) {
        EXPECT_EQ(error.kind(), notReady.kind());
    }
    EXPECT_TRUE(calls.isEmpty());

    // Finding and redacting need no coordinator.
    indexHits = {picture(QStringLiteral("hit.png"))};
    EXPECT_EQ(test::await(intents.findCaptures(QStringLiteral("invoice"), 10)), indexHits);
    const AppIntents::Redacted redacted =
        test::await(intents.redactImage(picture(QStringLiteral("Shot.png")), RedactionStyleOption::blur));
    EXPECT_TRUE(QFile::exists(redacted.path));
}

TEST_F(AppIntentsTest, TakeScreenshotGivesTheNewCaptureOrSaysNothingWasCaptured)
{
    const auto intents = ready();
    struct Case {
        ScreenshotModeOption mode;
        bool olderCapture;
        bool cancels;
        QString call;
    };
    const Case cases[] = {
        {ScreenshotModeOption::area, false, false, QStringLiteral("area")},
        {ScreenshotModeOption::window, true, false, QStringLiteral("window")},
        {ScreenshotModeOption::fullscreen, true, false, QStringLiteral("fullscreen")},
        {ScreenshotModeOption::area, false, true, QStringLiteral("area")},
        // An older capture is no answer to this request.
        {ScreenshotModeOption::area, true, true, QStringLiteral("area")},
        {ScreenshotModeOption::fullscreen, true, true, QStringLiteral("fullscreen")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.mode).toStdString() + (c.olderCapture ? " after an older capture" : "")
                     + (c.cancels ? ", cancelled" : ""));
        calls.clear();
        lastCapture =
            c.olderCapture ? std::optional<Capture>(captureOf(file(QStringLiteral("old.png")))) : std::nullopt;
        userCancels = c.cancels;
        if (c.cancels) {
            const std::optional<AutomationError::Kind> failure = failureOf(intents->takeScreenshot(c.mode));
            EXPECT_EQ(failure, AutomationError::Kind::cancelled);
            EXPECT_EQ(AutomationError::cancelled().description(), QStringLiteral("Nothing was captured."));
        } else {
            const QString path = test::await(intents->takeScreenshot(c.mode));
            ASSERT_TRUE(lastCapture);
            EXPECT_EQ(path, lastCapture->fileURL.toLocalFile());
        }
        EXPECT_EQ(calls, QStringList{c.call});
    }
}

TEST_F(AppIntentsTest, AScreenshotThatFailedIsAnsweredWithItsOwnFailure)
{
    const auto intents = ready();
    // The failure's text, by the error the bus turns into Failed.
    const auto failureTextOf = [](QCoro::Task<QString> task) -> std::optional<QString> {
        try {
            test::await(std::move(task));
        } catch (const AutomationError&) {
            return std::nullopt;
        } catch (const Error& error) {
            return error.description();
        }
        return std::nullopt;
    };
    lastCapture = captureOf(file(QStringLiteral("old.png")));
    const QString notADirectory = QStringLiteral("The folder “/tmp/file/inside” couldn't be created: Not a directory");
    captureFails = notADirectory;
    EXPECT_EQ(failureTextOf(intents->takeScreenshot(ScreenshotModeOption::area)), notADirectory);
    // The same failure again is this request's own, told by its number.
    EXPECT_EQ(failureTextOf(intents->takeScreenshot(ScreenshotModeOption::fullscreen)), notADirectory);
    captureFails = QStringLiteral("The screenshot couldn't be saved.");
    EXPECT_EQ(failureTextOf(intents->takeScreenshot(ScreenshotModeOption::window)), *captureFails);

    // An older failure is no answer to a cancelled selection.
    captureFails.reset();
    userCancels = true;
    EXPECT_EQ(failureOf(intents->takeScreenshot(ScreenshotModeOption::area)), AutomationError::Kind::cancelled);
}

TEST_F(AppIntentsTest, CaptureTextAnswersWithWhatTheCaptureCopied)
{
    const auto intents = ready();
    // Each choice reaches the text capture as the format in its place.
    const std::pair<TextFormatOption, QString> formats[] = {
        {TextFormatOption::text, QStringLiteral("plain")},
        {TextFormatOption::code, QStringLiteral("code")},
        {TextFormatOption::markdownTable, QStringLiteral("markdownTable")},
        {TextFormatOption::csv, QStringLiteral("csv")},
    };
    readText = QStringLiteral("Quarterly report");
    for (const auto& [option, format] : formats) {
        calls.clear();
        EXPECT_EQ(test::await(intents->captureText(option)), readText);
        EXPECT_EQ(calls, QStringList{format});
    }

    // A cancelled selection or an area without text copies nothing, even
    // with text left on the clipboard from before.
    readText.clear();
    clipboardText = QStringLiteral("older text");
    EXPECT_EQ(failureOf(intents->captureText(TextFormatOption::text)), AutomationError::Kind::noText);
    EXPECT_EQ(AutomationError::noText().description(), QStringLiteral("No text was found."));

    // The clipboard changed but holds no text (another program's picture).
    const AppIntents::Commands base = commands();
    AppIntents::Commands copiesAPicture = base;
    copiesAPicture.captureText = [this](TextFormat) {
        return later([this] {
            ++clipboardChanges;
            clipboardText.reset();
        });
    };
    intents->setCommands(copiesAPicture);
    EXPECT_EQ(failureOf(intents->captureText(TextFormatOption::text)), AutomationError::Kind::noText);
}

TEST_F(AppIntentsTest, PickColorAnswersInTheCopyFormatAndCopiesNothing)
{
    const auto intents = ready();
    picked = SRGBColor{0x1A / 255.0, 0x2B / 255.0, 0x3C / 255.0};
    EXPECT_EQ(test::await(intents->pickColor()), QStringLiteral("#1A2B3C"));
    m_defaults->setString(SettingsKey::colorCopyFormat, QStringLiteral("rgb"));
    EXPECT_EQ(test::await(intents->pickColor()), QStringLiteral("rgb(26, 43, 60)"));
    m_defaults->setString(SettingsKey::colorCopyFormat, QStringLiteral("RGB"));
    EXPECT_EQ(test::await(intents->pickColor()), QStringLiteral("#1A2B3C")) << "an unknown format is hex";
    EXPECT_EQ(clipboardChanges, 0);

    picked.reset();
    EXPECT_EQ(failureOf(intents->pickColor()), AutomationError::Kind::cancelled);
}

TEST_F(AppIntentsTest, FindCapturesListsIndexHitsFirstThenMatchingDetailsOfExistingFiles)
{
    const auto intents = ready();
    const QString first = picture(QStringLiteral("Stillwick 1.png"));
    const QString deleted = m_dir.filePath(QStringLiteral("Stillwick gone.png"));
    const QString second = picture(QStringLiteral("Stillwick 2.png"));
    indexHits = {first, deleted, second};

    CaptureContext fromMail;
    fromMail.sourceAppName = QStringLiteral("INVOICE mailer");
    CaptureContext titled;
    titled.windowTitle = QStringLiteral("Overdue Invoice – Editor");
    CaptureContext page;
    page.sourceURL = QUrl(QStringLiteral("https://example.com/invoices/7"));
    CaptureContext elsewhere;
    elsewhere.sourceAppName = QStringLiteral("Terminal");
    const QString named = picture(QStringLiteral("invoice draft.png"));
    const QString mailed = picture(QStringLiteral("Stillwick 3.png"));
    const QString window = picture(QStringLiteral("Stillwick 4.png"));
    const QString web = picture(QStringLiteral("Stillwick 5.png"));
    history = {
        captureOf(picture(QStringLiteral("Stillwick 6.png")), elsewhere),
        // Already an index hit (by an untidy path): listed once, in the
        // index's place.
        captureOf(m_dir.path() + QStringLiteral("//Stillwick 1.png"), fromMail),
        captureOf(named),
        captureOf(m_dir.filePath(QStringLiteral("invoice gone.png"))),
        captureOf(mailed, fromMail),
        captureOf(window, titled),
        captureOf(web, page),
    };

    EXPECT_EQ(test::await(intents->findCaptures(QStringLiteral("Invoice"), 10)),
              (QStringList{first, second, named, mailed, window, web}));
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches.front(), std::make_pair(QStringLiteral("Invoice"), 20));

    // Three: the index is asked for six, and the first three that exist
    // come back.
    EXPECT_EQ(test::await(intents->findCaptures(QStringLiteral("invoice"), 3)), (QStringList{first, second, named}));
    EXPECT_EQ(searches.back().second, 6);

    // No text: only what the index says (nothing, for no words).
    indexHits.clear();
    EXPECT_EQ(test::await(intents->findCaptures(QString(), 10)), QStringList());
}

TEST_F(AppIntentsTest, FindCapturesInALongHistoryLooksUpNoFileBeyondTheLastItAnswersWith)
{
    // Every entry of a long history matches; every seventh file is gone (an
    // index hit's among them), and an index hit is also in the history under
    // an untidy path.
    constexpr int kEntries = 20000;
    const QString folder = m_dir.path();
    const auto pathOf = [&](int i) { return folder + QStringLiteral("/Stillwick %1.png").arg(i); };
    const auto isGone = [](int i) { return i % 7 == 3; };
    for (int i = 0; i < kEntries; ++i)
        history.push_back(captureOf(i == 5 ? folder + QStringLiteral("//Stillwick 5.png") : pathOf(i)));
    indexHits = {pathOf(5), pathOf(10)};
    std::atomic<int> lookups = 0;
    std::atomic<bool> onMainThread = false;
    AppIntents::Services withLookups = services();
    withLookups.fileExists = [&](const QString& path) {
        ++lookups;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            onMainThread = true;
        return !isGone(path.section(QLatin1Char(' '), -1).chopped(4).toInt());
    };
    AppIntents intents(withLookups);

    for (const int limit : {1, 7, AppIntents::maximumLimit}) {
        SCOPED_TRACE(limit);
        lookups = 0;
        // The hits, then the history in its order, each file once, up to the
        // last file the answer holds.
        std::vector<int> candidates{5, 10};
        for (int i = 0; i < kEntries; ++i) {
            if (i != 5 && i != 10)
                candidates.push_back(i);
        }
        QStringList expected;
        int examined = 0;
        for (const int i : candidates) {
            if (expected.size() == limit)
                break;
            ++examined;
            if (!isGone(i))
                expected << pathOf(i);
        }
        EXPECT_EQ(test::await(intents.findCaptures(QStringLiteral("stillwick"), limit)), expected);
        EXPECT_LE(lookups, examined) << "files were looked up past the answer's last";
    }
    EXPECT_FALSE(onMainThread) << "a file was looked up on the main thread";
}

TEST_F(AppIntentsTest, FindCapturesStopsGoingThroughTheHistoryWhenTheActionsGo)
{
    // A history of files that are all gone: nothing ends the search early
    // but the app going.
    constexpr int kEntries = 50000;
    for (int i = 0; i < kEntries; ++i)
        history.push_back(captureOf(m_dir.filePath(QStringLiteral("gone %1.png").arg(i))));
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> lookups = 0;
    AppIntents::Services withLookups = services();
    // The first lookup waits until the test lets it go.
    withLookups.fileExists = [&](const QString&) {
        if (++lookups == 1) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, 60s, [&] { return released; });
        }
        return false;
    };
    auto intents = std::make_unique<AppIntents>(withLookups);
    QCoro::Task<QStringList> finding = intents->findCaptures(QStringLiteral("gone"), 10);
    ASSERT_TRUE(test::waitUntil([&] { return lookups > 0; }));
    intents.reset();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_EQ(test::await(std::move(finding)), QStringList());
    EXPECT_LT(lookups, kEntries / 10) << "the search went on through the history after the actions went";
}

TEST_F(AppIntentsTest, RedactWritesAPrivateCopyNamedAfterTheImage)
{
    const auto intents = ready();
    const QString source = picture(QStringLiteral("Invoice.pdf.png"));
    const AppIntents::Redacted redacted = test::await(intents->redactImage(source, RedactionStyleOption::pixelate));

    const QFileInfo written(redacted.path);
    EXPECT_EQ(written.fileName(), QStringLiteral("Invoice.pdf (redacted).png"));
    EXPECT_EQ(QDir::cleanPath(written.dir().absolutePath() + QStringLiteral("/..")), QDir::cleanPath(temporary()));
    EXPECT_EQ(test::fileMode(written.absolutePath()), 0700);
    EXPECT_EQ(redacted.dialog, QStringLiteral("Hid 1 item."));
    QImageReader reader(redacted.path);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    EXPECT_EQ(image.size(), QSize(64, 40));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::black)) << "the redactor's picture is the one written";
    EXPECT_EQ(redactedStyles, std::vector<RedactionStyle>{RedactionStyle::pixelate});

    // Each copy gets a folder of its own: the same image twice is two files.
    const AppIntents::Redacted again = test::await(intents->redactImage(source, RedactionStyleOption::blackBox));
    EXPECT_NE(QFileInfo(again.path).absolutePath(), written.absolutePath());
    EXPECT_EQ(QFileInfo(again.path).fileName(), written.fileName());
    EXPECT_EQ(redactedStyles.back(), RedactionStyle::blackBox);
}

TEST_F(AppIntentsTest, RedactSaysHowManyItemsItHid)
{
    const auto intents = ready();
    const QString source = picture(QStringLiteral("scan"));
    const std::pair<int, QString> dialogs[] = {
        {0, QStringLiteral("Nothing sensitive found.")},
        {1, QStringLiteral("Hid 1 item.")},
        {3, QStringLiteral("Hid 3 items.")},
        {12, QStringLiteral("Hid 12 items.")},
    };
    for (const auto& [count, dialog] : dialogs) {
        hiddenItems = count;
        const AppIntents::Redacted redacted = test::await(intents->redactImage(source, RedactionStyleOption::blur));
        EXPECT_EQ(redacted.dialog, dialog);
        // Nothing found still gives the copy.
        EXPECT_EQ(QFileInfo(redacted.path).fileName(), QStringLiteral("scan (redacted).png"));
        EXPECT_TRUE(QFileInfo::exists(redacted.path));
    }
    EXPECT_EQ(AppIntents::redactedFileName(QStringLiteral(".png")), QStringLiteral(".png (redacted).png"));
}

// The copy's name adds to the image's, and a file name holds 255 bytes, 247
// for one written through a temporary file beside it: a long name is
// shortened to fit, whole characters at a time, rather than the copy failing
// to be written.
TEST_F(AppIntentsTest, RedactShortensACopyNameThatWouldBeTooLong)
{
    const auto intents = ready();
    const QString accent = QStringLiteral("e\u0301"); // one character of two code points
    const QString smile = QStringLiteral("\U0001F600"); // four bytes
    // The stem may keep 247 - 15 = 232 bytes.
    const struct {
        const char* name;
        QString source;
        QString stem;
    } cases[] = {
        {"ASCII", QString(251, QLatin1Char('a')) + QStringLiteral(".png"), QString(232, QLatin1Char('a'))},
        {"two-byte letters", QStringLiteral("a") + QString(125, QChar(0xe9)) + QStringLiteral(".png"),
         QStringLiteral("a") + QString(115, QChar(0xe9))},
        {"four-byte symbols", QStringLiteral("ab") + smile.repeated(62) + QStringLiteral(".png"),
         QStringLiteral("ab") + smile.repeated(57)},
        {"combined characters", QStringLiteral("ab") + accent.repeated(82) + QStringLiteral(".png"),
         QStringLiteral("ab") + accent.repeated(76)},
        {"just short enough", QString(232, QLatin1Char('b')) + QStringLiteral(".jpeg"), QString(232, QLatin1Char('b'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(QFile::encodeName(c.source).size(), 255);
        const AppIntents::Redacted redacted =
            test::await(intents->redactImage(picture(c.source), RedactionStyleOption::blur));
        EXPECT_EQ(QFileInfo(redacted.path).fileName(), c.stem + QStringLiteral(" (redacted).png"));
        EXPECT_TRUE(QFileInfo::exists(redacted.path));
    }
}

TEST_F(AppIntentsTest, RedactRefusesWhatIsNoImageAndPassesTheRedactorsFailureOn)
{
    const auto intents = ready();
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A named pipe would keep a reader waiting for ever: it is never read.
    const QString unreadable[] = {
        file(QStringLiteral("notes.txt"), QByteArray("Call Alice at noon.\n")),
        file(QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1a\n and then nothing", 24)),
        m_dir.filePath(QStringLiteral("missing.png")),
        fifo,
    };
    for (const QString& path : unreadable) {
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        EXPECT_EQ(failureOf(intents->redactImage(path, RedactionStyleOption::blur)),
                  AutomationError::Kind::unreadableImage);
    }
    EXPECT_EQ(AutomationError::unreadableImage().description(),
              QStringLiteral("That file isn't an image Stillwick can read."));
    EXPECT_TRUE(redactedStyles.empty());
    EXPECT_TRUE(QDir(temporary()).isEmpty());

    redactionFails = true;
    try {
        test::await(intents->redactImage(picture(QStringLiteral("shot.png")), RedactionStyleOption::blur));
        ADD_FAILURE() << "a failed redaction gave a file";
    } catch (const Redactor::Failure& failure) {
        EXPECT_STREQ(failure.what(), "The redacted image couldn't be drawn.");
    }
    EXPECT_TRUE(QDir(temporary()).isEmpty()) << "nothing is left of a failed redaction";
}

// A caller that starts many redactions at once: each holds its picture
// while it runs, so only a few run together and the rest wait their turn;
// every one is answered with its own copy.
TEST_F(AppIntentsTest, RedactionsStartedTogetherRunAFewAtATimeAndAllFinish)
{
    const auto intents = ready();
    const QString source = picture(QStringLiteral("Shot.png"));
    redactionTime = 50ms;
    std::vector<QCoro::Task<AppIntents::Redacted>> calls;
    for (int i = 0; i < 12; ++i)
        calls.push_back(intents->redactImage(source, RedactionStyleOption::blur));
    QStringList written;
    for (QCoro::Task<AppIntents::Redacted>& call : calls)
        written.append(test::await(std::move(call)).path);

    EXPECT_EQ(redactions.most, AppIntents::redactionsAtOnce);
    EXPECT_EQ(redactedStyles.size(), 12u);
    written.removeDuplicates();
    EXPECT_EQ(written.size(), 12);
    for (const QString& path : written)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

// A caller that leaves while its redactions run or wait: the waiting ones
// never reach the redactor, the running ones write nothing, and each ends
// as cancelled; another caller's redaction behind them gets its copy.
TEST_F(AppIntentsTest, RedactionsWhoseCallerLeftEndWithoutACopy)
{
    const auto intents = ready();
    const QString source = picture(QStringLiteral("Shot.png"));
    redactionTime = 100ms;
    const CancellationToken left;
    std::vector<QCoro::Task<AppIntents::Redacted>> gone;
    for (int i = 0; i < 6; ++i)
        gone.push_back(intents->redactImage(source, RedactionStyleOption::blur, left));
    QCoro::Task<AppIntents::Redacted> staying = intents->redactImage(source, RedactionStyleOption::blur);
    left.cancel();

    for (QCoro::Task<AppIntents::Redacted>& call : gone)
        EXPECT_EQ(failureOf(std::move(call)), AutomationError::Kind::cancelled);
    const AppIntents::Redacted kept = test::await(std::move(staying));
    EXPECT_LE(redactedStyles.size(), std::size_t(AppIntents::redactionsAtOnce) + 1);
    EXPECT_EQ(QDir(temporary()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(kept.path)) << kept.path.toStdString();
}

TEST_F(AppIntentsTest, StartOrStopRecordingStopsTheRunningOneOrStartsOne)
{
    const auto intents = ready();
    intents->toggleRecording();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("stop"), QStringLiteral("start")}));
    calls.clear();
    recording = true;
    intents->toggleRecording();
    EXPECT_EQ(calls, QStringList{QStringLiteral("stop")});
}
