// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard's change count: every copy of ours moves it at once, from the
// call that copies, so that a flow can tell afterwards whether it copied.
#include "platform/workspace/ClipboardChangeCount.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace stillwick;

TEST(ClipboardChangeCount, OurOwnCopiesMoveTheCountAtOnceAndTheTextIsRead)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    workspace::ClipboardChangeCount count;
    qint64 seen = count.changeCount();

    clipboard->setText(QStringLiteral("first"), QClipboard::Clipboard);
    EXPECT_NE(count.changeCount(), seen);
    EXPECT_EQ(count.text(), QStringLiteral("first"));

    // The same text again is still a copy.
    seen = count.changeCount();
    clipboard->setText(QStringLiteral("first"), QClipboard::Clipboard);
    EXPECT_NE(count.changeCount(), seen);

    // A picture: a change, but no text.
    seen = count.changeCount();
    auto* picture = new QMimeData;
    picture->setImageData(QImage(4, 4, QImage::Format_RGB32));
    clipboard->setMimeData(picture, QClipboard::Clipboard);
    EXPECT_NE(count.changeCount(), seen);
    EXPECT_EQ(count.text(), std::nullopt);

    seen = count.changeCount();
    clipboard->clear(QClipboard::Clipboard);
    EXPECT_NE(count.changeCount(), seen);
}
