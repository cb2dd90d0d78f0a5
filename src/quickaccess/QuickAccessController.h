// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "foundation/Async.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "quickaccess/QuickAccessStatus.h"
#include "quickaccess/QuickAccessView.h"
#include "quickaccess/SwipeHostingView.h"

class QWidget;

namespace stillwick {

class UserDefaults;

// The floating thumbnail cards after each capture, stacked upwards from the
// bottom-left corner of one screen, newest at the bottom. Each closes by
// itself after the delay the settings give unless the pointer rests on it,
// and offers the next steps: copy, open, show in the folder or save, move to
// the Trash, share, pin, close, swipe away. For a screenshot it also starts
// the sensitive-info scan, whose findings become a badge, and the smart
// tags. Every step that lives in another part of the app comes in as a
// service. Main thread.
class QuickAccessController : public QObject {
    Q_OBJECT
public:
    // Waits for a duration and tells whether it passed (false: cancelled).
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;

    // What the cards' actions reach in other parts of the app. An empty
    // function means that part is not there: its control shows disabled,
    // or the step is left out.
    struct Services {
        // Opens the capture in the annotation editor (in the sensitive-info
        // review when asked), a recording in the video window.
        std::function<void(const Capture&, bool findSensitiveInfo)> open;
        // Copies the capture after the check before sharing; true when it
        // was copied (false: the user cancelled or went to review).
        std::function<QCoro::Task<bool>(Capture capture)> copy;
        // The share picker for the capture next to `anchor`.
        std::function<QCoro::Task<void>(Capture capture, QPointer<QWidget> anchor)> share;
        // Saves an unsaved capture into the captures folder and lists it;
        // it reports its outcome in a toast itself.
        std::function<std::optional<Capture>(const Capture&)> persist;
        std::function<void(const QString& path)> showInFolder;
        // Moves the file to the Trash; nothing on success, else the reason.
        std::function<QCoro::Task<std::optional<QString>>(QString path)> moveToTrash;
        // Drop a trashed capture from the history and remove its sidecar
        // project (the image as it was before annotating).
        std::function<void(const Capture&)> removeFromHistory;
        std::function<void(const Capture&)> removeSidecar;
        // Pins the card's image at `scale` pixels per point on `screen`.
        std::function<void(const QImage& image, double scale, QScreen* screen)> pin;
        // The number of sensitive findings in the image; throws when the
        // scan fails. Runs its work off the main thread.
        std::function<QCoro::Task<int>(QImage image)> detectSensitiveInfo;
        // Summary and tags for the history, when the user has smart tags on;
        // it runs to its end by itself, card or no card.
        std::function<void(const Capture&, const QImage&)> requestSmartTags;
        std::function<void(const QString& title, const std::optional<QString>& detail, const QString& systemImage)>
            showToast;
        // The close timer's clock; a real sleep when empty.
        Sleep sleep;
    };

    // One card on screen.
    struct Entry {
        Capture capture;
        // What a screenshot's card pins: the capture's image as shown, at
        // its pixels per point.
        QImage image;
        double scale = 1.0;
        QPointer<SwipeHostingView> panel;
        QPointer<QuickAccessView> view;
        QPointer<QuickAccessStatus> status;
        std::optional<CancellationToken> dismissTask;
        // The card shows once its scaled-down image is ready.
        bool isShown = false;
    };

    static constexpr int panelWidth = 220;
    static constexpr int minimumPanelHeight = 90;
    static constexpr int maximumPanelHeight = 260;
    static constexpr int margin = 16;
    static constexpr int spacing = 12;
    static constexpr std::chrono::milliseconds slideDuration{200};
    static constexpr std::chrono::milliseconds swipeDuration{180};
    // A swiped card leaves this far beyond its own width.
    static constexpr int swipeOvershoot = 40;

    // `defaults`: the settings the cards read (where they go, how long they
    // stay, whether a screenshot is checked); it must outlive the controller.
    QuickAccessController(Services services, const UserDefaults& defaults, QObject* parent = nullptr);
    ~QuickAccessController() override;

    void setServices(Services services);
    const Services& services() const { return m_services; }

    // Adds a card for a saved capture. `image` is the capture as saved (for
    // a recording a still of it); the card keeps only a copy scaled down to
    // its size, made off the main thread. `screen` is the captured
    // display's, `scale` its pixels per point.
    void show(const Capture& capture, const QImage& image, QScreen* screen, double scale);

    // The cards, newest first.
    const std::vector<std::shared_ptr<Entry>>& entries() const { return m_entries; }
    // The screen of the newest card; it stays after the last card went.
    QScreen* screen() const { return m_screen; }

    // A card's height for an image of these pixels: 220 points wide, as
    // tall as the image's proportions say, between 90 and 260.
    static int panelHeight(const QSize& pixels);
    // Where cards of these sizes (newest first) go on `visibleFrame`.
    static std::vector<QRect> stackFrames(const QRect& visibleFrame, const std::vector<QSize>& sizes);
    // The image a card shows: `image` scaled down to cover `pixels`, its
    // proportions kept. Safe on any thread.
    static QImage thumbnail(const QImage& image, const QSize& pixels);

    // What the card's controls do; the card reaches them only through its
    // callbacks.
    void dismiss(const std::shared_ptr<Entry>& entry);
    void animateOut(const std::shared_ptr<Entry>& entry);
    void scheduleDismiss(const std::shared_ptr<Entry>& entry);
    void layout(bool animated, const std::shared_ptr<Entry>& newEntry = nullptr);

Q_SIGNALS:
    // A card was mapped, or went away.
    void cardShown(QWidget* panel);
    void cardDismissed(QWidget* panel);

private:
    using WeakEntry = std::weak_ptr<Entry>;

    void open(const std::shared_ptr<Entry>& entry, bool findSensitiveInfo);
    bool contains(const std::shared_ptr<Entry>& entry) const;
    void showWhenReady(const std::shared_ptr<Entry>& entry, const QImage& image);

    static QCoro::Task<void> prepareCard(QPointer<QuickAccessController> self, WeakEntry weak, QImage image,
                                         QSize pixels);
    static QCoro::Task<void> dismissLater(QPointer<QuickAccessController> self, WeakEntry weak, Sleep sleep,
                                          std::chrono::milliseconds delay, CancellationToken token);
    static QCoro::Task<void> copy(QPointer<QuickAccessController> self, WeakEntry weak);
    static QCoro::Task<void> share(QPointer<QuickAccessController> self, WeakEntry weak);
    static QCoro::Task<void> trash(QPointer<QuickAccessController> self, WeakEntry weak);
    static QCoro::Task<void> scanForSensitiveInfo(QPointer<QuickAccessController> self, WeakEntry weak, QImage image,
                                                  QPointer<QuickAccessStatus> status);

    Services m_services;
    const UserDefaults& m_defaults;
    std::vector<std::shared_ptr<Entry>> m_entries;
    QPointer<QScreen> m_screen;
};

} // namespace stillwick
