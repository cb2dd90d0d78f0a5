// SPDX-License-Identifier: GPL-3.0-or-later
// The video window's rules without a display: file names next to a
// recording, durations, what the trim handles keep, telemetry cut to the
// kept part, the companions a trim cuts and their pending names, the guide's
// steps, titles, rings and Markdown, the popovers' choices, and the bar's
// states.
#include "foundation/UnfinishedFiles.h"
#include "video/GuideExporter.h"
#include "video/VideoTrimmer.h"
#include "video/VideoWindowBar.h"
#include "video/VideoWindowController.h"
#include "video/VideoWindowModel.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace stillwick;

namespace {

// Replaces what the file held. A failed open is recorded as a failure but returns from this
// function alone, so the calling test goes on. The content is on disk once the QFile is destroyed
// on return.
void touch(const QString& path, const QByteArray& content = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A missing file and an empty one both give an empty array, so callers compare with a text that is
// not empty.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(VideoWindowRules, DurationAndKeptLengthTexts)
{
    struct Case {
        double seconds;
        const char* duration;
        const char* kept;
    };
    const Case cases[] = {
        {59.5, "1:00", "0:59"},
        {3600, "1:00:00", "1:00:00"},
        {5.9, "0:06", "0:05"},
        {12.4, "0:12", "0:12"},
        {3725.2, "1:02:05", "1:02:05"},
        {std::numeric_limits<double>::quiet_NaN(), "", "0:00"},
        {std::numeric_limits<double>::infinity(), "", "0:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VideoWindowController::durationText(c.seconds), QLatin1String(c.duration)) << c.seconds;
        EXPECT_EQ(VideoWindowController::keptLengthText(c.seconds), QLatin1String(c.kept)) << c.seconds;
    }
}

// Each row is a pair of handle positions on a recording of 10 s, and no result means that there is
// nothing to trim. That is so when both handles are nearly at the ends, and when what they leave
// is too short.
TEST(VideoWindowRules, KeptRangeSaysWhetherTheHandlesCutAnything)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        // An absent value and one that is not a number are separate inputs, as a player may give
        // either. A start that is not a number becomes 0 and an absent end becomes the length.
        std::optional<double> start;
        std::optional<double> end;
        std::optional<VideoTrimmer::Range> kept;
    };
    const Case cases[] = {
        {"handles at both ends", 0.0, 10.0, std::nullopt},
        {"both within 0.02 s of the ends", 0.01, 9.99, std::nullopt},
        {"the end moved by more", 0.01, 9.95, VideoTrimmer::Range{0.01, 9.95}},
        {"0.09 s kept", 4.0, 4.09, std::nullopt},
        {"0.2 s kept", 4.0, 4.2, VideoTrimmer::Range{4.0, 4.2}},
        {"no numeric start counts as 0", nan, 5.0, VideoTrimmer::Range{0.0, 5.0}},
        {"no end counts as the length", 2.0, std::nullopt, VideoTrimmer::Range{2.0, 10.0}},
        {"start past the end is held at it", 12.0, 3.0, std::nullopt},
        {"a negative start counts as 0", -3.0, 6.0, VideoTrimmer::Range{0.0, 6.0}},
        {"an end past the length is held at it", 1.0, 40.0, VideoTrimmer::Range{1.0, 10.0}},
    };
    for (const Case& c : cases) {
        // The positions are brought into 0 to 10 before anything is compared. A start of 12 is
        // held at 10, which is past the end of 3, so nothing is kept, while an end of 40 becomes
        // 10. With an end of 9.95 one handle is 0.05 s from its end, which is enough to count as a
        // cut.
        const std::optional<VideoTrimmer::Range> kept = VideoTrimmer::keptRange(c.start, c.end, 10.0);
        // Stops here on a mismatch, because the comparisons below read both values.
        ASSERT_EQ(kept.has_value(), c.kept.has_value()) << c.name;
        if (kept) {
            EXPECT_NEAR(kept->first, c.kept->first, 1e-9) << c.name;
            EXPECT_NEAR(kept->second, c.kept->second, 1e-9) << c.name;
        }
    }
}

TEST(VideoWindowRules, TelemetryCutKeepsBothEndsTimedFromTheStart)
{
    const std::vector<RecordingTelemetry::Sample> samples = {
        {1.99, 0.1, 0.1}, {2.0, 0.2, 0.2}, {3.5, 0.3, 0.3}, {5.0, 0.4, 0.4}, {5.01, 0.5, 0.5}};
    // Both limits belong to the kept part: the samples at 2.0 and 5.0 stay, those at 1.99 and 5.01
    // go. The start is then taken off the times, so 3.5 becomes 1.5, while the positions stay as
    // they were. These times can be held exactly as doubles, so plain equality is enough.
    const std::vector<RecordingTelemetry::Sample> cut = RecordingTelemetry::cut(samples, 2, 5);
    const std::vector<RecordingTelemetry::Sample> expected = {{0.0, 0.2, 0.2}, {1.5, 0.3, 0.3}, {3.0, 0.4, 0.4}};
    EXPECT_EQ(cut, expected);
    // A range after the last sample gives an empty list, not an error.
    EXPECT_TRUE(RecordingTelemetry::cut(samples, 6, 9).empty());
}

// A cut companion is noted while it may exist. Put in place, it replaces the
// companion; when it cannot take the name, or goes without being put in
// place, it is removed and the companion stays. No note outlives it.
TEST(VideoWindowRules, ACutCompanionReplacesItsCompanionOrGoesAndLeavesNoNote)
{
    using Companion = VideoTrimmer::PendingCompanion;
    // The notes are not held by the companion objects, so one left from elsewhere would spoil the
    // counts below.
    ASSERT_TRUE(UnfinishedFiles::leftBehind().isEmpty());
    for (const Companion::Kind kind : {Companion::Kind::telemetry, Companion::Kind::original}) {
        SCOPED_TRACE(int(kind));
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // Taken from the first companion and used after it is gone: the blocked case needs the
        // same name for its folder, and the final listing expects just this file.
        QString name;
        {
            Companion cut(kind, folder.path());
            name = QFileInfo(cut.destination()).fileName();
            // Both files exist before the swap, with different contents, so the text read at the
            // end shows which of them has the name.
            touch(cut.destination(), "whole");
            touch(cut.path(), "cut");
            EXPECT_TRUE(Companion::isPendingName(QFileInfo(cut.path()).fileName())) << cut.path().toStdString();
            EXPECT_EQ(UnfinishedFiles::leftBehind().size(), 1);
            // The note goes at the moment of the swap, which is why it is checked inside the
            // block, while the object still lives.
            EXPECT_TRUE(cut.putInPlace());
            EXPECT_TRUE(UnfinishedFiles::leftBehind().isEmpty());
        }
        {
            // Never put in place, so the end of this block has to remove the file and its note.
            // The check for "cut" at the end shows that the companion already there was left
            // alone.
            Companion dropped(kind, folder.path());
            touch(dropped.path(), "dropped");
        }
        {
            // A folder under the companion's name: no file takes it.
            QTemporaryDir elsewhere;
            ASSERT_TRUE(elsewhere.isValid());
            Companion cut(kind, elsewhere.path());
            // The folder also has something in it, so it can't be removed as an empty one to make
            // room. On failure the pending file must be gone as soon as putInPlace returns, not
            // just when the object is destroyed, and the error text must be filled in.
            ASSERT_TRUE(QDir(elsewhere.path()).mkpath(name + QStringLiteral("/inside")));
            touch(cut.path(), "blocked");
            QString error;
            EXPECT_FALSE(cut.putInPlace(&error));
            EXPECT_FALSE(error.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(cut.path()));
        }
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        EXPECT_EQ(contents(folder.filePath(name)), "cut");
        EXPECT_TRUE(UnfinishedFiles::leftBehind().isEmpty());
    }
}

// A pending name is a fixed beginning, exactly 12 lower-case hexadecimal digits and a fixed end.
// The rows break one part at a time: 11 or 13 digits, capitals, an extra extension, another
// beginning. A person's own file, such as original-trimmed-notes.mp4, must not be taken for a
// leftover.
TEST(VideoWindowRules, OnlyTheNamesOfCutCompanionsArePendingNames)
{
    struct Case {
        const char* name;
        bool pending;
    };
    const Case cases[] = {
        {"original-trimmed-0123456789ab.mp4", true},
        {"telemetry.json.trimmed-abcdef012345", true},
        {"original-trimmed-notes.mp4", false},
        {"original-trimmed-0123456789AB.mp4", false},
        {"original-trimmed-0123456789a.mp4", false},
        {"original-trimmed-0123456789ab.mp4.txt", false},
        {"Demo-trimmed-0123456789ab.mp4", false},
        {"telemetry.json.trimmed-0123456789abc", false},
        {".trimmed-0123456789ab", false},
        {"telemetry.json.trimmed-notes", false},
        {"notes.txt.trimmed-0123456789ab", false},
        {"original.mp4", false},
        {"telemetry.json", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoTrimmer::PendingCompanion::isPendingName(QString::fromUtf8(c.name)), c.pending) << c.name;
}

// --- The guide --------------------------------------------------------------------

TEST(GuideSteps, ClicksCloseInTimeAndPlaceAreOneStep)
{
    // A side of 1000 turns the fractions into pixels at a glance: 0.51 - 0.5 is 10 pixels and 0.53
    // - 0.5 is 30.
    const QSizeF frame(1000, 1000);
    struct Case {
        const char* name;
        std::vector<RecordingTelemetry::Sample> clicks;
        std::vector<double> stepTimes;
    };
    const Case cases[] = {
        {"0.5 s and 10 px apart", {{1.0, 0.5, 0.5}, {1.5, 0.51, 0.5}}, {1.0}},
        {"0.5 s and 30 px apart", {{1.0, 0.5, 0.5}, {1.5, 0.53, 0.5}}, {1.0, 1.5}},
        {"1 s apart on one spot", {{1.0, 0.5, 0.5}, {2.0, 0.5, 0.5}}, {1.0, 2.0}},
        {"compared with the last step kept",
         {{0, 0.5, 0.5}, {0.5, 0.5, 0.5}, {1.0, 0.5, 0.5}, {1.5, 0.5, 0.5}},
         {0.0, 1.0}},
        {"sorted by time first", {{3.0, 0.1, 0.1}, {1.0, 0.9, 0.9}}, {1.0, 3.0}},
    };
    for (const Case& c : cases) {
        // A click joins a step only when it is near in both time and place. It is compared with
        // the last step kept, not with the click before it. With clicks at 0, 0.5, 1.0 and 1.5 s,
        // the second joins the first, the third is 1 s after the kept one and starts a step, and
        // the fourth joins that. Compared with their neighbours, all four would merge into one.
        const std::vector<GuideStep> steps = GuideExporter::steps(c.clicks, frame);
        // Stops on a wrong count, since the loop below uses the same index for both lists.
        ASSERT_EQ(steps.size(), c.stepTimes.size()) << c.name;
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].number, int(i) + 1) << c.name;
            EXPECT_DOUBLE_EQ(steps[i].time, c.stepTimes[i]) << c.name;
            EXPECT_EQ(steps[i].title, QStringLiteral("Click here")) << c.name;
        }
    }

    // The clicks are 1 s apart, so none of them merge and the cut comes from the limit alone: the
    // first 60 of 75 stay, and the last has the time 59. The inner i / 10 is a division of
    // integers and gives the row. Click 13 is thus at (0.3, 0.1), which in the steps becomes the
    // pixel position (300, 100).
    std::vector<RecordingTelemetry::Sample> many;
    for (int i = 0; i < 75; ++i)
        many.push_back({double(i), (i % 10) / 10.0, (i / 10) / 10.0});
    const std::vector<GuideStep> capped = GuideExporter::steps(many, frame);
    ASSERT_EQ(capped.size(), 60u);
    EXPECT_DOUBLE_EQ(capped.back().time, 59.0);
    EXPECT_EQ(capped.front().point, QPointF(0, 0));
    EXPECT_EQ(capped[13].point, QPointF(300, 100));
}

TEST(GuideSteps, TitleIsTheShortestUsableLine)
{
    struct Case {
        QStringList lines;
        const char* title;
    };
    const Case cases[] = {
        {{QStringLiteral("Save As…"), QStringLiteral("Save"), QStringLiteral("File")}, "Click Save"},
        {{QStringLiteral("  Open  "), QStringLiteral("Close window")}, "Click Open"},
        {{QStringLiteral("Edit"), QStringLiteral("File")}, "Click Edit"},
        {{QStringLiteral("12:45"), QStringLiteral("…"), QString()}, "Click here"},
        {{QStringLiteral("A line far too long to be any button label")}, "Click here"},
        {{QStringLiteral("Twenty-eight characters ok!!")}, "Click Twenty-eight characters ok!!"},
        {{}, "Click here"},
    };
    // The lines are trimmed before they are measured, and of two equally short ones the first
    // wins, as Edit does over File. Lines without letters, such as a clock, and empty ones don't
    // count, or they would win by being short. A line of 28 characters is still used and one of 42
    // is not; with no line left, the title is the general one.
    for (const Case& c : cases)
        EXPECT_EQ(GuideExporter::titleFromLines(c.lines), QString::fromUtf8(c.title))
            << c.lines.join(QLatin1Char('|')).toStdString();
}

TEST(GuideMarkdown, TwoStepsReadAsTheGuideShowsThem)
{
    std::vector<GuideStep> steps(2);
    // Times are rounded to the nearest second: 4.4 is shown as 0:04 and 74.6 as 1:15. The folder's
    // name has spaces, so the links need angle brackets around their targets to hold together in
    // Markdown.
    steps[0] = {1, 4.4, QPointF(10, 10), QStringLiteral("Click Save"), QStringLiteral("step-01.png")};
    steps[1] = {2, 74.6, QPointF(20, 20), QStringLiteral("Click here"), QStringLiteral("step-02.png")};
    const QString expected = QStringLiteral("# Demo\n"
                                            "\n"
                                            "2 steps, from a Stillwick recording.\n"
                                            "\n"
                                            "## 1. Click Save\n"
                                            "\n"
                                            "![Step 1](<Demo guide steps/step-01.png>)\n"
                                            "\n"
                                            "_At 0:04_\n"
                                            "\n"
                                            "## 2. Click here\n"
                                            "\n"
                                            "![Step 2](<Demo guide steps/step-02.png>)\n"
                                            "\n"
                                            "_At 1:15_\n");
    EXPECT_EQ(GuideExporter::markdown(QStringLiteral("Demo"), steps, QStringLiteral("Demo guide steps")), expected);
}

TEST(GuideMarkdown, ScreenTextCannotBecomeMarkupAndMissingPicturesLeaveNoLink)
{
    std::vector<GuideStep> steps(1);
    // The title stands for text read off the screen, which may hold anything. Each character that
    // could start markup gets a backslash, in the heading taken from the movie's name as well. The
    // empty picture name means that no link is written, and the time follows the title directly.
    steps[0] = {1, 59.5, QPointF(), QStringLiteral("Click <img src=x> *Bold* [link](y)"), QString()};
    const QString text = GuideExporter::markdown(QStringLiteral("My_movie #1"), steps, QStringLiteral("G steps"));
    EXPECT_EQ(text,
              QStringLiteral("# My\\_movie \\#1\n\n1 step, from a Stillwick recording.\n\n"
                             "## 1. Click \\<img src=x\\> \\*Bold\\* \\[link\\]\\(y\\)\n\n_At 1:00_\n"));
    // Without steps the guide says so in a sentence, instead of showing a count of 0.
    EXPECT_EQ(GuideExporter::markdown(QStringLiteral("Demo"), {}, QStringLiteral("x")),
              QStringLiteral("# Demo\n\nNo clicks were recorded, so there are no steps.\n"));
    // Minutes run on past 59 here: 3725 s is 62 minutes and 5 seconds, where the window's duration
    // text would show 1:02:05.
    EXPECT_EQ(GuideExporter::stepTime(3725), QStringLiteral("62:05"));
}

TEST(GuideMarker, RingsScaleWithTheFrameAndSitOnTheClick)
{
    struct Case {
        QSize size;
        double radius;
        double redWidth;
        double whiteRadius;
        double whiteWidth;
    };
    // For the large frame the radius of 54 is 3 % of its height, 1800. The same share of 360 would
    // be 10.8, but 26 is expected, so small frames have a least radius. The other numbers follow
    // from the radius: 0.18 of it for the red width, 1.12 for the white radius and 0.06 for the
    // white width, as 54 × 1.12 = 60.48.
    const Case cases[] = {{{2880, 1800}, 54, 9.72, 60.48, 3.24}, {{640, 360}, 26, 4.68, 29.12, 1.56}};
    for (const Case& c : cases) {
        const GuideExporter::Rings rings = GuideExporter::rings(c.size);
        EXPECT_NEAR(rings.radius, c.radius, 1e-9);
        EXPECT_NEAR(rings.redWidth, c.redWidth, 1e-9);
        EXPECT_NEAR(rings.whiteRadius, c.whiteRadius, 1e-9);
        EXPECT_NEAR(rings.whiteWidth, c.whiteWidth, 1e-9);

        QImage frame(c.size, QImage::Format_RGB32);
        frame.fill(QColor(20, 40, 120));
        // Away from the middle in both directions, so that swapped or mirrored coordinates would
        // put the ring elsewhere.
        const QPointF click(c.size.width() * 0.4, c.size.height() * 0.6);
        const QImage marked = GuideExporter::drawMarker(frame, click);
        ASSERT_EQ(marked.size(), c.size);
        // Reads the pixel nearest to an offset from the click, as the radii are fractions: for the
        // large frame, 1152 + 60.48 is read at column 1212.
        auto at = [&](double dx, double dy) {
            return marked.pixelColor(int(std::lround(click.x() + dx)), int(std::lround(click.y() + dy)));
        };
        // Red on the ring right of and above the click, white just outside,
        // the picture untouched at the click and between the rings' inside.
        for (const QColor& red : {at(c.radius, 0), at(0, -c.radius), at(-c.radius, 0)}) {
            EXPECT_GT(red.red(), 230);
            EXPECT_LT(red.green(), 80);
        }
        // The white ring starts where the red one ends: 54 + 4.86 and 60.48 - 1.62 are both 58.86.
        // The sample is taken in the middle of the white stroke, and the limits leave room for
        // smoothed edges.
        const QColor white = at(c.whiteRadius, 0);
        EXPECT_GT(white.green(), 180);
        EXPECT_GT(white.blue(), 180);
        // The ring is hollow, so the thing that was clicked stays visible. Exact equality shows
        // that nothing was blended over it.
        EXPECT_EQ(at(0, 0), QColor(20, 40, 120));
        EXPECT_EQ(at(c.radius / 2, 0), QColor(20, 40, 120));
        test::saveArtifact(marked.scaled(marked.size() / (c.size.width() > 1000 ? 4 : 1)),
                           QStringLiteral("guide-marker-%1").arg(c.size.width()));
    }
    // A click at the corner draws what fits.
    QImage small(640, 360, QImage::Format_RGB32);
    small.fill(Qt::black);
    // The centre is the very corner, so most of the ring lies outside the picture. The pixel 26 to
    // the right is on the least radius, and must be red although the rest is clipped.
    EXPECT_GT(GuideExporter::drawMarker(small, QPointF(0, 0)).pixelColor(26, 0).red(), 200);
}

// --- The bar and its popovers ---------------------------------------------------

TEST(VideoWindowPopovers, ExportChoicesHidePaddingWithoutBackgroundOrShape)
{
    ExportChoices choices;
    EXPECT_TRUE(choices.zoomOnClicks);
    EXPECT_EQ(choices.backdrop, Backdrop::aurora);
    EXPECT_EQ(choices.aspect, CanvasAspect::landscape16x9);
    EXPECT_EQ(choices.padding, 48);

    struct Case {
        Backdrop backdrop;
        CanvasAspect aspect;
        bool shows;
        double padding;
    };
    const Case cases[] = {{Backdrop::none, CanvasAspect::auto_, false, 0},
                          {Backdrop::none, CanvasAspect::square, true, 64},
                          {Backdrop::paper, CanvasAspect::auto_, true, 64},
                          {Backdrop::aurora, CanvasAspect::portrait9x16, true, 64}};
    for (const Case& c : cases) {
        choices.backdrop = c.backdrop;
        choices.aspect = c.aspect;
        choices.padding = 64;
        EXPECT_EQ(choices.showsPadding(), c.shows);
        // The padding of 64 reaches the options only when the popover would show the control for
        // it. With neither a background nor a shape there is nothing to pad, so 0 is sent, and a
        // value chosen earlier can't have an unseen effect.
        const VideoExportOptions options = choices.options();
        EXPECT_EQ(options.padding, c.padding);
        EXPECT_EQ(options.backdrop, c.backdrop);
        EXPECT_EQ(options.aspect, c.aspect);
        EXPECT_FALSE(options.smoothPointer);
        EXPECT_EQ(options.cornerRadius, 12);
        EXPECT_FALSE(options.backgroundImage);
        EXPECT_FALSE(options.pointerImage);
        EXPECT_EQ(options.pointerHotspot, QPointF(4, 4));
        EXPECT_EQ(options.pointerSize, QSizeF(24, 24));
    }
    // Padding snaps to steps of 4 and is held within 0 and 160. 1.9 is less than half a step and
    // goes to 0, while 2.1 goes to 4. Exactly half a step goes up: 50 is 12.5 steps and becomes
    // 52.
    for (const auto& [given, snapped] :
         std::vector<std::pair<double, double>>{{0, 0}, {1.9, 0}, {2.1, 4}, {50, 52}, {158, 160}, {400, 160}, {-8, 0}})
        EXPECT_EQ(ExportChoices::snappedPadding(given), snapped) << given;
}

TEST(VideoWindowPopovers, UploadTitleIsPrefilledKeptAndSentTrimmed)
{
    YouTubeChoices choices;
    EXPECT_EQ(choices.privacy, YouTubeVideo::Privacy::unlisted);
    // The recording's name fills the title only while it is empty. Opening the popover again thus
    // keeps what was typed, and a title that was cleared gets the name back.
    choices.prefill(QStringLiteral("Demo"));
    EXPECT_EQ(choices.title, QStringLiteral("Demo"));
    choices.title = QStringLiteral("My demo");
    choices.prefill(QStringLiteral("Demo"));
    EXPECT_EQ(choices.title, QStringLiteral("My demo"));
    choices.title.clear();
    choices.prefill(QStringLiteral("Demo"));
    EXPECT_EQ(choices.title, QStringLiteral("Demo"));

    // Tabs and spaces alone don't make a title. When the video is made, the title loses the space
    // around it, while the description is passed on unchanged, line break included.
    choices.title = QStringLiteral(" \t  ");
    EXPECT_FALSE(choices.canUpload());
    choices.title = QStringLiteral("\t A talk  ");
    choices.description = QStringLiteral("  kept as typed \n");
    choices.privacy = YouTubeVideo::Privacy::public_;
    EXPECT_TRUE(choices.canUpload());
    const YouTubeVideo video = choices.video();
    EXPECT_EQ(video.title, QStringLiteral("A talk"));
    EXPECT_EQ(video.description, QStringLiteral("  kept as typed \n"));
    EXPECT_EQ(video.privacy, YouTubeVideo::Privacy::public_);
}

// An account whose connection the test switches by hand. Its upload ends at once with an empty
// address and reports no progress; the test below uses just the connection.
class Account : public YouTubeUploads {
public:
    bool connected = false;
    bool isConnected() const override { return connected; }
    QCoro::Task<QUrl> upload(QUrl, YouTubeVideo, std::function<void(double)>) override { co_return QUrl(); }
};

TEST(VideoWindowBarStates, ActionsWaitWhileTrimmingOrBusyAndUploadNeedsAnAccount)
{
    VideoWindowModel model;
    Account account;
    int exports = 0;
    VideoExportOptions exported;
    VideoWindowBar::Callbacks callbacks;
    callbacks.isYouTubeConnected = [&] { return account.isConnected(); };
    callbacks.onExport = [&](VideoExportOptions options) {
        ++exports;
        exported = options;
    };
    VideoWindowBar bar(model, callbacks);
    bar.resize(900, 44);
    bar.show();
    // The button that shows the file in its folder is left out on purpose, as it stays enabled in
    // all the states tried below.
    auto actions = [&] {
        return std::vector<QToolButton*>{bar.trimButton(), bar.exportButton(), bar.gifButton(), bar.youTubeButton(),
                                         bar.guideButton()};
    };
    // isHidden() tells whether the widget itself was hidden, whatever the state of its parents, so
    // these checks don't depend on the bar really being on a screen.
    EXPECT_TRUE(bar.youTubeButton()->isHidden()) << "no account, no upload button";
    EXPECT_TRUE(bar.busyIndicator()->isHidden());
    EXPECT_TRUE(bar.statusLabel()->isHidden());
    EXPECT_TRUE(bar.durationLabel()->isHidden());

    model.setDurationText(QStringLiteral("0:03"));
    EXPECT_FALSE(bar.durationLabel()->isHidden());
    EXPECT_EQ(bar.durationLabel()->text(), QStringLiteral("0:03"));

    struct State {
        bool trimming;
        bool busy;
        bool playable;
    };
    // Each state has exactly one reason to block the actions: trimming, being busy, or a movie
    // that can't be played. A reason the bar forgot would leave its buttons enabled in that round.
    // The busy indicator follows the second reason alone.
    for (const State& state : {State{true, false, true}, State{false, true, true}, State{false, false, false}}) {
        model.setIsTrimming(state.trimming);
        model.setIsBusy(state.busy);
        model.setIsPlayable(state.playable);
        for (QToolButton* button : actions())
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        EXPECT_TRUE(bar.showInFolderButton()->isEnabled());
        EXPECT_EQ(bar.busyIndicator()->isHidden(), !state.busy);
    }
    model.setIsTrimming(false);
    model.setIsBusy(false);
    model.setIsPlayable(true);
    for (QToolButton* button : actions())
        EXPECT_TRUE(button->isEnabled());

    // The connection is asked again when the bar is brought up to date.
    account.connected = true;
    model.setMessage(QStringLiteral("Saved Demo.gif"));
    EXPECT_FALSE(bar.youTubeButton()->isHidden());
    EXPECT_EQ(bar.statusLabel()->text(), QStringLiteral("Saved Demo.gif"));

    // The popover keeps the last choices; with no background and no shape
    // the export gets no padding.
    bar.openExportPopover();
    ASSERT_TRUE(bar.exportPopover());
    bar.exportPopover()->hide();
    // Confirming works from the stored choices, even with the popover hidden. They are still the
    // defaults, which include a background, so the padding of 48 is sent along.
    bar.confirmExport();
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(exported.padding, 48);
    EXPECT_EQ(exported.backdrop, Backdrop::aurora);
}

// The window's messages show whole in the status line of a window at its
// default width, with every button and the busy indicator beside them:
// wrapped into the lines they take at the width left to them, the bar
// growing for those lines. A text too long even for that ends in "…" and
// the tooltip holds it whole. The bars go to the artifacts.
TEST(VideoWindowBarStates, StatusMessagesShowWholeInAWindowOfDefaultWidth)
{
    struct Case {
        const char* message;
        bool busy;
        bool whole; // shown whole in the bar, not only in its tooltip
    };
    const Case cases[] = {
        {"Drag the yellow handles, then click Trim.", false, true},
        {"Trimmed to 0:12. The original is in the Trash.", false, true},
        {"Trimming failed. The original recording is in the Trash.", false, true},
        {"This recording has no click information, so there are no steps.", false, true},
        {"YouTube wouldn't start the upload.", false, true},
        {"Uploading to YouTube…", true, true},
        {"Export failed: Couldn't write /home/someone/Videos/Stillwick/Recordings/2026-12-17 "
         "Quarterly planning review with the whole team (edited).mp4: No space left on device",
         false, false},
    };
    VideoWindowModel model;
    VideoWindowBar::Callbacks callbacks;
    callbacks.isYouTubeConnected = [] { return true; };
    // As the window holds it: under the player, which takes the rest.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* player = new QWidget(&window);
    // The stretch of 1 gives the player all the height the bar doesn't ask for, so a bar that
    // needs more lines takes them from the player and the window keeps its size.
    layout->addWidget(player, 1);
    auto* bar = new VideoWindowBar(model, callbacks, &window);
    layout->addWidget(bar);
    window.resize(VideoWindowController::defaultWidth, VideoWindowController::defaultHeight);
    window.show();
    model.setDurationText(QStringLiteral("12:34"));

    std::vector<QImage> pictures;
    for (const Case& c : cases) {
        const QString message = QString::fromUtf8(c.message);
        SCOPED_TRACE(c.message);
        model.setIsBusy(c.busy);
        model.setMessage(message);
        // A new message may change the bar's height. Pending events are handled and the layout is
        // then forced, so the sizes read below belong to this message and not to the one before.
        QCoreApplication::processEvents();
        layout->activate();
        QLabel* status = bar->statusLabel();
        ASSERT_FALSE(status->isHidden());
        const QRect room = status->contentsRect();
        ASSERT_GT(room.width(), 0);
        // What the text takes wrapped at the width the bar leaves it.
        const int needed =
            status->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, message).height();
        // Compared in both directions: the short messages must fit, and the very long one must
        // not, or the bar would have grown without limit for it.
        EXPECT_EQ(needed <= room.height(), c.whole)
            << "needs " << needed << " px, has " << room.height() << " px at " << room.width() << " px wide";
        // QRect's bottom is the last row inside it, so a bar that ends with the window has the
        // value height - 1.
        EXPECT_LE(bar->geometry().bottom(), window.height() - 1) << "the bar leaves the window";
        EXPECT_EQ(status->toolTip(), message);
        pictures.push_back(bar->grab().toImage());
    }

    // The bars one under the other.
    int height = 0;
    // The bars differ in height with their number of lines, so the sheet's height is added up
    // first, with a gap of 8 under each, and the drawing below moves down by the same amounts.
    for (const QImage& picture : pictures)
        height += picture.height() + 8;
    QImage sheet(pictures.front().width(), height, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int y = 0;
    for (const QImage& picture : pictures) {
        painter.drawImage(0, y, picture);
        y += picture.height() + 8;
    }
    painter.end();
    test::saveArtifact(sheet, QStringLiteral("video-window-bar-messages"));
}

TEST(VideoWindowPopovers, ReturnPressesTheFocusedOrTheDefaultButton)
{
    struct Case {
        const char* name;
        bool upload;
        const char* title;
        // The Cancel button has the focus, else the first field.
        bool onCancel;
        int exports;
        int uploads;
        bool staysOpen;
    };
    const Case cases[] = {
        {"Export, from the first field", false, "", false, 1, 0, false},
        {"Upload, from the title", true, "A talk", false, 0, 1, false},
        {"Upload with a blank title does nothing", true, "  ", false, 0, 0, true},
        {"Cancel with the focus closes", true, "A talk", true, 0, 0, false},
    };
    for (const Case& c : cases) {
        VideoWindowModel model;
        // The popover takes the upload's title from the model, so this is how a case sets the text
        // without typing it.
        model.setTitle(QString::fromUtf8(c.title));
        int exports = 0;
        std::vector<YouTubeVideo> uploads;
        VideoWindowBar::Callbacks callbacks;
        callbacks.isYouTubeConnected = [] { return true; };
        callbacks.onExport = [&](VideoExportOptions) { ++exports; };
        callbacks.onUploadToYouTube = [&](YouTubeVideo video) { uploads.push_back(video); };
        VideoWindowBar bar(model, callbacks);
        bar.resize(900, 44);
        bar.show();
        if (c.upload)
            bar.openYouTubePopover();
        else
            bar.openExportPopover();
        BarPopover* popover = c.upload ? bar.youTubePopover() : bar.exportPopover();
        ASSERT_TRUE(test::waitUntil([&] { return popover->isVisible(); })) << c.name;
        QWidget* first = popover->findChildren<QWidget*>().value(0);
        // The first child may be a label, so the search takes the first one that Tab can reach.
        // The policy is a set of bits: a field with strong focus includes the Tab bit, while one
        // that takes the focus by clicks alone doesn't.
        for (QWidget* child : popover->findChildren<QWidget*>()) {
            if (child->focusPolicy() & Qt::TabFocus) {
                first = child;
                break;
            }
        }
        QWidget* target = first;
        if (c.onCancel) {
            for (QPushButton* button : popover->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Cancel"))
                    target = button;
        }
        ASSERT_TRUE(target) << c.name;
        target->setFocus();
        // The key goes straight to the widget, so the result doesn't depend on the window system
        // having activated the popover.
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(exports, c.exports) << c.name;
        // Stops on a wrong count, because the title is read from the first upload below. With a
        // blank title Return must do nothing and leave the popover open, so that the title can
        // still be filled in.
        ASSERT_EQ(int(uploads.size()), c.uploads) << c.name;
        if (c.uploads) {
            EXPECT_EQ(uploads.front().title, QStringLiteral("A talk")) << c.name;
        }
        EXPECT_EQ(popover->isVisible(), c.staysOpen) << c.name;
    }
}

TEST(VideoWindowBarStates, TheLengthAndThePaddingHaveDigitsOfOneWidth)
{
    VideoWindowModel model;
    VideoWindowBar bar(model, {});
    bar.show();
    model.setDurationText(QStringLiteral("1:08"));
    bar.openExportPopover();
    ASSERT_TRUE(bar.exportPopover());
    QLabel* padding = nullptr;
    // The label is found by its text, which is the default padding of 48. Another default would
    // make the search fail and not the comparison of widths.
    for (QLabel* label : bar.exportPopover()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("48 pt"))
            padding = label;
    ASSERT_TRUE(padding);
    for (QLabel* label : {bar.durationLabel(), padding}) {
        // A monospaced family need not call itself fixed-pitch (fontconfig
        // leaves that out for some), so its letters' widths are what tells:
        // a proportional font's digits may be of one width, its "i" and "M"
        // are not.
        const QFontInfo font(label->font());
        const QFontMetricsF metrics(label->font());
        for (const QChar glyph : QStringLiteral("123456789iM "))
            EXPECT_EQ(metrics.horizontalAdvance(glyph), metrics.horizontalAdvance(QLatin1Char('0')))
                << "'" << glyph.toLatin1() << "' of " << label->text().toStdString() << " in "
                << font.family().toStdString();
        // Changing the family must not change the size: both labels stay within half a point of
        // the bar's own font.
        EXPECT_NEAR(font.pointSizeF(), QFontInfo(bar.font()).pointSizeF(), 0.5) << label->text().toStdString();
    }
}

TEST(VideoWindowModelNotifications, OnlyChangesAreAnnounced)
{
    VideoWindowModel model;
    QSignalSpy messages(&model, &VideoWindowModel::messageChanged);
    QSignalSpy busy(&model, &VideoWindowModel::isBusyChanged);
    // A new model has no message, so setting none again announces nothing, and neither does
    // repeating a text. An empty text and no message are different values, though, so the last two
    // calls each count: with "Trimming…" that makes three.
    model.setMessage(std::nullopt);
    model.setMessage(QStringLiteral("Trimming…"));
    model.setMessage(QStringLiteral("Trimming…"));
    model.setMessage(QString());
    model.setMessage(std::nullopt);
    EXPECT_EQ(messages.count(), 3);
    // False is already the state at the start, so of these three calls only the first change to
    // true is announced.
    model.setIsBusy(false);
    model.setIsBusy(true);
    model.setIsBusy(true);
    EXPECT_EQ(busy.count(), 1);
}

} // namespace
