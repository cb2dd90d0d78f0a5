// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QMimeData;
class QVariantAnimation;

namespace stillwick {

class QuickAccessStatus;

// The thumbnail card of one capture: the image in a light-blue frame; while
// the pointer is on it, a dim layer with round icon buttons along the top
// and text buttons across the middle; a badge when the sensitive-info scan
// found something. It only draws and reports: every control calls one of
// its callbacks, and a control whose callback is empty shows disabled. A
// double click opens the capture; dragging the card out offers its file.
class QuickAccessView : public QWidget {
    Q_OBJECT
public:
    enum class Control { trash, pin, share, close, copy, open, showInFolder, sensitiveBadge };

    // One control as it lies on the card.
    struct ControlItem {
        Control control = Control::close;
        QRectF rect;
        // The text of text buttons and the badge.
        QString title;
        // The symbol of icon buttons and the badge.
        QString symbol;
        QString toolTip;
        bool enabled = true;
    };

    struct Callbacks {
        std::function<void()> onCopy;
        std::function<void()> onShowInFinder;
        std::function<void()> onOpen;
        std::function<void()> onTrash;
        std::function<void()> onShare;
        std::function<void()> onPin;
        std::function<void()> onClose;
        std::function<void(bool hovering)> onHoverChanged;
        std::function<void()> onReviewSensitive;
    };

    static constexpr qreal framePadding = 5;
    static constexpr qreal frameRadius = 13;
    static constexpr qreal imageRadius = 8;
    static constexpr qreal iconButtonSize = 22;
    static constexpr int hoverFadeMilliseconds = 120;
    // The card grows from this scale when it first shows.
    static constexpr qreal appearingScale = 0.94;

    // `image` may be null until the scaled-down thumbnail is ready.
    QuickAccessView(const QImage& image, const QUrl& fileURL, bool isRecording, bool isUnsaved,
                    QuickAccessStatus* status, Callbacks callbacks, QWidget* parent = nullptr);
    ~QuickAccessView() override;

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);
    const QUrl& fileURL() const { return m_fileURL; }
    bool isRecording() const { return m_isRecording; }
    bool isUnsaved() const { return m_isUnsaved; }

    // The title of the button that opens the capture: "Annotate" for a
    // screenshot; for a recording "Trim" when it is a movie the editor can
    // cut (mp4, mov, m4v), else "Play".
    static QString openTitle(const QUrl& fileURL, bool isRecording);
    // The controls shown while the pointer is on a card of `size`, in
    // order: the top row left to right, then the text buttons, which keep
    // clear of the badge, if there are `findings`.
    static std::vector<ControlItem> hoverControls(const QSizeF& size, const QUrl& fileURL, bool isRecording,
                                                  bool isUnsaved, const Callbacks& callbacks, int findings = 0);
    // The badge for `count` findings in the card's bottom-left corner.
    static ControlItem badge(const QSizeF& size, int count, bool enabled);

    // What dragging a card out offers: the file's address and, for an image,
    // its contents in its own type (read only when a receiver asks). Empty
    // when the file cannot be read.
    static QMimeData* dragData(const QUrl& fileURL);

    // The controls that can be pressed now: the hover controls while
    // hovering, then the badge while there is one (it lies above them).
    std::vector<ControlItem> visibleControls() const;
    // The control a press at `point` would hit; the badge wins.
    std::optional<ControlItem> controlAt(const QPointF& point) const;

    bool isHovering() const { return m_isHovering; }
    bool hasAppeared() const { return m_hasAppeared; }
    // Sets the hover state as the pointer does (telling onHoverChanged);
    // without animation the dim layer and controls show at once.
    void setHovering(bool hovering, bool animated = true);
    // Ends the animations that are running, as their end states.
    void finishAnimations();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    int sensitiveCount() const;
    void trigger(Control control);
    void startDrag();
    void animate(QVariantAnimation*& animation, qreal& value, qreal target, int milliseconds, int easing);
    void paintControls(QPainter& painter, const QRectF& imageArea);
    void paintBadge(QPainter& painter);

    QImage m_image;
    QUrl m_fileURL;
    bool m_isRecording;
    bool m_isUnsaved;
    QPointer<QuickAccessStatus> m_status;
    Callbacks m_callbacks;
    bool m_composited;

    bool m_isHovering = false;
    bool m_hasAppeared = false;
    qreal m_hoverProgress = 0;
    qreal m_appearProgress = 0;
    qreal m_badgeProgress = 0;
    QVariantAnimation* m_hoverAnimation = nullptr;
    QVariantAnimation* m_appearAnimation = nullptr;
    QVariantAnimation* m_badgeAnimation = nullptr;

    std::optional<Control> m_pressed;
    std::optional<QPointF> m_dragStart;
};

} // namespace stillwick
