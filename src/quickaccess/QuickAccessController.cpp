// SPDX-License-Identifier: GPL-3.0-or-later
#include "quickaccess/QuickAccessController.h"

#include "capture/CaptureStore.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/preferences/StoredSettings.h"
#include "quickaccess/QuickAccessStatus.h"
#include "quickaccess/QuickAccessView.h"
#include "quickaccess/SwipeHostingView.h"
#include "quickaccess/ThumbnailSettings.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace stillwick {

namespace {

const char* const slideName = "quickAccessSlide";

// Stops the card's slide, so that a new one starts from where it is.
void stopSliding(QWidget* panel)
{
    // Only layout gives its animation this name and makes it the panel's direct child. It is
    // deleted at once, since DeleteWhenStopped would leave it to the event loop and a later search
    // could still find it.
    if (auto* slide = panel->findChild<QPropertyAnimation*>(QLatin1String(slideName), Qt::FindDirectChildrenOnly)) {
        slide->stop();
        delete slide;
    }
}

} // namespace

QuickAccessController::QuickAccessController(Services services, const UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_defaults(defaults)
{
}

// The panels have no parent widget, so they are deleted here. Cancelling the countdowns first
// tells their coroutines to end without a dismissal.
QuickAccessController::~QuickAccessController()
{
    for (const std::shared_ptr<Entry>& entry : m_entries) {
        if (entry->dismissTask)
            entry->dismissTask->cancel();
        delete entry->panel;
    }
}

// Cards already up keep the set of actions they were given in show, but choosing one calls the
// services set here.
void QuickAccessController::setServices(Services services)
{
    m_services = std::move(services);
}

// Gives the height that keeps the capture's proportions at panelWidth, within the two limits: 1600
// by 800 asks for half of panelWidth. Very wide or tall captures hit a limit, and a width of zero
// counts as 1 to keep the division valid.
int QuickAccessController::panelHeight(const QSize& pixels)
{
    const double width = std::max(1, pixels.width());
    const double height = panelWidth * std::max(0, pixels.height()) / width;
    return int(std::lround(std::clamp<double>(height, minimumPanelHeight, maximumPanelHeight)));
}

// Frames come back in the order of `sizes`, the first one lowest, so layout can match them to its
// cards by index.
std::vector<QRect> QuickAccessController::stackFrames(const QRect& visibleFrame, const std::vector<QSize>& sizes)
{
    std::vector<QRect> frames;
    // The edge is computed from y and height because QRect::bottom() lies one less than their sum.
    const int left = visibleFrame.x() + margin;
    // Upwards from the bottom edge, in screen coordinates that grow downwards.
    int bottom = visibleFrame.y() + visibleFrame.height() - margin;
    for (const QSize& size : sizes) {
        const int top = bottom - size.height();
        frames.emplace_back(left, top, size.width(), size.height());
        bottom = top - spacing;
    }
    return frames;
}

QImage QuickAccessController::thumbnail(const QImage& image, const QSize& pixels)
{
    if (image.isNull() || pixels.isEmpty())
        return {};
    // The larger ratio makes the result cover `pixels` in both directions instead of fitting
    // inside: 1000 by 500 for a 200 by 150 target gives max(0.2, 0.3) = 0.3, so 300 by 150. Images
    // that would have to grow are returned at their own size.
    const double fill = std::max(double(pixels.width()) / image.width(), double(pixels.height()) / image.height());
    if (fill >= 1)
        return image.copy();
    // Rounding up keeps the result from falling short of the target by a pixel.
    const QSize size(std::max(1, int(std::ceil(image.width() * fill))),
                     std::max(1, int(std::ceil(image.height() * fill))));
    // Far larger images first lose whole pixels cheaply by a box average
    // to twice the size, which the smooth scaling then finishes.
    QImage source = image;
    if (source.width() >= 4 * size.width() && source.height() >= 4 * size.height())
        source = source.scaled(size * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Compares by identity, and null is never contained. Coroutines ask this after a wait, because a
// dismissed entry can live on while someone still holds it.
bool QuickAccessController::contains(const std::shared_ptr<Entry>& entry) const
{
    return entry && std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end();
}

void QuickAccessController::show(const Capture& capture, const QImage& image, QScreen* screen, double scale)
{
    // layout places the whole stack on m_screen, so a new capture on another screen takes the
    // older cards along.
    m_screen = ThumbnailSettings::screen(screen, m_defaults);
    const int height = panelHeight(image.size());
    const bool isRecording = capture.kind == Capture::Kind::recording;
    const bool isUnsaved = CaptureStore::isUnsaved(capture.fileURL);

    auto entry = std::make_shared<Entry>();
    entry->capture = capture;
    entry->scale = scale;
    // A recording's entry keeps no image; the pin action, the one user of it, is not offered for
    // recordings.
    if (!isRecording)
        entry->image = image;
    QPointer<QuickAccessController> self(this);
    // A weak reference keeps the callbacks from holding the entry, and its full-size image, once
    // the card is dismissed.
    WeakEntry weak = entry;
    // Each callback finds the controller and the entry again, and does
    // nothing once either is gone.
    auto withEntry = [self, weak](auto action) -> std::function<void()> {
        return [self, weak, action] {
            // The strong reference lasts for the whole action, so the entry survives dismiss
            // taking it out of m_entries.
            const std::shared_ptr<Entry> held = weak.lock();
            if (self && held)
                action(*self, held);
        };
    };

    // An action is set just when the service behind it exists, judged at this moment.
    QuickAccessView::Callbacks callbacks;
    if (m_services.copy)
        callbacks.onCopy = withEntry([self, weak](QuickAccessController&, const std::shared_ptr<Entry>&) {
            detach(copy(self, weak), QStringLiteral("Copying from a card"), log::App());
        });
    if (m_services.open) {
        callbacks.onOpen =
            withEntry([](QuickAccessController& c, const std::shared_ptr<Entry>& e) { c.open(e, false); });
        callbacks.onReviewSensitive =
            withEntry([](QuickAccessController& c, const std::shared_ptr<Entry>& e) { c.open(e, true); });
    }
    // One button has two meanings: an unsaved capture is persisted, a saved one is shown in its
    // folder. Only the service that applies has to exist.
    if (isUnsaved ? bool(m_services.persist) : bool(m_services.showInFolder)) {
        callbacks.onShowInFinder = withEntry([isUnsaved](QuickAccessController& c, const std::shared_ptr<Entry>& e) {
            if (isUnsaved)
                c.m_services.persist(e->capture);
            else
                c.m_services.showInFolder(e->capture.fileURL.toLocalFile());
            c.dismiss(e);
        });
    }
    if (m_services.moveToTrash)
        callbacks.onTrash = withEntry([self, weak](QuickAccessController&, const std::shared_ptr<Entry>&) {
            detach(trash(self, weak), QStringLiteral("Moving a card's capture to the Trash"), log::App());
        });
    if (m_services.share) {
        callbacks.onShare = withEntry([](QuickAccessController& c, const std::shared_ptr<Entry>& e) {
            if (e->dismissTask)
                e->dismissTask->cancel();
            // The picker opens beside the card while the card keeps its
            // full close delay from now.
            if (e->panel) {
                detach(c.m_services.share(e->capture, QPointer<QWidget>(e->panel.data())),
                       QStringLiteral("Sharing from a card"), log::Sharing());
            }
            c.scheduleDismiss(e);
        });
    }
    if (!isRecording && m_services.pin) {
        callbacks.onPin = withEntry([](QuickAccessController& c, const std::shared_ptr<Entry>& e) {
            c.m_services.pin(e->image, e->scale, c.m_screen);
            c.dismiss(e);
        });
    }
    callbacks.onClose = withEntry([](QuickAccessController& c, const std::shared_ptr<Entry>& e) { c.dismiss(e); });
    // Entering the card stops the countdown, and leaving starts a full new one rather than
    // resuming the rest. There is no countdown to cancel when the settings turn automatic closing
    // off.
    callbacks.onHoverChanged = [self, weak](bool hovering) {
        const std::shared_ptr<Entry> held = weak.lock();
        if (!self || !held)
            return;
        if (!hovering)
            self->scheduleDismiss(held);
        else if (held->dismissTask)
            held->dismissTask->cancel();
    };

    // The view needs the status and the panel needs the view, so the status starts without a
    // parent and is given to the panel afterwards, which then deletes it.
    auto* status = new QuickAccessStatus();
    auto* view = new QuickAccessView(QImage(), capture.fileURL, isRecording, isUnsaved, status, std::move(callbacks));
    auto* panel = new SwipeHostingView(view);
    status->setParent(panel);
    // layout stacks the cards by their panels' sizes, so the size must be set before the card is
    // laid out.
    panel->resize(panelWidth, height);
    panel->onSwipeAway = withEntry([](QuickAccessController& c, const std::shared_ptr<Entry>& e) { c.animateOut(e); });
    entry->panel = panel;
    entry->view = view;
    entry->status = status;
    // Newest first, which puts it at the bottom of the stack. layout passes over the entry until
    // prepareCard sets isShown, so the other cards do not make room too early.
    m_entries.insert(m_entries.begin(), entry);

    // The card holds only its own small copy of the image, made off the main
    // thread; it shows once that is ready.
    const qreal ratio = m_screen ? m_screen->devicePixelRatio() : 1.0;
    // The size inside the frame padding, in device pixels: a screen ratio of 2 doubles both sides.
    const QSize pixels =
        (QSizeF(panelWidth - 2 * QuickAccessView::framePadding, height - 2 * QuickAccessView::framePadding) * ratio)
            .toSize();
    detach(prepareCard(self, weak, image, pixels), QStringLiteral("Preparing a card"), log::App());

    // The sensitive information check and the smart tags are for still images.
    if (isRecording)
        return;
    if (StoredSettings::checkCapturesForSensitiveInfo(m_defaults) && m_services.detectSensitiveInfo)
        detach(scanForSensitiveInfo(self, weak, image, status), QStringLiteral("The check for sensitive information"),
               log::App());
    if (m_services.requestSmartTags)
        m_services.requestSmartTags(capture, image);
}

// The arguments are taken by value because the coroutine outlives the call in show that starts it.
QCoro::Task<void> QuickAccessController::prepareCard(QPointer<QuickAccessController> self, WeakEntry weak, QImage image,
                                                     QSize pixels)
{
    // The lambda takes its own handle on the image, so clearing the parameter afterwards leaves
    // the background work as the only holder within this coroutine.
    auto scaleDown = [image, pixels] { return thumbnail(image, pixels); };
    // The card's own small copy is all the view holds of the image.
    image = QImage();
    const QImage small = co_await runInBackground(std::move(scaleDown));
    const std::shared_ptr<Entry> entry = weak.lock();
    // The controller may be gone or the card dismissed while the scaling ran. The panel check
    // covers the view too, which belongs to it.
    if (!self || !self->contains(entry) || !entry->panel)
        co_return;
    entry->view->setImage(small);
    // The order matters: layout considers only shown entries, and it must put the panel at its
    // starting place before show() makes it visible. The countdown comes last, so preparing the
    // image costs the card none of its time.
    entry->isShown = true;
    self->layout(true, entry);
    entry->panel->show();
    entry->panel->raise();
    Q_EMIT self->cardShown(entry->panel);
    self->scheduleDismiss(entry);
}

// Gives each shown card its place in the stack and slides it there from wherever it is now, so a
// layout during a slide redirects the card without a jump. `newEntry` marks the card that has to
// come in from outside; null marks none.
void QuickAccessController::layout(bool animated, const std::shared_ptr<Entry>& newEntry)
{
    QScreen* screen = m_screen ? m_screen.data() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    std::vector<std::shared_ptr<Entry>> shown;
    std::vector<QSize> sizes;
    for (const std::shared_ptr<Entry>& entry : m_entries) {
        if (entry->isShown && entry->panel) {
            shown.push_back(entry);
            sizes.push_back(entry->panel->size());
        }
    }
    const std::vector<QRect> frames = stackFrames(screen->availableGeometry(), sizes);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        QWidget* panel = shown[i]->panel;
        const QRect& target = frames[i];
        stopSliding(panel);
        // A new card comes in from beyond the left edge.
        if (shown[i] == newEntry)
            panel->move(target.x() - (target.width() + margin), target.y());
        if (!animated || panel->pos() == target.topLeft()) {
            panel->move(target.topLeft());
            continue;
        }
        auto* slide = new QPropertyAnimation(panel, "pos", panel);
        slide->setObjectName(QLatin1String(slideName));
        slide->setDuration(int(slideDuration.count()));
        slide->setStartValue(panel->pos());
        slide->setEndValue(target.topLeft());
        slide->setEasingCurve(QEasingCurve::InOutQuad);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// Restarts the countdown: the old one is cancelled and a full new one begins under its own token,
// so cancelling the old leaves the new alone. A delay below 1 means the card stays until something
// else dismisses it.
void QuickAccessController::scheduleDismiss(const std::shared_ptr<Entry>& entry)
{
    if (entry->dismissTask)
        entry->dismissTask->cancel();
    entry->dismissTask.reset();
    const int delay = ThumbnailSettings::closeDelay(m_defaults);
    if (delay < 1)
        return;
    CancellationToken token;
    entry->dismissTask = token;
    Sleep sleep = m_services.sleep;
    if (!sleep)
        sleep = [](std::chrono::milliseconds duration, CancellationToken cancel) { return sleepFor(duration, cancel); };
    const QPointer<QuickAccessController> self(this);
    QCoro::Task<void> dismissing = dismissLater(self, entry, std::move(sleep), std::chrono::seconds(delay), token);
    detach(std::move(dismissing), QStringLiteral("Dismissing a card"), log::App());
}

QCoro::Task<void> QuickAccessController::dismissLater(QPointer<QuickAccessController> self, WeakEntry weak, Sleep sleep,
                                                      std::chrono::milliseconds delay, CancellationToken token)
{
    // A named task: GCC 12 mishandles temporaries inside co_await expressions.
    QCoro::Task<bool> sleeping = sleep(delay, token);
    const bool passed = co_await sleeping;
    // The token is checked again because a cancel can come after the sleep has run out but before
    // this coroutine goes on.
    if (!passed || token.isCancelled())
        co_return;
    const std::shared_ptr<Entry> entry = weak.lock();
    if (self && entry)
        self->dismiss(entry);
}

// Does nothing for a null entry or one already taken out, so a button, a countdown and a swipe may
// all end here. `entry` must be the caller's own pointer and not a reference into m_entries, as it
// is still read after the erase.
void QuickAccessController::dismiss(const std::shared_ptr<Entry>& entry)
{
    if (!entry)
        return;
    if (entry->dismissTask)
        entry->dismissTask->cancel();
    if (!contains(entry))
        return;
    std::erase(m_entries, entry);
    if (QWidget* panel = entry->panel) {
        stopSliding(panel);
        panel->hide();
        // The call may come from a button inside this very panel, so the deletion waits for the
        // event loop. It also leaves the pointer valid for the cardDismissed handlers that run at
        // once.
        panel->deleteLater();
        Q_EMIT cardDismissed(panel);
    }
    layout(true);
}

// Slides the card out to the left while fading it, and dismisses it only when both animations are
// done. Until then the entry stays in m_entries. The countdown is stopped so that it cannot end
// the animation early.
void QuickAccessController::animateOut(const std::shared_ptr<Entry>& entry)
{
    if (!contains(entry) || !entry->panel)
        return;
    if (entry->dismissTask)
        entry->dismissTask->cancel();
    QWidget* panel = entry->panel;
    stopSliding(panel);
    const QPoint away = panel->pos() - QPoint(panel->width() + swipeOvershoot, 0);
    auto* group = new QParallelAnimationGroup(panel);
    auto* slide = new QPropertyAnimation(panel, "pos", group);
    slide->setDuration(int(swipeDuration.count()));
    // No start value is set, so the animation begins at the position the swipe has left the panel
    // in.
    slide->setEndValue(away);
    auto* fade = new QPropertyAnimation(panel, "windowOpacity", group);
    fade->setDuration(int(swipeDuration.count()));
    fade->setEndValue(0.0);
    group->addAnimation(slide);
    group->addAnimation(fade);
    QPointer<QuickAccessController> self(this);
    WeakEntry weak = entry;
    QPointer<QWidget> weakPanel(panel);
    connect(group, &QAbstractAnimation::finished, this, [self, weak, weakPanel] {
        const std::shared_ptr<Entry> held = weak.lock();
        // The opacity is restored after dismiss has hidden the panel; the other way round the card
        // would flash up again. deleteLater leaves the panel alive for it.
        if (self && held)
            self->dismiss(held);
        if (weakPanel)
            weakPanel->setWindowOpacity(1.0);
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void QuickAccessController::open(const std::shared_ptr<Entry>& entry, bool findSensitiveInfo)
{
    m_services.open(entry->capture, findSensitiveInfo);
    dismiss(entry);
}

// Dismisses the card only if the copy succeeded; after a failure it stays, so the user can try
// again.
QCoro::Task<void> QuickAccessController::copy(QPointer<QuickAccessController> self, WeakEntry weak)
{
    std::shared_ptr<Entry> entry = weak.lock();
    if (!self || !entry || !self->m_services.copy)
        co_return;
    QCoro::Task<bool> copying = self->m_services.copy(entry->capture);
    // Without this the wait would keep the entry alive even if the card is dismissed meanwhile.
    entry.reset();
    const bool copied = co_await copying;
    entry = weak.lock();
    if (copied && self && entry)
        self->dismiss(entry);
}

QCoro::Task<void> QuickAccessController::trash(QPointer<QuickAccessController> self, WeakEntry weak)
{
    std::shared_ptr<Entry> entry = weak.lock();
    if (!self || !entry || !self->m_services.moveToTrash)
        co_return;
    // Kept as a copy, because the history and sidecar steps need it even if the card has closed
    // during the wait.
    const Capture capture = entry->capture;
    entry.reset();
    const QString path = capture.fileURL.toLocalFile();
    QCoro::Task<std::optional<QString>> moving = self->m_services.moveToTrash(path);
    // A value is the reason for the failure; an empty optional means the file was moved.
    const std::optional<QString> failure = co_await moving;
    if (!self)
        co_return;
    // Taken after the wait, so the services are those set now, not those at the time of the click.
    const Services& services = self->m_services;
    if (failure) {
        // The file is still there: so is its card, and the user hears why.
        if (services.showToast)
            services.showToast(QStringLiteral("Couldn't move to Trash"),
                               QFileInfo(path).fileName() + QStringLiteral(": ") + *failure,
                               QStringLiteral("exclamationmark.triangle.fill"));
        co_return;
    }
    if (services.removeFromHistory)
        services.removeFromHistory(capture);
    if (services.removeSidecar)
        services.removeSidecar(capture);
    if ((entry = weak.lock()))
        self->dismiss(entry);
}

QCoro::Task<void> QuickAccessController::scanForSensitiveInfo(QPointer<QuickAccessController> self, WeakEntry weak,
                                                              QImage image, QPointer<QuickAccessStatus> status)
{
    if (!self || !self->m_services.detectSensitiveInfo)
        co_return;
    int found = 0;
    try {
        // Both the call and the wait are inside the try, as either may throw. The coroutine's own
        // image handle is dropped before waiting, so it does not hold the pixels for the length of
        // the scan.
        QCoro::Task<int> detecting = self->m_services.detectSensitiveInfo(image);
        image = QImage();
        found = co_await detecting;
    } catch (...) {
        // A failed scan leaves the card without a badge.
        co_return;
    }
    if (found <= 0)
        co_return;
    // The panel owns the status and may have been deleted during the scan, which the QPointer
    // shows.
    if (status)
        status->setSensitiveCount(found);
    // The card stays a full delay after the badge appears.
    const std::shared_ptr<Entry> entry = weak.lock();
    if (self && self->contains(entry))
        self->scheduleDismiss(entry);
}

} // namespace stillwick
