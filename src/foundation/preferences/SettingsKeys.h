// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The names of every stored setting.
namespace stillwick::SettingsKey {

// Edited by the settings window, in the order the window declares them.
inline const QString settingsTab = QStringLiteral("settingsTab");
// As with the other constants here, the text equals the constant's name, and the text is what
// identifies the stored value. Renaming the constant alone is harmless to stored settings;
// changing the text makes readers look under a new name while the old entry stays behind unread.
inline const QString updatesAutomatically = QStringLiteral("updatesAutomatically");
inline const QString expandScrollBoxesInBrowsers = QStringLiteral("expandScrollBoxesInBrowsers");
inline const QString saveDirectory = QStringLiteral("saveDirectory");
inline const QString imageFormat = QStringLiteral("imageFormat");
// A key says nothing about the kind of its value or its default. UserDefaults::boolForKey gives
// false for an absent entry, so a reader whose fallback is true needs boolValue, which leaves
// absence visible.
inline const QString copyToClipboard = QStringLiteral("copyToClipboard");
inline const QString saveToFolder = QStringLiteral("saveToFolder");
inline const QString scrollingCaptureDirection = QStringLiteral("scrollingCaptureDirection");
inline const QString scrollingCaptureTarget = QStringLiteral("scrollingCaptureTarget");
inline const QString windowShadow = QStringLiteral("windowShadow");
// This text is also the beginning of other keys, such as "backdropPadding" and "backdropAspect".
// Compare whole keys when handling UserDefaults::changed; a prefix test for "backdrop" would react
// to those as well.
inline const QString backdrop = QStringLiteral("backdrop");
inline const QString backdropPadding = QStringLiteral("backdropPadding");
inline const QString backdropAspect = QStringLiteral("backdropAspect");
inline const QString backdropAutoBalance = QStringLiteral("backdropAutoBalance");
inline const QString backdropImagePath = QStringLiteral("backdropImagePath");
// The two captureBorder keys sit between backdrop keys. Sorting or regrouping the constants by
// prefix would break the match with the order in windowKeys.
inline const QString captureBorderWidth = QStringLiteral("captureBorderWidth");
inline const QString captureBorderColor = QStringLiteral("captureBorderColor");
inline const QString backdropAppliesToAreaCaptures = QStringLiteral("backdropAppliesToAreaCaptures");
inline const QString recordingFormat = QStringLiteral("recordingFormat");
// With integerForKey an absent entry reads as 0, the same as a stored 0. integerValue returns no
// value in that case, which lets the reader supply its own number.
inline const QString recordingFramesPerSecond = QStringLiteral("recordingFramesPerSecond");
inline const QString recordingMicrophone = QStringLiteral("recordingMicrophone");
inline const QString recordingSystemAudio = QStringLiteral("recordingSystemAudio");
inline const QString recordingShowCursor = QStringLiteral("recordingShowCursor");
inline const QString recordingCodec = QStringLiteral("recordingCodec");
inline const QString focusWhileRecording = QStringLiteral("focusWhileRecording");
// An ordinary fixed key despite the word in its name: it does not carry the "shortcut." prefix
// that shortcut() adds, so a search for that prefix will not find it.
inline const QString focusStartShortcut = QStringLiteral("focusStartShortcut");
inline const QString focusStopShortcut = QStringLiteral("focusStopShortcut");
inline const QString recordingSmoothPointer = QStringLiteral("recordingSmoothPointer");
inline const QString webcamEnabled = QStringLiteral("webcamEnabled");
inline const QString webcamShape = QStringLiteral("webcamShape");
inline const QString webcamSize = QStringLiteral("webcamSize");
inline const QString webcamCorner = QStringLiteral("webcamCorner");
inline const QString recordingHighlightClicks = QStringLiteral("recordingHighlightClicks");
inline const QString recordingKeystrokeMode = QStringLiteral("recordingKeystrokeMode");
inline const QString fullscreenAllDisplays = QStringLiteral("fullscreenAllDisplays");
inline const QString historyRetention = QStringLiteral("historyRetention");
inline const QString thumbnailCloseAfterSeconds = QStringLiteral("thumbnailCloseAfterSeconds");
inline const QString thumbnailDisplay = QStringLiteral("thumbnailDisplay");
inline const QString hideDesktopIconsAndWidgets = QStringLiteral("hideDesktopIconsAndWidgets");
inline const QString colorCopyFormat = QStringLiteral("colorCopyFormat");
inline const QString captureTimerDelay = QStringLiteral("captureTimerDelay");
// The blocklist keys are split between the two groups: this one and blocklistApplyToScreenshots
// are in windowKeys, while blocklistBundleIDs is not.
inline const QString blocklistHideNotifications = QStringLiteral("blocklistHideNotifications");
inline const QString blocklistApplyToScreenshots = QStringLiteral("blocklistApplyToScreenshots");
inline const QString checkBeforeSharing = QStringLiteral("checkBeforeSharing");
inline const QString saveBrowserAddress = QStringLiteral("saveBrowserAddress");
inline const QString checkCapturesForSensitiveInfo = QStringLiteral("checkCapturesForSensitiveInfo");
inline const QString redactionStyle = QStringLiteral("redactionStyle");
inline const QString smartTagsEnabled = QStringLiteral("smartTagsEnabled");
inline const QString smartTagsModel = QStringLiteral("smartTagsModel");
inline const QString smartTagsRedactFirst = QStringLiteral("smartTagsRedactFirst");
// Last of the keys that windowKeys repeats. A key added to this group has to be added to that list
// by hand at the same position, as nothing checks that the two agree.
inline const QString youtubeClientID = QStringLiteral("youtubeClientID");

// Written by components outside the settings window.
inline const QString blocklistBundleIDs = QStringLiteral("blocklistBundleIDs");
// Separate from saveDirectory, which is in windowKeys while this key is not. Code that walks
// windowKeys to copy or clear settings handles the one and leaves the other as it was.
inline const QString saveDirectoryBookmark = QStringLiteral("saveDirectoryBookmark");
inline const QString backgroundPresets = QStringLiteral("backgroundPresets");
inline const QString customRedactionPatterns = QStringLiteral("customRedactionPatterns");
inline const QString savedColors = QStringLiteral("savedColors");
inline const QString updateLastChecked = QStringLiteral("updateLastChecked");
// Read through boolForKey, this is false both when it was never written and when false was stored.
// Use contains or boolValue where that difference matters.
inline const QString didCompleteOnboarding = QStringLiteral("didCompleteOnboarding");
inline const QString didRequestScreenRecordingAccess = QStringLiteral("didRequestScreenRecordingAccess");

// "shortcut." followed by the raw value of a global shortcut.
inline QString shortcut(const QString& shortcutRawValue)
{
    // A raw value of "example" gives "shortcut.example". None of the fixed keys above contains a
    // dot, so a built key cannot collide with one of them. The raw value is appended unchecked,
    // and these keys are not part of windowKeys, so they have to be handled separately.
    return QStringLiteral("shortcut.") + shortcutRawValue;
}

// The keys the settings window edits, in its declaration order.
inline const QStringList& windowKeys()
{
    // Built once, on the first call, by copying the constants above; later calls reuse it. That
    // first call must come after those constants are initialized, which matters for code that runs
    // during static initialization. The list takes the constants themselves instead of repeating
    // their text, so a misspelt name fails to compile. A constant left out, however, goes
    // unnoticed.
    static const QStringList keys{settingsTab,
                                  updatesAutomatically,
                                  expandScrollBoxesInBrowsers,
                                  saveDirectory,
                                  imageFormat,
                                  copyToClipboard,
                                  saveToFolder,
                                  scrollingCaptureDirection,
                                  scrollingCaptureTarget,
                                  windowShadow,
                                  backdrop,
                                  backdropPadding,
                                  backdropAspect,
                                  backdropAutoBalance,
                                  backdropImagePath,
                                  captureBorderWidth,
                                  captureBorderColor,
                                  backdropAppliesToAreaCaptures,
                                  recordingFormat,
                                  recordingFramesPerSecond,
                                  recordingMicrophone,
                                  recordingSystemAudio,
                                  recordingShowCursor,
                                  recordingCodec,
                                  focusWhileRecording,
                                  focusStartShortcut,
                                  focusStopShortcut,
                                  recordingSmoothPointer,
                                  webcamEnabled,
                                  webcamShape,
                                  webcamSize,
                                  webcamCorner,
                                  recordingHighlightClicks,
                                  recordingKeystrokeMode,
                                  fullscreenAllDisplays,
                                  historyRetention,
                                  thumbnailCloseAfterSeconds,
                                  thumbnailDisplay,
                                  hideDesktopIconsAndWidgets,
                                  colorCopyFormat,
                                  captureTimerDelay,
                                  blocklistHideNotifications,
                                  blocklistApplyToScreenshots,
                                  checkBeforeSharing,
                                  saveBrowserAddress,
                                  checkCapturesForSensitiveInfo,
                                  redactionStyle,
                                  smartTagsEnabled,
                                  smartTagsModel,
                                  smartTagsRedactFirst,
                                  youtubeClientID};
    // The reference stays valid until static objects are destroyed at program exit, so callers can
    // iterate over it without taking a copy.
    return keys;
}

} // namespace stillwick::SettingsKey
