// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/VideoPlayerView.h"

#include "foundation/Async.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"
#include "video/TrimTimeline.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace stillwick {

namespace {

// Pictures along the trim timeline.
constexpr int kTimelinePictures = 12;

} // namespace

// Paints the current picture, fitted and centred on black.
class VideoPlayerView::Surface : public QWidget {
public:
    // Keeps a reference to the view's own playback, which is a member and so is built before the
    // view's constructor makes this surface. The surface stores no picture itself: it reads the
    // current one on each paint.
    explicit Surface(media::MoviePlayback& playback, QWidget* parent) : QWidget(parent), m_playback(playback)
    {
        // Qt won't clear the background for an opaque widget, so paintEvent has to cover the whole
        // rectangle itself; the black fill there does that before anything else is drawn.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(160, 90);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        const QImage& frame = m_playback.currentFrame();
        // Without a picture the surface stays plain black.
        if (frame.isNull())
            return;
        // Worked out in fractions, so the shape isn't rounded away. A 1920 × 1080 picture on an
        // 800 × 600 surface becomes 800 × 450 and is drawn 75 down from the top.
        const QSizeF fitted = QSizeF(frame.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, frame);
    }

private:
    media::MoviePlayback& m_playback;
};

VideoPlayerView::VideoPlayerView(QWidget* parent) : QWidget(parent)
{
    m_surface = new Surface(m_playback, this);
    // Space plays and pauses, Return and Escape end trimming.
    setFocusPolicy(Qt::StrongFocus);

    m_transport = new QWidget(this);
    auto* transport = new QHBoxLayout(m_transport);
    transport->setContentsMargins(10, 6, 10, 6);
    transport->setSpacing(8);
    m_playButton = new QToolButton(m_transport);
    m_playButton->setAutoRaise(true);
    // The button and the slider take no keyboard focus, so that Space reaches keyPressEvent of the
    // view instead of one of them.
    m_playButton->setFocusPolicy(Qt::NoFocus);
    m_slider = new QSlider(Qt::Horizontal, m_transport);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_time = new QLabel(m_transport);
    transport->addWidget(m_playButton);
    transport->addWidget(m_slider, 1);
    transport->addWidget(m_time);

    m_trimBar = new QWidget(this);
    auto* trim = new QHBoxLayout(m_trimBar);
    trim->setContentsMargins(10, 6, 10, 6);
    trim->setSpacing(8);
    m_timeline = new TrimTimeline(m_trimBar);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), m_trimBar);
    m_trimButton = new QPushButton(QStringLiteral("Trim"), m_trimBar);
    m_trimButton->setDefault(true);
    trim->addWidget(m_timeline, 1);
    trim->addWidget(m_cancelButton);
    trim->addWidget(m_trimButton);
    // The transport and the trim bar share the place under the picture: beginTrimming and
    // finishTrimming swap them, and one of the two is hidden at a time.
    m_trimBar->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_surface, 1);
    layout->addWidget(m_transport);
    layout->addWidget(m_trimBar);

    // QWidget::update has several overloads; this picks the one without arguments, which repaints
    // the whole surface.
    connect(&m_playback, &media::MoviePlayback::frameChanged, m_surface, qOverload<>(&QWidget::update));
    connect(&m_playback, &media::MoviePlayback::playingChanged, this, &VideoPlayerView::updateControls);
    connect(&m_playback, &media::MoviePlayback::positionChanged, this, [this](double seconds) {
        // While the user holds the slider, playback must not pull it away from the mouse; the
        // clock and the playhead still follow. The slider counts milliseconds, so 1.5 s is 1500.
        if (!m_sliderHeld)
            m_slider->setValue(int(std::lround(seconds * 1000)));
        showTime(seconds);
        m_timeline->setPlayhead(seconds);
    });
    connect(m_playButton, &QToolButton::clicked, this, [this] {
        if (m_playback.isPlaying())
            m_playback.pause();
        else
            m_playback.play();
    });
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_sliderHeld = true; });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        // Cleared before the seek, so that the position it reports may move the slider again.
        m_sliderHeld = false;
        m_playback.seek(m_slider->value() / 1000.0);
    });
    // sliderMoved comes from dragging, not from setValue, so the positions written to the slider
    // above don't come back as seeks.
    connect(m_slider, &QSlider::sliderMoved, this, [this](int value) { m_playback.seek(value / 1000.0); });
    connect(m_timeline, &TrimTimeline::handleMoved, this, [this](double seconds) {
        // Paused first, or playback would run on from the handle and the picture would leave the
        // point being chosen.
        m_playback.pause();
        m_playback.seek(seconds);
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { finishTrimming(false); });
    connect(m_trimButton, &QPushButton::clicked, this, [this] { finishTrimming(true); });
    updateControls();
}

VideoPlayerView::~VideoPlayerView()
{
    // The playback outlives this part of the object: it must not call back.
    m_playback.disconnect(this);
    // The surface is a receiver of its own, so disconnecting the view doesn't cover its repaint
    // connection.
    m_playback.disconnect(m_surface);
}

QString VideoPlayerView::clockText(double seconds)
{
    // Cuts down to whole seconds: 59.9 gives "0:59" and 3725.9 gives "1:02:05". Negative times
    // count as 0, and so do NaN and infinity, which have no integer value to convert to.
    const long long whole = std::isfinite(seconds) ? (long long)std::floor(std::max(0.0, seconds)) : 0;
    if (whole >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(whole / 3600)
            .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString VideoPlayerView::lengthText(double seconds)
{
    // Rounds before clockText cuts down, so 59.6 s reads "1:00" rather than "0:59". A length that
    // isn't finite goes through unchanged and reads "0:00".
    return clockText(std::isfinite(seconds) ? std::round(seconds) : seconds);
}

void VideoPlayerView::showTime(double seconds)
{
    // The length is rounded as the window's bar rounds it, and the clock
    // at the end reads the same.
    const double length = m_playback.duration();
    const QString total = lengthText(length);
    // With a length of 59.6 s the clock alone would stop at "0:59 / 1:00"; at the end it takes the
    // total's text and reads "1:00 / 1:00".
    const bool atEnd = std::isfinite(length) && seconds >= length;
    m_time->setText((atEnd ? total : clockText(seconds)) + QStringLiteral(" / ") + total);
}

bool VideoPlayerView::setMovie(const QUrl& url)
{
    if (!m_playback.open(url.toLocalFile())) {
        updateControls();
        return false;
    }
    const double length = m_playback.duration();
    // In milliseconds, to match the handlers that divide by 1000: 12.345 s gives 0 to 12345. An
    // unknown length leaves the slider with the single value 0.
    m_slider->setRange(0, std::isfinite(length) ? int(std::lround(length * 1000)) : 0);
    m_slider->setValue(0);
    showTime(0);
    updateControls();
    return true;
}

void VideoPlayerView::clearMovie()
{
    m_playback.close();
    // Asks for the repaint directly, so that clearing the picture doesn't depend on a signal from
    // the playback.
    m_surface->update();
    updateControls();
}

bool VideoPlayerView::canBeginTrimming() const
{
    // A stored completion means trimming is already under way, and a second start would replace it
    // without its ever being called.
    return m_playback.isOpen() && std::isfinite(m_playback.duration()) && m_playback.duration() > 0
        && m_playback.canSeek() && !m_trimCompletion;
}

void VideoPlayerView::beginTrimming(TrimCompletion completion)
{
    // The stored completion is also the flag for trim mode, read by isTrimming, the key handling
    // and finishTrimming, so it must not be an empty function. Callers check canBeginTrimming
    // first, since nothing here tests the length again.
    m_trimCompletion = std::move(completion);
    m_playback.pause();
    m_timeline->setDuration(m_playback.duration());
    m_timeline->setPlayhead(m_playback.position());
    m_transport->hide();
    m_trimBar->show();
    m_trimButton->setFocus();
    loadPictures();
}

void VideoPlayerView::finishTrimming(bool trimmed)
{
    // Does nothing outside trim mode, so a second click or key press can't report twice.
    if (!m_trimCompletion)
        return;
    // Taken out before it is called: trim mode is over by then, and the completion may close the
    // movie or begin trimming anew. For the same reason the handles are read and the controls
    // restored first.
    TrimCompletion completion = std::exchange(m_trimCompletion, {});
    const double start = m_timeline->start();
    const double end = m_timeline->end();
    m_trimBar->hide();
    m_transport->show();
    setFocus();
    completion(trimmed, start, end);
}

void VideoPlayerView::keyPressEvent(QKeyEvent* event)
{
    if (m_trimCompletion && event->key() == Qt::Key_Escape) {
        finishTrimming(false);
        return;
    }
    if (m_trimCompletion && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        finishTrimming(true);
        return;
    }
    if (!m_trimCompletion && event->key() == Qt::Key_Space && m_playback.isOpen()) {
        // Goes through the button, so the key follows the same play or pause choice as a click.
        m_playButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VideoPlayerView::updateControls()
{
    // Follows playingChanged by itself; opening and closing a movie call it by hand, because they
    // change what is enabled.
    const bool playing = m_playback.isPlaying();
    m_playButton->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_playButton->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_playButton->setEnabled(m_playback.isOpen());
    m_slider->setEnabled(m_playback.isOpen() && m_playback.canSeek());
}

void VideoPlayerView::loadPictures()
{
    const QString path = m_playback.path();
    const double length = m_playback.duration();
    // Runs on a background thread with its own reader and copies of the path and length, so it
    // touches neither the view nor its playback.
    auto reading = [path, length] {
        std::vector<QImage> pictures;
        try {
            media::MovieReader reader(path);
            reader.setOutputSize(media::MovieReader::fitting(reader.presentationSize(), QSize(160, 90)));
            for (int i = 0; i < kTimelinePictures; ++i) {
                // The middle of each of the twelve equal stretches: for 60 s the times are 2.5,
                // 7.5 and so on up to 57.5.
                const double at = length * (i + 0.5) / kTimelinePictures;
                std::optional<media::MovieReader::Frame> frame = reader.frameAt(at, 0.5);
                // A picture that can't be had leaves a null image in its place, so the later ones
                // keep their positions. A reading error ends the loop, and those read so far are
                // still shown.
                pictures.push_back(frame ? std::move(frame->image) : QImage());
            }
        } catch (const media::MediaError&) {
        }
        return pictures;
    };
    // The timeline may be gone when the pictures arrive, so it is held weakly and checked.
    QPointer<TrimTimeline> timeline = m_timeline;
    QFuture<std::vector<QImage>> work = runInBackground(std::move(reading));
    whenReady(work, this, [timeline](std::vector<QImage> pictures) {
        if (timeline)
            timeline->setPictures(std::move(pictures));
    });
}

} // namespace stillwick
