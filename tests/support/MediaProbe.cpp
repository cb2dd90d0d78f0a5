// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/MediaProbe.h"

#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

#include <QByteArray>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>

namespace stillwick::test {

namespace {

// ffprobe writes numbers with a point whatever the locale; std::atof would
// read them with the locale's decimal separator.
double number(const std::string& text)
{
    // QByteArray reads numbers in the C locale; text that is no number gives 0.
    return QByteArray::fromStdString(text).toDouble();
}

double rate(const std::string& fraction)
{
    // "30000/1001" gives about 29.97 and "25" is read as it stands; "0/0", which stands for an
    // unknown rate, gives 0 instead of a division by zero.
    const auto slash = fraction.find('/');
    if (slash == std::string::npos)
        return number(fraction);
    const double denominator = number(fraction.substr(slash + 1));
    return denominator > 0 ? number(fraction.substr(0, slash)) / denominator : 0;
}

} // namespace

std::optional<MovieProbe> MovieProbe::of(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                   QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path});
    // This also fails when ffprobe could not be started, so a machine without it gets nothing,
    // just as an unreadable file does.
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return std::nullopt;
    // The last argument turns exceptions off: broken output becomes a discarded value, which the
    // object check below rejects.
    const auto json = nlohmann::json::parse(ffprobe.readAllStandardOutput().toStdString(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    MovieProbe probe;
    for (const auto& entry : json.value("streams", nlohmann::json::array())) {
        Stream stream;
        // value() falls back when a key is missing but throws when the key holds another type, so
        // each default has the type ffprobe writes: numbers for width, height and channels,
        // strings for rates and durations. A sound stream has no width or height and keeps a size
        // of 0 x 0.
        stream.type = QString::fromStdString(entry.value("codec_type", ""));
        stream.codec = QString::fromStdString(entry.value("codec_name", ""));
        stream.tag = QString::fromStdString(entry.value("codec_tag_string", ""));
        stream.size = QSize(entry.value("width", 0), entry.value("height", 0));
        stream.framesPerSecond = rate(entry.value("avg_frame_rate", "0/0"));
        stream.sampleRate = std::atoi(entry.value("sample_rate", "0").c_str());
        stream.channels = entry.value("channels", 0);
        stream.duration = number(entry.value("duration", "0"));
        probe.streams.push_back(stream);
    }
    const auto format = json.value("format", nlohmann::json::object());
    probe.duration = number(format.value("duration", "0"));
    probe.formatName = QString::fromStdString(format.value("format_name", ""));
    return probe;
}

const MovieProbe::Stream* MovieProbe::first(const QString& type) const
{
    for (const Stream& stream : streams) {
        // The pointer leads into `streams`: it is good only while this probe lives and its vector
        // is unchanged, so keep the probe in a variable first.
        if (stream.type == type)
            return &stream;
    }
    return nullptr;
}

int MovieProbe::count(const QString& type) const
{
    return int(std::count_if(streams.begin(), streams.end(), [&](const Stream& s) { return s.type == type; }));
}

std::optional<double> meanVolume(const QString& path)
{
    QProcess ffmpeg;
    // volumedetect reports on standard error at ffmpeg's normal log level, so the level must not
    // be lowered here; the null output throws the decoded sound away. Mapping 0:a:0 makes ffmpeg
    // fail on a movie without sound, which ends in nothing below.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-i"), path,
                  QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-af"),
                  QStringLiteral("volumedetect"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return std::nullopt;
    const QString log = QString::fromUtf8(ffmpeg.readAllStandardError());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("mean_volume: (-?[0-9.]+|-inf) dB")).match(log);
    if (!match.hasMatch())
        return std::nullopt;
    // Total silence becomes -1000, a finite number that compares as quieter than real sound and
    // stays distinct from having no sound track.
    return match.captured(1) == QLatin1String("-inf") ? -1000.0 : match.captured(1).toDouble();
}

void writeTestMovie(const QString& path, QSize size, double seconds, double fps, bool tone, bool hevc)
{
    media::MovieWriter::Settings settings;
    settings.size = size;
    // The writer gets a whole rate while the frame count uses `fps` itself: 2 seconds at 29.97
    // make 60 frames at a rate of 30. `fps` must round to at least 1, because the rate divides the
    // sample rate below.
    const int rate = int(std::lround(fps));
    settings.timeBaseDenominator = rate;
    settings.framesPerSecond = rate;
    settings.audio = tone;
    settings.encoding = hevc ? media::VideoEncoding::hevc : media::VideoEncoding::h264;
    media::MovieWriter writer(path, settings);
    const int frames = std::max(1, int(std::lround(seconds * fps)));
    QImage picture(size, QImage::Format_RGB32);
    std::vector<float> samples;
    // Whole samples per picture: a remainder is dropped, so the sound runs slightly short when the
    // rate does not divide the sample rate.
    const int samplesPerFrame = media::MovieWriter::audioSampleRate / rate;
    std::int64_t sample = 0;
    for (int i = 0; i < frames; ++i) {
        picture.fill(QColor(30, 30, 40));
        QPainter painter(&picture);
        const int bar = std::max(2, size.width() / 20);
        // The bar moves by its own width and wraps before it would leave the picture: at a width
        // of 640 it is 32 wide, stands at 576 in frame 18 and is back at 0 in frame 19, since 19 *
        // 32 = 608 = 640 - 32.
        painter.fillRect(QRect((i * bar) % std::max(1, size.width() - bar), 0, bar, size.height()),
                         QColor(240, 200, 40));
        painter.end();
        writer.writeVideo(picture, i, 1);
        if (tone) {
            samples.resize(size_t(samplesPerFrame) * 2);
            // `sample` runs on across pictures, so the sine has no jump where one block of sound
            // meets the next.
            for (int s = 0; s < samplesPerFrame; ++s, ++sample) {
                // A sine with a peak of 0.5 has a mean level of about -9 dBFS (0.5 / sqrt 2 =
                // 0.354), which is roughly what meanVolume() should find.
                const float value =
                    float(0.5 * std::sin(2 * M_PI * 440 * sample / media::MovieWriter::audioSampleRate));
                // Left and right alternate in the buffer, both with the same value.
                samples[size_t(s) * 2] = value;
                samples[size_t(s) * 2 + 1] = value;
            }
            writer.writeAudio(samples.data(), samplesPerFrame);
        }
    }
    writer.finish();
}

void forEachFrame(const QString& path, const std::function<void(const QImage&, double)>& visit)
{
    media::MovieReader reader(path);
    // The picture passed to `visit` belongs to this round of the loop; a visitor that keeps it
    // must take a copy of the QImage, not its address.
    while (std::optional<media::MovieReader::Frame> frame = reader.nextFrame())
        visit(frame->image, frame->time);
}

struct TonePlayer::Impl {
    QProcess pacat;
};

TonePlayer::TonePlayer(double seconds, double frequency) : d(std::make_unique<Impl>())
{
    d->pacat.start(QStringLiteral("pacat"),
                   {QStringLiteral("--playback"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                    QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=50")});
    // Without pacat the object stays usable and isPlaying() is false.
    if (!d->pacat.waitForStarted(5000))
        return;
    const int count = int(seconds * 48000);
    // Four bytes per step: two channels of 16 bits. The default 30 seconds take 1440000 steps, or
    // 5760000 bytes.
    QByteArray pcm(count * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < count; ++i) {
        const auto value = qint16(std::lround(16000 * std::sin(2 * M_PI * frequency * i / 48000.0)));
        out[i * 2] = value;
        out[i * 2 + 1] = value;
    }
    // write() only queues the data; it reaches pacat while this process handles events. The input
    // is left open, so pacat does not end with the tone.
    d->pacat.write(pcm);
}

TonePlayer::~TonePlayer()
{
    if (d->pacat.state() != QProcess::NotRunning) {
        d->pacat.kill();
        d->pacat.waitForFinished(3000);
    }
}

bool TonePlayer::isPlaying() const
{
    // Tells whether the pacat process runs, not whether sound is still coming out.
    return d->pacat.state() == QProcess::Running;
}

} // namespace stillwick::test
