// SPDX-License-Identifier: GPL-3.0-or-later
// The image library under the text recogniser prints its own complaints to
// stderr; once text has been read, they reach our log instead.
#include "platform/vision/VisionRequests.h"

#include "support/LogCapture.h"
#include "support/TextImages.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace stillwick;

namespace {

// What the calls write to file descriptor 2 while `work` runs.
template <typename Work> QByteArray standardErrorOf(Work work)
{
    int pipe[2] = {-1, -1};
    if (::pipe2(pipe, O_NONBLOCK) != 0)
        return "no pipe";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipe[1], STDERR_FILENO);
    work();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(pipe[1]);
    QByteArray text;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(pipe[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, count);
    ::close(pipe[0]);
    return text;
}

} // namespace

TEST(LeptonicaMessages, TheImageLibrarysOwnMessagesGoToOurLogAtDebugLevel)
{
    vision::RecognizeTextRequest request;
    vision::ImageRequestHandler(test::printedText(QStringLiteral("Invoice"), QSize(300, 80), 30))
        .perform(&request, nullptr);

    test::LogCapture log(true);
    BOX* clipped = nullptr;
    const QByteArray errors = standardErrorOf([&] { clipped = boxClipToRectangle(nullptr, 100, 100); });
    EXPECT_EQ(clipped, nullptr);
    const QStringList routed = log.lines(QStringLiteral("local.stillwick.Stillwick.Vision"), QtDebugMsg);
    ASSERT_EQ(routed.size(), 1) << errors.toStdString();
    EXPECT_TRUE(routed.first().startsWith(QStringLiteral("Error in boxClipToRectangle")))
        << routed.first().toStdString();
    // Nothing reaches stderr but our own log's line.
    for (const QByteArray& line : errors.split('\n')) {
        if (line.contains("boxClipToRectangle")) {
            EXPECT_TRUE(line.startsWith("local.stillwick.Stillwick.Vision")) << line.toStdString();
        }
    }
}
