// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsEnums.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Reading the stored settings with the fallbacks every reader applies. No
// default is ever registered or written: a key is absent until the user (or
// a component) writes it, and each read below turns an absent value, or one
// of the wrong kind, into the key's default. Nothing is cached; every call
// reads the standard user defaults again, so a change applies from the next
// read on. Main thread only.
namespace stillwick::StoredSettings {

// --- The store's conventions, for any key --------------------------------

// A Boolean whose default is on: taken only when a Bool is stored, else on.
bool readBoolDefaultOn(const UserDefaults& defaults, const QString& key);
// A Boolean whose default is off: the plain Boolean read, absent is off.
bool readBoolDefaultOff(const UserDefaults& defaults, const QString& key);
// The values the settings window's control of a number setting offers,
// from the lowest to the highest. Readers hold what is stored within them:
// a number written by hand or by another program reaches no further than
// the window could have set it.
struct NumberRange {
    double minimum = 0;
    double maximum = 0;

    // `value` moved to the nearer end when it lies outside.
    double hold(double value) const;
    int hold(qint64 value) const;
};

// A stored number (integer or double) held within `range`, else `fallback`
// (also for a stored number that is not finite).
double readDouble(const UserDefaults& defaults, const QString& key, double fallback, NumberRange range);
// The plain string read; `fallback` only when the key is absent or holds
// nothing string-like (an empty stored string stays empty).
QString readString(const UserDefaults& defaults, const QString& key, const QString& fallback);

// The case whose raw string is stored; absent, unknown or wrongly cased
// strings read as the default case.
template <typename E> E readEnum(const UserDefaults& defaults, const QString& key)
{
    return enumFromRaw<E>(defaults.stringForKey(key)).value_or(EnumCases<E>::defaultCase);
}

// Stores the raw string of the case.
template <typename E> void writeEnum(UserDefaults& defaults, const QString& key, E value)
{
    defaults.setString(key, rawValue(value));
}

// --- Defaults that are not a Boolean or an enumeration case -------------

// The settings window shows these for absent keys, as the readers use them.
namespace Default {
inline constexpr double backdropPadding = 48;
inline constexpr double captureBorderWidth = 0;
inline const QString captureBorderColor = QStringLiteral("#1D1D1F");
inline constexpr int recordingFramesPerSecond = 30;
inline constexpr int thumbnailCloseAfterSeconds = 10;
inline constexpr int captureTimerDelay = 5;
inline const QString smartTagsModel = QStringLiteral("claude-haiku-4-5-20251001");
} // namespace Default

// The ranges of the number settings, as their controls offer them: two
// sliders and two pickers (24, 30 or 60 frames a second; 5, 10 or 30
// seconds, or 0 for never). The timer's delay is mapped by its reader.
namespace Range {
inline constexpr NumberRange backdropPadding{16, 160};
inline constexpr NumberRange captureBorderWidth{0, 16};
inline constexpr NumberRange recordingFramesPerSecond{24, 60};
inline constexpr NumberRange thumbnailCloseAfterSeconds{0, 30};
} // namespace Range

// --- One reader per key --------------------------------------------------

// Keys the settings window edits.
SettingsTab settingsTab(const UserDefaults& defaults);
bool updatesAutomatically(const UserDefaults& defaults);
bool expandScrollBoxesInBrowsers(const UserDefaults& defaults);
// The stored path whenever the key holds a string, else the folder
// "Stillwick" in the Pictures folder. Creates nothing.
QString saveDirectory(const UserDefaults& defaults);
ImageFormat imageFormat(const UserDefaults& defaults);
bool copyToClipboard(const UserDefaults& defaults);
bool saveToFolder(const UserDefaults& defaults);
ScrollDirection scrollingCaptureDirection(const UserDefaults& defaults);
ScrollingCaptureTarget scrollingCaptureTarget(const UserDefaults& defaults);
bool windowShadow(const UserDefaults& defaults);
Backdrop backdrop(const UserDefaults& defaults);
double backdropPadding(const UserDefaults& defaults);
CanvasAspect backdropAspect(const UserDefaults& defaults);
bool backdropAutoBalance(const UserDefaults& defaults);
QString backdropImagePath(const UserDefaults& defaults);
double captureBorderWidth(const UserDefaults& defaults);
QString captureBorderColor(const UserDefaults& defaults);
bool backdropAppliesToAreaCaptures(const UserDefaults& defaults);
RecordingFormat recordingFormat(const UserDefaults& defaults);
// 30 when absent or below 1; otherwise held within its range.
int recordingFramesPerSecond(const UserDefaults& defaults);
bool recordingMicrophone(const UserDefaults& defaults);
bool recordingSystemAudio(const UserDefaults& defaults);
bool recordingShowCursor(const UserDefaults& defaults);
VideoCodec recordingCodec(const UserDefaults& defaults);
bool focusWhileRecording(const UserDefaults& defaults);
QString focusStartShortcut(const UserDefaults& defaults);
QString focusStopShortcut(const UserDefaults& defaults);
bool recordingSmoothPointer(const UserDefaults& defaults);
bool webcamEnabled(const UserDefaults& defaults);
WebcamShape webcamShape(const UserDefaults& defaults);
WebcamSize webcamSize(const UserDefaults& defaults);
WebcamCorner webcamCorner(const UserDefaults& defaults);
bool recordingHighlightClicks(const UserDefaults& defaults);
KeystrokeMode recordingKeystrokeMode(const UserDefaults& defaults);
bool fullscreenAllDisplays(const UserDefaults& defaults);
HistoryRetention historyRetention(const UserDefaults& defaults);
// 10 when absent or not an integer; 0 means never. Held within its range.
int thumbnailCloseAfterSeconds(const UserDefaults& defaults);
ThumbnailDisplay thumbnailDisplay(const UserDefaults& defaults);
bool hideDesktopIconsAndWidgets(const UserDefaults& defaults);
ColorFormat colorCopyFormat(const UserDefaults& defaults);
// 3 and 10 are kept; every other value, absent included, reads as 5.
int captureTimerDelay(const UserDefaults& defaults);
bool blocklistHideNotifications(const UserDefaults& defaults);
bool blocklistApplyToScreenshots(const UserDefaults& defaults);
bool checkBeforeSharing(const UserDefaults& defaults);
bool saveBrowserAddress(const UserDefaults& defaults);
bool checkCapturesForSensitiveInfo(const UserDefaults& defaults);
RedactionStyle redactionStyle(const UserDefaults& defaults);
bool smartTagsEnabled(const UserDefaults& defaults);
QString smartTagsModel(const UserDefaults& defaults);
bool smartTagsRedactFirst(const UserDefaults& defaults);
// Empty counts as not configured.
QString youtubeClientID(const UserDefaults& defaults);

// Keys written by components. The records (backgroundPresets,
// customRedactionPatterns, shortcut.<name>) are read by their owners through
// readRecord (StoredRecords.h) with their own types.
QStringList blocklistBundleIDs(const UserDefaults& defaults); // absent: empty
QStringList savedColors(const UserDefaults& defaults); // absent: empty
std::optional<QDateTime> updateLastChecked(const UserDefaults& defaults);
bool didCompleteOnboarding(const UserDefaults& defaults);
bool didRequestScreenRecordingAccess(const UserDefaults& defaults);

} // namespace stillwick::StoredSettings
