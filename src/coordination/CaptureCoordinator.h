// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "automation/StillwickCommand.h"
#include "text/TextFormat.h"
#include "capture/Capture.h"
#include "capture/CaptureDecoration.h"
#include "capture/DisplaySnapshot.h"
#include "capture/WindowTarget.h"
#include "foundation/Async.h"
#include "platform/workspace/FrontmostApplication.h"
#include "selection/CaptureSelection.h"
#include "selection/SRGBColor.h"
#include "foundation/preferences/SettingsEnums.h"
#include "shortcuts/GlobalShortcut.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace stillwick {

class AllInOneFlow;
class ColorInspectorController;
class ColorPickFlow;
class MeasureFlow;
class PermissionsManager;

// Runs every capture command of the app, from the permission check to the
// saved file, and holds what the menu shows of it: the last capture, the
// last error, whether a capture is running. One exists for the
// whole process; everything happens on the main thread. Commands come in as
// global shortcuts (perform), links (run) or direct calls of the flows.
class CaptureCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<stillwick::Capture> lastCapture READ lastCapture NOTIFY lastCaptureChanged)
    Q_PROPERTY(std::optional<QString> lastErrorMessage READ lastErrorMessage NOTIFY lastErrorMessageChanged)
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(std::optional<stillwick::CaptureCoordinator::LastArea> lastArea READ lastArea NOTIFY lastAreaChanged)

public:
    // The display and pixel rectangle of the last area screenshot, for
    // repeating it.
    struct LastArea {
        std::uint32_t displayID = 0;
        // Pixels of that display's image, origin at its top left.
        QRect pixelRect;
        bool operator==(const LastArea&) const = default;
    };

    // What a grab step hands to the save step.
    struct GrabResult {
        // Before decoration.
        QImage image;
        // Pixels per point of the display the image came from.
        double scaleFactor = 1.0;
        // That display; the thumbnail goes to its screen.
        std::uint32_t displayID = 0;
        // Only for window captures.
        std::optional<WindowTarget> window;
        CaptureDecoration decoration;
    };

    using Frontmost = std::optional<workspace::RunningApplication>;
    // Produces the image of one command, or nothing when there is none to
    // save (cancelled, or not an area or window). May throw.
    using GrabStep = std::function<QCoro::Task<std::optional<GrabResult>>(Frontmost frontmost)>;

    // One entry of the two dispatch tables: which flow a shortcut or link
    // runs, with the values it is given.
    struct Operation {
        enum class Kind {
            allInOne,
            captureArea,
            captureFullscreen,
            repeatLastArea,
            delayedCapture,
            captureScrolling,
            captureText,
            pickAndCopyColor,
            measure,
            recordScreen,
            showHistory,
        };
        Kind kind = Kind::captureArea;
        bool startInWindowMode = false;                                    // captureArea
        qint64 seconds = 0;                                                // delayedCapture
        ScrollingCaptureTarget target = ScrollingCaptureTarget::window;    // captureScrolling
        TextFormat format = TextFormat::plain;                             // captureText
        bool operator==(const Operation&) const = default;
    };

    // Title and address of the page a captured browser window shows.
    struct BrowserPage {
        QString title;
        QUrl url;
    };

    // What the flows hand on to parts of the app that live elsewhere. Each
    // is a call site: an empty function means that part is not there, and
    // the flow goes on without it.
    struct Services {
        // Records a kept capture in the history and queues it for search.
        std::function<void(const Capture&)> addToHistory;
        // Gives the history entry with the capture's id the capture's context.
        std::function<void(const Capture&)> updateHistoryContext;
        // Brings the history window forward.
        std::function<void()> showHistoryWindow;
        // The floating thumbnail of a saved capture, on `screen` (null: the
        // controller picks one).
        std::function<void(const Capture&, const QImage&, QScreen* screen, double scaleFactor)> showQuickAccess;
        // Whether the application id belongs to a browser whose page address
        // can be read.
        std::function<bool(const std::optional<QString>& bundleID)> isSupportedBrowser;
        // The page shown in the browser's window with that title (any window
        // when none); nothing when it cannot be read or saving addresses is
        // off.
        std::function<QCoro::Task<std::optional<BrowserPage>>(std::optional<QString> bundleID,
                                                              std::optional<QString> windowTitle,
                                                              std::optional<qint64> processID)>
            browserPage;
        // The screen-recording command, which starts a recording or stops
        // the running one; the recording subsystem keeps its state.
        std::function<QCoro::Task<void>()> recordScreen;
        // A recording runs or is being finished; the on-screen tools wait
        // for it.
        std::function<bool()> isRecording;
        // Opens a web address in the user's browser.
        std::function<void(const QUrl&)> openURL;
    };

    // The parts of the app this build has, wired to their shared instances.
    static Services standardServices();

    // Starts with the standard services.
    explicit CaptureCoordinator(PermissionsManager& permissions, QObject* parent = nullptr);
    ~CaptureCoordinator() override;

    PermissionsManager& permissions() const { return m_permissions; }
    const Services& services() const { return m_services; }
    void setServices(Services services);

    // --- Observed state --------------------------------------------------

    const std::optional<Capture>& lastCapture() const { return m_lastCapture; }
    const std::optional<QString>& lastErrorMessage() const { return m_lastErrorMessage; }
    bool isCapturing() const { return m_isCapturing; }
    const std::optional<LastArea>& lastArea() const { return m_lastArea; }

    // Writers, each with its own rule for when observers hear of it:
    // lastCapture and lastErrorMessage when the value differs (a capture by
    // all its fields), the flag when it flips, lastArea on every
    // assignment.
    void setLastCapture(std::optional<Capture> capture);
    void setLastErrorMessage(std::optional<QString> message);
    void setIsCapturing(bool value);
    void setLastArea(std::optional<LastArea> area);

    // --- Dispatch ----------------------------------------------------------

    // The flow a shortcut or link runs. Settings the tables name (the timer
    // delay, the scrolling target) are read now.
    static Operation operation(GlobalShortcut shortcut);
    static Operation operation(const StillwickCommand& command);

    QCoro::Task<void> perform(GlobalShortcut shortcut);
    QCoro::Task<void> run(StillwickCommand command);
    QCoro::Task<void> execute(Operation operation);

    // Puts the image on the clipboard, replacing what was there; `scale` is
    // its pixels per point.
    static void copyImageToPasteboard(const QImage& image, double scale);

    // --- Flows ---------------------------------------------------------------

    QCoro::Task<void> captureArea(bool startInWindowMode);
    // The display under the pointer, or every display when
    // "fullscreenAllDisplays" is on.
    QCoro::Task<void> captureFullscreen();
    QCoro::Task<void> repeatLastArea();
    QCoro::Task<void> delayedFullscreenCapture(qint64 seconds);
    // Select first, capture afresh after the countdown.
    QCoro::Task<void> delayedCapture(qint64 seconds);
    QCoro::Task<void> allInOne();
    QCoro::Task<std::optional<SRGBColor>> pickColor();
    QCoro::Task<void> pickAndCopyColor();
    QCoro::Task<void> measure();
    QCoro::Task<void> captureScrolling(ScrollingCaptureTarget target);
    // Select, read the text there and put it on the clipboard in `format`;
    // a toast tells what was copied.
    QCoro::Task<void> captureText(TextFormat format);
    // Starts a recording, or stops the running one.
    QCoro::Task<void> recordScreen();

    // --- The capture-and-save pipeline, shared by the flows ----------------

    // Busy guard, permission check, grab step, then save or failure report.
    QCoro::Task<void> captureAndSave(GrabStep grab);
    // The user's selection on these frozen displays, or the all-in-one
    // selection waiting in `preselected`.
    QCoro::Task<std::optional<CaptureSelection>> select(std::vector<DisplaySnapshot> snapshots,
                                                        std::vector<WindowTarget> windows, SelectionMode mode);
    // Busy guard and permission check; true when the flow may go on, with
    // isCapturing now set.
    bool beginCapture();
    // The displays (or the all-in-one preselection) through the selector,
    // then the keyboard back to `frontmost` whatever the user chose.
    QCoro::Task<std::optional<CaptureSelection>> selectOnScreens(const Frontmost& frontmost, SelectionMode mode);
    // Decorates, writes, copies, records and shows one grabbed image; reports
    // its own failure and clears isCapturing at its end.
    QCoro::Task<void> saveCapture(GrabResult grab, Frontmost frontmost);
    // Looks up the page address of a capture from a supported browser later.
    void attachBrowserPage(const Capture& capture, const std::optional<WindowTarget>& window);
    // An alert for a UserFacingError (awaited until closed), the last error
    // message for every failure.
    QCoro::Task<void> reportFailure(std::exception_ptr error);

    // --- Text results -----------------------------------------------------------

    // Copies the codes' payloads, else the text, and shows what was copied
    // with a follow-up button when the text looks like a table or code.
    void showRecognizedText(const QString& text, const QStringList& codes,
                            const std::vector<TextRecognizer::TextLine>& pieces, const QImage& image);
    // Copies the pieces laid out with their indentation.
    QCoro::Task<void> copyKeepingIndentation(std::vector<TextRecognizer::TextLine> pieces);
    // Copies the pieces as a CSV or Markdown table, or the text when they do
    // not form one.
    QCoro::Task<void> copyAsTable(QString text, std::vector<TextRecognizer::TextLine> pieces, QImage image,
                                  TextFormat format);
    // The address when it is a web page (http or https, in any case).
    static std::optional<QUrl> openableURL(const QUrl& url);

    // A selection made in the all-in-one toolbar, for the next `select`.
    struct Preselection {
        std::vector<DisplaySnapshot> snapshots;
        std::vector<WindowTarget> windows;
        CaptureSelection selection;
    };
    void setPreselected(std::optional<Preselection> preselection) { m_preselected = std::move(preselection); }
    bool hasPreselection() const { return m_preselected.has_value(); }

    // The one colour inspector, made on first use.
    ColorInspectorController& colorInspector();

Q_SIGNALS:
    void lastCaptureChanged();
    void lastErrorMessageChanged();
    void isCapturingChanged();
    void lastAreaChanged();

private:
    // Refreshes the screen permission; without it, asks for it and records
    // the error.
    bool hasScreenAccess();
    // The pipeline; with `holdFlag` isCapturing stays set at its end for the
    // caller to clear. False when it did not start (busy, no permission).
    QCoro::Task<bool> runPipeline(GrabStep grab, bool holdFlag);
    // The text of a failure as the user reads it.
    static QString failureText(std::exception_ptr error);
    // The part of `rect` inside the image; nothing when they do not overlap.
    static std::optional<QImage> crop(const QImage& image, const QRect& rect);
    // The image the user selects for reading text, or nothing when cancelled.
    QCoro::Task<std::optional<QImage>> selectTextImage(Frontmost frontmost);
    // The second, literal reading behind "Keep Indentation".
    static QCoro::Task<void> keepIndentationOf(QPointer<CaptureCoordinator> coordinator, QImage image);
    // Replaces the clipboard with one plain text.
    static void copyTextToPasteboard(const QString& text);
    // The save step without touching isCapturing.
    QCoro::Task<void> saveGrab(GrabResult grab, Frontmost frontmost);
    // Gives the keyboard back to the application that was in front, unless
    // that was this one.
    static void reactivate(const Frontmost& frontmost);
    // Displays and windows to select on: the preselection's, else fresh ones.
    QCoro::Task<std::pair<std::vector<DisplaySnapshot>, std::vector<WindowTarget>>> screensToSelectOn();

    // The area cut out of the display's image; throws when nothing of it is
    // on that display.
    static GrabResult areaGrab(const DisplaySnapshot& snapshot, const QRect& pixelRect);
    // A fresh image of the window, its thumbnail for `displayID`'s screen.
    static QCoro::Task<GrabResult> windowGrab(WindowTarget target, std::uint32_t displayID);
    QCoro::Task<std::optional<GrabResult>> grabSelection(Frontmost frontmost, bool startInWindowMode);
    QCoro::Task<std::optional<GrabResult>> grabDisplayUnderMouse();
    QCoro::Task<std::optional<GrabResult>> grabAllDisplays(std::shared_ptr<std::vector<DisplaySnapshot>> snapshots);
    QCoro::Task<std::optional<GrabResult>> grabLastArea(LastArea area);
    QCoro::Task<std::optional<GrabResult>> grabAfterCountdown(Frontmost frontmost, qint64 seconds);
    // One further display of an all-displays capture, saved while the flag
    // is still held for the whole capture.
    QCoro::Task<void> saveAdditionalDisplay(DisplaySnapshot snapshot);
    QCoro::Task<void> runBrowserPageLookup(Capture capture, QString bundleID, std::optional<WindowTarget> window);

    // The colour pick, measuring and all-in-one flows, and what they are
    // given of this coordinator; made on first use.
    class ToolServices;
    void makeTools();

    PermissionsManager& m_permissions;
    Services m_services;
    std::shared_ptr<ToolServices> m_toolServices;
    QPointer<ColorPickFlow> m_colorPick;
    QPointer<MeasureFlow> m_measure;
    QPointer<AllInOneFlow> m_allInOne;
    QPointer<ColorInspectorController> m_colorInspector;

    std::optional<Capture> m_lastCapture;
    std::optional<QString> m_lastErrorMessage;
    bool m_isCapturing = false;
    std::optional<Preselection> m_preselected;
    std::optional<LastArea> m_lastArea;
};

} // namespace stillwick
