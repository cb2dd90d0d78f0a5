// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ProjectFile.h"

#include "annotation/AnnotationRecord.h"
#include "annotation/ProjectPackage.h"
#include "foundation/AtomicFile.h"
#include "foundation/Folders.h"
#include "foundation/JsonLimits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace stillwick::ProjectFile {
namespace {

using json = nlohmann::json;

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceEpochMs = 978307200000;

// Bounds on what a package may ask of the reader. A manifest larger than
// this, or more records or points, is not one this program wrote.
constexpr qint64 kMaxManifestBytes = 96ll * 1024 * 1024;
constexpr qsizetype kMaxRecords = 100000;
constexpr qsizetype kMaxPoints = 4000000;

const QString kManifestName = QStringLiteral("project.json");
const QString kBaseName = QStringLiteral("base.png");

// --- Manifest decoding --------------------------------------------------------------

[[noreturn]] void malformed(const QString& where)
{
    throw DecodingError(DecodingError::Kind::malformed, where);
}

const json& required(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw DecodingError(DecodingError::Kind::missing, QString::fromLatin1(key));
    return *it;
}

// Absent and null both read as absent, as optional fields do.
const json* optional(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

double number(const json& value, const char* key)
{
    if (!value.is_number())
        malformed(QString::fromLatin1(key));
    return value.get<double>();
}

qint64 integer(const json& value, const char* key)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()
            && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            malformed(QString::fromLatin1(key));
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15)
            return qint64(d);
    }
    malformed(QString::fromLatin1(key));
}

bool boolean(const json& value, const char* key)
{
    if (!value.is_boolean())
        malformed(QString::fromLatin1(key));
    return value.get<bool>();
}

QString string(const json& value, const char* key)
{
    if (!value.is_string())
        malformed(QString::fromLatin1(key));
    return QString::fromStdString(value.get_ref<const std::string&>());
}

QPointF point(const json& value, const char* key)
{
    if (!value.is_array() || value.size() != 2)
        malformed(QString::fromLatin1(key));
    return QPointF(number(value[0], key), number(value[1], key));
}

QRectF rect(const json& value, const char* key)
{
    if (!value.is_array() || value.size() != 2)
        malformed(QString::fromLatin1(key));
    const QPointF origin = point(value[0], key);
    const QPointF size = point(value[1], key);
    return QRectF(origin.x(), origin.y(), size.x(), size.y());
}

QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(kReferenceEpochMs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

double secondsFromDate(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

AnnotationRecord decodeRecord(const json& value, qsizetype& pointBudget)
{
    if (!value.is_object())
        malformed(QStringLiteral("annotations"));
    AnnotationRecord record;
    const QString id = string(required(value, "id"), "id");
    record.id = QUuid::fromString(id);
    if (record.id.isNull() && id != QUuid().toString(QUuid::WithoutBraces))
        malformed(QStringLiteral("id"));
    record.kind = string(required(value, "kind"), "kind");

    const json& points = required(value, "points");
    if (!points.is_array())
        malformed(QStringLiteral("points"));
    pointBudget -= qsizetype(points.size());
    if (pointBudget < 0)
        throw Failure::unreadable(QString::fromLatin1(Failure::annotations));
    record.points.reserve(qsizetype(points.size()));
    for (const json& p : points)
        record.points.append(point(p, "points"));

    const json& rects = required(value, "rects");
    if (!rects.is_array())
        malformed(QStringLiteral("rects"));
    if (rects.size() > 16)
        throw Failure::unreadable(QString::fromLatin1(Failure::annotations));
    for (const json& r : rects)
        record.rects.append(rect(r, "rects"));

    if (const json* text = optional(value, "text"))
        record.text = string(*text, "text");
    if (const json* number = optional(value, "number"))
        record.number = integer(*number, "number");
    if (const json* oval = optional(value, "oval"))
        record.oval = boolean(*oval, "oval");
    if (const json* assetName = optional(value, "assetName"))
        record.assetName = string(*assetName, "assetName");
    record.red = number(required(value, "red"), "red");
    record.green = number(required(value, "green"), "green");
    record.blue = number(required(value, "blue"), "blue");
    record.lineWidth = number(required(value, "lineWidth"), "lineWidth");
    record.filled = boolean(required(value, "filled"), "filled");
    record.curved = boolean(required(value, "curved"), "curved");
    record.textStyle = string(required(value, "textStyle"), "textStyle");
    if (const json* sizeScale = optional(value, "sizeScale"))
        record.sizeScale = number(*sizeScale, "sizeScale");
    return record;
}

struct Manifest {
    qint64 version = 0;
    double pointScale = 1;
    std::optional<QRectF> crop;
    std::optional<QDateTime> captureModified;
    QList<AnnotationRecord> records;
};

Manifest decodeManifest(const QByteArray& bytes)
{
    // A package may come from anywhere; a manifest nested far deeper than
    // ours is refused before anything walks it.
    if (!JsonLimits::withinDepth(bytes))
        malformed(QStringLiteral("nesting"));
    json root;
    try {
        root = json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const json::exception& error) {
        malformed(QString::fromUtf8(error.what()));
    }
    if (!root.is_object())
        malformed(QStringLiteral("root"));
    Manifest manifest;
    manifest.version = integer(required(root, "version"), "version");
    manifest.pointScale = number(required(root, "pointScale"), "pointScale");
    if (const json* crop = optional(root, "crop"))
        manifest.crop = rect(*crop, "crop");
    if (const json* date = optional(root, "captureModified"))
        manifest.captureModified = dateFromSeconds(number(*date, "captureModified"));
    const json& annotations = required(root, "annotations");
    if (!annotations.is_array())
        malformed(QStringLiteral("annotations"));
    // The version decides before the records: a newer project may hold
    // records this reader does not know.
    if (manifest.version > 1)
        return manifest;
    if (qsizetype(annotations.size()) > kMaxRecords)
        throw Failure::unreadable(QString::fromLatin1(Failure::annotations));
    qsizetype pointBudget = kMaxPoints;
    manifest.records.reserve(qsizetype(annotations.size()));
    for (const json& value : annotations)
        manifest.records.append(decodeRecord(value, pointBudget));
    return manifest;
}

// --- Manifest encoding --------------------------------------------------------------

bool finite(double value)
{
    return std::isfinite(value);
}

json encodePoint(const QPointF& p)
{
    return json::array({p.x(), p.y()});
}

json encodeRect(const QRectF& r)
{
    return json::array({encodePoint(r.topLeft()), json::array({r.width(), r.height()})});
}

bool finitePoint(const QPointF& p)
{
    return finite(p.x()) && finite(p.y());
}
bool finiteRect(const QRectF& r)
{
    return finitePoint(r.topLeft()) && finite(r.width()) && finite(r.height());
}

json encodeRecord(const AnnotationRecord& record)
{
    json value = json::object();
    value["id"] = record.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
    value["kind"] = record.kind.toStdString();
    json points = json::array();
    for (const QPointF& p : record.points)
        points.push_back(encodePoint(p));
    value["points"] = std::move(points);
    json rects = json::array();
    for (const QRectF& r : record.rects)
        rects.push_back(encodeRect(r));
    value["rects"] = std::move(rects);
    if (record.text)
        value["text"] = record.text->toStdString();
    if (record.number)
        value["number"] = *record.number;
    if (record.oval)
        value["oval"] = *record.oval;
    if (record.assetName)
        value["assetName"] = record.assetName->toStdString();
    value["red"] = record.red;
    value["green"] = record.green;
    value["blue"] = record.blue;
    value["lineWidth"] = record.lineWidth;
    value["filled"] = record.filled;
    value["curved"] = record.curved;
    value["textStyle"] = record.textStyle.toStdString();
    if (record.sizeScale)
        value["sizeScale"] = *record.sizeScale;
    return value;
}

bool finiteRecord(const AnnotationRecord& record)
{
    for (const QPointF& p : record.points) {
        if (!finitePoint(p))
            return false;
    }
    for (const QRectF& r : record.rects) {
        if (!finiteRect(r))
            return false;
    }
    return finite(record.red) && finite(record.green) && finite(record.blue) && finite(record.lineWidth)
        && finite(record.sizeScale.value_or(1));
}

// Pretty-printed, keys sorted (json objects keep them sorted), and every
// slash inside a string escaped: the only slashes in the text are in strings.
QByteArray encodeManifest(const Contents& contents, const QList<AnnotationRecord>& records)
{
    json root = json::object();
    root["version"] = 1;
    if (!finite(contents.pointScale))
        throw Failure::unwritable(QString::fromLatin1(Failure::data));
    root["pointScale"] = contents.pointScale;
    if (contents.crop) {
        if (!finiteRect(*contents.crop))
            throw Failure::unwritable(QString::fromLatin1(Failure::data));
        root["crop"] = encodeRect(*contents.crop);
    }
    if (contents.captureModified)
        root["captureModified"] = secondsFromDate(*contents.captureModified);
    json annotations = json::array();
    for (const AnnotationRecord& record : records) {
        // JSON has no text for these: a project with them could not be read back.
        if (!finiteRecord(record))
            throw Failure::unwritable(QString::fromLatin1(Failure::annotations));
        annotations.push_back(encodeRecord(record));
    }
    root["annotations"] = std::move(annotations);
    const std::string text = root.dump(2);
    QByteArray bytes;
    bytes.reserve(qsizetype(text.size() + text.size() / 64));
    for (const char c : text) {
        if (c == '/')
            bytes.append("\\/", 2);
        else
            bytes.append(c);
    }
    return bytes;
}

// --- Sidecars ---------------------------------------------------------------------

QString cleanedPath(const QUrl& fileURL)
{
    return QDir::cleanPath(fileURL.toLocalFile());
}

} // namespace

QString Failure::description() const
{
    switch (m_kind) {
    case Kind::unreadable:
        return QStringLiteral("The project's ") + m_what + QStringLiteral(" couldn't be read.");
    case Kind::unwritable:
        return QStringLiteral("The project's ") + m_what + QStringLiteral(" couldn't be written.");
    case Kind::newerVersion:
        return QStringLiteral("This project was made by a newer version of Stillwick.");
    }
    return {};
}

QString DecodingError::description() const
{
    switch (m_kind) {
    case Kind::missing:
        return QStringLiteral("The data couldn't be read because it is missing.");
    case Kind::malformed:
        return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
    }
    return {};
}

Contents read(const QUrl& packageURL)
{
    const ProjectPackage package(packageURL.toLocalFile());
    const std::optional<QByteArray> manifestBytes = package.readFile(kManifestName, kMaxManifestBytes);
    if (!manifestBytes)
        throw Failure::unreadable(QString::fromLatin1(Failure::data));
    const Manifest manifest = decodeManifest(*manifestBytes);
    if (manifest.version > 1)
        throw Failure::newerVersion();

    Contents contents;
    contents.image = package.readPicture(kBaseName, ProjectPackage::maxBasePixels);
    if (contents.image.isNull())
        throw Failure::unreadable(QString::fromLatin1(Failure::image));

    QHash<QString, ImageAssetRef> assets;
    contents.annotations.reserve(manifest.records.size());
    for (const AnnotationRecord& record : manifest.records) {
        ImageAssetRef asset;
        if (record.assetName) {
            asset = assets.value(*record.assetName);
            if (!asset) {
                // Only "assets/<digits>.png", opened without following links,
                // so a package can point at nothing outside itself.
                if (!ProjectPackage::isAssetName(*record.assetName) || assets.size() >= ProjectPackage::maxAssets)
                    throw Failure::unreadable(QString::fromLatin1(Failure::overlayImage));
                const QImage picture = package.readPicture(*record.assetName, ProjectPackage::maxAssetPixels);
                if (picture.isNull())
                    throw Failure::unreadable(QString::fromLatin1(Failure::overlayImage));
                asset = ImageAsset::make(picture);
                assets.insert(*record.assetName, asset);
            }
        }
        std::optional<Annotation> annotation = record.annotation(asset);
        if (!annotation)
            throw Failure::unreadable(QString::fromLatin1(Failure::annotations));
        contents.annotations.append(std::move(*annotation));
    }
    contents.crop = manifest.crop;
    contents.pointScale = manifest.pointScale;
    contents.captureModified = manifest.captureModified;
    return contents;
}

namespace {

void writePackage(const Contents& contents, const QUrl& packageURL, const QList<ProjectPackage::ExtraFile>& extra)
{
    const QString target = QDir::cleanPath(packageURL.toLocalFile());
    ProjectPackage::Builder builder(target);

    if (!builder.writePicture(kBaseName, contents.image))
        throw Failure::unwritable(QString::fromLatin1(Failure::image));

    // Each distinct picture once, numbered in order of first use; every
    // annotation sharing an asset names the same file.
    QHash<const ImageAsset*, QString> assetNames;
    QList<AnnotationRecord> records;
    records.reserve(contents.annotations.size());
    for (const Annotation& annotation : contents.annotations) {
        std::optional<QString> assetName;
        if (const auto* image = annotation.as<Annotation::Image>()) {
            const ImageAsset* asset = image->asset.get();
            auto it = assetNames.find(asset);
            if (it == assetNames.end()) {
                const QString name = QStringLiteral("assets/%1.png").arg(assetNames.size());
                if (!asset || !builder.writePicture(name, asset->image()))
                    throw Failure::unwritable(QString::fromLatin1(Failure::overlayImage));
                it = assetNames.insert(asset, name);
            }
            assetName = *it;
        }
        records.append(AnnotationRecord::from(annotation, assetName));
    }
    builder.writeFile(kManifestName, encodeManifest(contents, records));
    for (const ProjectPackage::ExtraFile& file : extra)
        builder.writeFile(file.name, file.data);
    builder.commit();
}

} // namespace

void write(const Contents& contents, const QUrl& packageURL)
{
    writePackage(contents, packageURL, {});
}

QUrl sidecarURL(const QUrl& captureURL, const QUrl& sidecarFolder)
{
    const QByteArray digest =
        QCryptographicHash::hash(cleanedPath(captureURL).toUtf8(), QCryptographicHash::Sha256).left(12);
    const QString name = QString::fromLatin1(digest.toHex()) + QStringLiteral(".stillwick");
    return QUrl::fromLocalFile(QDir::cleanPath(sidecarFolder.toLocalFile()) + QLatin1Char('/') + name);
}

void saveSidecar(Contents contents, const QUrl& captureURL, const QUrl& sidecarFolder)
{
    const QString folder = sidecarFolder.toLocalFile();
    // The sidecar keeps the picture as it was before anything was hidden on
    // it: the folder is the user's alone.
    if (!Folders::ensure(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw FileWriteError(folder, QStringLiteral("the folder could not be created"));
    contents.captureModified = modificationDate(captureURL);
    // The capture's path goes with the sidecar, so that a sidecar whose
    // capture is gone can be found and deleted.
    writePackage(contents, sidecarURL(captureURL, sidecarFolder),
                 {{ProjectPackage::capturePathName, cleanedPath(captureURL).toUtf8()}});
}

std::optional<Contents> restoreSidecar(const QUrl& captureURL, const QUrl& sidecarFolder)
{
    const QString path = sidecarURL(captureURL, sidecarFolder).toLocalFile();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    std::optional<Contents> contents;
    try {
        contents = read(QUrl::fromLocalFile(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::optional<QDateTime> captureDate = modificationDate(captureURL);
    if (!contents->captureModified || !captureDate)
        return std::nullopt;
    const qint64 difference = std::abs(contents->captureModified->msecsTo(*captureDate));
    if (difference >= 1000)
        return std::nullopt;
    return contents;
}

std::optional<QDateTime> modificationDate(const QUrl& fileURL)
{
    const QFileInfo info(fileURL.toLocalFile());
    if (!info.exists())
        return std::nullopt;
    const QDateTime date = info.fileTime(QFileDevice::FileModificationTime);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

} // namespace stillwick::ProjectFile
