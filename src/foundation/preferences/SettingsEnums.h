// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// The enumerations stored as settings. Each is stored as the raw string of its
// case, which is exactly the case name; cases are in declaration order, the
// order every picker lists them in. A reader maps an absent or unknown string
// to the default case. (`auto` is a C++ keyword: its case is `auto_`, raw
// string "auto".)
namespace stillwick {

// Gives each enumeration stored as a setting a compile-time table that pairs its cases with their
// raw strings, plus a default case. The function templates further down work from those tables
// alone: rawValue turns a case into text for storage, enumFromRaw turns stored text back into a
// case, and allCases lists the cases. The default is not applied by enumFromRaw, which reports
// unknown text as no value, so the reader has to fall back to defaultCase itself. Nothing here
// holds mutable state, so the calls need no particular order.
enum class SettingsTab { general, capture, backgrounds, recording, privacy, shortcuts, about };
enum class ImageFormat { png, jpeg, heic };
enum class ScrollDirection { vertical, horizontal };
enum class ScrollingCaptureTarget { window, area };
enum class Backdrop { none, aurora, sunset, ocean, mint, graphite, paper, image };
enum class CanvasAspect { auto_, square, landscape16x9, landscape4x3, portrait9x16, portrait4x5 };
enum class RecordingFormat { mp4, gif };
enum class VideoCodec { h264, hevc };
enum class WebcamShape { circle, roundedSquare };
enum class WebcamSize { small, medium, large };
enum class WebcamCorner { bottomRight, bottomLeft, topRight, topLeft };
enum class KeystrokeMode { off, shortcuts, all };
enum class HistoryRetention { forever, week, month, threeMonths, year };
enum class ThumbnailDisplay { captured, pointer, main };
enum class ColorFormat { hex, rgb, hsl, oklch };
enum class RedactionStyle { blur, pixelate, blackBox };

// Declared but left undefined on purpose of the lookup: rawValue, enumFromRaw or allCases used
// with an enumeration that has no specialization below fails to compile instead of failing at run
// time.
template <typename E> struct EnumCases;

template <> struct EnumCases<SettingsTab> {
    // The size is written by hand and must grow with the enumeration. Too many entries for it is a
    // compile error, but too few is not: a size of 8 with these seven entries would leave a last
    // pair holding SettingsTab::general and no text, and allCases would list general twice.
    static constexpr std::array<std::pair<SettingsTab, std::string_view>, 7> all{
        {{SettingsTab::general, "general"},
         {SettingsTab::capture, "capture"},
         {SettingsTab::backgrounds, "backgrounds"},
         {SettingsTab::recording, "recording"},
         {SettingsTab::privacy, "privacy"},
         {SettingsTab::shortcuts, "shortcuts"},
         {SettingsTab::about, "about"}}};
    // Meant for the reader to combine with the lookup, as in
    // enumFromRaw<SettingsTab>(text).value_or(EnumCases<SettingsTab>::defaultCase).
    static constexpr SettingsTab defaultCase = SettingsTab::general;
};

template <> struct EnumCases<ImageFormat> {
    // The strings are what ends up in stored settings, so they must stay stable. If "jpeg" became
    // "jpg" here, a stored "jpeg" would no longer match and its reader would drop to png.
    static constexpr std::array<std::pair<ImageFormat, std::string_view>, 3> all{
        {{ImageFormat::png, "png"}, {ImageFormat::jpeg, "jpeg"}, {ImageFormat::heic, "heic"}}};
    static constexpr ImageFormat defaultCase = ImageFormat::png;
};

template <> struct EnumCases<ScrollDirection> {
    static constexpr std::array<std::pair<ScrollDirection, std::string_view>, 2> all{
        {{ScrollDirection::vertical, "vertical"}, {ScrollDirection::horizontal, "horizontal"}}};
    static constexpr ScrollDirection defaultCase = ScrollDirection::vertical;
};

template <> struct EnumCases<ScrollingCaptureTarget> {
    static constexpr std::array<std::pair<ScrollingCaptureTarget, std::string_view>, 2> all{
        {{ScrollingCaptureTarget::window, "window"}, {ScrollingCaptureTarget::area, "area"}}};
    static constexpr ScrollingCaptureTarget defaultCase = ScrollingCaptureTarget::window;
};

template <> struct EnumCases<Backdrop> {
    // The three opening braces belong to the array, the plain array inside it and the first pair.
    // With one level fewer, the first pair would be taken for the inner array and the table would
    // not compile.
    static constexpr std::array<std::pair<Backdrop, std::string_view>, 8> all{{{Backdrop::none, "none"},
                                                                               {Backdrop::aurora, "aurora"},
                                                                               {Backdrop::sunset, "sunset"},
                                                                               {Backdrop::ocean, "ocean"},
                                                                               {Backdrop::mint, "mint"},
                                                                               {Backdrop::graphite, "graphite"},
                                                                               {Backdrop::paper, "paper"},
                                                                               {Backdrop::image, "image"}}};
    static constexpr Backdrop defaultCase = Backdrop::none;
};

template <> struct EnumCases<CanvasAspect> {
    // The one table where a case and its string differ. Text produced by stringifying the case
    // name would be "auto_", which enumFromRaw does not recognise.
    static constexpr std::array<std::pair<CanvasAspect, std::string_view>, 6> all{
        {{CanvasAspect::auto_, "auto"},
         {CanvasAspect::square, "square"},
         {CanvasAspect::landscape16x9, "landscape16x9"},
         {CanvasAspect::landscape4x3, "landscape4x3"},
         {CanvasAspect::portrait9x16, "portrait9x16"},
         {CanvasAspect::portrait4x5, "portrait4x5"}}};
    static constexpr CanvasAspect defaultCase = CanvasAspect::auto_;
};

template <> struct EnumCases<RecordingFormat> {
    static constexpr std::array<std::pair<RecordingFormat, std::string_view>, 2> all{
        {{RecordingFormat::mp4, "mp4"}, {RecordingFormat::gif, "gif"}}};
    static constexpr RecordingFormat defaultCase = RecordingFormat::mp4;
};

template <> struct EnumCases<VideoCodec> {
    static constexpr std::array<std::pair<VideoCodec, std::string_view>, 2> all{
        {{VideoCodec::h264, "h264"}, {VideoCodec::hevc, "hevc"}}};
    static constexpr VideoCodec defaultCase = VideoCodec::h264;
};

template <> struct EnumCases<WebcamShape> {
    static constexpr std::array<std::pair<WebcamShape, std::string_view>, 2> all{
        {{WebcamShape::circle, "circle"}, {WebcamShape::roundedSquare, "roundedSquare"}}};
    static constexpr WebcamShape defaultCase = WebcamShape::circle;
};

template <> struct EnumCases<WebcamSize> {
    static constexpr std::array<std::pair<WebcamSize, std::string_view>, 3> all{
        {{WebcamSize::small, "small"}, {WebcamSize::medium, "medium"}, {WebcamSize::large, "large"}}};
    // The only default that is not the first case. A value-initialized WebcamSize{} or the first
    // element of allCases gives small, so neither can replace defaultCase.
    static constexpr WebcamSize defaultCase = WebcamSize::medium;
};

template <> struct EnumCases<WebcamCorner> {
    static constexpr std::array<std::pair<WebcamCorner, std::string_view>, 4> all{
        {{WebcamCorner::bottomRight, "bottomRight"},
         {WebcamCorner::bottomLeft, "bottomLeft"},
         {WebcamCorner::topRight, "topRight"},
         {WebcamCorner::topLeft, "topLeft"}}};
    static constexpr WebcamCorner defaultCase = WebcamCorner::bottomRight;
};

template <> struct EnumCases<KeystrokeMode> {
    // Raw strings need to be unique only within one enumeration. "shortcuts" also appears in the
    // SettingsTab table, but the lookup searches just the table of the requested type, so the two
    // never mix.
    static constexpr std::array<std::pair<KeystrokeMode, std::string_view>, 3> all{
        {{KeystrokeMode::off, "off"}, {KeystrokeMode::shortcuts, "shortcuts"}, {KeystrokeMode::all, "all"}}};
    static constexpr KeystrokeMode defaultCase = KeystrokeMode::off;
};

template <> struct EnumCases<HistoryRetention> {
    // The order is not by length of time: forever comes first and has the underlying value 0,
    // below week at 1. Comparing cases with < would therefore rank forever as the shortest.
    static constexpr std::array<std::pair<HistoryRetention, std::string_view>, 5> all{
        {{HistoryRetention::forever, "forever"},
         {HistoryRetention::week, "week"},
         {HistoryRetention::month, "month"},
         {HistoryRetention::threeMonths, "threeMonths"},
         {HistoryRetention::year, "year"}}};
    static constexpr HistoryRetention defaultCase = HistoryRetention::forever;
};

template <> struct EnumCases<ThumbnailDisplay> {
    static constexpr std::array<std::pair<ThumbnailDisplay, std::string_view>, 3> all{
        {{ThumbnailDisplay::captured, "captured"},
         {ThumbnailDisplay::pointer, "pointer"},
         {ThumbnailDisplay::main, "main"}}};
    static constexpr ThumbnailDisplay defaultCase = ThumbnailDisplay::captured;
};

template <> struct EnumCases<ColorFormat> {
    static constexpr std::array<std::pair<ColorFormat, std::string_view>, 4> all{{{ColorFormat::hex, "hex"},
                                                                                  {ColorFormat::rgb, "rgb"},
                                                                                  {ColorFormat::hsl, "hsl"},
                                                                                  {ColorFormat::oklch, "oklch"}}};
    static constexpr ColorFormat defaultCase = ColorFormat::hex;
};

template <> struct EnumCases<RedactionStyle> {
    // Matching respects case, so "blackBox" is found while "blackbox" yields no value.
    static constexpr std::array<std::pair<RedactionStyle, std::string_view>, 3> all{
        {{RedactionStyle::blur, "blur"},
         {RedactionStyle::pixelate, "pixelate"},
         {RedactionStyle::blackBox, "blackBox"}}};
    static constexpr RedactionStyle defaultCase = RedactionStyle::blur;
};

// The raw string of a case.
template <typename E> QString rawValue(E value)
{
    // A linear scan from the front. For WebcamSize::medium it passes small, matches the second
    // pair and returns "medium".
    for (const auto& [candidate, raw] : EnumCases<E>::all) {
        // The length is passed along because a string_view does not promise a terminating null.
        // The bytes are read as Latin-1, so table strings should stay within ASCII.
        if (candidate == value)
            return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    }
    // Reached when the value has no table entry, for example a case added to the enumeration but
    // not to its table, or an out-of-range integer cast to it. The result is a null string, not an
    // error.
    return {};
}

// The case whose raw string is exactly `raw` (case-sensitive), if any.
template <typename E> std::optional<E> enumFromRaw(const QString& raw)
{
    // The caller must name E explicitly, since it cannot be deduced from the text. That choice
    // selects the table to search.
    for (const auto& [candidate, text] : EnumCases<E>::all) {
        // Compares in place without building a QString for each candidate. The whole text has to
        // match, so "png " with a trailing space does not count as png.
        if (raw == QLatin1String(text.data(), qsizetype(text.size())))
            return candidate;
    }
    // Left empty instead of returning defaultCase, so that the caller can tell unknown text from a
    // stored default.
    return std::nullopt;
}

// Every case in declaration order.
template <typename E> constexpr auto allCases()
{
    // Sized from the table, so a new entry there is picked up without a change here.
    std::array<E, EnumCases<E>::all.size()> result{};
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = EnumCases<E>::all[i].first;
    // Returned by value, so a caller may reorder or filter its own copy without touching the
    // table. For WebcamSize the result is small, medium, large.
    return result;
}

} // namespace stillwick
