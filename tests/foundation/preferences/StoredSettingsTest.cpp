// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/preferences/StoredSettings.h"
#include "foundation/preferences/StoredRecords.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace stillwick;
namespace S = stillwick::StoredSettings;

namespace {

// A record shaped like the stored lists of the privacy tab's own words.
struct Pattern {
    // The fields are set by position where the last test writes a Pattern as {"B2", "[0-9]{4}",
    // true}. The order id, pattern, isRegularExpression must therefore stay as it is, or the
    // values land in the wrong members.
    std::string id;
    std::string pattern;
    // The initial value gives a Pattern built without this field a defined state. It is no
    // fallback for decoding: from_json asks for the key and fails when it is missing.
    bool isRegularExpression = false;
};

// Found by argument-dependent lookup when a Pattern, or a vector of them, is turned into JSON. As
// a template it fits whichever JSON type the record functions use, so this test need not name one.
template <typename Json> void to_json(Json& json, const Pattern& p)
{
    // Each inner pair becomes one key and its value, because a braced list of pairs that start
    // with a string makes an object. The order of the pairs matters: the last test compares the
    // stored bytes, and they begin with id.
    json = Json{{"id", p.id}, {"pattern", p.pattern}, {"isRegularExpression", p.isRegularExpression}};
}

// The counterpart of to_json, strict on purpose of the rows below: at() throws for a missing key
// and get_to() for a value of the wrong type. The record {"id":"A1"} fails at pattern, and
// "pattern":7 fails because a number is no string. Both rows expect "absent", so a lenient lookup
// with defaults here would break them.
template <typename Json> void from_json(const Json& json, Pattern& p)
{
    json.at("id").get_to(p.id);
    json.at("pattern").get_to(p.pattern);
    json.at("isRegularExpression").get_to(p.isRegularExpression);
}

// Each row's stored value goes into a store of its own, which the row's
// reader reads.
class ScratchDefaults {
public:
    ScratchDefaults() : m_defaults(m_dir.filePath(QStringLiteral("defaults.json"))) {}
    UserDefaults& defaults() { return m_defaults; }

private:
    // Must stay declared before m_defaults, whose path is made from it. Members are built in this
    // order and destroyed in reverse, so the folder is there before the store is opened and is
    // removed after the store is gone.
    QTemporaryDir m_dir;
    UserDefaults m_defaults;
};

// Adapts a reader that returns an enumeration to the common signature of the table. The value
// passes through rawValue, so the row compares the text of the case, such as "png", and needs no
// knowledge of the enumeration type.
template <typename E> std::function<QVariant(const UserDefaults&)> raw(E (*reader)(const UserDefaults&))
{
    return [reader](const UserDefaults& defaults) { return QVariant(rawValue(reader(defaults))); };
}

// Adapts readers that return a bool, a number, a string or a list. QVariant::fromValue keeps the
// reader's own type T, so a QStringList is compared as a list and a double as a double.
template <typename T> std::function<QVariant(const UserDefaults&)> plain(T (*reader)(const UserDefaults&))
{
    return [reader](const UserDefaults& defaults) { return QVariant::fromValue(reader(defaults)); };
}

// Reduces a decoded record to something a row can compare: the number of patterns, or the word
// "absent" when readRecord returns no value. An empty list that decodes would give 0, which keeps
// it apart from data that does not decode.
QVariant patterns(const UserDefaults& defaults)
{
    const std::optional<std::vector<Pattern>> list =
        S::readRecord<std::vector<Pattern>>(defaults, SettingsKey::customRedactionPatterns);
    // size() is a size_t, for which QVariant may have no exact constructor; the cast settles which
    // one is used and gives the same type as the qint64(1) that the "record" row expects.
    return list ? QVariant(qint64(list->size())) : QVariant(QStringLiteral("absent"));
}

// Rows are filled by position, so a new field belongs at the end or has to be added to each row. A
// row holds its own input, reader and result and depends on no other row.
struct Row {
    // Serves the failure message alone. It need not be unique: the rows for absent keys share the
    // label "fresh" and are told apart by their key.
    const char* what;
    QString key;
    QVariant stored; // invalid: the key is absent
    // Holds what raw, plain or patterns returns, or a lambda written in the row. One signature for
    // all of them is what lets a single loop run readers with different result types.
    std::function<QVariant(const UserDefaults&)> read;
    QVariant expected;
};

// An invalid QVariant, which equals another invalid one. The updateLastChecked row uses it both as
// its lambda's result for no date and as the expected value.
QVariant absent()
{
    return {};
}

} // namespace

// The rows tell three answers to an unusual value apart. One of the wrong type gives the default:
// the text "64" as padding reads as 48. A number out of range gives the nearest bound: 5000 reads
// as 160 and 2 as 16. A few numbers are mapped by a rule of their own: 0 and -3 frames per second
// read as the default 30, while 5 is raised to 24.
TEST(StoredSettings, ReadersApplyTheFallbacksOfTheSettingsTable)
{
    namespace K = SettingsKey;
    // Built from the home folder because the default differs from one account to the next. It is
    // expected twice: for the absent key and for a stored value that is not a string.
    const QString pictures = QDir::homePath() + QStringLiteral("/Pictures/Stillwick");
    // Default-constructed, hence invalid. The loop takes that as an absent key and stores nothing.
    const QVariant none;
    // Two groups need care when a reader changes. The timer accepts 3, 5 and 10 here, while 7 and
    // 0 become 5; it also takes the text "10", though the thumbnail reader answers "5" with its
    // default 10. In "fps huge" the stored number is 2 to the power of 40, whose low 32 bits are
    // all 0. Narrowed to an int before the range check it would count as 0 and read as 30; the
    // expected 60 holds the reader to checking the wide value first.
    const Row rows[] = {
        // A fresh install: every key absent reads as its default.
        {"fresh", K::settingsTab, none, raw(S::settingsTab), "general"},
        {"fresh", K::updatesAutomatically, none, plain(S::updatesAutomatically), true},
        {"fresh", K::expandScrollBoxesInBrowsers, none, plain(S::expandScrollBoxesInBrowsers), true},
        {"fresh", K::saveDirectory, none, plain(S::saveDirectory), pictures},
        {"fresh", K::imageFormat, none, raw(S::imageFormat), "png"},
        {"fresh", K::copyToClipboard, none, plain(S::copyToClipboard), true},
        {"fresh", K::saveToFolder, none, plain(S::saveToFolder), true},
        {"fresh", K::scrollingCaptureDirection, none, raw(S::scrollingCaptureDirection), "vertical"},
        {"fresh", K::scrollingCaptureTarget, none, raw(S::scrollingCaptureTarget), "window"},
        {"fresh", K::windowShadow, none, plain(S::windowShadow), true},
        {"fresh", K::backdrop, none, raw(S::backdrop), "none"},
        {"fresh", K::backdropPadding, none, plain(S::backdropPadding), 48.0},
        {"fresh", K::backdropAspect, none, raw(S::backdropAspect), "auto"},
        {"fresh", K::backdropAutoBalance, none, plain(S::backdropAutoBalance), false},
        {"fresh", K::backdropImagePath, none, plain(S::backdropImagePath), QString()},
        {"fresh", K::captureBorderWidth, none, plain(S::captureBorderWidth), 0.0},
        {"fresh", K::captureBorderColor, none, plain(S::captureBorderColor), "#1D1D1F"},
        {"fresh", K::backdropAppliesToAreaCaptures, none, plain(S::backdropAppliesToAreaCaptures), false},
        {"fresh", K::recordingFormat, none, raw(S::recordingFormat), "mp4"},
        {"fresh", K::recordingFramesPerSecond, none, plain(S::recordingFramesPerSecond), 30},
        {"fresh", K::recordingMicrophone, none, plain(S::recordingMicrophone), false},
        {"fresh", K::recordingSystemAudio, none, plain(S::recordingSystemAudio), false},
        {"fresh", K::recordingShowCursor, none, plain(S::recordingShowCursor), true},
        {"fresh", K::recordingCodec, none, raw(S::recordingCodec), "h264"},
        {"fresh", K::focusWhileRecording, none, plain(S::focusWhileRecording), false},
        {"fresh", K::focusStartShortcut, none, plain(S::focusStartShortcut), QString()},
        {"fresh", K::focusStopShortcut, none, plain(S::focusStopShortcut), QString()},
        {"fresh", K::recordingSmoothPointer, none, plain(S::recordingSmoothPointer), false},
        {"fresh", K::webcamEnabled, none, plain(S::webcamEnabled), false},
        {"fresh", K::webcamShape, none, raw(S::webcamShape), "circle"},
        {"fresh", K::webcamSize, none, raw(S::webcamSize), "medium"},
        {"fresh", K::webcamCorner, none, raw(S::webcamCorner), "bottomRight"},
        {"fresh", K::recordingHighlightClicks, none, plain(S::recordingHighlightClicks), true},
        {"fresh", K::recordingKeystrokeMode, none, raw(S::recordingKeystrokeMode), "off"},
        {"fresh", K::fullscreenAllDisplays, none, plain(S::fullscreenAllDisplays), false},
        {"fresh", K::historyRetention, none, raw(S::historyRetention), "forever"},
        {"fresh", K::thumbnailCloseAfterSeconds, none, plain(S::thumbnailCloseAfterSeconds), 10},
        {"fresh", K::thumbnailDisplay, none, raw(S::thumbnailDisplay), "captured"},
        {"fresh", K::hideDesktopIconsAndWidgets, none, plain(S::hideDesktopIconsAndWidgets), false},
        {"fresh", K::colorCopyFormat, none, raw(S::colorCopyFormat), "hex"},
        {"fresh", K::captureTimerDelay, none, plain(S::captureTimerDelay), 5},
        {"fresh", K::blocklistHideNotifications, none, plain(S::blocklistHideNotifications), true},
        {"fresh", K::blocklistApplyToScreenshots, none, plain(S::blocklistApplyToScreenshots), false},
        {"fresh", K::checkBeforeSharing, none, plain(S::checkBeforeSharing), true},
        {"fresh", K::saveBrowserAddress, none, plain(S::saveBrowserAddress), true},
        {"fresh", K::checkCapturesForSensitiveInfo, none, plain(S::checkCapturesForSensitiveInfo), true},
        {"fresh", K::redactionStyle, none, raw(S::redactionStyle), "blur"},
        {"fresh", K::smartTagsEnabled, none, plain(S::smartTagsEnabled), false},
        {"fresh", K::smartTagsModel, none, plain(S::smartTagsModel), "claude-haiku-4-5-20251001"},
        {"fresh", K::smartTagsRedactFirst, none, plain(S::smartTagsRedactFirst), true},
        {"fresh", K::youtubeClientID, none, plain(S::youtubeClientID), QString()},
        {"fresh", K::blocklistBundleIDs, none, plain(S::blocklistBundleIDs), QStringList()},
        {"fresh", K::savedColors, none, plain(S::savedColors), QStringList()},
        {"fresh", K::didCompleteOnboarding, none, plain(S::didCompleteOnboarding), false},
        {"fresh", K::didRequestScreenRecordingAccess, none, plain(S::didRequestScreenRecordingAccess), false},
        {"fresh", K::updateLastChecked, none,
         [](const UserDefaults& d) { return S::updateLastChecked(d) ? QVariant(true) : absent(); }, absent()},
        {"fresh", K::customRedactionPatterns, none, patterns, "absent"},

        // Enumerations: only the exact case name counts.
        {"upper case", K::imageFormat, "JPEG", raw(S::imageFormat), "png"},
        {"upper case", K::recordingFormat, "GIF", raw(S::recordingFormat), "mp4"},
        {"wrong case", K::redactionStyle, "blackbox", raw(S::redactionStyle), "blur"},
        {"exact case", K::redactionStyle, "blackBox", raw(S::redactionStyle), "blackBox"},
        {"keyword case", K::backdropAspect, "landscape16x9", raw(S::backdropAspect), "landscape16x9"},
        {"not a string", K::webcamCorner, qint64(2), raw(S::webcamCorner), "bottomRight"},

        // Integers mapped by their readers.
        {"timer 7", K::captureTimerDelay, qint64(7), plain(S::captureTimerDelay), 5},
        {"timer 3", K::captureTimerDelay, qint64(3), plain(S::captureTimerDelay), 3},
        {"timer 10", K::captureTimerDelay, qint64(10), plain(S::captureTimerDelay), 10},
        {"timer 0", K::captureTimerDelay, qint64(0), plain(S::captureTimerDelay), 5},
        {"timer text", K::captureTimerDelay, "10", plain(S::captureTimerDelay), 10},
        {"fps 0", K::recordingFramesPerSecond, qint64(0), plain(S::recordingFramesPerSecond), 30},
        {"fps -3", K::recordingFramesPerSecond, qint64(-3), plain(S::recordingFramesPerSecond), 30},
        {"fps 24", K::recordingFramesPerSecond, qint64(24), plain(S::recordingFramesPerSecond), 24},
        {"thumbnail 0", K::thumbnailCloseAfterSeconds, qint64(0), plain(S::thumbnailCloseAfterSeconds), 0},
        {"thumbnail 30", K::thumbnailCloseAfterSeconds, qint64(30), plain(S::thumbnailCloseAfterSeconds), 30},
        {"thumbnail text", K::thumbnailCloseAfterSeconds, "5", plain(S::thumbnailCloseAfterSeconds), 10},
        {"thumbnail double", K::thumbnailCloseAfterSeconds, 5.5, plain(S::thumbnailCloseAfterSeconds), 10},

        // Numbers are held within what the settings window offers.
        {"padding above", K::backdropPadding, 5000.0, plain(S::backdropPadding), 160.0},
        {"padding below", K::backdropPadding, qint64(2), plain(S::backdropPadding), 16.0},
        {"padding at the top", K::backdropPadding, 160.0, plain(S::backdropPadding), 160.0},
        {"border above", K::captureBorderWidth, qint64(5000), plain(S::captureBorderWidth), 16.0},
        {"border below", K::captureBorderWidth, -1.0, plain(S::captureBorderWidth), 0.0},
        {"border within", K::captureBorderWidth, 2.5, plain(S::captureBorderWidth), 2.5},
        {"fps above", K::recordingFramesPerSecond, qint64(100000), plain(S::recordingFramesPerSecond), 60},
        {"fps below", K::recordingFramesPerSecond, qint64(5), plain(S::recordingFramesPerSecond), 24},
        {"fps huge", K::recordingFramesPerSecond, qint64(1) << 40, plain(S::recordingFramesPerSecond), 60},
        {"thumbnail above", K::thumbnailCloseAfterSeconds, qint64(86400), plain(S::thumbnailCloseAfterSeconds), 30},
        {"thumbnail below", K::thumbnailCloseAfterSeconds, qint64(-5), plain(S::thumbnailCloseAfterSeconds), 0},

        // Booleans: default-on readers take only a Bool, default-off ones read plainly.
        {"on, stored off", K::copyToClipboard, false, plain(S::copyToClipboard), false},
        {"on, text false", K::copyToClipboard, "false", plain(S::copyToClipboard), true},
        {"on, number 0", K::windowShadow, qint64(0), plain(S::windowShadow), true},
        {"off, stored on", K::smartTagsEnabled, true, plain(S::smartTagsEnabled), true},
        {"off, number 1", K::webcamEnabled, qint64(1), plain(S::webcamEnabled), true},

        // Doubles and strings.
        {"padding integer", K::backdropPadding, qint64(64), plain(S::backdropPadding), 64.0},
        {"padding text", K::backdropPadding, "64", plain(S::backdropPadding), 48.0},
        {"empty colour", K::captureBorderColor, "", plain(S::captureBorderColor), ""},
        {"folder", K::saveDirectory, "/srv/shots", plain(S::saveDirectory), "/srv/shots"},
        {"folder not a string", K::saveDirectory, qint64(5), plain(S::saveDirectory), pictures},
        {"blocklist", K::blocklistBundleIDs, QStringList{"firefox", "org.gnome.Nautilus"}, plain(S::blocklistBundleIDs),
         QStringList{"firefox", "org.gnome.Nautilus"}},

        // Records: data that does not decode is absent.
        {"record", K::customRedactionPatterns,
         QByteArray(R"([{"id":"A1","pattern":"hunter2","isRegularExpression":false}])"), patterns, qint64(1)},
        {"record not JSON", K::customRedactionPatterns, QByteArray(R"([{"id":"A1","pat)"), patterns, "absent"},
        {"record of the wrong shape", K::customRedactionPatterns,
         QByteArray(R"([{"id":"A1","pattern":7,"isRegularExpression":false}])"), patterns, "absent"},
        {"record missing a field", K::customRedactionPatterns, QByteArray(R"([{"id":"A1"}])"), patterns, "absent"},
        {"record as text", K::customRedactionPatterns, QStringLiteral("[]"), patterns, "absent"},
    };

    // Gathers the keys that were read while absent, for the completeness check after the loop.
    QSet<QString> freshKeys;
    for (const Row& row : rows) {
        // Adds label, key and stored value to a failure inside this pass. The label alone would
        // not identify the row, and an absent value prints as empty text.
        SCOPED_TRACE(testing::Message() << row.what << ": " << row.key.toStdString() << " = "
                                        << row.stored.toString().toStdString());
        // A new store on each pass keeps one row's value from reaching the next, so rows can be
        // added or reordered freely.
        ScratchDefaults scratch;
        if (row.stored.isValid())
            scratch.defaults().set(row.key, row.stored);
        else
            freshKeys.insert(row.key);
        const QVariant read = row.read(scratch.defaults());
        // The type names are printed because two values can look alike as text and still differ,
        // such as the bool true and the string "true".
        EXPECT_EQ(read, row.expected) << "read " << read.toString().toStdString() << " (" << read.typeName()
                                      << "), expected " << row.expected.toString().toStdString() << " ("
                                      << row.expected.typeName() << ")";
    }
    // Works from the settings towards the table: a key added to windowKeys() fails here until it
    // has a row with no stored value. The reverse is not checked, so a row may use a key outside
    // that list.
    for (const QString& key : SettingsKey::windowKeys())
        EXPECT_TRUE(freshKeys.contains(key)) << key.toStdString() << " has no row for a fresh install";
}

// Unlike the table, this test keeps one store throughout and reads before and after writing. A
// reader that remembered its first answer would pass the table and fail here.
TEST(StoredSettings, ReadersSeeEveryChangeAndWriteNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    UserDefaults defaults(path);

    // These two reads come before the first write. After a write, the check that no file exists
    // could no longer tell whether a reader had created it.
    EXPECT_EQ(StoredSettings::captureTimerDelay(defaults), 5);
    EXPECT_EQ(StoredSettings::imageFormat(defaults), ImageFormat::png);
    EXPECT_FALSE(QFile::exists(path)) << "reading a default stores nothing";

    StoredSettings::writeEnum(defaults, SettingsKey::imageFormat, ImageFormat::heic);
    // 10 is a delay the reader passes through. A number such as 7 would read as 5, the same as the
    // default, and the change would not show.
    defaults.setInteger(SettingsKey::captureTimerDelay, 10);
    EXPECT_EQ(StoredSettings::imageFormat(defaults), ImageFormat::heic);
    EXPECT_EQ(StoredSettings::captureTimerDelay(defaults), 10);
    // Looks at the stored text itself, past the reader: the case name is what is kept, not a
    // number.
    EXPECT_EQ(defaults.stringForKey(SettingsKey::imageFormat), QStringLiteral("heic"));

    // The enumerator ends in an underscore because auto is a keyword in C++. The stored name must
    // drop it, since readers accept exact case names and the default is spelled "auto".
    StoredSettings::writeEnum(defaults, SettingsKey::backdropAspect, CanvasAspect::auto_);
    EXPECT_EQ(defaults.stringForKey(SettingsKey::backdropAspect), QStringLiteral("auto"));

    // The flag is true, unlike the member's initial value, so a flag lost on the way out or back
    // would be noticed.
    const std::vector<Pattern> written{{"B2", "[0-9]{4}", true}};
    StoredSettings::writeRecord(defaults, SettingsKey::customRedactionPatterns, written);
    const auto back = StoredSettings::readRecord<std::vector<Pattern>>(defaults, SettingsKey::customRedactionPatterns);
    // Stops the test here on failure, as the lines below dereference the optional and then take
    // its first element.
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ(back->front().pattern, "[0-9]{4}");
    EXPECT_TRUE(back->front().isRegularExpression);
    // Reading back what was written would succeed with any layout both sides agree on. Comparing
    // bytes pins the layout itself: no spaces, and the keys in the order of to_json.
    EXPECT_EQ(defaults.dataForKey(SettingsKey::customRedactionPatterns),
              QByteArray(R"([{"id":"B2","pattern":"[0-9]{4}","isRegularExpression":true}])"));
}
