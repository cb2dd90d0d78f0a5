// SPDX-License-Identifier: GPL-3.0-or-later
// Hover titles: the pause before one shows, what takes it away, and where
// its bubble goes.
#include "ui/HoverTitleHost.h"
#include "ui/HoverTitleSource.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

void enter(QWidget* widget)
{
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// A 300-point wide window with three buttons in a row.
struct Window {
    Window()
    {
        content = new QWidget;
        content->setFixedSize(300, 80);
        auto* row = new QHBoxLayout(content);
        first = new QPushButton(QStringLiteral("A"), content);
        second = new QPushButton(QStringLiteral("B"), content);
        last = new QPushButton(QStringLiteral("C"), content);
        for (QPushButton* b : {first, second, last})
            row->addWidget(b);
        host = HoverTitleHost::install(content);
        HoverTitleSource::attach(first, QStringLiteral("First"), Qt::AlignLeft);
        HoverTitleSource::attach(second, QStringLiteral("Second"), Qt::AlignHCenter);
        HoverTitleSource::attach(last, QStringLiteral("A rather long title at the end"), Qt::AlignRight);
        content->show();
    }
    ~Window() { delete content; }
    std::optional<QString> shown() const
    {
        const auto& item = host->center().item();
        return item ? std::optional(item->title) : std::nullopt;
    }

    HoverTitleHost* host;
    QWidget* content;
    QPushButton* first;
    QPushButton* second;
    QPushButton* last;
};

} // namespace

TEST(HoverTitle, ShowsAfterAPauseAndOnlyForTheControlUnderThePointer)
{
    Window window;
    // Crossing a control quickly shows nothing (unless a loaded machine kept
    // this process from running for the whole pause).
    QElapsedTimer timer;
    timer.start();
    enter(window.first);
    test::processEventsFor(150ms);
    leave(window.first);
    const bool quick = timer.elapsed() < 350;
    test::processEventsFor(400ms);
    if (quick) {
        EXPECT_FALSE(window.shown());
    }

    timer.restart();
    enter(window.first);
    ASSERT_TRUE(test::waitUntil([&] { return window.shown().has_value(); }));
    EXPECT_GE(timer.elapsed(), 390);
    EXPECT_EQ(window.shown(), QStringLiteral("First"));
    EXPECT_EQ(window.first->accessibleDescription(), QStringLiteral("First"));

    // Onto the next control: the first title goes at once, the next follows.
    leave(window.first);
    enter(window.second);
    EXPECT_FALSE(window.shown());
    ASSERT_TRUE(test::waitUntil([&] { return window.shown() == QStringLiteral("Second"); }));

    // A click takes it away, and it does not come back while the pointer
    // stays.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window.second, &press);
    EXPECT_FALSE(window.shown());
    test::processEventsFor(500ms);
    EXPECT_FALSE(window.shown());
}

TEST(HoverTitle, AControlThatGoesTakesItsTitleAlong)
{
    Window window;
    enter(window.last);
    ASSERT_TRUE(test::waitUntil([&] { return window.shown().has_value(); }));
    delete window.last;
    EXPECT_FALSE(window.shown());

    // A pending title never shows once its control is hidden.
    enter(window.first);
    window.first->hide();
    test::processEventsFor(500ms);
    EXPECT_FALSE(window.shown());
}

TEST(HoverTitle, BubblesStayInsideTheHost)
{
    using Item = HoverTitleCenter::Item;
    // Leading never starts left of 6; trailing ends 6 inside the right edge.
    EXPECT_EQ(HoverTitleHost::labelX(Item{{}, QRectF(2, 0, 20, 20), Qt::AlignLeft}, 80, 300), 6);
    EXPECT_EQ(HoverTitleHost::labelX(Item{{}, QRectF(250, 0, 48, 20), Qt::AlignRight}, 80, 300), 214);
    EXPECT_EQ(HoverTitleHost::labelX(Item{{}, QRectF(100, 0, 40, 20), Qt::AlignRight}, 80, 300), 60);
    EXPECT_EQ(HoverTitleHost::labelX(Item{{}, QRectF(100, 0, 40, 20), Qt::AlignHCenter}, 80, 300), 80);
    // A host narrower than the bubble: it starts at 6 and runs past the edge.
    EXPECT_EQ(HoverTitleHost::labelX(Item{{}, QRectF(10, 0, 40, 20), Qt::AlignRight}, 80, 50), 6);

    Window window;
    enter(window.last);
    ASSERT_TRUE(test::waitUntil([&] { return window.shown().has_value(); }));
    const QRectF bubble = window.host->bubbleRect(*window.host->center().item());
    const QRect button = window.last->geometry();
    EXPECT_LE(bubble.right(), window.host->width());
    EXPECT_GT(bubble.bottom(), button.bottom());
    test::processEventsFor(200ms);
    test::saveArtifact(window.content->grab().toImage(), QStringLiteral("hover-title"));
}

TEST(HoverTitle, WithoutAHostNothingShowsButNothingBreaks)
{
    QPushButton lone(QStringLiteral("Alone"));
    auto* source = HoverTitleSource::attach(&lone, QStringLiteral("Alone"), Qt::AlignHCenter);
    enter(&lone);
    EXPECT_TRUE(source->isPending());
    test::processEventsFor(500ms);
    EXPECT_FALSE(source->isPending());
    leave(&lone);
}
