// SPDX-License-Identifier: GPL-3.0-or-later
// An editor window on the session's X server paints first on a surface
// already written, and a large one paints one frame at a time and none while
// it grows: nothing asked to be painted meanwhile is lost.
#include "editor/EditorWindow.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QBackingStore>
#include <QGuiApplication>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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

// The share of the pages of a window's drawing surface that are in memory.
double residentShare(QWidget* window)
{
    const auto* surface =
        window->backingStore() ? dynamic_cast<const QImage*>(window->backingStore()->paintDevice()) : nullptr;
    if (!surface || surface->isNull())
        return -1;
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto start = std::uintptr_t(surface->constBits()) & ~(page - 1);
    const auto end = std::uintptr_t(surface->constBits()) + std::uintptr_t(surface->sizeInBytes());
    std::vector<unsigned char> pages((end - start + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(start), end - start, pages.data()) != 0)
        return -1;
    std::size_t resident = 0;
    for (const unsigned char flags : pages)
        resident += flags & 1;
    return double(resident) / double(pages.size());
}

// Paints its whole rectangle itself, and notes how much of the window's
// surface was in memory when it first painted.
class SurfaceProbe : public QWidget {
public:
    SurfaceProbe() { setAttribute(Qt::WA_OpaquePaintEvent); }
    std::optional<double> residentAtFirstPaint;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!residentAtFirstPaint)
            residentAtFirstPaint = residentShare(window());
        QPainter(this).fillRect(event->rect(), Qt::darkCyan);
    }
};

} // namespace

// A fresh surface's pages come one fault at a time, each costing more than
// the painting on a virtual machine: the window's first paint waits until
// every page is in.
TEST(EditorWindowSurface, AWindowFirstPaintsOnASurfaceAlreadyInMemoryAndIsThenActivated)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EditorWindow window;
    // Nothing but the probe draws on the surface.
    window.setAttribute(Qt::WA_NoSystemBackground);
    window.setAttribute(Qt::WA_OpaquePaintEvent);
    auto* probe = new SurfaceProbe;
    window.layout()->addWidget(probe);
    window.resizeForEditor(QSize(1400, 900));
    window.present();
    ASSERT_TRUE(test::waitUntil([&] { return probe->residentAtFirstPaint.has_value(); }, 10s));
    EXPECT_GE(*probe->residentAtFirstPaint, 0.999);
    EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &window; }))
        << "the window was never activated";
}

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

    // Another window is active meanwhile.
    QWidget other;
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &other; }));

    // Larger than most of a 4K screen: faulted in, paced, held while growing,
    // and activated once grown.
    window.resizeForEditor(QSize(3400, 1900));
    window.present();
    const int before = content->paints;
    content->update();
    ASSERT_TRUE(
        test::waitUntil([&] { return content->paints > before && content->lastPainted == content->rect(); }, 10s))
        << "the grown window never painted all of its content";
    EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &window; }))
        << "the grown window was never activated";

    // Each change after it has grown is painted, however quickly they come.
    for (int i = 0; i < 5; ++i) {
        const int painted = content->paints;
        content->update(QRect(10 * i, 10 * i, 50, 50));
        content->update(QRect(300, 300, 20, 20));
        ASSERT_TRUE(test::waitUntil([&] { return content->paints > painted; })) << "change " << i;
    }
    test::processEventsFor(300ms);
    const int settled = content->paints;
    test::processEventsFor(300ms);
    EXPECT_EQ(content->paints, settled) << "painting on with nothing changed";
}
