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
bool readBoolDefaultOn(const QString& key);
// A Boolean whose default is off: the plain Boolean read, absent is off.
bool readBoolDefaultOff(const QString& key);
// A stored number (integer or double), else `fallback`.
double readDouble(const QString& key, double fallback);
// The plain string read; `fallback` only when the key is absent or holds
// nothing string-like (an empty stored string stays empty).
QString readString(const QString& key, const QString& fallback);

// The case whose raw string is stored; absent, unknown or wrongly cased
// strings read as the default case.
template <typename E> E readEnum(const QString& key)
{
    return enumFromRaw<E>(UserDefaults::standard().stringForKey(key)).value_or(EnumCases<E>::defaultCase);
}

// Stores the raw string of the case.
template <typename E> void writeEnum(const QString& key, E value)
{
    UserDefaults::standard().setString(key, rawValue(value));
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

// --- One reader per key --------------------------------------------------

// Keys the settings window edits.
SettingsTab settingsTab();
bool updatesAutomatically();
bool expandScrollBoxesInBrowsers();
// The stored path whenever the key holds a string, else the folder
// "Stillwick" in the Pictures folder. Creates nothing.
QString saveDirectory();
ImageFormat imageFormat();
bool copyToClipboard();
bool saveToFolder();
ScrollDirection scrollingCaptureDirection();
ScrollingCaptureTarget scrollingCaptureTarget();
bool windowShadow();
Backdrop backdrop();
double backdropPadding();
CanvasAspect backdropAspect();
bool backdropAutoBalance();
QString backdropImagePath();
double captureBorderWidth();
QString captureBorderColor();
bool backdropAppliesToAreaCaptures();
RecordingFormat recordingFormat();
// 30 when absent or below 1.
int recordingFramesPerSecond();
bool recordingMicrophone();
bool recordingSystemAudio();
bool recordingShowCursor();
VideoCodec recordingCodec();
bool focusWhileRecording();
QString focusStartShortcut();
QString focusStopShortcut();
bool recordingSmoothPointer();
bool webcamEnabled();
WebcamShape webcamShape();
WebcamSize webcamSize();
WebcamCorner webcamCorner();
bool recordingHighlightClicks();
KeystrokeMode recordingKeystrokeMode();
bool fullscreenAllDisplays();
HistoryRetention historyRetention();
// 10 when absent or not an integer; 0 means never.
int thumbnailCloseAfterSeconds();
ThumbnailDisplay thumbnailDisplay();
bool hideDesktopIconsAndWidgets();
ColorFormat colorCopyFormat();
// 3 and 10 are kept; every other value, absent included, reads as 5.
int captureTimerDelay();
bool blocklistHideNotifications();
bool blocklistApplyToScreenshots();
bool checkBeforeSharing();
bool saveBrowserAddress();
bool checkCapturesForSensitiveInfo();
RedactionStyle redactionStyle();
bool smartTagsEnabled();
QString smartTagsModel();
bool smartTagsRedactFirst();
// Empty counts as not configured.
QString youtubeClientID();

// Keys written by components. The records (backgroundPresets,
// customRedactionPatterns, shortcut.<name>) are read by their owners through
// readRecord (StoredRecords.h) with their own types.
QStringList blocklistBundleIDs(); // absent: empty
QStringList savedColors(); // absent: empty
std::optional<QDateTime> updateLastChecked();
bool didCompleteOnboarding();
bool didRequestScreenRecordingAccess();

} // namespace stillwick::StoredSettings
