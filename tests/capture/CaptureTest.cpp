// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/Capture.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unordered_set>

using namespace stillwick;
using Json = nlohmann::ordered_json;

namespace {

CaptureContext sampleContext()
{
    CaptureContext context;
    context.sourceAppName = QStringLiteral("Files");
    context.sourceBundleID = QStringLiteral("org.gnome.Nautilus");
    context.windowTitle = QStringLiteral("Pictures — Files");
    context.sourceURL = QUrl(QStringLiteral("https://example.org/a?b=c"));
    context.pixelWidth = 3840;
    context.pixelHeight = 2160;
    context.scaleFactor = 2.0;
    return context;
}

Capture sampleCapture()
{
    Capture capture;
    capture.id = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"));
    capture.kind = Capture::Kind::screenshot;
    capture.fileURL =
        QUrl::fromLocalFile(QStringLiteral("/home/u/Pictures/Stillwick/Stillwick 2026-03-07 at 09.05.02.png"));
    capture.createdAt = QDateTime(QDate(2026, 3, 7), QTime(8, 5, 2, 250), Qt::UTC);
    capture.context = sampleContext();
    capture.isFavourite = true;
    capture.tags = {QStringLiteral("receipt"), QStringLiteral("März")};
    capture.summary = QStringLiteral("A receipt.");
    return capture;
}

} // namespace

TEST(Capture, EncodesTheStoredFormKeyByKey)
{
    const Json json = sampleCapture().toJson();
    EXPECT_EQ(json.dump(),
              R"({"id":"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F","kind":"screenshot",)"
              R"("fileURL":"file:///home/u/Pictures/Stillwick/Stillwick%202026-03-07%20at%2009.05.02.png",)"
              R"("createdAt":794563502.25,)"
              R"("context":{"sourceAppName":"Files","sourceBundleID":"org.gnome.Nautilus",)"
              R"("windowTitle":"Pictures — Files","sourceURL":"https://example.org/a?b=c",)"
              R"("pixelWidth":3840,"pixelHeight":2160,"scaleFactor":2.0},)"
              R"("isFavourite":true,"tags":["receipt","März"],"summary":"A receipt."})");
}

TEST(Capture, AbsentOptionalsAreLeftOutAndRoundTrip)
{
    Capture capture = sampleCapture();
    capture.summary.reset();
    capture.context.sourceAppName.reset();
    capture.context.sourceBundleID.reset();
    capture.context.windowTitle.reset();
    capture.context.sourceURL.reset();
    capture.tags.clear();
    capture.kind = Capture::Kind::recording;

    const Json json = capture.toJson();
    EXPECT_FALSE(json.contains("summary"));
    EXPECT_EQ(json["context"].dump(), R"({"pixelWidth":3840,"pixelHeight":2160,"scaleFactor":2.0})");
    EXPECT_EQ(json["kind"], "recording");
    EXPECT_EQ(Capture::fromJson(Json::parse(json.dump())), capture);

    const Capture full = sampleCapture();
    EXPECT_EQ(Capture::fromJson(Json::parse(full.toJson().dump())), full);

    // Lists go through the nlohmann conversions, as the history file does.
    const std::vector<Capture> list{full, capture};
    const Json array = list;
    EXPECT_EQ(Json::parse(array.dump()).get<std::vector<Capture>>(), list);
}

TEST(Capture, DecodingAcceptsNullOptionalsAndIgnoresUnknownKeys)
{
    Json json = sampleCapture().toJson();
    json["summary"] = nullptr;
    json["context"]["sourceURL"] = nullptr;
    json["context"].erase("windowTitle");
    json["somethingNew"] = 12;
    json["id"] = "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"; // lower case reads too
    const Capture decoded = Capture::fromJson(json);
    EXPECT_FALSE(decoded.summary.has_value());
    EXPECT_FALSE(decoded.context.sourceURL.has_value());
    EXPECT_FALSE(decoded.context.windowTitle.has_value());
    EXPECT_EQ(decoded.id, sampleCapture().id);
}

TEST(Capture, DecodingFailsOnMissingOrMistypedValues)
{
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    const std::vector<Case> cases{
        {"kind with a capital", [](Json& j) { j["kind"] = "Screenshot"; }},
        {"unknown kind", [](Json& j) { j["kind"] = "video"; }},
        {"id not a UUID", [](Json& j) { j["id"] = "6F1C2D3E4A5B4C6D8E9F0A1B2C3D4E5F"; }},
        {"id in braces", [](Json& j) { j["id"] = "{6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F}"; }},
        {"id with a letter past F", [](Json& j) { j["id"] = "6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5G"; }},
        {"id with a hyphen moved", [](Json& j) { j["id"] = "6F1C2D3E4-A5B-4C6D-8E9F-0A1B2C3D4E5F"; }},
        {"missing id", [](Json& j) { j.erase("id"); }},
        {"missing fileURL", [](Json& j) { j.erase("fileURL"); }},
        {"empty fileURL", [](Json& j) { j["fileURL"] = ""; }},
        {"missing createdAt", [](Json& j) { j.erase("createdAt"); }},
        {"createdAt as text", [](Json& j) { j["createdAt"] = "2026-03-07"; }},
        {"isFavourite as text", [](Json& j) { j["isFavourite"] = "true"; }},
        {"isFavourite null", [](Json& j) { j["isFavourite"] = nullptr; }},
        {"missing tags", [](Json& j) { j.erase("tags"); }},
        {"tag not a string",
         [](Json& j) {
             j["tags"] = Json::array({"a", 1});
         }},
        {"summary a number", [](Json& j) { j["summary"] = 3; }},
        {"missing context", [](Json& j) { j.erase("context"); }},
        {"context missing pixelWidth", [](Json& j) { j["context"].erase("pixelWidth"); }},
        {"context missing scaleFactor", [](Json& j) { j["context"].erase("scaleFactor"); }},
        {"pixelHeight fractional", [](Json& j) { j["context"]["pixelHeight"] = 2160.5; }},
        {"scaleFactor as text", [](Json& j) { j["context"]["scaleFactor"] = "2"; }},
        {"windowTitle a number", [](Json& j) { j["context"]["windowTitle"] = 1; }},
        {"not an object", [](Json& j) { j = Json::array(); }},
    };
    for (const Case& testCase : cases) {
        Json json = sampleCapture().toJson();
        testCase.change(json);
        EXPECT_THROW(Capture::fromJson(json), CaptureDecodingError) << testCase.name;
    }
    // A bad record inside a list fails the whole list for the caller to handle.
    Json list = Json::array({sampleCapture().toJson(), Json::object()});
    EXPECT_THROW(list.get<std::vector<Capture>>(), CaptureDecodingError);
}

TEST(Capture, EqualityIsFullValue)
{
    const Capture base = sampleCapture();
    struct Case {
        const char* name;
        std::function<void(Capture&)> change;
    };
    const std::vector<Case> cases{
        {"tags reordered", [](Capture& c) { std::swap(c.tags[0], c.tags[1]); }},
        {"favourite mark", [](Capture& c) { c.isFavourite = !c.isFavourite; }},
        {"summary removed", [](Capture& c) { c.summary.reset(); }},
        {"summary empty", [](Capture& c) { c.summary = QString(); }},
        {"file moved", [](Capture& c) { c.fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/x.png")); }},
        {"kind", [](Capture& c) { c.kind = Capture::Kind::recording; }},
        {"one millisecond later", [](Capture& c) { c.createdAt = c.createdAt.addMSecs(1); }},
        {"page address added", [](Capture& c) { c.context.sourceURL = QUrl(QStringLiteral("https://a.example")); }},
        {"window title absent", [](Capture& c) { c.context.windowTitle.reset(); }},
        {"scale", [](Capture& c) { c.context.scaleFactor = 1.0; }},
    };
    for (const Case& testCase : cases) {
        Capture changed = base;
        testCase.change(changed);
        EXPECT_EQ(changed.id, base.id);
        EXPECT_FALSE(changed == base) << testCase.name;
    }
    Capture sameInstantOtherZone = base;
    sameInstantOtherZone.createdAt = base.createdAt.toOffsetFromUtc(3600);
    EXPECT_EQ(sameInstantOtherZone, base);
    EXPECT_EQ(qHash(sameInstantOtherZone), qHash(base));
}

TEST(Capture, NegativeZeroScaleEqualsAndHashesLikeZero)
{
    CaptureContext a = sampleContext();
    CaptureContext b = sampleContext();
    a.scaleFactor = 0.0;
    b.scaleFactor = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(std::hash<CaptureContext>()(a), std::hash<CaptureContext>()(b));

    Capture first = sampleCapture();
    Capture second = sampleCapture();
    first.context = a;
    second.context = b;
    EXPECT_EQ(QSet<Capture>({first, second}).size(), 1);
    EXPECT_EQ(std::unordered_set<Capture>({first, second}).size(), 1u);
}

TEST(Capture, KindRawValuesAreExact)
{
    EXPECT_EQ(rawValue(Capture::Kind::screenshot), QStringLiteral("screenshot"));
    EXPECT_EQ(rawValue(Capture::Kind::recording), QStringLiteral("recording"));
    EXPECT_EQ(enumFromRaw<Capture::Kind>(QStringLiteral("recording")), Capture::Kind::recording);
    EXPECT_FALSE(enumFromRaw<Capture::Kind>(QStringLiteral("Recording")).has_value());
    EXPECT_FALSE(enumFromRaw<Capture::Kind>(QString()).has_value());
}
