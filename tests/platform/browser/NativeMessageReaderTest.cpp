// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/NativeMessageReader.h"

#include <QList>

#include <gtest/gtest.h>

#include <cstring>

using namespace stillwick;

// Checks the framing of messages, a four-byte length followed by the payload, in both directions.
// Bytes go in through append and whole payloads come out of next, which gives nothing until a
// frame is complete. A length over the maximum puts the reader in a broken state that lasts until
// clear.
TEST(NativeMessageReader, ReassemblesFramesWhateverTheReadsCut)
{
    const QByteArray first = R"({"id":1,"result":"a"})";
    const QByteArray second = R"({"id":2,"result":"ünïcode"})";
    const QByteArray third; // an empty payload is still a frame
    const QByteArray stream =
        NativeMessageReader::frame(first) + NativeMessageReader::frame(second) + NativeMessageReader::frame(third);

    // Reads of 1 or 3 bytes cut the first length, 5 takes it with one payload byte, and the full
    // size delivers three frames at once.
    for (qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(5), stream.size()}) {
        SCOPED_TRACE(chunk);
        NativeMessageReader reader;
        QList<QByteArray> payloads;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            reader.append(stream.mid(at, chunk));
            // Tests for a present value, not a non-empty one, or the empty third payload would end
            // up lost.
            while (const auto payload = reader.next())
                payloads.append(*payload);
        }
        EXPECT_EQ(payloads, (QList<QByteArray>{first, second, third}));
        EXPECT_FALSE(reader.isBroken());
    }
}

TEST(NativeMessageReader, FrameLengthIsInNativeByteOrder)
{
    const QByteArray frame = NativeMessageReader::frame("{}");
    // Stops here on a wrong size, because the copy below reads four bytes.
    ASSERT_EQ(frame.size(), 6);
    std::uint32_t length = 0;
    std::memcpy(&length, frame.constData(), sizeof length);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(frame.mid(4), QByteArray("{}"));
}

TEST(NativeMessageReader, AnOversizedLengthBreaksTheStream)
{
    NativeMessageReader reader;
    const std::uint32_t length = NativeMessageReader::maximumSize + 1;
    reader.append(reinterpret_cast<const char*>(&length), sizeof length);
    reader.append(QByteArray(16, 'x'));
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_TRUE(reader.isBroken());
    // A valid frame must not revive a broken stream.
    reader.append(NativeMessageReader::frame("{}"));
    EXPECT_EQ(reader.next(), std::nullopt);

    reader.clear();
    reader.append(NativeMessageReader::frame("{}"));
    EXPECT_EQ(reader.next(), QByteArray("{}"));
}
