// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/AudioCapture.h"

#include "platform/media/MediaError.h"

#include <pulse/pulseaudio.h>

#include <QByteArray>
#include <QString>

#include <thread>
#include <vector>

namespace stillwick::media {

namespace {

// Records from PulseAudio and hands timestamped chunks of sound to the handler. start() runs a
// threaded main loop, connects a context, asks the server for its default devices and opens one
// stream per wanted source. From then on the loop's thread calls readable(), which calls the
// handler. The state callbacks do no more than wake waitFor(), where start() sleeps until the
// server has answered. The context, the streams and the flags are shared between both threads
// under the main loop's lock, which the loop's thread holds while it runs callbacks.
constexpr std::chrono::milliseconds kConnectTimeout{3000};

// Holds the loop's lock for a scope. Its release on unwinding matters in start(), where the catch
// block needs the lock to be free again.
struct MainloopLock {
    explicit MainloopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_loop); }
    pa_threaded_mainloop* m_loop;
};

// Reads the error from the context, so it has to be called before close() lets the context go.
// Without a context it reports a refused connection.
MediaError soundServerError(pa_context* context)
{
    const int code = context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED;
    return MediaError(
        QStringLiteral("The sound server couldn't be reached: %1").arg(QString::fromUtf8(pa_strerror(code))));
}

} // namespace

struct AudioCapture::Impl {
    bool wantsMicrophone = false;
    bool wantsSystemAudio = false;
    Handler handler;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // The address of an entry is the userdata of its stream's callbacks, so entries must not move
    // while a stream is open.
    struct Stream {
        Impl* owner = nullptr;
        int source = 0;
        pa_stream* stream = nullptr;
    };
    Stream streams[2];
    bool running = false;
    // Names the server gives for its defaults.
    QByteArray defaultSource;
    QByteArray defaultSink;
    bool gotServerInfo = false;

    // Runs on the loop's thread. It passes on no state: waitFor() wakes and asks the context
    // itself.
    static void contextState(pa_context*, void* userdata)
    {
        pa_threaded_mainloop_signal(static_cast<Impl*>(userdata)->loop, 0);
    }

    static void streamState(pa_stream*, void* userdata)
    {
        pa_threaded_mainloop_signal(static_cast<Stream*>(userdata)->owner->loop, 0);
    }

    // The info is valid only during the callback, so the names are copied. A failed query arrives
    // as a null info and still sets gotServerInfo; the names then stay as they were and the wait
    // ends.
    static void serverInfo(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        if (info) {
            self->defaultSource = info->default_source_name ? QByteArray(info->default_source_name) : QByteArray();
            self->defaultSink = info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray();
        }
        self->gotServerInfo = true;
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    // Empties the stream's queue on the loop's thread. A chunk's time is now, less the stream's
    // latency, less the chunk's own length: 960 frames last 20 ms, so with 5 ms of latency the
    // first sample is dated 25 ms back.
    static void readable(pa_stream* stream, size_t, void* userdata)
    {
        auto* entry = static_cast<Stream*>(userdata);
        Impl* self = entry->owner;
        const Clock::time_point now = Clock::now();
        pa_usec_t latency = 0;
        int negative = 0;
        // There may be no timing data yet, and the latency of a monitor can come out negative;
        // both count as none.
        if (pa_stream_get_latency(stream, &latency, &negative) != 0 || negative)
            latency = 0;
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            // Zero bytes mean the queue is empty, and there is nothing to drop then. A hole
            // differs: it has a length but no data.
            if (pa_stream_peek(stream, &data, &bytes) != 0 || bytes == 0)
                return;
            const int frames = int(bytes / (sizeof(float) * channels));
            const Clock::time_point first = now - std::chrono::microseconds(latency)
                - std::chrono::microseconds(std::int64_t(frames) * 1000000 / sampleRate);
            if (self->running && frames > 0) {
                if (data) {
                    self->handler(entry->source, static_cast<const float*>(data), frames, first);
                } else {
                    // A hole in the stream: silence of that length.
                    const std::vector<float> silence(size_t(frames) * channels, 0.0f);
                    self->handler(entry->source, silence.data(), frames, first);
                }
            }
            // Each piece peeked at has to be dropped, also when it wasn't delivered; otherwise the
            // next peek returns the same piece and the loop doesn't end.
            pa_stream_drop(stream);
        }
    }

    // The caller must hold the loop's lock. The wait gives it up while asleep, which is what lets
    // the callbacks run, and has it again on return. A wake-up may come from any callback, so the
    // condition is asked anew each time.
    void waitFor(const std::function<bool()>& done, const std::function<bool()>& failed)
    {
        const auto deadline = Clock::now() + kConnectTimeout;
        while (!done()) {
            if (failed() || Clock::now() > deadline)
                throw soundServerError(context);
            pa_threaded_mainloop_wait(loop);
        }
    }

    void openStream(int source, const QByteArray& device)
    {
        // readable() casts the data to interleaved floats and counts frames by this format; the
        // server converts from whatever the device delivers.
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, std::uint32_t(sampleRate), std::uint8_t(channels)};
        Stream& entry = streams[source];
        // Filled in before the callbacks are set, as they reach the loop and the handler through
        // the owner.
        entry.owner = this;
        entry.source = source;
        entry.stream = pa_stream_new(context, source == microphone ? "Microphone" : "System sound", &spec, nullptr);
        if (!entry.stream)
            throw soundServerError(context);
        pa_stream_set_state_callback(entry.stream, &Impl::streamState, &entry);
        pa_stream_set_read_callback(entry.stream, &Impl::readable, &entry);
        // Twenty-millisecond pieces: the mix follows the pictures closely.
        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        // 20 ms at 48 kHz are 960 frames of 8 bytes, so 7680 bytes.
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(20000, &spec));
        // The timing flags keep the latency that readable() asks for up to date between the
        // server's reports; the first flag has the device's latency fitted to the fragment size.
        const pa_stream_flags_t flags =
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
        // Success here only means that the request went out; whether the device opened shows in
        // the stream's state. A null name lets the server choose the source.
        if (pa_stream_connect_record(entry.stream, device.isEmpty() ? nullptr : device.constData(), &attributes, flags)
            != 0)
            throw soundServerError(context);
        waitFor([&] { return pa_stream_get_state(entry.stream) == PA_STREAM_READY; },
                [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(entry.stream)); });
    }

    // Undoes start() from whatever point it reached, and does nothing without a loop. It must not
    // run on the loop's thread, and so not from the handler, because stopping the loop waits for
    // that thread.
    void close()
    {
        if (!loop)
            return;
        {
            MainloopLock lock(loop);
            running = false;
            for (Stream& entry : streams) {
                if (entry.stream) {
                    // The callbacks go first, so that disconnecting doesn't call back into entries
                    // being taken down.
                    pa_stream_set_read_callback(entry.stream, nullptr, nullptr);
                    pa_stream_set_state_callback(entry.stream, nullptr, nullptr);
                    pa_stream_disconnect(entry.stream);
                    pa_stream_unref(entry.stream);
                    entry.stream = nullptr;
                }
            }
            if (context) {
                pa_context_set_state_callback(context, nullptr, nullptr);
                pa_context_disconnect(context);
                pa_context_unref(context);
                context = nullptr;
            }
        }
        // Called after the lock's scope has ended: the loop's thread needs the lock to finish, and
        // stopping with it held would deadlock.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }
};

AudioCapture::AudioCapture(bool microphone, bool systemAudio, Handler handler) : d(std::make_unique<Impl>())
{
    d->wantsMicrophone = microphone;
    d->wantsSystemAudio = systemAudio;
    d->handler = std::move(handler);
}

AudioCapture::~AudioCapture()
{
    stop();
}

// Does nothing when already started or when no source is wanted. It blocks the caller while the
// server answers.
void AudioCapture::start()
{
    if (d->loop || (!d->wantsMicrophone && !d->wantsSystemAudio))
        return;
    d->loop = pa_threaded_mainloop_new();
    if (!d->loop)
        throw soundServerError(nullptr);
    try {
        // Taken before the thread starts, so no callback runs until waitFor() gives the lock up.
        // On an exception it is released before the catch block, where close() needs that.
        MainloopLock lock(d->loop);
        if (pa_threaded_mainloop_start(d->loop) != 0)
            throw soundServerError(nullptr);
        d->context = pa_context_new(pa_threaded_mainloop_get_api(d->loop), "Stillwick");
        if (!d->context)
            throw soundServerError(nullptr);
        pa_context_set_state_callback(d->context, &Impl::contextState, d.get());
        // Without autospawn a missing server is an error rather than something to launch.
        if (pa_context_connect(d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) != 0)
            throw soundServerError(d->context);
        d->waitFor([&] { return pa_context_get_state(d->context) == PA_CONTEXT_READY; },
                   [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(d->context)); });
        pa_operation* operation = pa_context_get_server_info(d->context, &Impl::serverInfo, d.get());
        if (operation) {
            d->waitFor([&] { return d->gotServerInfo; }, [] { return false; });
            pa_operation_unref(operation);
        }
        // Set before the streams open, so the handler can be called before start() returns, and
        // even when start() then throws because the second source failed.
        d->running = true;
        if (d->wantsMicrophone)
            d->openStream(microphone, d->defaultSource);
        if (d->wantsSystemAudio) {
            if (d->defaultSink.isEmpty())
                throw MediaError(QStringLiteral("There is no sound output to record from."));
            // PulseAudio names the monitor source after its sink: "speakers" is recorded from
            // "speakers.monitor".
            d->openStream(systemAudio, d->defaultSink + ".monitor");
        }
    } catch (...) {
        d->close();
        throw;
    }
}

void AudioCapture::stop()
{
    d->close();
}

// Uses a plain main loop of its own, turned by hand on the calling thread, and so blocks for up to
// about two seconds.
bool AudioCapture::isAvailable()
{
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Stillwick");
    bool ready = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0) {
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || Clock::now() > deadline)
                break;
            // Doesn't block, so the deadline is looked at on every round; the short sleep keeps
            // the loop from spinning.
            pa_mainloop_iterate(loop, 0, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pa_context_disconnect(context);
    }
    // The context uses the loop's API, so it goes before the loop.
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

} // namespace stillwick::media
