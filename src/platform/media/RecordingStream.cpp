// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/RecordingStream.h"

#include "foundation/Log.h"
#include "platform/media/AudioCapture.h"
#include "platform/media/AudioMixer.h"
#include "platform/media/FragmentedMovie.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieWriter.h"
#include "platform/screen/ScreenSource.h"

#include <QFile>
#include <QImage>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace stillwick::media {

namespace {

// Time for the grabbing thread to get going before the first frame is due.
constexpr std::chrono::milliseconds kStartMargin{40};
// Pictures the encoder rehearses with before time 0.
constexpr int kWarmUpFrames = 16;

class ScreenRecordingStream final : public RecordingStream {
public:
    ScreenRecordingStream(screen::ScreenSource& screen, Configuration configuration, Delegate delegate)
        : m_source(screen), m_configuration(std::move(configuration)), m_delegate(std::move(delegate))
    {
    }

    ~ScreenRecordingStream() override
    {
        stopGrabbing();
        {
            std::lock_guard lock(m_mutex);
            m_abandon = true;
            m_ending = true;
        }
        m_wake.notify_all();
        if (m_writerThread.joinable())
            m_writerThread.join();
    }

    void startCapture() override
    {
        const screen::StreamConfiguration& stream = m_configuration.stream;
        m_fps = stream.framesPerSecond > 0 ? stream.framesPerSecond : 30;
        const int rate = std::max(1, int(std::lround(m_fps)));

        MovieWriter::Settings settings;
        settings.size = QSize(stream.width, stream.height);
        settings.timeBaseNumerator = 1;
        settings.timeBaseDenominator = rate;
        settings.framesPerSecond = rate;
        settings.encoding = m_configuration.encoding;
        settings.failAfterVideoFrames = m_configuration.failAfterVideoFrames;
        settings.fragmented = true;

        // Everything slow comes before time 0: the sound server, the
        // encoder, the grabber's first grab and the memory of the pictures,
        // so that the first frames are as punctual as the rest.
        const bool wantsSound = m_configuration.capturesAudio || m_configuration.captureMicrophone;
        if (wantsSound) {
            m_audio = std::make_unique<AudioCapture>(
                m_configuration.captureMicrophone, m_configuration.capturesAudio,
                [this](int source, const float* samples, int frames, Clock::time_point first) {
                    // Sound before time 0 has no place yet.
                    std::lock_guard lock(m_audioMutex);
                    if (m_mixer)
                        m_mixer->push(source, samples, frames, first);
                });
            try {
                m_audio->start();
            } catch (const MediaError& error) {
                qCWarning(log::Recording).noquote() << "Recording without sound:" << error.description();
                m_audio.reset();
                if (m_delegate.soundUnavailable)
                    m_delegate.soundUnavailable(error.description());
            }
        }
        settings.audio = m_audio != nullptr;
        m_writer = std::make_unique<MovieWriter>(m_configuration.outputPath, settings);

        screen::ScreenStream::Handlers handlers;
        handlers.frame = [this](const QImage& frame, std::int64_t slot, Clock::time_point) { enqueue(frame, slot); };
        handlers.firstGrab = [this](const QImage& frame) {
            MovieWriter::YuvPicture picture;
            MovieWriter::convert(frame, picture);
            m_writer->warmUp(picture, kWarmUpFrames);
        };
        handlers.stopped = [this](const QString& reason) {
            if (m_delegate.streamDidStop)
                m_delegate.streamDidStop(reason);
        };
        m_screen = m_source.makeStream(m_configuration.filter, stream, std::move(handlers));
        try {
            m_screen->prepare();
        } catch (...) {
            stopGrabbing();
            throw;
        }
        // Every picture the queue can hold, and the one being filled, with
        // its pages touched.
        const QSize pictureSize(stream.width & ~1, stream.height & ~1);
        for (int i = 0; i <= std::max(1, stream.queueDepth); ++i) {
            MovieWriter::YuvPicture picture;
            picture.size = pictureSize;
            picture.data.resize(size_t(pictureSize.width()) * pictureSize.height() * 3 / 2);
            m_spare.push_back(std::move(picture));
        }

        m_start = Clock::now() + kStartMargin;
        if (m_audio) {
            std::lock_guard lock(m_audioMutex);
            m_mixer = std::make_unique<AudioMixer>(2, m_start, AudioCapture::sampleRate);
        }
        m_writerThread = std::thread([this] { writeLoop(); });
        try {
            m_screen->start(m_start);
        } catch (...) {
            stopGrabbing();
            {
                std::lock_guard lock(m_mutex);
                m_abandon = true;
                m_ending = true;
            }
            m_wake.notify_all();
            m_writerThread.join();
            throw;
        }
    }

    void stopCapture() override
    {
        stopGrabbing();
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_all();
    }

    Clock::time_point startInstant() const override { return m_start; }

private:
    struct Picture {
        MovieWriter::YuvPicture yuv;
        std::int64_t index = 0;
    };

    void stopGrabbing()
    {
        if (m_audio)
            m_audio->stop();
        if (!m_screen || m_grabbingStopped)
            return;
        m_screen->stop();
        m_grabbingStopped = true;
    }

    // On the grabbing thread: the frame is converted for the encoder at
    // once, into memory an earlier frame left, and queued. Its slot is its
    // timestamp in frame intervals. A frame that finds the queue full is
    // dropped: the grabbing never waits for the encoder.
    void enqueue(const QImage& image, std::int64_t slot)
    {
        Picture picture;
        {
            std::lock_guard lock(m_mutex);
            if (slot <= m_lastIndex)
                return;
            if (int(m_queue.size()) >= std::max(1, m_configuration.stream.queueDepth)) {
                ++m_queueDropped;
                return;
            }
            if (!m_spare.empty()) {
                picture.yuv = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        MovieWriter::convert(image, picture.yuv);
        picture.index = slot;
        {
            std::lock_guard lock(m_mutex);
            m_lastIndex = slot;
            m_queue.push_back(std::move(picture));
        }
        m_wake.notify_all();
    }

    void writeSound(bool all)
    {
        if (!m_mixer)
            return;
        std::vector<float> samples;
        if (all) {
            // The sound ends with the last picture.
            std::int64_t lastIndex;
            {
                std::lock_guard lock(m_mutex);
                lastIndex = m_lastIndex;
            }
            const auto end = std::int64_t(std::llround((lastIndex + 1) / m_fps * AudioCapture::sampleRate));
            std::lock_guard lock(m_audioMutex);
            samples = m_mixer->drain(end);
        } else {
            std::lock_guard lock(m_audioMutex);
            samples = m_mixer->take();
        }
        if (!samples.empty())
            m_writer->writeAudio(samples.data(), int(samples.size() / AudioCapture::channels));
    }

    // After the disk filled up: the file closed as far as it goes, and cut
    // after its last complete picture. False when not one picture was
    // complete.
    bool keepWhatWasWritten()
    {
        m_framesWritten = m_writer->videoFramesWritten();
        m_writer.reset();
        if (!FragmentedMovie::trimToCompletePieces(m_configuration.outputPath))
            return false;
        qCWarning(log::Recording).noquote() << "The disk is full: the recording ends at its last complete picture";
        return true;
    }

    void writeLoop()
    {
        bool failed = false;
        for (;;) {
            std::optional<Picture> picture;
            bool ending = false;
            bool abandon = false;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return !m_queue.empty() || m_ending; });
                if (!m_queue.empty() && !m_abandon) {
                    picture = std::move(m_queue.front());
                    m_queue.pop_front();
                }
                ending = m_ending && m_queue.empty();
                abandon = m_abandon;
            }
            if (abandon)
                return;
            if (failed) {
                if (ending)
                    break;
                continue;
            }
            try {
                if (picture) {
                    m_writer->writeVideo(picture->yuv, picture->index, 1);
                    std::lock_guard lock(m_mutex);
                    m_spare.push_back(std::move(picture->yuv));
                }
                writeSound(false);
                if (ending) {
                    writeSound(true);
                    m_writer->finish();
                    break;
                }
            } catch (const MediaError& error) {
                failed = true;
                qCWarning(log::Recording).noquote() << "Writing the recording failed:" << error.description();
                if (error.isDiskFull() && keepWhatWasWritten()) {
                    if (m_delegate.outputFilledDisk)
                        m_delegate.outputFilledDisk();
                } else if (m_delegate.outputDidFail) {
                    m_delegate.outputDidFail(error.description());
                }
                // Nothing more goes in; the grabbing is stopped by the
                // session.
                if (ending)
                    break;
            }
        }
        int queueDropped;
        {
            std::lock_guard lock(m_mutex);
            queueDropped = m_queueDropped;
        }
        const std::int64_t framesWritten = m_writer ? m_writer->videoFramesWritten() : m_framesWritten;
        // Every slot from time 0 to the last frame is either in the movie or
        // counted here.
        qCInfo(log::Recording).noquote()
            << QStringLiteral("%1 frames written, %2 came too late to be grabbed, %3 found the queue full")
                   .arg(framesWritten)
                   .arg(m_screen->droppedFrames())
                   .arg(queueDropped);
        m_writer.reset();
        // Stopped before its first picture: the file holds a header and no
        // track that plays, and no player would open it.
        if (framesWritten == 0 && !failed) {
            if (QFile::remove(m_configuration.outputPath) || !QFile::exists(m_configuration.outputPath))
                qCInfo(log::Recording) << "Not one picture was recorded: no movie is kept";
            else
                qCWarning(log::Recording) << "Not one picture was recorded, and the empty movie couldn't be removed";
        }
        if (m_delegate.outputDidFinish)
            m_delegate.outputDidFinish();
    }

    screen::ScreenSource& m_source;
    Configuration m_configuration;
    Delegate m_delegate;
    double m_fps = 30;
    Clock::time_point m_start;
    std::unique_ptr<MovieWriter> m_writer;
    // Pictures written before the writer was let go after a full disk.
    std::int64_t m_framesWritten = 0;
    std::unique_ptr<screen::ScreenStream> m_screen;
    bool m_grabbingStopped = false;
    std::unique_ptr<AudioCapture> m_audio;
    std::mutex m_audioMutex;
    std::unique_ptr<AudioMixer> m_mixer;

    std::thread m_writerThread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Picture> m_queue;
    // Converted pictures' memory, handed back by the writer.
    std::vector<MovieWriter::YuvPicture> m_spare;
    std::int64_t m_lastIndex = -1;
    int m_queueDropped = 0;
    bool m_ending = false;
    bool m_abandon = false;
};

} // namespace

std::unique_ptr<RecordingStream> RecordingStream::make(screen::ScreenSource& screen, Configuration configuration,
                                                       Delegate delegate)
{
    return std::make_unique<ScreenRecordingStream>(screen, std::move(configuration), std::move(delegate));
}

} // namespace stillwick::media
