// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/SmartTags.h"
#include "platform/imageio/ImageDecoder.h"

#include <gtest/gtest.h>

using namespace stillwick;
using SmartTags::Summary;

// Checks the parts of smart tags that need neither network nor keyring: cleaning tags, reading
// answers and error bodies, the texts of errors, and the JPEG that is sent. Each test hands fixed
// input straight to a function or an error value and compares the result. The tests share no
// state, so they can run in any order.
TEST(SmartTagsCleaning, TrimsLowersDropsDuplicatesEmptiesAndLongOnesAndStopsAtFive)
{
    // The two sides of the length limit: 30 characters are kept, 31 are dropped.
    const QString thirtyOne(31, QLatin1Char('a'));
    const QString thirty(30, QLatin1Char('b'));
    // Nine go in. "invoice " equals the first tag once trimmed and lowered, and the empty and the
    // 31-letter ones are dropped without using up a place. That leaves invoice, pdf, mail, finance
    // and email, so "receipt" would be the sixth and is cut.
    EXPECT_EQ(SmartTags::cleanTags({QStringLiteral("Invoice"), QStringLiteral("invoice "), QStringLiteral("PDF"),
                                    QString(), thirtyOne, QStringLiteral("mail"), QStringLiteral("finance"),
                                    QStringLiteral("email"), QStringLiteral("receipt")}),
              (QStringList{QStringLiteral("invoice"), QStringLiteral("pdf"), QStringLiteral("mail"),
                           QStringLiteral("finance"), QStringLiteral("email")}));
    // A tag of nothing but whitespace is empty once trimmed, so it goes as well.
    EXPECT_EQ(SmartTags::cleanTags({thirty, QStringLiteral("  \n")}), QStringList{thirty});
}

TEST(SmartTagsAnswers, ReadsTheObjectInsideTheTextBlocks)
{
    struct Case {
        QByteArray body;
        // Empty where the body gives neither a summary nor tags. A tags member of the wrong type
        // counts as none, and a list with a number in it is dropped whole: the "a" beside the 3 is
        // not rescued.
        std::optional<Summary> expected;
    };
    const Summary invoice{QStringLiteral("An invoice in a mail app."),
                          {QStringLiteral("invoice"), QStringLiteral("mail")}};
    // The first body says "Invoice" and the expected tag is in lower case, so parsing includes the
    // cleaning tested above.
    const std::vector<Case> cases = {
        {R"({"content":[{"type":"text","text":"{\"summary\": \"An invoice in a mail app.\", \"tags\": [\"Invoice\", \"mail\"]}"}]})",
         invoice},
        // Prose around the object is ignored.
        {R"({"content":[{"type":"text","text":"Here you go: {\"summary\": \"An invoice in a mail app.\", \"tags\": [\"invoice\",\"mail\"]} Hope it helps."}]})",
         invoice},
        // Two blocks that only together make the object.
        {R"({"content":[{"type":"text","text":"{\"summary\": \"An invoice"},{"type":"text","text":" in a mail app.\", \"tags\": [\"invoice\", \"mail\"]}"}]})",
         invoice},
        // Trimmed summary, no tags member.
        {R"({"content":[{"type":"text","text":"{\"summary\": \"  Code review\\n\"}"}]})",
         Summary{QStringLiteral("Code review"), {}}},
        // Nothing usable.
        {R"({"content":[{"type":"text","text":"{\"summary\": \"\", \"tags\": []}"}]})", std::nullopt},
        {R"({"content":[{"type":"text","text":"{\"summary\": \"\", \"tags\": 3}"}]})", std::nullopt},
        {R"({"content":[{"type":"text","text":"{\"summary\": \"\", \"tags\": [\"a\", 3]}"}]})", std::nullopt},
        {R"({"content":[{"type":"text","text":"} before {"}]})", std::nullopt},
        {R"({"content":"text"})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmartTags::parseSummaryAnswer(c.body), c.expected) << c.body.toStdString();
}

TEST(SmartTagsAnswers, ErrorMessageOnlyFromAnErrorObject)
{
    EXPECT_EQ(SmartTags::apiErrorMessage(
                  R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
              QStringLiteral("invalid x-api-key"));
    // Here "error" is a string and not an object, so there is no message to take from it.
    EXPECT_EQ(SmartTags::apiErrorMessage(R"({"error":"nope"})"), std::nullopt);
    EXPECT_EQ(SmartTags::apiErrorMessage(""), std::nullopt);
}

TEST(SmartTagsErrors, DescriptionsAreTheUsersTexts)
{
    // A rejection shows the server's own words as they are, while a network error puts a fixed
    // opening before the reason.
    EXPECT_EQ(SummaryError::rejected(QStringLiteral("invalid x-api-key")).description(),
              QStringLiteral("invalid x-api-key"));
    EXPECT_EQ(SummaryError::network(QStringLiteral("Connection refused")).description(),
              QStringLiteral("Couldn't reach the API: Connection refused"));
    EXPECT_EQ(SummaryError::notConfigured().description(),
              QStringLiteral("Add your Anthropic API key in Settings ▸ Privacy first."));
    EXPECT_EQ(SummaryError::unreadable().description(), QStringLiteral("The answer couldn't be read."));
    EXPECT_EQ(SummaryError::rejected(QStringLiteral("a")), SummaryError::rejected(QStringLiteral("a")));
    // The same text under another kind is a different error, so equality has to look at both.
    EXPECT_FALSE(SummaryError::rejected(QStringLiteral("a")) == SummaryError::network(QStringLiteral("a")));
}

TEST(SmartTagsImage, ScaledToAtMost1200PixelsAndNeverEnlarged)
{
    // The longer side decides the scale. 3024 × 1964 gives 1964 · 1200 / 3024 = 779.4, so 779. For
    // 5000 × 2 the height would be 0.48 and round to nothing, so it is held at 1.
    const std::vector<std::pair<QSize, QSize>> cases = {
        {{4000, 3000}, {1200, 900}}, {{3024, 1964}, {1200, 779}}, {{3000, 100}, {1200, 40}},
        {{1200, 800}, {1200, 800}},  {{640, 480}, {640, 480}},    {{5000, 2}, {1200, 1}},
    };
    for (const auto& [given, sent] : cases) {
        QImage image(given, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const std::optional<QByteArray> jpeg = SmartTags::summaryJPEG(image, 1200);
        ASSERT_TRUE(jpeg);
        // The two bytes every JPEG file starts with.
        EXPECT_TRUE(jpeg->startsWith("\xFF\xD8"));
        EXPECT_EQ(ImageDecoder::decode(*jpeg).size(), sent);
    }
}
