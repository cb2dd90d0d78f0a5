// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/preferences/StoredSettings.h"

#include "foundation/Folders.h"
#include "foundation/preferences/StoredRecords.h"

#include <algorithm>
#include <limits>

namespace stillwick::StoredSettings {
namespace {

UserDefaults& defaults()
{
    return UserDefaults::standard();
}

// Stored integers are 64-bit; the readers hand out ints.
int saturatedInt(qint64 value)
{
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

bool readBoolDefaultOn(const QString& key)
{
    return defaults().boolValue(key).value_or(true);
}

bool readBoolDefaultOff(const QString& key)
{
    return defaults().boolForKey(key);
}

double readDouble(const QString& key, double fallback)
{
    return defaults().doubleValue(key).value_or(fallback);
}

QString readString(const QString& key, const QString& fallback)
{
    const QString value = defaults().stringForKey(key);
    return value.isNull() ? fallback : value;
}

std::optional<nlohmann::ordered_json> readJsonData(const QString& key)
{
    const QByteArray data = defaults().dataForKey(key);
    if (data.isNull())
        return std::nullopt;
    nlohmann::ordered_json document =
        nlohmann::ordered_json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    return document;
}

SettingsTab settingsTab()
{
    return readEnum<SettingsTab>(SettingsKey::settingsTab);
}
bool updatesAutomatically()
{
    return readBoolDefaultOn(SettingsKey::updatesAutomatically);
}
bool expandScrollBoxesInBrowsers()
{
    return readBoolDefaultOn(SettingsKey::expandScrollBoxesInBrowsers);
}

QString saveDirectory()
{
    if (const std::optional<QString> path = defaults().stringValue(SettingsKey::saveDirectory))
        return *path;
    return Folders::pictures() + QStringLiteral("/Stillwick");
}

ImageFormat imageFormat()
{
    return readEnum<ImageFormat>(SettingsKey::imageFormat);
}
bool copyToClipboard()
{
    return readBoolDefaultOn(SettingsKey::copyToClipboard);
}
bool saveToFolder()
{
    return readBoolDefaultOn(SettingsKey::saveToFolder);
}
ScrollDirection scrollingCaptureDirection()
{
    return readEnum<ScrollDirection>(SettingsKey::scrollingCaptureDirection);
}
ScrollingCaptureTarget scrollingCaptureTarget()
{
    return readEnum<ScrollingCaptureTarget>(SettingsKey::scrollingCaptureTarget);
}
bool windowShadow()
{
    return readBoolDefaultOn(SettingsKey::windowShadow);
}
Backdrop backdrop()
{
    return readEnum<Backdrop>(SettingsKey::backdrop);
}
double backdropPadding()
{
    return readDouble(SettingsKey::backdropPadding, Default::backdropPadding);
}
CanvasAspect backdropAspect()
{
    return readEnum<CanvasAspect>(SettingsKey::backdropAspect);
}
bool backdropAutoBalance()
{
    return readBoolDefaultOff(SettingsKey::backdropAutoBalance);
}
QString backdropImagePath()
{
    return readString(SettingsKey::backdropImagePath, QString());
}
double captureBorderWidth()
{
    return readDouble(SettingsKey::captureBorderWidth, Default::captureBorderWidth);
}
QString captureBorderColor()
{
    return readString(SettingsKey::captureBorderColor, Default::captureBorderColor);
}
bool backdropAppliesToAreaCaptures()
{
    return readBoolDefaultOff(SettingsKey::backdropAppliesToAreaCaptures);
}
RecordingFormat recordingFormat()
{
    return readEnum<RecordingFormat>(SettingsKey::recordingFormat);
}

int recordingFramesPerSecond()
{
    const qint64 stored = defaults().integerForKey(SettingsKey::recordingFramesPerSecond);
    return stored < 1 ? Default::recordingFramesPerSecond : saturatedInt(stored);
}

bool recordingMicrophone()
{
    return readBoolDefaultOff(SettingsKey::recordingMicrophone);
}
bool recordingSystemAudio()
{
    return readBoolDefaultOff(SettingsKey::recordingSystemAudio);
}
bool recordingShowCursor()
{
    return readBoolDefaultOn(SettingsKey::recordingShowCursor);
}
VideoCodec recordingCodec()
{
    return readEnum<VideoCodec>(SettingsKey::recordingCodec);
}
bool focusWhileRecording()
{
    return readBoolDefaultOff(SettingsKey::focusWhileRecording);
}
QString focusStartShortcut()
{
    return readString(SettingsKey::focusStartShortcut, QString());
}
QString focusStopShortcut()
{
    return readString(SettingsKey::focusStopShortcut, QString());
}
bool recordingSmoothPointer()
{
    return readBoolDefaultOff(SettingsKey::recordingSmoothPointer);
}
bool webcamEnabled()
{
    return readBoolDefaultOff(SettingsKey::webcamEnabled);
}
WebcamShape webcamShape()
{
    return readEnum<WebcamShape>(SettingsKey::webcamShape);
}
WebcamSize webcamSize()
{
    return readEnum<WebcamSize>(SettingsKey::webcamSize);
}
WebcamCorner webcamCorner()
{
    return readEnum<WebcamCorner>(SettingsKey::webcamCorner);
}
bool recordingHighlightClicks()
{
    return readBoolDefaultOn(SettingsKey::recordingHighlightClicks);
}
KeystrokeMode recordingKeystrokeMode()
{
    return readEnum<KeystrokeMode>(SettingsKey::recordingKeystrokeMode);
}
bool fullscreenAllDisplays()
{
    return readBoolDefaultOff(SettingsKey::fullscreenAllDisplays);
}
HistoryRetention historyRetention()
{
    return readEnum<HistoryRetention>(SettingsKey::historyRetention);
}

int thumbnailCloseAfterSeconds()
{
    const std::optional<qint64> stored = defaults().integerValue(SettingsKey::thumbnailCloseAfterSeconds);
    return stored ? saturatedInt(*stored) : Default::thumbnailCloseAfterSeconds;
}

ThumbnailDisplay thumbnailDisplay()
{
    return readEnum<ThumbnailDisplay>(SettingsKey::thumbnailDisplay);
}
bool hideDesktopIconsAndWidgets()
{
    return readBoolDefaultOff(SettingsKey::hideDesktopIconsAndWidgets);
}
ColorFormat colorCopyFormat()
{
    return readEnum<ColorFormat>(SettingsKey::colorCopyFormat);
}

int captureTimerDelay()
{
    const qint64 stored = defaults().integerForKey(SettingsKey::captureTimerDelay);
    return stored == 3 || stored == 10 ? int(stored) : Default::captureTimerDelay;
}

bool blocklistHideNotifications()
{
    return readBoolDefaultOn(SettingsKey::blocklistHideNotifications);
}
bool blocklistApplyToScreenshots()
{
    return readBoolDefaultOff(SettingsKey::blocklistApplyToScreenshots);
}
bool checkBeforeSharing()
{
    return readBoolDefaultOn(SettingsKey::checkBeforeSharing);
}
bool saveBrowserAddress()
{
    return readBoolDefaultOn(SettingsKey::saveBrowserAddress);
}
bool checkCapturesForSensitiveInfo()
{
    return readBoolDefaultOn(SettingsKey::checkCapturesForSensitiveInfo);
}
RedactionStyle redactionStyle()
{
    return readEnum<RedactionStyle>(SettingsKey::redactionStyle);
}
bool smartTagsEnabled()
{
    return readBoolDefaultOff(SettingsKey::smartTagsEnabled);
}
QString smartTagsModel()
{
    return readString(SettingsKey::smartTagsModel, Default::smartTagsModel);
}
bool smartTagsRedactFirst()
{
    return readBoolDefaultOn(SettingsKey::smartTagsRedactFirst);
}
QString youtubeClientID()
{
    return readString(SettingsKey::youtubeClientID, QString());
}

QStringList blocklistBundleIDs()
{
    return defaults().stringArrayForKey(SettingsKey::blocklistBundleIDs);
}
QStringList savedColors()
{
    return defaults().stringArrayForKey(SettingsKey::savedColors);
}
std::optional<QDateTime> updateLastChecked()
{
    return defaults().dateForKey(SettingsKey::updateLastChecked);
}
bool didCompleteOnboarding()
{
    return readBoolDefaultOff(SettingsKey::didCompleteOnboarding);
}
bool didRequestScreenRecordingAccess()
{
    return readBoolDefaultOff(SettingsKey::didRequestScreenRecordingAccess);
}

} // namespace stillwick::StoredSettings
