// SPDX-License-Identifier: GPL-3.0-or-later
// Pasting another program's picture into an editor on a real X server: the
// program answers for its clipboard in its own time, and the app's windows
// go on meanwhile.
#include "annotation/AnnotationDocument.h"
#include "editor/EditorModel.h"
#include "editor/canvas/EditorCanvas.h"
#include "foundation/UserDefaults.h"
#include "support/ClipboardOwner.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

TEST(EditorPaste, AnotherProgramsPictureIsPastedWhileItsOwnerTakesItsTime)
{
    AnnotationDocument document{test::gradientImage(800, 600, QColor(230, 236, 245), QColor(170, 190, 220)),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/Shot.png")), 1};
    EditorModel editor{document, UserDefaults::standard()};
    EditorCanvas canvas{editor};
    int beeps = 0;
    canvas.setBeep([&] { ++beeps; });
    canvas.resize(900, 700);
    canvas.show();

    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(test::sampleImage(QSize(120, 80)).save(&buffer, "PNG"));
    }
    // It answers only once this thread has had its turn after the paste
    // began: a paste that waits for the owner on this thread waits in vain
    // and gets nothing.
    test::ClipboardOwner owner(QByteArrayLiteral("image/png"), png);
    ASSERT_TRUE(test::waitUntil([&] { return owner.owns(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !QGuiApplication::clipboard()->ownsClipboard(); }));
    QTimer::singleShot(0, [&] { owner.answer(); });
    canvas.pasteImage();
    ASSERT_TRUE(test::waitUntil([&] { return document.annotations().size() == 1 || beeps > 0; }, 15s));
    EXPECT_EQ(beeps, 0) << "the paste got nothing from the clipboard";
    ASSERT_EQ(document.annotations().size(), 1);
    const Annotation::Image* pasted = document.annotations().last().as<Annotation::Image>();
    ASSERT_NE(pasted, nullptr);
    ASSERT_TRUE(pasted->asset);
    EXPECT_EQ(pasted->asset->image().size(), QSize(120, 80));
    EXPECT_EQ(pasted->asset->image().convertToFormat(QImage::Format_RGB32).pixel(17, 33),
              test::sampleImage(QSize(120, 80)).pixel(17, 33));
}
