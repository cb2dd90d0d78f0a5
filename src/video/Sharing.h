// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"
#include "text/RedactionDetector.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace stillwick {

class ToastController;
class UserDefaults;

// Passing a capture on (the destinations menu, the clipboard, a copy into a
// folder), after a look for sensitive content that lets the user review it
// in the editor first. Main thread.
namespace Sharing {

enum class Decision { proceed, review, cancel };

// The warning shown when the check finds something.
struct Alert {
    QString message; // "This capture shows 2 email addresses and 1 face"
    QString informative; // "Review it and hide what shouldn't be shared, or share it as it is."
    QStringList buttons; // "Review and Redact", "<Action> Anyway", "Cancel", in this order

    bool operator==(const Alert&) const = default;
};

// What the sharing operations need of the rest of the app.
struct Services {
    // The settings that turn the check off; none: as if nothing were stored
    // (the check is on).
    const UserDefaults* defaults = nullptr;
    // Looks for sensitive content; throws when it cannot tell.
    RedactionDetector::Scan detect;
    // Shows the alert; the index of the button pressed, or -1 when it was
    // dismissed another way.
    std::function<QCoro::Task<int>(const Alert&)> ask;
    // Opens the capture in the editor with the sensitive-info review started.
    std::function<void(const Capture&)> openForReview;
    // Puts the capture on the clipboard.
    std::function<void(const Capture&)> copyCapture;
    // Feedback for saving into a folder.
    ToastController* toasts = nullptr;
};

// Services with the real detector and alert, both reading `defaults` (which
// must outlive them); the editor, clipboard and toast parts are the caller's.
Services defaultServices(const UserDefaults& defaults);

// checkBeforeSharing; on unless a false Bool is stored.
bool isCheckEnabled(const UserDefaults& defaults);

// "1 face", "1 key or token and 2 card numbers", "2 email addresses, 1 phone
// number and 3 faces": counts per kind in the fixed kind order; "nothing
// sensitive" for none.
QString summary(const std::vector<SensitiveKind>& kinds);

// The warning for these findings and an action ("Share", "Save", "Copy").
Alert alert(const std::vector<SensitiveKind>& kinds, const QString& action);

// The decision for the alert's answer: the first button reviews, the second
// goes on, anything else cancels.
Decision decision(int pressedButton);

// The check: proceed at once when it is off, for recordings and for images
// that do not decode or cannot be checked; otherwise look, and ask when
// something was found.
QCoro::Task<Decision> check(const Capture& capture, const QString& action, const Services& services);
// The same for a picture in memory (an editor's annotated image).
QCoro::Task<Decision> checkImage(const QImage& image, const QString& action, const Services& services);

// The check with "Share", then the destinations menu at `rect` (the view's
// bounds when there is none), under it.
QCoro::Task<void> share(const Capture& capture, QWidget* view, std::optional<QRect> rect, const Services& services);

// The check with "Copy", then the clipboard and `onCopied`.
QCoro::Task<void> copy(const Capture& capture, std::function<void()> onCopied, const Services& services);

// The check with "Save", then a copy into the cloud folder with a toast.
QCoro::Task<void> saveToICloudDrive(const Capture& capture, const Services& services);

// The app's folder in the cloud drive; nothing when there is no cloud drive
// folder in the home folder (always, on this desktop).
std::optional<QString> iCloudDriveFolder();

// A path in `folder` for `name` that names no existing file: the name
// itself, else "base 2.ext", "base 3.ext" and so on ("base 2" for a name
// without an extension).
QString uniqueDestination(const QString& folder, const QString& name);

// Shows the file selected in the file manager.
void revealInFinder(const QString& path);

// Shows the alert as a window-modal warning box and waits for its answer
// without a nested event loop.
QCoro::Task<int> showAlert(const Alert& alert);

} // namespace Sharing
} // namespace stillwick
