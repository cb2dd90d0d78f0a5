// SPDX-License-Identifier: GPL-3.0-or-later
// A large editor window on the session's X server paints one frame at a time
// and none while it grows: nothing asked to be painted meanwhile is lost.
#include "editor/EditorWindow.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

class PaintCounter : public QWidget {
public:
    int paints = 0;
    QRect lastPainted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        lastPainted = event->rect();
        QPainter(this).fillRect(event->rect(), Qt::darkCyan);
    }
};

} // namespace

TEST(LargeEditorWindow, PaintsWhatChangesWhileAndAfterItGrows)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EditorWindow window;
    auto* content = new PaintCounter;
    window.layout()->addWidget(content);
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    ASSERT_TRUE(test::waitUntil([&] { return content->paints > 0; }));

    // Larger than most of a 4K screen: faulted in, paced, held while growing.
    window.resizeForEditor(QSize(3400, 1900));
    const int before = content->paints;
    content->update();
    ASSERT_TRUE(
        test::waitUntil([&] { return content->paints > before && content->lastPainted == content->rect(); }, 10s))
        << "the grown window never painted all of its content";

    // Each change after it has grown is painted, however quickly they come.
    for (int i = 0; i < 5; ++i) {
        const int painted = content->paints;
        content->update(QRect(10 * i, 10 * i, 50, 50));
        content->update(QRect(300, 300, 20, 20));
        ASSERT_TRUE(test::waitUntil([&] { return content->paints > painted; }, 5s)) << "change " << i;
    }
    test::processEventsFor(300ms);
    const int settled = content->paints;
    test::processEventsFor(300ms);
    EXPECT_EQ(content->paints, settled) << "painting on with nothing changed";
}
