// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordination/CaptureCoordinator.h"

#include "capture/CaptureError.h"
#include "foundation/Log.h"
#include "platform/workspace/PermissionsManager.h"

#include <QPointer>

namespace stillwick {

// Holds the observable capture state and lets one capture run at a time. Setters store the new
// value before they emit, so a slot that reads it back sees the current one. beginCapture tests
// the busy flag and then screen access, and its guard clears the flag again through
// setIsCapturing. A refused permission is reported through the last error message.
CaptureCoordinator::CaptureCoordinator(PermissionsManager& permissions, screen::ScreenSource& screen,
                                       workspace::Workspace& workspace, const UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_permissions(permissions), m_screen(screen), m_workspace(workspace), m_defaults(defaults)
{
}

CaptureCoordinator::~CaptureCoordinator() = default;

void CaptureCoordinator::setServices(Services services)
{
    m_services = std::move(services);
}

// --- Observed state ----------------------------------------------------------

void CaptureCoordinator::setLastCapture(std::optional<Capture> capture)
{
    // Compared before the move, which leaves the parameter in an unspecified state.
    const bool changed = capture != m_lastCapture;
    m_lastCapture = std::move(capture);
    if (changed)
        Q_EMIT lastCaptureChanged();
}

void CaptureCoordinator::setLastErrorMessage(std::optional<QString> message)
{
    const bool changed = message != m_lastErrorMessage;
    m_lastErrorMessage = std::move(message);
    if (changed)
        Q_EMIT lastErrorMessageChanged();
}

void CaptureCoordinator::setIsCapturing(bool value)
{
    if (value == m_isCapturing)
        return;
    m_isCapturing = value;
    Q_EMIT isCapturingChanged();
}

void CaptureCoordinator::setLastArea(std::optional<LastArea> area)
{
    m_lastArea = std::move(area);
    Q_EMIT lastAreaChanged();
}

// --- The busy guard --------------------------------------------------------------

std::optional<CaptureSession::BusyGuard> CaptureCoordinator::beginCapture()
{
    // No suspension from the test to the set: two commands can never both
    // pass.
    if (m_isCapturing) {
        qCInfo(log::Capture) << "A capture is already running; the new command is dropped";
        return std::nullopt;
    }
    // Asked after the busy test, so a dropped command triggers no permission request, and before
    // the flag is set, so a refusal leaves isCapturing false.
    if (!hasScreenAccess())
        return std::nullopt;
    setIsCapturing(true);
    // The guard may outlive the coordinator; the QPointer is null by then and releasing does
    // nothing.
    return makeGuard([self = QPointer<CaptureCoordinator>(this)] {
        if (self)
            self->setIsCapturing(false);
    });
}

bool CaptureCoordinator::hasScreenAccess()
{
    m_permissions.refresh();
    if (m_permissions.hasScreenRecordingAccess())
        return true;
    // The answer to this request is not looked at here: the current command fails regardless, and
    // the next one checks again.
    m_permissions.requestScreenRecordingAccess();
    setLastErrorMessage(CaptureError::permissionDenied().description());
    return false;
}

// --- The application in front ----------------------------------------------------

CaptureSession::Frontmost CaptureCoordinator::frontmostApplication()
{
    return m_workspace.frontmostApplication();
}

void CaptureCoordinator::reactivate(const Frontmost& frontmost)
{
    // An application without an identifier compares unequal to the app's own and is therefore
    // activated.
    if (!frontmost || frontmost->bundleIdentifier == std::optional<QString>(QStringLiteral(STILLWICK_APP_ID)))
        return;
    m_workspace.activate(*frontmost);
}

ScreenshotService CaptureCoordinator::screenshots() const
{
    return ScreenshotService(m_screen, m_defaults);
}

} // namespace stillwick
