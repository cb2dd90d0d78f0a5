// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/WindowTarget.h"
#include "foundation/Error.h"
#include "foundation/preferences/SettingsEnums.h"
#include "platform/browser/BrowserScripting.h"
#include "platform/screen/ScreenSource.h"
#include "scrolling/BrowserPageComposer.h"
#include "scrolling/BrowserPageExpander.h"
#include "scrolling/ScrollEvents.h"
#include "shortcuts/HotKeyCenter.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace stillwick {

// What the inspect scripts report of a page, in CSS pixels.
struct PageMetrics {
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
    };
    // What scrolls: "none" when nothing does.
    QString kind;
    double dpr = 1;
    double innerWidth = 0;
    double innerHeight = 0;
    std::optional<double> scrollTop;
    std::optional<double> scrollHeight;
    std::optional<double> clientHeight;
    // The page's visible rectangle in the viewport.
    std::optional<Rect> rect;
    std::optional<double> scrollLeft;
    std::optional<double> scrollWidth;
    std::optional<double> clientWidth;

    // Every field and its value, for the log.
    QString description() const;
};

// A whole web page from one browser window: the browser scrolls its page
// with our page scripts, the window is grabbed after every step (through
// its own pixmap, so it may be covered) and the pieces are laid over each
// other. A small panel over the window shows the progress and offers Cancel
// and Esc. One run per object; main thread.
class BrowserPageCapture : public QObject {
    Q_OBJECT
public:
    struct Result {
        // Nothing when the user cancelled.
        std::optional<QImage> image;
        // Image pixels per point of the window; 0 when cancelled.
        double scale = 0;
    };

    // What the capture works through; the app gives its screen and a way to
    // bring the window forward (without them nothing can be grabbed and the
    // window stays where it is); each other empty member stands for the
    // app's own (the hot keys, real waits, BrowserScripting).
    struct Environment {
        screen::ScreenSource* screens = nullptr;
        HotKeyCenter* hotKeys = nullptr;
        ScrollSleep sleep;
        BrowserPageExpander::Runner pageScripts;
        std::function<void(const WindowTarget&)> raise;
    };

    static constexpr int maximumLength = 40000;
    static constexpr std::uint32_t escapeKeyCode = 53;

    // Nothing for a window that is not a supported browser's. `settings`
    // (whether text boxes grow, which way the page goes) must outlive it.
    static std::unique_ptr<BrowserPageCapture> make(const WindowTarget& window, const UserDefaults& settings);
    static std::unique_ptr<BrowserPageCapture> make(const WindowTarget& window, Environment environment,
                                                    const UserDefaults& settings);
    ~BrowserPageCapture() override;

    // Throws UserFacingError, CaptureError or the screen's error.
    QCoro::Task<Result> run();

    // The inspect script's answer; throws UserFacingError when it is not
    // page metrics.
    static PageMetrics decodePageMetrics(const QString& output);
    // A scroll script's answer as (position, extent) for the direction.
    static std::pair<double, double> decodeScrollReply(const QString& output, ScrollDirection direction);
    // `rect` of `image` in a bitmap of its own; nothing when it cannot be cut.
    static std::optional<QImage> crop(const QImage& image, const QRect& rect);
    // The part of a W × H grab that shows the page, with `factor` grab
    // pixels per CSS pixel; empty when the page is not inside it.
    static QRect pageRect(QSize grab, const PageMetrics& metrics, double factor, BrowserScripting::Family family);
    // The failure of a page script as the user reads it.
    static UserFacingError scriptingError(const BrowserScripting::Failure& failure);

    // Brings the window to the front: the page scripts work in the front
    // window of the browser.
    void raiseWindow();
    // The window's frame in Qt's global coordinates.
    QRectF windowFrameOnScreen() const { return m_window.frame; }
    void showHUD();
    void closeHUD();
    void cancel() { m_isCancelled = true; }

    const WindowTarget& window() const { return m_window; }
    BrowserScripting::Family family() const { return m_family; }
    BrowserPageCaptureStatus& status() { return m_status; }
    bool isCancelled() const { return m_isCancelled; }
    QWidget* panel() const { return m_panel; }
    bool hasCancelHotKey() const { return m_cancelHotKey.has_value(); }

private:
    BrowserPageCapture(const WindowTarget& window, BrowserScripting::Family family, Environment environment,
                       const UserDefaults& settings);

    struct Run;
    QCoro::Task<BrowserScripting::Result> script(QString name, BrowserScripting::Parameters parameters);
    QCoro::Task<Result> capturePage(Run& run);
    QCoro::Task<std::pair<double, double>> scrollTo(Run& run, double target);
    QCoro::Task<QImage> grab(Run& run);
    QCoro::Task<void> cleanUp(const Run& run);
    QCoro::Task<void> sleep(std::chrono::milliseconds duration);
    screen::ScreenSource& screens() const;
    HotKeyCenter& hotKeyCenter() const;

    WindowTarget m_window;
    BrowserScripting::Family m_family;
    Environment m_environment;
    const UserDefaults& m_settings;
    BrowserPageExpander m_expander;
    BrowserPageCaptureStatus m_status;
    bool m_isCancelled = false;
    QPointer<QWidget> m_panel;
    std::optional<HotKeyToken> m_cancelHotKey;
};

} // namespace stillwick
