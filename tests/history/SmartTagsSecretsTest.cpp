// SPDX-License-Identifier: GPL-3.0-or-later
// Smart tags against a loopback server standing in for the Messages API (the
// test programs are built with it as the endpoint), with the key in the
// session's keyring.
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "history/HistoryStore.h"
#include "history/SmartTags.h"
#include "platform/imageio/ImageDecoder.h"
#include "platform/keychain/Keychain.h"
#include "support/Await.h"
#include "support/BuildPaths.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <malloc.h>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace stillwick;
using test::LoopbackHttpServer;

namespace {

// Drives smart tags end to end over a loopback connection: a key is saved in the keyring, a
// picture is scaled, encoded and posted, and the recorded request and the parsed answer are
// compared with what is expected. The fixture owns the server, the settings and the network
// manager, and it clears the key around each test because the keyring outlives the process. Tests
// that expect an answer set it on the server first, then await the coroutine, then look at the
// recorded requests. The others cover a missing key, a closed port, a server that stays silent and
// a redaction step that fails.
const QByteArray kAnswer =
    R"({"content":[{"type":"text","text":"{\"summary\": \"A settings window.\", \"tags\": [\"Settings\", \"macro\"]}"}]})";

// A made-up key: a prefix and filler, never a real one.
const QString kKey = QStringLiteral("test-key-0123456789abcdefABCDEF");

// Members are destroyed in reverse order, so the network manager goes before the server it talks
// to, and the settings go before the folder that holds their file.
class SmartTagsSecretsTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.json")));
        // A run that ended before TearDown may have left its key behind, and the test without a
        // key would then find one.
        Keychain::remove(SmartTags::apiKeyAccount);
        // The server binds its port while the fixture is constructed, so a taken port shows here.
        // A failed ASSERT in SetUp skips the test body.
        ASSERT_TRUE(m_server.listening()) << "port " << stillwick::test::smartTagsTestPort() << " is taken";
        // Stops the test before any request if the build points the endpoint elsewhere, so neither
        // a key nor a picture leaves the machine.
        ASSERT_EQ(SmartTags::endpoint().host(), QStringLiteral("127.0.0.1"));
    }
    void TearDown() override { Keychain::remove(SmartTags::apiKeyAccount); }

    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    LoopbackHttpServer m_server{stillwick::test::smartTagsTestPort()};
    QNetworkAccessManager m_network;
};

// One flat colour survives JPEG almost unchanged, so a single pixel is enough to tell which
// picture was sent.
QImage screenshot(QSize size, QColor color = QColor(40, 120, 200))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The image a request carried.
QImage sentImage(const LoopbackHttpServer::Request& request)
{
    // Undoes the encoding in turn, JSON, base64, then JPEG, so that the checks see the picture the
    // server received. The image has to be the first content block of the first message.
    const auto body = nlohmann::json::parse(request.body.toStdString());
    const std::string data = body["messages"][0]["content"][0]["source"]["data"].get<std::string>();
    return ImageDecoder::decode(QByteArray::fromBase64(QByteArray::fromStdString(data)));
}

// Turns an expected failure into a value the tests can compare. An exception of another type is
// not caught here and fails the test.
SummaryError summaryError(QCoro::Task<SmartTags::Summary> task)
{
    try {
        // Awaiting rethrows here what the coroutine threw; a summary that does arrive is dropped.
        test::await(std::move(task));
    } catch (const SummaryError& error) {
        return error;
    }
    // The failure is recorded before the return, so a test that expects unreadable() still fails
    // when nothing was thrown. The value below only satisfies the return type.
    ADD_FAILURE() << "no SummaryError";
    return SummaryError::unreadable();
}

} // namespace

TEST_F(SmartTagsSecretsTest, SendsTheDescribedRequestWithTheTrimmedKey)
{
    // The blanks and the newline are what a pasted key may bring along; they must be gone both
    // when the key is read back and in the x-api-key header.
    SmartTags::saveAnthropicAPIKey(QStringLiteral("  ") + kKey + QStringLiteral("\n"));
    EXPECT_EQ(SmartTags::anthropicAPIKey(), kKey);
    m_defaults->setBool(SettingsKey::smartTagsEnabled, true);
    EXPECT_TRUE(SmartTags::smartTagsAvailable(*m_defaults));
    // Set once for both requests of this test: the second one, with the other model, gets the same
    // answer.
    m_server.answer(200, kAnswer);

    const SmartTags::Summary summary =
        test::await(SmartTags::summarizeScreenshot(screenshot({4000, 3000}), m_network, *m_defaults));
    EXPECT_EQ(summary.summary, QStringLiteral("A settings window."));
    // The answer says "Settings" with a capital, so this also shows that tags are cleaned on the
    // way in.
    EXPECT_EQ(summary.tags, (QStringList{QStringLiteral("settings"), QStringLiteral("macro")}));

    // Has to be an ASSERT, since front() on an empty list would be undefined.
    ASSERT_EQ(m_server.requests().size(), 1u);
    const LoopbackHttpServer::Request& request = m_server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/messages");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("x-api-key"), kKey.toUtf8());
    EXPECT_EQ(request.headers.value("anthropic-version"), "2023-06-01");

    const auto body = nlohmann::json::parse(request.body.toStdString());
    EXPECT_EQ(body["model"], "claude-haiku-4-5-20251001");
    EXPECT_EQ(body["max_tokens"], 300);
    ASSERT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["role"], "user");
    const auto& content = body["messages"][0]["content"];
    ASSERT_EQ(content.size(), 2u);
    EXPECT_EQ(content[0]["type"], "image");
    EXPECT_EQ(content[0]["source"]["type"], "base64");
    EXPECT_EQ(content[0]["source"]["media_type"], "image/jpeg");
    // The longer side is brought down to 1200: 4000 × 3000 times 0.3 gives 1200 × 900.
    EXPECT_EQ(sentImage(request).size(), QSize(1200, 900));
    EXPECT_EQ(content[1]["type"], "text");
    const std::string prompt = content[1]["text"].get<std::string>();
    // Length, line breaks and opening words pin the prompt without repeating it, so an edit to the
    // prompt has to be followed here. The size counts bytes, so a character outside ASCII counts
    // more than once.
    EXPECT_EQ(prompt.size(), 422u);
    EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 4);
    EXPECT_TRUE(prompt.starts_with("Describe this screenshot for someone searching"));

    // The stored model is sent as it is.
    m_defaults->setString(SettingsKey::smartTagsModel, QStringLiteral("claude-sonnet-5"));
    test::await(SmartTags::summarizeScreenshot(screenshot({640, 480}), m_network, *m_defaults));
    ASSERT_EQ(m_server.requests().size(), 2u);
    const auto second = nlohmann::json::parse(m_server.requests()[1].body.toStdString());
    EXPECT_EQ(second["model"], "claude-sonnet-5");
    // Already below 1200 on both sides, so it is sent at its own size.
    EXPECT_EQ(sentImage(m_server.requests()[1]).size(), QSize(640, 480));
}

// Calls requestSummary directly with a key and a model, so neither the keyring nor the settings
// play a part.
TEST_F(SmartTagsSecretsTest, ErrorAnswersGiveTheDescribedTexts)
{
    m_server.answer(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})");
    SummaryError error =
        summaryError(SmartTags::requestSummary(screenshot({800, 600}), kKey, QStringLiteral("m"), m_network));
    EXPECT_EQ(error, SummaryError::rejected(QStringLiteral("invalid x-api-key")));
    EXPECT_EQ(error.description(), QStringLiteral("invalid x-api-key"));

    // With an empty body there is no message to quote, so the text is built from the status code.
    m_server.answer(529, QByteArray());
    error = summaryError(SmartTags::requestSummary(screenshot({800, 600}), kKey, QStringLiteral("m"), m_network));
    EXPECT_EQ(error.description(), QStringLiteral("the API answered 529."));

    // The status is fine and the body is valid JSON, but the text block holds no object to read a
    // summary from.
    m_server.answer(200, R"({"content":[{"type":"text","text":"I can't tell."}]})");
    error = summaryError(SmartTags::requestSummary(screenshot({800, 600}), kKey, QStringLiteral("m"), m_network));
    EXPECT_EQ(error, SummaryError::unreadable());
    // Three calls, three requests: a failure is not retried, not even after a 529.
    EXPECT_EQ(m_server.requests().size(), 3u);
}

TEST_F(SmartTagsSecretsTest, WithoutAKeyNothingIsSent)
{
    // Three blanks trim to nothing, and saving that leaves no key at all.
    SmartTags::saveAnthropicAPIKey(QStringLiteral("   "));
    EXPECT_EQ(SmartTags::anthropicAPIKey(), std::nullopt);
    m_defaults->setBool(SettingsKey::smartTagsEnabled, true);
    EXPECT_FALSE(SmartTags::smartTagsAvailable(*m_defaults));
    // The switch is on, so it is the missing key that gives notConfigured here.
    EXPECT_EQ(summaryError(SmartTags::summarizeScreenshot(screenshot({100, 100}), m_network, *m_defaults)),
              SummaryError::notConfigured());
    // Gives a request sent by mistake time to arrive; checked at once, the list would be empty
    // either way.
    test::processEventsFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(SmartTagsSecretsTest, NoServerIsANetworkError)
{
    // The endpoint is fixed at build time, so closing the server leaves a port where nobody
    // listens and the connection fails.
    m_server.close();
    const SummaryError error =
        summaryError(SmartTags::requestSummary(screenshot({100, 100}), kKey, QStringLiteral("m"), m_network));
    EXPECT_EQ(error.kind(), SummaryError::Kind::network);
    // Only the fixed opening is compared, because the rest is the reason the network layer gives.
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("Couldn't reach the API: ")));
}

TEST_F(SmartTagsSecretsTest, AServerThatNeverAnswersTimesOutAsANetworkErrorAndNothingElseGoesWrong)
{
    // A server that takes the connection and then says nothing.
    m_server.close();
    // Takes over the port of the closed server, since requests cannot be pointed anywhere else.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, stillwick::test::smartTagsTestPort()));
    // Keeps the accepted sockets open, so the request ends by its time limit and not by a hang-up.
    // Declared after the server, the sockets are deleted first and leave its list of children, so
    // none is deleted twice.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held.emplace_back(socket);
    });
    // Freed memory is scribbled over meanwhile: a reply used after it was
    // let go of crashes the test instead of passing by luck.
    ASSERT_EQ(mallopt(M_PERTURB, 0xA5), 1);
    // The setting holds for the whole process; the guard puts it back even when an ASSERT leaves
    // the test early.
    const auto unscribbled = qScopeGuard([] { mallopt(M_PERTURB, 0); });
    // The limit of 300 ms is passed in so that the test need not sit through the usual one.
    const SummaryError error = summaryError(SmartTags::requestSummary(screenshot({100, 100}), kKey, QStringLiteral("m"),
                                                                      m_network, std::chrono::milliseconds(300)));
    EXPECT_EQ(error.kind(), SummaryError::Kind::network);
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("Couldn't reach the API: ")))
        << error.description().toStdString();
    // What the network layer still does with the ended request happens now:
    // the reply is let go of once the event loop is back, and the request's
    // connection is closed.
    EXPECT_TRUE(test::waitUntil([&] {
        // Replies are children of the manager that made them, so an empty list means the reply was
        // deleted and not merely finished.
        return m_network.findChildren<QNetworkReply*>().isEmpty() && held.size() == 1
            && held.front()->state() == QAbstractSocket::UnconnectedState;
    })) << "the ended request is still held";
    // Still one connection: the timeout did not lead to a second try.
    EXPECT_EQ(held.size(), 1u);
}

TEST_F(SmartTagsSecretsTest, RedactionFailureSendsNothingAndRedactedCopiesAreWhatIsSent)
{
    SmartTags::saveAnthropicAPIKey(kKey);
    m_server.answer(200, kAnswer);
    HistoryStore history(m_folder.filePath(QStringLiteral("history.json")), nullptr, *m_defaults);
    Capture capture;
    capture.id = QUuid::createUuid();
    // No file is written at this path. The URL only tells describeScreenshot which capture gets
    // the summary and tags; the picture itself is passed in memory.
    capture.fileURL = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Shot.png")));
    capture.createdAt = QDateTime::currentDateTimeUtc();
    history.add(capture);
    // White, so that it cannot be mistaken for the blackened copy further down.
    const QImage original = screenshot({1000, 700}, Qt::white);

    // smartTagsRedactFirst was never written: it counts as on. A redaction
    // that fails sends nothing at all.
    {
        test::LogCapture log;
        const SmartTags::Redaction failing = [](const QImage&, RedactionStyle) -> QCoro::Task<std::pair<QImage, int>> {
            throw MessageError(QStringLiteral("The detector failed."));
            // Never reached, but it makes the lambda a coroutine: the exception is then kept in
            // the task and comes out when it is awaited, not at the call.
            co_return {};
        };
        // The failure does not come out of this await; it shows up as a log line, and the capture
        // stays without tags.
        test::await(SmartTags::describeScreenshot(original, capture.fileURL, failing, m_network, history, *m_defaults));
        test::processEventsFor(std::chrono::milliseconds(200));
        EXPECT_TRUE(m_server.requests().empty());
        EXPECT_TRUE(log.contains(QStringLiteral("Smart tags skipped: The detector failed.")));
        EXPECT_TRUE(history.captures().front().tags.isEmpty());
    }

    // A redaction that hid something: only the redacted copy goes out.
    const SmartTags::Redaction blackening = [](const QImage& image,
                                               RedactionStyle) -> QCoro::Task<std::pair<QImage, int>> {
        QImage covered = image;
        covered.fill(Qt::black);
        // The second value is the number of places hidden. Above zero, the returned copy has to
        // replace the original.
        co_return std::make_pair(covered, 2);
    };
    test::await(SmartTags::describeScreenshot(original, capture.fileURL, blackening, m_network, history, *m_defaults));
    ASSERT_EQ(m_server.requests().size(), 1u);
    // 1000 × 700 is sent unscaled, so this is the middle of the picture. Black may come out of
    // JPEG slightly lighter, hence the margin of 20.
    EXPECT_LT(qGray(sentImage(m_server.requests()[0]).pixel(500, 350)), 20);
    EXPECT_EQ(history.captures().front().summary, QStringLiteral("A settings window."));
    EXPECT_EQ(history.captures().front().tags, (QStringList{QStringLiteral("settings"), QStringLiteral("macro")}));

    // Nothing found: the image goes out as it is.
    const SmartTags::Redaction nothing = [](const QImage& image,
                                            RedactionStyle) -> QCoro::Task<std::pair<QImage, int>> {
        // A count of 0 comes with a null image, so the caller has to fall back on the original and
        // must not send this one.
        co_return std::make_pair(QImage(), 0 * image.width());
    };
    test::await(SmartTags::describeScreenshot(original, capture.fileURL, nothing, m_network, history, *m_defaults));
    ASSERT_EQ(m_server.requests().size(), 2u);
    // White is 255, and 235 leaves room for JPEG; the blackened copy would be near 0.
    EXPECT_GT(qGray(sentImage(m_server.requests()[1]).pixel(500, 350)), 235);
}
