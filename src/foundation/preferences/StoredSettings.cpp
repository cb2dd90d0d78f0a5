// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/preferences/StoredSettings.h"

#include "foundation/Folders.h"
#include "foundation/preferences/StoredRecords.h"

#include <algorithm>
#include <cmath>

namespace stillwick::StoredSettings {

// Turns what the user defaults hold into typed settings values. A named reader takes its key to a
// shared helper for Booleans, doubles, strings or enumeration cases, and the helper chosen decides
// what an absent value becomes. Frame rate, thumbnail closing time, timer delay and save folder
// have rules of their own, because zero, odd numbers or an empty path need separate treatment
// there. Lists and the date of the last update check go to the caller as the store returns them.
// readJsonData serves the record templates, which decode its document into a type.
double NumberRange::hold(double value) const
{
    // Needs minimum <= maximum and a value that is not NaN, which has no place in the order;
    // readDouble filters that out first. With the range 16 to 160, 200 becomes 160 and 5 becomes
    // 16.
    return std::clamp(value, minimum, maximum);
}

// The ends are rounded inwards, so a range of 23.5 to 60.5 would allow 24 to 60 and no integer
// outside it. Clamping comes before the narrowing: 4294967326 cast first would wrap to 30, while
// clamped to 24..60 it gives 60.
int NumberRange::hold(qint64 value) const
{
    // Stored integers are 64-bit; the readers hand out ints.
    return static_cast<int>(std::clamp<qint64>(value, qint64(std::ceil(minimum)), qint64(std::floor(maximum))));
}

bool readBoolDefaultOn(const UserDefaults& defaults, const QString& key)
{
    // The optional keeps "stored as false" apart from "nothing usable stored". A plain Boolean
    // read would merge the two and turn such settings off for new users.
    return defaults.boolValue(key).value_or(true);
}

bool readBoolDefaultOff(const UserDefaults& defaults, const QString& key)
{
    // No fallback is added, so a key whose default is on must go through readBoolDefaultOn
    // instead.
    return defaults.boolForKey(key);
}

double readDouble(const UserDefaults& defaults, const QString& key, double fallback, NumberRange range)
{
    const std::optional<double> stored = defaults.doubleValue(key);
    // The finite check comes before the range: infinity would otherwise be clamped to the upper
    // end and look like a real choice. For the backdrop padding, infinity reads as 48, not 160.
    if (!stored || !std::isfinite(*stored))
        return fallback;
    // Only stored numbers are held. A fallback is returned as it is, so each default has to lie
    // within its own range.
    return range.hold(*stored);
}

QString readString(const UserDefaults& defaults, const QString& key, const QString& fallback)
{
    const QString value = defaults.stringForKey(key);
    // Tests for null, not for empty, so that a text the user cleared does not spring back to the
    // default. With a null fallback the two cases still differ by isNull(), but isEmpty() is true
    // for both.
    return value.isNull() ? fallback : value;
}

std::optional<nlohmann::ordered_json> readJsonData(const UserDefaults& defaults, const QString& key)
{
    const QByteArray data = defaults.dataForKey(key);
    // Data that is present but has no bytes passes this test and is turned away by the parser
    // below, as empty input is not JSON.
    if (data.isNull())
        return std::nullopt;
    // The last two arguments mean no callback and no exceptions: a syntax error comes back as a
    // discarded value, so this call needs no try block. readRecord has one for the later step of
    // decoding into a type.
    nlohmann::ordered_json document =
        nlohmann::ordered_json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
    // A stored JSON null is a valid document and is not discarded; it is returned, and the record
    // type's decoding decides about it.
    if (document.is_discarded())
        return std::nullopt;
    return document;
}

SettingsTab settingsTab(const UserDefaults& defaults)
{
    // The type is spelled out because it appears only in the result and cannot be deduced. The
    // fallback is EnumCases<SettingsTab>::defaultCase, so a new default is set there and not in
    // this reader.
    return readEnum<SettingsTab>(defaults, SettingsKey::settingsTab);
}
bool updatesAutomatically(const UserDefaults& defaults)
{
    return readBoolDefaultOn(defaults, SettingsKey::updatesAutomatically);
}
bool expandScrollBoxesInBrowsers(const UserDefaults& defaults)
{
    return readBoolDefaultOn(defaults, SettingsKey::expandScrollBoxesInBrowsers);
}

QString saveDirectory(const UserDefaults& defaults)
{
    // Testing the optional here, rather than calling readString, means the Pictures folder is
    // looked up only when no string is stored. An empty stored string is returned as an empty
    // path.
    if (const std::optional<QString> path = defaults.stringValue(SettingsKey::saveDirectory))
        return *path;
    return Folders::pictures() + QStringLiteral("/Stillwick");
}

ImageFormat imageFormat(const UserDefaults& defaults)
{
    return readEnum<ImageFormat>(defaults, SettingsKey::imageFormat);
}
bool copyToClipboard(const UserDefaults& defaults)
{
    return readBoolDefaultOn(defaults, SettingsKey::copyToClipboard);
}
bool saveToFolder(const UserDefaults& defaults)
{
    return readBoolDefaultOn(defaults, SettingsKey::saveToFolder);
}
ScrollDirection scrollingCaptureDirection(const UserDefaults& defaults)
{
    return readEnum<ScrollDirection>(defaults, SettingsKey::scrollingCaptureDirection);
}
ScrollingCaptureTarget scrollingCaptureTarget(const UserDefaults& defaults)
{
    return readEnum<ScrollingCaptureTarget>(defaults, SettingsKey::scrollingCaptureTarget);
}
bool windowShadow(const UserDefaults& defaults)
{
    return readBoolDefaultOn(defaults, SettingsKey::windowShadow);
}
Backdrop backdrop(const UserDefaults& defaults)
{
    return readEnum<Backdrop>(defaults, SettingsKey::backdrop);
}
double backdropPadding(const UserDefaults& defaults)
{
    return readDouble(defaults, SettingsKey::backdropPadding, Default::backdropPadding, Range::backdropPadding);
}
CanvasAspect backdropAspect(const UserDefaults& defaults)
{
    return readEnum<CanvasAspect>(defaults, SettingsKey::backdropAspect);
}
bool backdropAutoBalance(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::backdropAutoBalance);
}
QString backdropImagePath(const UserDefaults& defaults)
{
    return readString(defaults, SettingsKey::backdropImagePath, QString());
}
double captureBorderWidth(const UserDefaults& defaults)
{
    // 0 is both the default and the lowest width, so an absent key, a 0 and a negative number all
    // read as 0; 20 reads as 16.
    return readDouble(defaults, SettingsKey::captureBorderWidth, Default::captureBorderWidth,
                      Range::captureBorderWidth);
}
QString captureBorderColor(const UserDefaults& defaults)
{
    // The text is not parsed here, so the caller must expect a stored string that names no colour.
    return readString(defaults, SettingsKey::captureBorderColor, Default::captureBorderColor);
}
bool backdropAppliesToAreaCaptures(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::backdropAppliesToAreaCaptures);
}
RecordingFormat recordingFormat(const UserDefaults& defaults)
{
    return readEnum<RecordingFormat>(defaults, SettingsKey::recordingFormat);
}

int recordingFramesPerSecond(const UserDefaults& defaults)
{
    const qint64 stored = defaults.integerForKey(SettingsKey::recordingFramesPerSecond);
    // Anything below 1 counts as not set and gives 30 rather than the lower end. From 1 upwards
    // the range applies: 1 gives 24, 120 gives 60. Values in between are not moved to a picker
    // entry, so 45 stays 45.
    return stored < 1 ? Default::recordingFramesPerSecond : Range::recordingFramesPerSecond.hold(stored);
}

bool recordingMicrophone(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::recordingMicrophone);
}
bool recordingSystemAudio(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::recordingSystemAudio);
}
bool recordingShowCursor(const UserDefaults& defaults)
{
    return readBoolDefaultOn(defaults, SettingsKey::recordingShowCursor);
}
VideoCodec recordingCodec(const UserDefaults& defaults)
{
    return readEnum<VideoCodec>(defaults, SettingsKey::recordingCodec);
}
bool focusWhileRecording(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::focusWhileRecording);
}
QString focusStartShortcut(const UserDefaults& defaults)
{
    return readString(defaults, SettingsKey::focusStartShortcut, QString());
}
QString focusStopShortcut(const UserDefaults& defaults)
{
    return readString(defaults, SettingsKey::focusStopShortcut, QString());
}
bool recordingSmoothPointer(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::recordingSmoothPointer);
}
bool webcamEnabled(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::webcamEnabled);
}
WebcamShape webcamShape(const UserDefaults& defaults)
{
    return readEnum<WebcamShape>(defaults, SettingsKey::webcamShape);
}
WebcamSize webcamSize(const UserDefaults& defaults)
{
    return readEnum<WebcamSize>(defaults, SettingsKey::webcamSize);
}
WebcamCorner webcamCorner(const UserDefaults& defaults)
{
    return readEnum<WebcamCorner>(defaults, SettingsKey::webcamCorner);
}
bool recordingHighlightClicks(const UserDefaults& defaults)
{
    return readBoolDefaultOn(defaults, SettingsKey::recordingHighlightClicks);
}
KeystrokeMode recordingKeystrokeMode(const UserDefaults& defaults)
{
    return readEnum<KeystrokeMode>(defaults, SettingsKey::recordingKeystrokeMode);
}
bool fullscreenAllDisplays(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::fullscreenAllDisplays);
}
HistoryRetention historyRetention(const UserDefaults& defaults)
{
    return readEnum<HistoryRetention>(defaults, SettingsKey::historyRetention);
}

int thumbnailCloseAfterSeconds(const UserDefaults& defaults)
{
    const std::optional<qint64> stored = defaults.integerValue(SettingsKey::thumbnailCloseAfterSeconds);
    // Absence has to be told from a stored 0 here, since 0 is a choice of its own, hence the
    // optional. Absent gives 10, 45 gives 30, and -5 is held to 0, which means never.
    return stored ? Range::thumbnailCloseAfterSeconds.hold(*stored) : Default::thumbnailCloseAfterSeconds;
}

ThumbnailDisplay thumbnailDisplay(const UserDefaults& defaults)
{
    return readEnum<ThumbnailDisplay>(defaults, SettingsKey::thumbnailDisplay);
}
bool hideDesktopIconsAndWidgets(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::hideDesktopIconsAndWidgets);
}
ColorFormat colorCopyFormat(const UserDefaults& defaults)
{
    return readEnum<ColorFormat>(defaults, SettingsKey::colorCopyFormat);
}

int captureTimerDelay(const UserDefaults& defaults)
{
    const qint64 stored = defaults.integerForKey(SettingsKey::captureTimerDelay);
    // A value between the choices is not moved to the nearest one: 4 and 9 both read as 5. The
    // cast loses nothing, as only 3 and 10 reach it.
    return stored == 3 || stored == 10 ? int(stored) : Default::captureTimerDelay;
}

bool blocklistHideNotifications(const UserDefaults& defaults)
{
    return readBoolDefaultOn(defaults, SettingsKey::blocklistHideNotifications);
}
bool blocklistApplyToScreenshots(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::blocklistApplyToScreenshots);
}
bool checkBeforeSharing(const UserDefaults& defaults)
{
    return readBoolDefaultOn(defaults, SettingsKey::checkBeforeSharing);
}
bool saveBrowserAddress(const UserDefaults& defaults)
{
    return readBoolDefaultOn(defaults, SettingsKey::saveBrowserAddress);
}
bool checkCapturesForSensitiveInfo(const UserDefaults& defaults)
{
    return readBoolDefaultOn(defaults, SettingsKey::checkCapturesForSensitiveInfo);
}
RedactionStyle redactionStyle(const UserDefaults& defaults)
{
    return readEnum<RedactionStyle>(defaults, SettingsKey::redactionStyle);
}
bool smartTagsEnabled(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::smartTagsEnabled);
}
QString smartTagsModel(const UserDefaults& defaults)
{
    // The default model stands in only for a null string; a stored empty name is passed on empty.
    return readString(defaults, SettingsKey::smartTagsModel, Default::smartTagsModel);
}
bool smartTagsRedactFirst(const UserDefaults& defaults)
{
    return readBoolDefaultOn(defaults, SettingsKey::smartTagsRedactFirst);
}
QString youtubeClientID(const UserDefaults& defaults)
{
    return readString(defaults, SettingsKey::youtubeClientID, QString());
}

QStringList blocklistBundleIDs(const UserDefaults& defaults)
{
    // The list is passed on unchanged: blank or repeated entries are not filtered here.
    return defaults.stringArrayForKey(SettingsKey::blocklistBundleIDs);
}
QStringList savedColors(const UserDefaults& defaults)
{
    return defaults.stringArrayForKey(SettingsKey::savedColors);
}
std::optional<QDateTime> updateLastChecked(const UserDefaults& defaults)
{
    // There is no date to fall back on, so the optional goes to the caller, who must test it
    // before use.
    return defaults.dateForKey(SettingsKey::updateLastChecked);
}
bool didCompleteOnboarding(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::didCompleteOnboarding);
}
bool didRequestScreenRecordingAccess(const UserDefaults& defaults)
{
    return readBoolDefaultOff(defaults, SettingsKey::didRequestScreenRecordingAccess);
}

} // namespace stillwick::StoredSettings
