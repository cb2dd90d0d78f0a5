// SPDX-License-Identifier: GPL-3.0-or-later
// Reading another program's clipboard on a connection of our own: a picture
// of megabytes that comes in pieces, what is not offered, and what is larger
// than asked for.
#include "platform/workspace/ClipboardReader.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

std::optional<workspace::ClipboardData> read(const QList<QByteArray>& formats, qint64 maxBytes)
{
    QFuture<std::optional<workspace::ClipboardData>> reading = workspace::readClipboard(formats, maxBytes);
    EXPECT_TRUE(test::waitUntil([&] { return reading.isFinished(); }, 20s));
    return reading.isFinished() ? reading.result() : std::nullopt;
}

} // namespace

TEST(ClipboardReader, ReadsALargePictureInPiecesAndOnlyWhatWasAskedFor)
{
    // Noise does not compress: 1500 × 1200 of it is over 5 MB of PNG, more
    // than xclip puts in one property (4 MB), so it sends it in pieces.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("noise.png"));
    QImage noise(1500, 1200, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    ASSERT_TRUE(noise.save(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    ASSERT_GT(png.size(), 4 << 20);

    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                 QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i"), path});
    ASSERT_TRUE(xclip.waitForStarted());
    ASSERT_TRUE(test::waitUntil([] {
        QProcess targets;
        targets.start(QStringLiteral("xclip"),
                      {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                       QStringLiteral("TARGETS"), QStringLiteral("-o")});
        targets.waitForFinished(5000);
        return targets.readAllStandardOutput().contains("image/png");
    }));

    const std::optional<workspace::ClipboardData> whole =
        read({QByteArrayLiteral("text/uri-list"), QByteArrayLiteral("image/png")}, 64 << 20);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->format, QByteArrayLiteral("image/png"));
    EXPECT_EQ(whole->bytes.size(), png.size());
    EXPECT_TRUE(whole->bytes == png) << "the pieces do not make up the picture";

    EXPECT_FALSE(read({QByteArrayLiteral("text/uri-list")}, 64 << 20)) << "a format the clipboard does not offer";
    EXPECT_FALSE(read({QByteArrayLiteral("image/png")}, png.size() / 2)) << "more than the limit";

    xclip.kill();
    xclip.waitForFinished(5000);
}
