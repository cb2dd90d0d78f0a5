// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/GuideExporter.h"

#include "capture/CaptureStore.h"
#include "foundation/Async.h"
#include "foundation/AtomicFile.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"
#include "text/TextRecognizer.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstring>

namespace stillwick {

namespace {

// Turns a recording and its clicks into a Markdown guide with a folder of step pictures beside it.
// exportGuide drives the work: steps thins the clicks, then for each step a frame is decoded in
// the background, and while stepTitle reads the text near the click, drawMarker's picture is
// written as a PNG. The outcomes go back into the step list, which markdown renders last, so the
// text names only pictures whose write succeeded. The movie reader is shared by the background
// jobs, and the loop awaits each grab so that two never use it at once.
constexpr double kSameStepSeconds = 0.8;
constexpr double kSameStepPixels = 24;
// The picture is taken this many seconds ahead of the click, so that it shows the screen before
// the click changed it.
constexpr double kBeforeClick = 0.15;
constexpr double kGrabTolerance = 0.1;
constexpr size_t kStepsInFlight = 3;
const QString kClickHere = QStringLiteral("Click here");

} // namespace

// Each click is compared with the last step kept, not with a click that was dropped, so a long
// series on one spot still gives new steps. Clicks at 0, 0.5 and 0.9 s give steps at 0 and 0.9 s,
// because 0.9 is no longer below the 0.8 s limit.
std::vector<GuideStep> GuideExporter::steps(const std::vector<RecordingTelemetry::Sample>& clicks, QSizeF frameSize)
{
    std::vector<RecordingTelemetry::Sample> sorted = clicks;
    // The loop below looks back at one step only, so it needs the clicks in time order. The stable
    // sort keeps clicks with equal times in their given order, and the first of them becomes the
    // step.
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const RecordingTelemetry::Sample& a, const RecordingTelemetry::Sample& b) { return a.time < b.time; });
    std::vector<GuideStep> result;
    for (const RecordingTelemetry::Sample& click : sorted) {
        // Sample positions are fractions of the frame: x = 0.5 on a frame 1920 wide becomes pixel
        // 960.
        const QPointF point(click.x * frameSize.width(), click.y * frameSize.height());
        if (!result.empty()) {
            const GuideStep& last = result.back();
            const QPointF apart = point - last.point;
            // Both limits must be met to drop a click, so a quick click far away, or a late one on
            // the same spot, is a step of its own.
            if (click.time - last.time < kSameStepSeconds && std::hypot(apart.x(), apart.y()) < kSameStepPixels)
                continue;
        }
        GuideStep step;
        // Numbered after the dropping, so the numbers run from 1 without gaps. The picture's file
        // name is built from this number too.
        step.number = int(result.size()) + 1;
        step.time = click.time;
        step.point = point;
        result.push_back(step);
        if (result.size() == size_t(maximumSteps))
            break;
    }
    return result;
}

QString GuideExporter::escaped(const QString& text)
{
    // The backslash is in the set itself, so one in the text is doubled and can't swallow the
    // escape that follows it.
    static const QString markup = QStringLiteral("\\`*_{}[]()#+!<>|~&");
    QString result;
    result.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (markup.contains(c))
            result += QLatin1Char('\\');
        // A line break inside a title would end the heading.
        result += (c == QLatin1Char('\n') || c == QLatin1Char('\r')) ? QLatin1Char(' ') : c;
    }
    return result;
}

QString GuideExporter::stepTime(double seconds)
{
    // Rounded before it is split into minutes and seconds, so 59.6 becomes 60 and reads "1:00",
    // not "0:60". Negative times count as zero, and an hour or more stays in minutes: 3725 s reads
    // "62:05".
    const long long whole = std::llround(std::max(0.0, seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString GuideExporter::markdown(const QString& title, const std::vector<GuideStep>& steps, const QString& folderName)
{
    // Blocks are followed by an empty entry, which the join turns into the blank line Markdown
    // needs between them.
    QStringList lines;
    lines << QStringLiteral("# ") + escaped(title) << QString();
    if (steps.empty()) {
        lines << QStringLiteral("No clicks were recorded, so there are no steps.");
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    lines << QStringLiteral("%1 step%2, from a Stillwick recording.")
                 .arg(steps.size())
                 .arg(steps.size() == 1 ? QString() : QStringLiteral("s"))
          << QString();
    // Inside angle brackets a link may hold spaces; only the brackets
    // themselves need a backslash.
    auto destination = [](QString path) {
        // Backslashes go first: the two replacements after this add backslashes of their own,
        // which must not be doubled.
        path.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        path.replace(QLatin1Char('<'), QStringLiteral("\\<"));
        path.replace(QLatin1Char('>'), QStringLiteral("\\>"));
        return path;
    };
    for (const GuideStep& step : steps) {
        // The title is filled in last, so a "%1" read off the screen isn't taken for a
        // placeholder.
        lines << QStringLiteral("## %1. %2").arg(step.number).arg(escaped(step.title)) << QString();
        if (!step.imageName.isEmpty())
            lines << QStringLiteral("![Step %1](<%2>)")
                         .arg(step.number)
                         .arg(destination(folderName + QLatin1Char('/') + step.imageName))
                  << QString();
        lines << QStringLiteral("_At %1_").arg(stepTime(step.time)) << QString();
    }
    // The last entry is empty, so the joined text already ends with a line break.
    return lines.join(QLatin1Char('\n'));
}

// Short lines are preferred as the likeliest button or menu labels. From "Save as", "File" and
// "12" the title is "Click File": "12" has no letter, and "File" is the shorter of the other two.
QString GuideExporter::titleFromLines(const QStringList& lines)
{
    std::optional<QString> best;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // At most 28 characters after trimming; longer lines are taken for running text.
        if (line.isEmpty() || line.size() >= 29)
            continue;
        if (std::none_of(line.begin(), line.end(), [](QChar c) { return c.isLetter(); }))
            continue;
        // Strictly shorter, so of two lines of equal length the earlier one wins.
        if (!best || line.size() < best->size())
            best = line;
    }
    return best ? QStringLiteral("Click ") + *best : kClickHere;
}

// Each way this can go wrong ends in the plain title. exportGuide relies on that, as it awaits the
// title without catching anything.
QCoro::Task<QString> GuideExporter::stepTitle(QImage frame, QPointF point)
{
    // The box is centred on the click and clipped to the frame. A click at (50, 10) gives a box
    // from (-60, -16), of which 160 × 36 pixels are left.
    const QRectF around(point.x() - 110, point.y() - 26, 220, 52);
    const QRect area = around.toAlignedRect().intersected(frame.rect());
    // Empty when the click lies so far outside the frame that its box misses it.
    if (area.isEmpty())
        co_return kClickHere;
    QImage crop = frame.copy(area);
    if (crop.isNull())
        co_return kClickHere;
    // The recogniser reads letters best a few dozen pixels tall; screen text
    // is smaller.
    crop = crop.scaled(crop.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    try {
        QCoro::Task<TextRecognizer::Result> reading = TextRecognizer::recognize(crop, true);
        const TextRecognizer::Result result = co_await reading;
        co_return titleFromLines(result.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    } catch (...) {
        co_return kClickHere;
    }
}

GuideExporter::Rings GuideExporter::rings(QSize size)
{
    Rings rings;
    const double c = 0.03 * std::min(size.width(), size.height());
    rings.radius = std::max(26.0, c);
    rings.redWidth = std::max(3.0, 0.18 * rings.radius);
    // Places the white ring right against the red one: the red line ends at 1.09 radii (1 + 0.09),
    // where the white one begins (1.12 − 0.03). Change these factors together, or a gap or an
    // overlap appears.
    rings.whiteRadius = 1.12 * rings.radius;
    rings.whiteWidth = std::max(1.0, 0.06 * rings.radius);
    return rings;
}

QImage GuideExporter::drawMarker(const QImage& frame, QPointF point)
{
    // Painting goes to a separate copy, so the caller's frame stays unmarked; stepTitle may be
    // reading the same frame meanwhile.
    QImage marked = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Without memory for the copy the step gets its picture without rings.
    if (marked.isNull())
        return frame;
    const Rings ring = rings(marked.size());
    QPainter painter(&marked);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1.0f, 0.23f, 0.19f), ring.redWidth));
    painter.drawEllipse(point, ring.radius, ring.radius);
    painter.setPen(QPen(QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.9f), ring.whiteWidth));
    painter.drawEllipse(point, ring.whiteRadius, ring.whiteRadius);
    painter.end();
    return marked;
}

QCoro::Task<QUrl> GuideExporter::exportGuide(QUrl movie, RecordingTelemetry telemetry, QUrl output,
                                             std::function<void(double)> progress)
{
    // One reader for the whole guide, used by one background step at a time.
    const QString moviePath = movie.toLocalFile();
    auto opening = runCatchingInBackground([moviePath] { return std::make_shared<media::MovieReader>(moviePath); });
    const std::shared_ptr<media::MovieReader> reader = (co_await opening).take();
    if (!reader->hasVideo())
        throw Failure::noVideo();
    const QSize frameSize = reader->presentationSize();
    std::vector<GuideStep> guide = steps(telemetry.clicks, QSizeF(frameSize));
    // Checked before the folder is made, so a recording without clicks leaves nothing on disk.
    if (guide.empty())
        throw Failure::noClicks();

    const QFileInfo markdownFile(output.toLocalFile());
    const QString title = QFileInfo(moviePath).completeBaseName();
    // An output of "Demo.md" gets the folder "Demo steps". The bare name is kept as well, because
    // the links in the text are relative to the guide.
    const QString folderName = markdownFile.completeBaseName() + QStringLiteral(" steps");
    const QString folder = markdownFile.dir().filePath(folderName);
    // Gives zero or an error number, which strerror puts into words.
    const int made = Folders::makePath(folder);
    if (made != 0)
        throw Failure::write(QString::fromLocal8Bit(std::strerror(made)));

    // Steps go through in order, but the reading and the picture of one
    // step run while the next step's frame is decoded; a few steps at most
    // are in flight, so that only a few frames are held at once.
    struct InFlight {
        // The place in `guide` where the title and the picture's name go once they are known.
        size_t index;
        QString name;
        QCoro::Task<QString> title;
        QFuture<bool> written;
    };
    std::deque<InFlight> inFlight;
    bool allWritten = true;
    size_t settled = 0;
    // Runs once for each step, with or without a picture, so the share ends at exactly 1. It
    // counts steps instead of using their index, so a step without a frame that settles ahead of
    // older ones can't make progress jump back.
    auto reportSettled = [&] {
        ++settled;
        if (progress)
            progress(double(settled) / double(guide.size()));
    };
    // One pass more than there are steps: the last one starts nothing and only empties the queue.
    // With five steps, 0 to 2 start at once, step 3 waits until step 0 is finished, and the pass
    // with index 5 finishes the rest.
    for (size_t index = 0; index <= guide.size(); ++index) {
        // The oldest step is finished once enough are under way, and all of
        // them at the end.
        while (!inFlight.empty() && (inFlight.size() >= kStepsInFlight || index == guide.size())) {
            InFlight oldest = std::move(inFlight.front());
            inFlight.pop_front();
            GuideStep& done = guide[oldest.index];
            done.title = co_await std::move(oldest.title);
            const bool written = co_await oldest.written;
            if (written)
                done.imageName = oldest.name;
            allWritten = allWritten && written;
            reportSettled();
        }
        if (index == guide.size())
            break;
        // A failed write is noticed when its step leaves the queue, so later steps may already
        // have started; from here on no further frame is decoded.
        if (!allWritten)
            throw Failure::write(QStringLiteral("the step images couldn't be saved."));
        GuideStep& step = guide[index];
        // A click in the first 0.15 s would otherwise ask for a time before the movie begins.
        const double at = std::max(0.0, step.time - kBeforeClick);
        // The job shares ownership of the reader. A frame that can't be read comes back as a null
        // image and costs the step its picture, not the whole guide.
        auto grabbing = runInBackground([reader, at]() -> QImage {
            try {
                std::optional<media::MovieReader::Frame> frame = reader->frameAt(at, kGrabTolerance);
                return frame ? std::move(frame->image) : QImage();
            } catch (const media::MediaError&) {
                return QImage();
            }
        });
        const QImage frame = co_await grabbing;
        if (frame.isNull()) {
            // The step stays, titled "Click here", without a picture.
            reportSettled();
            continue;
        }
        // Two digits are enough for the 60 steps allowed, and they make the files sort by name in
        // step order.
        const QString name = QString::asprintf("step-%02d.png", step.number);
        const QUrl pictureURL = QUrl::fromLocalFile(QDir(folder).filePath(name));
        const QPointF point = step.point;
        // Everything is captured by value, because the loop goes on to the next step while this
        // runs in the background.
        auto writing = [frame, point, pictureURL] {
            return CaptureStore::write(drawMarker(frame, point), pictureURL, ImageFormat::png);
        };
        // The title is read from the unmarked frame, so the rings can't cover the text beside the
        // click.
        inFlight.push_back(InFlight{index, name, stepTitle(frame, point), runInBackground(std::move(writing))});
    }
    // Writes settled in the last pass have not been looked at yet: the check inside the loop comes
    // after its break.
    if (!allWritten)
        throw Failure::write(QStringLiteral("the step images couldn't be saved."));

    const QByteArray text = markdown(title, guide, folderName).toUtf8();
    try {
        AtomicFile::write(output.toLocalFile(), text);
    } catch (const FileWriteError& error) {
        throw Failure::write(error.reason());
    }
    qCInfo(log::Guide).noquote() << QStringLiteral("Wrote a guide with %1 steps").arg(guide.size());
    co_return output;
}

} // namespace stillwick
