// SPDX-License-Identifier: GPL-3.0-or-later
// The pointer telemetry: sampling relative to the area, the strict file
// format and the folder it lives in, and the smart-zoom and smoothed-pointer
// maths drawn from it.
#include "recording/RecordingTelemetry.h"
#include "recording/TelemetryRecorder.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace stillwick;
using Sample = RecordingTelemetry::Sample;

namespace {

// A pointer and a clock the test moves by hand.
struct Hand {
    QPointF pointer;
    // An arbitrary start away from zero, so a recorder that stored absolute times instead of
    // seconds since its start would fail.
    TelemetryRecorder::Clock::time_point now = TelemetryRecorder::Clock::time_point(std::chrono::seconds(100));
    bool overOwnWindow = false;

    // The lambdas read this object live through its pointer, so moving the hand changes what the
    // recorder sees next. The Hand must outlive the recorder and stay at its address.
    TelemetryRecorder::Sources sources()
    {
        TelemetryRecorder::Sources sources;
        sources.pointer = [this] { return pointer; };
        sources.now = [this] { return now; };
        sources.isOwnWindow = [this](QPointF) { return overOwnWindow; };
        return sources;
    }
    void after(double seconds)
    {
        // The cast cuts the step to whole clock ticks, which is why a time reached by adding steps
        // is compared with a tolerance.
        now += std::chrono::duration_cast<TelemetryRecorder::Clock::duration>(std::chrono::duration<double>(seconds));
    }
};

TEST(TelemetryRecorder, SamplesRelativeToTheAreaAndKeepsOnlyClicksInsideIt)
{
    Hand hand;
    const auto start = hand.now;
    // The area (100, 200) 400 × 100 in Qt's coordinates.
    TelemetryRecorder recorder(QRectF(100, 200, 400, 100), true, start, hand.sources());

    struct Step {
        double after;
        QPointF pointer;
        bool click;
    };
    // The pauses add up: the third step happens 0.2 seconds after the start. Its pointer (50, 180)
    // becomes (50 − 100) / 400 = −0.125 and (180 − 200) / 100 = −0.2, so samples outside the area
    // are kept with values beyond 0 to 1, while a click at the same place is dropped.
    const Step steps[] = {
        {0.0, {300, 250}, false}, // the middle
        {0.1, {300, 250}, false}, // still: no new sample
        {0.1, {50, 180}, false}, // left of and above the area
        {0.1, {50, 180}, true}, // a click there is dropped
        {0.1, {100, 200}, true}, // the top-left corner counts
        {0.1, {500, 300}, true}, // so does the bottom-right one
        {0.1, {500, 300}, true}, // and again at the same spot
    };
    for (const Step& step : steps) {
        hand.after(step.after);
        hand.pointer = step.pointer;
        if (step.click)
            recorder.click();
        else
            recorder.sample();
    }
    // The pointer still rests on the bottom-right corner, where clicks were just accepted, so the
    // own-window check alone can reject this one.
    hand.overOwnWindow = true;
    recorder.click(); // on the controls: never recorded

    const RecordingTelemetry telemetry = recorder.stop();
    EXPECT_TRUE(telemetry.pointerRecordedSeparately);
    EXPECT_EQ(telemetry.areaSize, QSizeF(400, 100));
    // Seven steps leave two samples: the unmoved pointer adds none, and clicks do not add any
    // either.
    ASSERT_EQ(telemetry.pointerSamples.size(), 2u);
    EXPECT_EQ(telemetry.pointerSamples[0], (Sample{0.0, 0.5, 0.5}));
    EXPECT_NEAR(telemetry.pointerSamples[1].time, 0.2, 1e-9);
    EXPECT_EQ(telemetry.pointerSamples[1].x, -0.125);
    EXPECT_EQ(telemetry.pointerSamples[1].y, -0.2);
    // Unlike samples, repeated clicks at one spot all count, and both edges of the area are
    // inclusive.
    ASSERT_EQ(telemetry.clicks.size(), 3u);
    EXPECT_EQ(telemetry.clicks[0].x, 0.0);
    EXPECT_EQ(telemetry.clicks[0].y, 0.0);
    EXPECT_EQ(telemetry.clicks[1].x, 1.0);
    EXPECT_EQ(telemetry.clicks[1].y, 1.0);
    EXPECT_EQ(telemetry.clicks[2].x, 1.0);
    // Stopping again gives the same and changes nothing.
    EXPECT_EQ(recorder.stop(), telemetry);
}

TEST(TelemetryRecorder, AnAreaSmallerThanAPointDividesByOne)
{
    Hand hand;
    // The width of 0.5 and the height of 0 are each replaced by 1 as divisor: (12 − 10) / 1 = 2
    // and (13 − 10) / 1 = 3. Without that lower bound the height would mean dividing by zero.
    TelemetryRecorder recorder(QRectF(10, 10, 0.5, 0), false, hand.now, hand.sources());
    hand.pointer = QPointF(12, 13);
    // Sampling by hand works without start(), which is what lets these tests do without a timer or
    // an event loop.
    recorder.sample();
    ASSERT_EQ(recorder.telemetry().pointerSamples.size(), 1u);
    EXPECT_EQ(recorder.telemetry().pointerSamples[0].x, 2.0);
    EXPECT_EQ(recorder.telemetry().pointerSamples[0].y, 3.0);
}

TEST(TelemetryRecorder, ATimerSamplesAboutSixtyTimesASecond)
{
    // The real clock, a pointer that moves every tick.
    TelemetryRecorder::Sources sources;
    // Declared before the recorder so that it is destroyed after it; the pointer source holds a
    // reference to it.
    int ticks = 0;
    // Each reading gives a new position. A still pointer adds no samples, so the count below would
    // then say nothing about the timer.
    sources.pointer = [&ticks] { return QPointF(ticks++, 0); };
    sources.now = [] { return TelemetryRecorder::Clock::now(); };
    TelemetryRecorder recorder(QRectF(0, 0, 100, 100), false, TelemetryRecorder::Clock::now(), sources);
    recorder.start();
    // The timer fires from the event loop, so the test has to process events for the second rather
    // than sleep.
    test::processEventsFor(std::chrono::milliseconds(1000));
    const RecordingTelemetry telemetry = recorder.stop();
    // Sixty ticks are the ideal. The lower bound leaves room for late timers on a busy machine,
    // the upper one catches a timer that runs too fast.
    EXPECT_GE(telemetry.pointerSamples.size(), 50u);
    EXPECT_LE(telemetry.pointerSamples.size(), 62u);
}

TEST(RecordingTelemetryFile, WritesCompactJsonAndReadsOnlyCompleteFiles)
{
    RecordingTelemetry telemetry;
    // These fractions are exact in binary, so the round trip can be compared for equality.
    telemetry.pointerSamples = {{0.5, 0.5, 0.25}};
    telemetry.pointerRecordedSeparately = true;
    telemetry.areaSize = QSizeF(1440, 900);
    const QByteArray encoded = telemetry.encode();
    EXPECT_FALSE(encoded.contains(' ')) << encoded.toStdString();
    EXPECT_EQ(RecordingTelemetry::decode(encoded), telemetry);
    // Integers read as numbers; unknown keys are ignored.
    EXPECT_EQ(RecordingTelemetry::decode(R"({"pointerSamples":[{"time":1,"x":0,"y":1}],"clicks":[],
        "pointerRecordedSeparately":false,"areaSize":[10,20],"extra":"fine"})")
                  .pointerSamples.front(),
              (Sample{1, 0, 1}));

    // Each text breaks one rule: a missing area size, a number in place of a boolean, a sample
    // without y, an object in place of the click list, a size given as an object, a time given as
    // a string, an array at the top level, and text that is no JSON. None may be filled in with a
    // default.
    const char* broken[] = {
        R"({"pointerSamples":[],"clicks":[],"pointerRecordedSeparately":true})",
        R"({"pointerSamples":[],"clicks":[],"pointerRecordedSeparately":1,"areaSize":[1,2]})",
        R"({"pointerSamples":[{"time":0,"x":1}],"clicks":[],"pointerRecordedSeparately":true,"areaSize":[1,2]})",
        R"({"pointerSamples":[],"clicks":{},"pointerRecordedSeparately":true,"areaSize":[1,2]})",
        R"({"pointerSamples":[],"clicks":[],"pointerRecordedSeparately":true,"areaSize":{"width":1,"height":2}})",
        R"({"pointerSamples":[{"time":"0","x":1,"y":1}],"clicks":[],"pointerRecordedSeparately":true,"areaSize":[1,2]})",
        R"([1,2,3])",
        "not json",
    };
    for (const char* text : broken)
        EXPECT_THROW(RecordingTelemetry::decode(text), RecordingTelemetry::DecodingError) << text;
}

TEST(RecordingTelemetryFile, TheFolderIsNamedByTheVideosPath)
{
    // Neither the base nor the videos have to exist, since the folder is worked out from the path
    // text. The expected names are written out in full because a different derivation would no
    // longer find telemetry stored earlier.
    const QUrl base = QUrl::fromLocalFile(QStringLiteral("/data/local.stillwick.Stillwick/Recordings"));
    const QUrl video =
        QUrl::fromLocalFile(QStringLiteral("/home/user/Pictures/Stillwick/Stillwick 2026-03-07 at 09.05.02.mp4"));
    EXPECT_EQ(RecordingTelemetry::folder(video, base).toLocalFile(),
              QStringLiteral("/data/local.stillwick.Stillwick/Recordings/64aac360526af0ccac125c52/"));
    // Letter case makes another path; "." and ".." resolve to the same one.
    const QUrl lower =
        QUrl::fromLocalFile(QStringLiteral("/home/user/Pictures/Stillwick/stillwick 2026-03-07 at 09.05.02.mp4"));
    EXPECT_EQ(RecordingTelemetry::folder(lower, base).toLocalFile(),
              QStringLiteral("/data/local.stillwick.Stillwick/Recordings/586772c94e3caa5922a376b7/"));
    const QUrl dotted = QUrl::fromLocalFile(
        QStringLiteral("/home/user/Pictures/./Other/../Stillwick/Stillwick 2026-03-07 at 09.05.02.mp4"));
    EXPECT_EQ(RecordingTelemetry::folder(dotted, base), RecordingTelemetry::folder(video, base));
}

TEST(RecordingTelemetryFile, WritingReplacesTheWholeFileAndLeavesNoTemporaryFile)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // This folder does not exist yet, so the first write has to create it along with the video's
    // own folder.
    const QUrl base = QUrl::fromLocalFile(root.filePath(QStringLiteral("Recordings")));
    const QUrl video = QUrl::fromLocalFile(root.filePath(QStringLiteral("Demo.mp4")));
    RecordingTelemetry first;
    // Makes the first file much longer than the second. Writing over it without replacing it would
    // leave old text behind the new JSON, and reading it back would fail.
    first.pointerSamples.assign(500, Sample{1, 2, 3});
    first.areaSize = QSizeF(10, 10);
    first.write(video, base);
    RecordingTelemetry second;
    second.clicks = {{0.25, 0.5, 0.75}};
    second.areaSize = QSizeF(20, 20);
    second.write(video, base);

    const QDir folder(RecordingTelemetry::folder(video, base).toLocalFile());
    // Hidden files are listed too, since a temporary file with a leading dot would otherwise go
    // unnoticed.
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("telemetry.json")});
    EXPECT_EQ(RecordingTelemetry::read(video, base), second);

    QFile file(folder.filePath(QStringLiteral("telemetry.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Valid JSON, but three required keys are missing. decode() throws on such a text, whereas
    // read() reports it as no telemetry at all.
    file.write("{\"clicks\":[]}");
    file.close();
    EXPECT_FALSE(RecordingTelemetry::read(video, base).has_value());
}

// --- Smart zoom --------------------------------------------------------------

TEST(SmartZoom, OneClickRisesHoldsAndFalls)
{
    const std::vector<Sample> clicks{{10, 0.2, 0.7}};
    struct Point {
        double t;
        double scale;
    };
    // The zoom rises during the 0.35 seconds before the click, stays at 2 until 1.3 seconds after
    // it and falls within another 0.5. Halfway through either slope, at 9.825 and 11.55, the scale
    // is 1.5.
    const Point points[] = {{9.0, 1},  {9.65, 1},    {9.825, 1.5}, {10, 2},  {10.7, 2},
                            {11.3, 2}, {11.55, 1.5}, {11.8, 1},    {12.5, 1}};
    for (const Point& point : points) {
        const RecordingTelemetry::Zoom zoom = RecordingTelemetry::zoom(clicks, point.t);
        EXPECT_NEAR(zoom.scale, point.scale, 1e-9) << point.t;
        if (zoom.scale > 1) {
            EXPECT_DOUBLE_EQ(zoom.x, 0.2) << point.t;
            EXPECT_DOUBLE_EQ(zoom.y, 0.7) << point.t;
        } else {
            // At scale 1 the focus goes back to the centre instead of staying on the last click.
            EXPECT_EQ(zoom.x, 0.5) << point.t;
            EXPECT_EQ(zoom.y, 0.5) << point.t;
        }
    }
    const RecordingTelemetry::Zoom none = RecordingTelemetry::zoom({}, 10);
    EXPECT_EQ(none.scale, 1);
    EXPECT_EQ(none.x, 0.5);
}

TEST(SmartZoom, CloseClicksPanAndDistantOnesJump)
{
    // One second apart: halfway through the second click's lead-in the view
    // is halfway between them.
    const std::vector<Sample> close{{10, 0.2, 0.2}, {11, 0.8, 0.6}};
    // The second lead-in runs from 10.65 to 11, so 10.825 is its middle: x is (0.2 + 0.8) / 2 and
    // y is (0.2 + 0.6) / 2. The scale stays at 2 because the first click holds until 11.3.
    const RecordingTelemetry::Zoom midway = RecordingTelemetry::zoom(close, 10.825);
    EXPECT_NEAR(midway.scale, 2, 1e-9);
    EXPECT_NEAR(midway.x, 0.5, 1e-9);
    EXPECT_NEAR(midway.y, 0.4, 1e-9);
    const RecordingTelemetry::Zoom arrived = RecordingTelemetry::zoom(close, 11);
    EXPECT_DOUBLE_EQ(arrived.x, 0.8);

    // Two seconds apart: no pan; the newer click takes the focus as soon as
    // its window opens, while the older one's zoom-out sets the scale.
    const std::vector<Sample> apart{{10, 0.2, 0.2}, {12, 0.8, 0.6}};
    // The newer window opens at 12 − 0.35 = 11.65, and at that very moment the older click still
    // has the focus.
    EXPECT_DOUBLE_EQ(RecordingTelemetry::zoom(apart, 11.65).x, 0.2);
    const RecordingTelemetry::Zoom jumped = RecordingTelemetry::zoom(apart, 11.7);
    // The older click is 0.4 of 0.5 seconds into its fall. Eased by 3t² − 2t³, 0.8 becomes 0.896,
    // and 2 − 0.896 = 1.104; the newer click's rise has reached only about 1.055.
    EXPECT_NEAR(jumped.scale, 1.104, 0.001);
    EXPECT_DOUBLE_EQ(jumped.x, 0.8);
    EXPECT_DOUBLE_EQ(jumped.y, 0.6);

    // Two identical entries pan from the one before the first of them.
    const std::vector<Sample> repeated{{9.5, 0.0, 0.0}, {10, 1.0, 1.0}, {10, 1.0, 1.0}};
    const RecordingTelemetry::Zoom pan = RecordingTelemetry::zoom(repeated, 9.825);
    // Halfway from (0, 0) to (1, 1). Panning from the identical twin would already give 1.
    EXPECT_NEAR(pan.x, 0.5, 1e-9);
}

// --- Smoothed pointer ------------------------------------------------------------

TEST(SmoothedPointer, OneSampleStaysPutForHalfASecond)
{
    const RecordingTelemetry::Path path = RecordingTelemetry::smoothedPointerPath({{2, 0.3, 0.6}});
    // Half a second at 120 steps a second is 60 steps, plus the starting point.
    ASSERT_EQ(path.times.size(), 61u);
    ASSERT_EQ(path.points.size(), 61u);
    EXPECT_EQ(path.times.front(), 2);
    EXPECT_LE(path.times.back(), 2.5);
    for (const QPointF& point : path.points) {
        EXPECT_EQ(point.x(), 0.3);
        EXPECT_EQ(point.y(), 0.6);
    }
    EXPECT_TRUE(RecordingTelemetry::smoothedPointerPath({}).times.empty());
}

TEST(SmoothedPointer, AJumpIsFollowedWithoutOvershoot)
{
    const RecordingTelemetry::Path path = RecordingTelemetry::smoothedPointerPath({{0, 0, 0}, {1, 1, 0}});
    std::optional<double> reached;
    double highest = 0;
    for (size_t i = 0; i < path.points.size(); ++i) {
        highest = std::max(highest, path.points[i].x());
        // Keeps the first crossing only, as later points stay above the threshold and would
        // overwrite the time.
        if (!reached && path.points[i].x() >= 0.98)
            reached = path.times[i];
    }
    ASSERT_TRUE(reached);
    // The jump comes at second 1, and the path has covered 98 percent of it about 0.35 seconds
    // later.
    EXPECT_NEAR(*reached - 1.0, 0.35, 0.02);
    EXPECT_LT(highest, 1.0);

    // The order of the input does not matter.
    const RecordingTelemetry::Path shuffled =
        RecordingTelemetry::smoothedPointerPath({{1, 1, 0}, {0.5, 0.2, 0.2}, {0, 0, 0}});
    const RecordingTelemetry::Path sorted =
        RecordingTelemetry::smoothedPointerPath({{0, 0, 0}, {0.5, 0.2, 0.2}, {1, 1, 0}});
    EXPECT_EQ(shuffled.times, sorted.times);
    EXPECT_EQ(shuffled.points, sorted.points);
}

TEST(SmoothedPointer, TheLookupClampsToThePath)
{
    const RecordingTelemetry::Path path = RecordingTelemetry::smoothedPointerPath({{1, 0, 0}, {1.2, 1, 1}});
    EXPECT_EQ(RecordingTelemetry::pointerPosition(path.times, path.points, -5), path.points.front());
    EXPECT_EQ(RecordingTelemetry::pointerPosition(path.times, path.points, 1000), path.points.back());
    // This time lies midway between steps 10 and 11. The lookup returns the earlier point
    // unchanged and does not interpolate.
    EXPECT_EQ(RecordingTelemetry::pointerPosition(path.times, path.points, 1 + 10.5 / 120), path.points[10]);
    EXPECT_FALSE(RecordingTelemetry::pointerPosition({}, {}, 1));
}

} // namespace
