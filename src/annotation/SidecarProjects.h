// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// Keeping the folder of sidecar projects clean. A sidecar holds the capture
// as it was before anything was drawn or hidden on it, so it must not outlive
// its capture: it goes when the capture is trashed or removed, and sidecars
// whose capture has vanished by other means are purged at launch.
namespace stillwick::SidecarProjects {

// "<data folder>/local.stillwick.Stillwick/Projects".
QUrl folder();

// Deletes the sidecar of that capture, if there is one (a link in its place
// is removed, not followed). True when nothing of it is left.
bool remove(const QUrl& captureURL, const QUrl& sidecarFolder = folder());

// Deletes every sidecar whose capture file is definitely gone, and temporary
// packages left by an interrupted write. A sidecar that does not say which
// capture it belongs to is kept, and so is one whose capture lies in a folder
// that cannot be read or on a disk that is not mounted. Returns how many packages were deleted.
// Does file work only: may run off the GUI thread.
int purgeOrphans(const QUrl& sidecarFolder = folder());

} // namespace stillwick::SidecarProjects
