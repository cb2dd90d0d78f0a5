// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingTelemetry.h"

#include "foundation/AtomicFile.h"
#include "foundation/Folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace stillwick {

namespace {

using Json = nlohmann::json;

// The result refers into `object`, which must outlive it. A key holding null counts as present
// here and is turned down by the caller's check of its kind.
const Json& required(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw RecordingTelemetry::DecodingError(QStringLiteral("The key “%1” is missing.").arg(QLatin1String(key)));
    return *found;
}

double number(const Json& object, const char* key)
{
    const Json& value = required(object, key);
    // Integers pass as well and become doubles; a number written as a string does not.
    if (!value.is_number())
        throw RecordingTelemetry::DecodingError(QStringLiteral("“%1” is not a number.").arg(QLatin1String(key)));
    return value.get<double>();
}

// One bad entry fails the whole list instead of being skipped. Neither the order of the times nor
// the range of x and y is checked.
std::vector<RecordingTelemetry::Sample> samples(const Json& object, const char* key)
{
    const Json& list = required(object, key);
    if (!list.is_array())
        throw RecordingTelemetry::DecodingError(QStringLiteral("“%1” is not a list.").arg(QLatin1String(key)));
    std::vector<RecordingTelemetry::Sample> result;
    result.reserve(list.size());
    for (const Json& entry : list) {
        if (!entry.is_object())
            throw RecordingTelemetry::DecodingError(QStringLiteral("A sample is not an object."));
        result.push_back({number(entry, "time"), number(entry, "x"), number(entry, "y")});
    }
    return result;
}

nlohmann::ordered_json sampleList(const std::vector<RecordingTelemetry::Sample>& samples)
{
    // Made an array explicitly, so that no samples are written as [] and not as null, which
    // samples() would refuse.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const RecordingTelemetry::Sample& sample : samples)
        list.push_back({{"time", sample.time}, {"x", sample.x}, {"y", sample.y}});
    return list;
}

// S(u) = v²(3 − 2v), v = u clamped to 0…1.
double smoothstep(double u)
{
    // The clamp lets zoom() pass times outside a ramp: before it the result is 0, after it 1.
    const double v = std::clamp(u, 0.0, 1.0);
    // The slope is 0 at both ends, so a ramp starts and stops without a jerk. For example 0.25
    // gives 0.0625 × 2.5 = 0.15625, and 0.5 gives 0.5.
    return v * v * (3 - 2 * v);
}

// Seconds: the zoom begins kLeadIn before a click and starts to fade kHoldEnd after it. kPanLimit
// is the gap between two clicks below which the aim glides from one to the other.
constexpr double kLeadIn = 0.35;
constexpr double kHoldEnd = 1.3;
constexpr double kPanLimit = 1.8;
constexpr double kTail = 0.5;
// With unit mass, critical damping needs kDamping = 2 × √kStiffness, here 2 × 18 = 36. Change both
// together, or the pointer overshoots or lags.
constexpr double kStiffness = 324;
constexpr double kDamping = 36;

} // namespace

QByteArray RecordingTelemetry::encode() const
{
    nlohmann::ordered_json object;
    object["pointerSamples"] = sampleList(pointerSamples);
    object["clicks"] = sampleList(clicks);
    object["pointerRecordedSeparately"] = pointerRecordedSeparately;
    // Two numbers make a JSON array, width first; decode() reads them by that position.
    object["areaSize"] = {areaSize.width(), areaSize.height()};
    return QByteArray::fromStdString(object.dump());
}

RecordingTelemetry RecordingTelemetry::decode(const QByteArray& data)
{
    // With exceptions off, a syntax error yields a discarded value. It is then reported as a
    // DecodingError, the one type read() catches.
    const Json object = Json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        throw DecodingError(QStringLiteral("The telemetry is not a JSON object."));
    RecordingTelemetry telemetry;
    telemetry.pointerSamples = samples(object, "pointerSamples");
    telemetry.clicks = samples(object, "clicks");
    const Json& separately = required(object, "pointerRecordedSeparately");
    if (!separately.is_boolean())
        throw DecodingError(QStringLiteral("“pointerRecordedSeparately” is not a Boolean."));
    telemetry.pointerRecordedSeparately = separately.get<bool>();
    const Json& size = required(object, "areaSize");
    // The array and size checks must come first, as indexing a const array past its end is
    // undefined.
    if (!size.is_array() || size.size() != 2 || !size[0].is_number() || !size[1].is_number())
        throw DecodingError(QStringLiteral("“areaSize” is not a width and a height."));
    telemetry.areaSize = QSizeF(size[0].get<double>(), size[1].get<double>());
    return telemetry;
}

QUrl RecordingTelemetry::folder(const QUrl& video, const QUrl& base)
{
    // Paths such as /a/./b.mp4 and /a/b.mp4 share a folder. Symbolic links are not resolved, and a
    // renamed or moved video maps to a different folder.
    const QString path = QDir::cleanPath(video.toLocalFile());
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256);
    const QString name = QString::fromLatin1(digest.left(12).toHex());
    QString basePath = base.toLocalFile();
    // Without the slash the name, 24 hexadecimal digits, would be glued to the last folder of
    // `base`.
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    return QUrl::fromLocalFile(basePath + name + QLatin1Char('/'));
}

QUrl RecordingTelemetry::recordingsBase()
{
    return QUrl::fromLocalFile(Folders::applicationSupport() + QLatin1Char('/') + Folders::appId()
                               + QStringLiteral("/Recordings/"));
}

void RecordingTelemetry::write(const QUrl& video, const QUrl& base) const
{
    const QString directory = folder(video, base).toLocalFile();
    if (!QDir().mkpath(directory))
        throw FileWriteError(directory, QStringLiteral("The folder couldn't be created."));
    // Written whole under a temporary name and renamed: a crash never
    // leaves half a file where the old one was.
    AtomicFile::write(QDir(directory).filePath(QStringLiteral("telemetry.json")), encode());
}

// A missing file and one that doesn't decode both give nothing, so the caller can't tell them
// apart.
std::optional<RecordingTelemetry> RecordingTelemetry::read(const QUrl& video, const QUrl& base)
{
    QFile file(QDir(folder(video, base).toLocalFile()).filePath(QStringLiteral("telemetry.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        return decode(file.readAll());
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::vector<RecordingTelemetry::Sample> RecordingTelemetry::cut(const std::vector<Sample>& samples, double start,
                                                                double end)
{
    std::vector<Sample> kept;
    for (const Sample& sample : samples) {
        // Cutting 2 to 5 moves a sample at 2 to 0 and one at 5 to 3, and drops one at 5.1.
        if (sample.time >= start && sample.time <= end)
            kept.push_back({sample.time - start, sample.x, sample.y});
    }
    return kept;
}

// --- Smart zoom -------------------------------------------------------------

RecordingTelemetry::Zoom RecordingTelemetry::zoom(const std::vector<Sample>& clicks, double t)
{
    if (clicks.empty())
        return {};
    double strongest = 0;
    const Sample* chosen = nullptr;
    for (const Sample& click : clicks) {
        // A click at 10 s acts from 9.65 to 11.8 s. The 0.5 here and the factor 2 in zoomOut
        // belong together: both make the fade last half a second.
        const double start = click.time - kLeadIn;
        const double end = (click.time + kHoldEnd) + 0.5;
        if (t < start || t > end)
            continue;
        const double zoomIn = smoothstep((t - start) / kLeadIn);
        const double zoomOut = 1 - smoothstep((t - (click.time + kHoldEnd)) * 2);
        // Before the click only zoomIn is below 1, and after the hold only zoomOut, so the smaller
        // one is the ramp in progress.
        const double value = std::min(zoomIn, zoomOut);
        if (value >= strongest)
            strongest = value;
        // The strength comes from the strongest click but the aim from the last active one. With
        // clicks at 10 and 11 s, at 10.8 s the first still gives full zoom while the second, at
        // about 0.39, already sets the aim.
        if (value > 0)
            chosen = &click;
    }
    if (!chosen || strongest <= 0)
        return {};

    double x = chosen->x;
    double y = chosen->y;
    const auto position = std::find(clicks.begin(), clicks.end(), *chosen);
    if (position != clicks.begin()) {
        const Sample& previous = *(position - 1);
        // The limit equals kHoldEnd plus the fade, the time a click's zoom lasts after it. The
        // glide uses the same ramp as the zoom in: it leaves the previous point at the start of
        // the lead-in and arrives at the click.
        if (chosen->time - previous.time < kPanLimit) {
            const double progress = smoothstep((t - (chosen->time - kLeadIn)) / kLeadIn);
            x = previous.x + progress * (chosen->x - previous.x);
            y = previous.y + progress * (chosen->y - previous.y);
        }
    }
    return {1 + strongest, x, y};
}

// --- Smoothed pointer ---------------------------------------------------------

RecordingTelemetry::Path RecordingTelemetry::smoothedPointerPath(const std::vector<Sample>& input)
{
    std::vector<Sample> sorted = input;
    // Stable, so samples with equal times keep their recorded order and the last of them becomes
    // the goal below.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sample& a, const Sample& b) { return a.time < b.time; });
    Path path;
    if (sorted.empty())
        return path;
    const double end = sorted.back().time + kTail;
    double t = sorted.front().time;
    if (end < t)
        return path;

    // Starting at rest on the first sample avoids a glide in from the corner.
    QPointF position(sorted.front().x, sorted.front().y);
    QPointF velocity(0, 0);
    size_t target = 0;
    const double dt = pathStep;
    for (;;) {
        // Moves to the latest sample not after t, passing several if they fall within one step.
        // The goal then stays put until the next sample; the spring alone does the smoothing.
        while (target + 1 < sorted.size() && sorted[target + 1].time <= t)
            ++target;
        const QPointF goal(sorted[target].x, sorted[target].y);
        const QPointF acceleration = kStiffness * (goal - position) - kDamping * velocity;
        // The position uses the velocity just updated; this order keeps the stepping stable. From
        // rest, a goal 0.1 away gives an acceleration of 32.4, a velocity of 0.27 and a move of
        // 0.00225.
        velocity += acceleration * dt;
        position += velocity * dt;
        path.times.push_back(t);
        path.points.push_back(position);
        t += dt;
        if (t > end)
            break;
    }
    return path;
}

std::optional<QPointF> RecordingTelemetry::pointerPosition(const std::vector<double>& times,
                                                           const std::vector<QPointF>& points, double t)
{
    if (times.empty() || points.empty())
        return std::nullopt;
    // Only the first time is read: the index relies on smoothedPointerPath() spacing its points by
    // pathStep. From a start of 2 s, t = 2.02 is 2.4 steps in and takes point 2.
    const double steps = std::floor((t - times.front()) / pathStep);
    const double last = double(points.size() - 1);
    // A t that is not finite takes the first point, since converting NaN to an index would be
    // undefined.
    const double index = std::clamp(std::isfinite(steps) ? steps : 0.0, 0.0, last);
    return points[size_t(index)];
}

} // namespace stillwick
