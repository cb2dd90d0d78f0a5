// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppServices.h"
#include "automation/StillwickCommand.h"
#include "foundation/preferences/SettingsEnums.h"
#include "shortcuts/GlobalShortcut.h"
#include "text/TextFormat.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace stillwick {

class AllInOneFlow;
class CaptureCoordinator;
class ColorInspectorController;
class ColorPickFlow;
class MeasureFlow;
class OnScreenToolSession;
class PermissionsManager;
class FocusShortcuts;
class RecordingFlow;
class RecordingServices;
class ScreenshotFlows;
class ScrollingCaptureFlow;
class ScrollingServices;
class TextCapture;

// Every capture command of the app, whether it comes as a global shortcut
// (perform), a link (run) or a menu entry: the two dispatch tables, and the
// capture coordinator with the flows they lead to, each made here from the
// app's services with the capture session it needs. Main thread.
class CommandRouter : public QObject {
    Q_OBJECT
public:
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
        bool startInWindowMode = false; // captureArea
        qint64 seconds = 0; // delayedCapture
        ScrollingCaptureTarget target = ScrollingCaptureTarget::window; // captureScrolling
        TextFormat format = TextFormat::plain; // captureText
        bool operator==(const Operation&) const = default;
    };

    // `services` must hold the screen source, the workspace and the toasts;
    // `permissions` must outlive the router.
    CommandRouter(AppServices services, PermissionsManager& permissions, QObject* parent = nullptr);
    ~CommandRouter() override;

    // The flow a shortcut or link runs. Settings the tables name (the timer
    // delay, the scrolling target) are read now.
    static Operation operation(GlobalShortcut shortcut);
    static Operation operation(const StillwickCommand& command);

    QCoro::Task<void> perform(GlobalShortcut shortcut);
    QCoro::Task<void> run(StillwickCommand command);
    QCoro::Task<void> execute(Operation operation);

    const AppServices& services() const { return m_services; }
    CaptureCoordinator& coordinator() const { return *m_coordinator; }
    ScreenshotFlows& screenshots() const { return *m_screenshots; }
    TextCapture& text() const { return *m_text; }
    ColorPickFlow& colorPick() const { return *m_colorPick; }
    MeasureFlow& measure() const { return *m_measure; }
    AllInOneFlow& allInOne() const { return *m_allInOne; }
    // The one colour inspector, made on first use.
    ColorInspectorController& colorInspector();
    ScrollingCaptureFlow& scrolling() const { return *m_scrolling; }
    // The screen recording, which keeps its own state.
    RecordingFlow& recording() const { return *m_recording; }
    // A recording runs or is being finished.
    bool isRecording() const;

private:
    AppServices m_services;
    CaptureCoordinator* m_coordinator;
    ScreenshotFlows* m_screenshots;
    TextCapture* m_text;
    std::unique_ptr<RecordingServices> m_recordingServices;
    RecordingFlow* m_recording;
    // Outlives every recording session; its running scripts end with it.
    FocusShortcuts* m_focusShortcuts = nullptr;
    std::unique_ptr<OnScreenToolSession> m_toolSession;
    ColorInspectorController* m_colorInspector = nullptr;
    ColorPickFlow* m_colorPick = nullptr;
    MeasureFlow* m_measure = nullptr;
    AllInOneFlow* m_allInOne = nullptr;
    std::unique_ptr<ScrollingServices> m_scrollingServices;
    std::unique_ptr<ScrollingCaptureFlow> m_scrolling;
};

} // namespace stillwick
