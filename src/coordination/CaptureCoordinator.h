// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "coordination/CaptureSession.h"

#include <QImage>
#include <QObject>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QScreen;

namespace stillwick {

class PermissionsManager;
class UserDefaults;

namespace screen {
class ScreenSource;
}

// The app's one capture session: what the menu shows of capturing (the last
// capture, the last error, whether a capture runs, the last area) with the
// rule for when observers hear of each, the busy guard, the selection and
// the one save pipeline that every flow shares (CaptureSession tells how a
// flow uses them). The flows themselves live in their subsystems and app/
// routes shortcuts and links to them. One exists for the whole process;
// everything happens on the main thread.
class CaptureCoordinator : public QObject, public CaptureSession {
    Q_OBJECT
    Q_PROPERTY(std::optional<stillwick::Capture> lastCapture READ lastCapture NOTIFY lastCaptureChanged)
    Q_PROPERTY(std::optional<QString> lastErrorMessage READ lastErrorMessage NOTIFY lastErrorMessageChanged)
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(std::optional<stillwick::CaptureCoordinator::LastArea> lastArea READ lastArea NOTIFY lastAreaChanged)

public:
    // Title and address of the page a captured browser window shows.
    struct BrowserPage {
        QString title;
        QUrl url;
    };

    // What the pipeline hands on to parts of the app that live elsewhere,
    // and the clock it dates captures by; app/ wires them. Each is a call
    // site: an empty function means that part is not there, and the pipeline
    // goes on without it.
    struct Services {
        // Records a kept capture in the history and queues it for search;
        // `pixels` is the saved image when at hand (null otherwise), which
        // the search reads instead of decoding the file again.
        std::function<void(const Capture&, const QImage& pixels)> addToHistory;
        // Gives the history entry with the capture's id the capture's context.
        std::function<void(const Capture&)> updateHistoryContext;
        // The floating thumbnail of a saved capture, on `screen` (null: the
        // controller picks one).
        std::function<void(const Capture&, const QImage&, QScreen* screen, double scaleFactor)> showQuickAccess;
        // Whether the application id belongs to a browser whose page address
        // can be read.
        std::function<bool(const std::optional<QString>& bundleID)> isSupportedBrowser;
        // The page shown in the browser's window with that title (any window
        // when none); nothing when it cannot be read or saving addresses is
        // off.
        std::function<QCoro::Task<std::optional<BrowserPage>>(
            std::optional<QString> bundleID, std::optional<QString> windowTitle, std::optional<qint64> processID)>
            browserPage;
        // The time a capture is saved at and the zone its file is named in;
        // the system's when empty.
        std::function<QDateTime()> now;
        std::optional<QTimeZone> timeZone;
    };

    // Captures `screen`'s displays and windows, asks `workspace` which
    // application is in front and reads the settings from `defaults`; all
    // four must outlive the coordinator.
    CaptureCoordinator(PermissionsManager& permissions, screen::ScreenSource& screen, workspace::Workspace& workspace,
                       const UserDefaults& defaults, QObject* parent = nullptr);
    ~CaptureCoordinator() override;

    PermissionsManager& permissions() const { return m_permissions; }
    const Services& services() const { return m_services; }
    void setServices(Services services);

    // --- Observed state --------------------------------------------------

    const std::optional<Capture>& lastCapture() const { return m_lastCapture; }
    const std::optional<QString>& lastErrorMessage() const { return m_lastErrorMessage; }
    // The failure reportFailure was given last, numbered in the order they
    // came (from 1): what waits for a capture tells a failure of its own
    // from an older one by the number. Nothing before the first.
    struct ReportedFailure {
        quint64 number = 0;
        QString text;
    };
    const std::optional<ReportedFailure>& lastReportedFailure() const { return m_lastReportedFailure; }
    bool isCapturing() const override { return m_isCapturing; }
    const std::optional<LastArea>& lastArea() const override { return m_lastArea; }

    // Writers, each with its own rule for when observers hear of it:
    // lastCapture and lastErrorMessage when the value differs (a capture by
    // all its fields), lastArea on every assignment. isCapturing is set only
    // through the busy guard and told when it flips.
    void setLastCapture(std::optional<Capture> capture);
    void setLastErrorMessage(std::optional<QString> message) override;
    void setLastArea(std::optional<LastArea> area) override;

    // --- The session -------------------------------------------------------

    std::optional<BusyGuard> beginCapture() override;
    bool hasScreenAccess() override;
    Frontmost frontmostApplication() override;
    void reactivate(const Frontmost& frontmost) override;
    QCoro::Task<std::optional<CaptureSelection>> select(std::vector<DisplaySnapshot> snapshots,
                                                        std::vector<WindowTarget> windows, SelectionMode mode) override;
    QCoro::Task<std::optional<CaptureSelection>> selectOnScreens(Frontmost frontmost, SelectionMode mode) override;
    void setPreselected(std::optional<Preselection> preselection) override { m_preselected = std::move(preselection); }
    bool hasPreselection() const override { return m_preselected.has_value(); }
    ScreenshotService screenshots() const override;
    QCoro::Task<void> captureAndSave(GrabStep grab) override;
    QCoro::Task<std::optional<BusyGuard>> captureAndSaveKeepingGuard(GrabStep grab) override;
    QCoro::Task<void> saveCapture(GrabResult grab, Frontmost frontmost) override;
    QCoro::Task<void> reportFailure(std::exception_ptr error) override;

    // Looks up the page address of a capture from a supported browser later.
    void attachBrowserPage(const Capture& capture, const std::optional<WindowTarget>& window);

Q_SIGNALS:
    void lastCaptureChanged();
    void lastErrorMessageChanged();
    void isCapturingChanged();
    void lastAreaChanged();

private:
    void setIsCapturing(bool value);
    // The pipeline; hands back the guard, or nothing when it did not start
    // (busy, no permission).
    QCoro::Task<std::optional<BusyGuard>> runPipeline(GrabStep grab);
    // Displays and windows to select on: the preselection's, else fresh ones.
    QCoro::Task<std::pair<std::vector<DisplaySnapshot>, std::vector<WindowTarget>>> screensToSelectOn();
    QCoro::Task<void> runBrowserPageLookup(Capture capture, QString bundleID, std::optional<WindowTarget> window);

    PermissionsManager& m_permissions;
    screen::ScreenSource& m_screen;
    workspace::Workspace& m_workspace;
    const UserDefaults& m_defaults;
    Services m_services;

    std::optional<Capture> m_lastCapture;
    std::optional<QString> m_lastErrorMessage;
    std::optional<ReportedFailure> m_lastReportedFailure;
    bool m_isCapturing = false;
    std::optional<Preselection> m_preselected;
    std::optional<LastArea> m_lastArea;
};

} // namespace stillwick
