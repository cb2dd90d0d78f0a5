// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ProjectFile.h"

#include "annotation/AnnotationRecord.h"
#include "annotation/ProjectManifest.h"
#include "annotation/ProjectPackage.h"
#include "foundation/AtomicFile.h"
#include "foundation/Folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <vector>

#include <unistd.h>

namespace stillwick::ProjectFile {
namespace {

using json = nlohmann::json;

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceEpochMs = 978307200000;

// A manifest at the limits of what it may hold (ProjectManifest::Limits)
// as this program writes it, pretty-printed, is about 330 MB: larger is not
// one of ours. It is read as a stream, so its size costs time, not memory.
constexpr qint64 kMaxManifestBytes = 384ll << 20;

const QString kManifestName = QStringLiteral("project.json");
const QString kBaseName = QStringLiteral("base.png");

// --- Values ------------------------------------------------------------------------

// No image is larger than 16384 pixels a side, and annotations that reach
// far beyond it are not ones this program wrote: past a million pixels a
// coordinate or a size is damage, and drawing it could take for ever.
constexpr double kMaxCoordinate = 1.0e6;
// Pixels per point: screens have 1 to 4.
constexpr double kMaxPointScale = 64;
// A line wider than the largest image covers it; a file may hold such
// widths after many enlargements, so they are kept at that.
constexpr double kMaxLineWidth = 16384;
// Text and counters are made at most 400 and 300 pixels large by hand,
// about 33 times their plain size.
constexpr double kMaxSizeScale = 100;
// Seconds from 2001 within three thousand years either way.
constexpr double kMaxDateSeconds = 1.0e11;

bool within(double value, double limit)
{
    return std::isfinite(value) && std::abs(value) <= limit;
}

bool sanePoint(const QPointF& p)
{
    return within(p.x(), kMaxCoordinate) && within(p.y(), kMaxCoordinate);
}

bool saneRect(const QRectF& r)
{
    return sanePoint(r.topLeft()) && within(r.width(), kMaxCoordinate) && within(r.height(), kMaxCoordinate);
}

QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(kReferenceEpochMs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

double secondsFromDate(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

// Refuses what no project holds and keeps in range what a stored project
// may have come to hold honestly.
void checkValues(ProjectManifest::Manifest& manifest)
{
    const Failure data = Failure::unreadable(QString::fromLatin1(Failure::data));
    if (!std::isfinite(manifest.pointScale) || manifest.pointScale <= 0 || manifest.pointScale > kMaxPointScale)
        throw data;
    if (manifest.crop && !saneRect(*manifest.crop))
        throw data;
    if (manifest.captureModified && !within(*manifest.captureModified, kMaxDateSeconds))
        throw data;
    const Failure annotations = Failure::unreadable(QString::fromLatin1(Failure::annotations));
    for (AnnotationRecord& record : manifest.records) {
        if (!std::all_of(record.points.cbegin(), record.points.cend(), sanePoint)
            || !std::all_of(record.rects.cbegin(), record.rects.cend(), saneRect))
            throw annotations;
        if (!std::isfinite(record.red) || !std::isfinite(record.green) || !std::isfinite(record.blue))
            throw annotations;
        if (!std::isfinite(record.lineWidth) || record.lineWidth < 0)
            throw annotations;
        if (record.sizeScale && (!std::isfinite(*record.sizeScale) || *record.sizeScale <= 0))
            throw annotations;
        record.red = std::clamp(record.red, 0.0, 1.0);
        record.green = std::clamp(record.green, 0.0, 1.0);
        record.blue = std::clamp(record.blue, 0.0, 1.0);
        record.lineWidth = std::min(record.lineWidth, kMaxLineWidth);
        if (record.sizeScale)
            record.sizeScale = std::min(*record.sizeScale, kMaxSizeScale);
    }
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

namespace {

// How far a read has come: the manifest's bytes, then the pictures' pixels
// (half a unit each: decoding them goes about twice as fast), told as a
// share of all there is to do so far as it is known. The share never goes
// back, though more work may come to light.
class ReadProgress {
public:
    explicit ReadProgress(const ReadObserver& observer) : m_observer(observer) {}

    void add(double work) { m_total += work; }
    void done(double work)
    {
        m_done += work;
        tell();
    }
    void check() const
    {
        if (m_observer.cancellation)
            m_observer.cancellation->check();
    }
    void tell()
    {
        check();
        if (!m_observer.progress || m_total <= 0)
            return;
        const double share = std::clamp(m_done / m_total, 0.0, 1.0);
        if (share <= m_told)
            return;
        m_told = share;
        m_observer.progress(share);
    }

private:
    const ReadObserver& m_observer;
    double m_total = 0;
    double m_done = 0;
    double m_told = 0;
};

double pictureWork(QSize size)
{
    return double(size.width()) * double(size.height()) / 2;
}

ProjectManifest::Manifest readManifest(const ProjectPackage& package, ReadProgress& progress, double& manifestWork)
{
    std::optional<ProjectPackage::File> file = package.openFile(kManifestName);
    if (!file || file->size() > kMaxManifestBytes)
        throw Failure::unreadable(QString::fromLatin1(Failure::data));
    manifestWork = double(file->size());
    progress.add(manifestWork);
    const int descriptor = file->descriptor();
    const std::function<qint64(char*, qint64)> input = [descriptor](char* buffer, qint64 capacity) -> qint64 {
        for (;;) {
            const ssize_t got = ::read(descriptor, buffer, std::size_t(capacity));
            if (got < 0 && errno == EINTR)
                continue;
            return got;
        }
    };
    qint64 told = 0;
    const std::function<void(qint64)> consumed = [&progress, &told](qint64 bytes) {
        progress.done(double(bytes - told));
        told = bytes;
    };
    ProjectManifest::Manifest manifest = ProjectManifest::read(input, consumed);
    // A file that grew while it was read counts as it was.
    progress.done(std::max(0.0, manifestWork - double(told)));
    return manifest;
}

} // namespace

Contents read(const QUrl& packageURL)
{
    return read(packageURL, ReadObserver());
}

Contents read(const QUrl& packageURL, const ReadObserver& observer)
{
    ReadProgress progress(observer);
    progress.check();
    const ProjectPackage package(packageURL.toLocalFile());
    double manifestWork = 0;
    ProjectManifest::Manifest manifest = readManifest(package, progress, manifestWork);
    if (manifest.version > 1)
        throw Failure::newerVersion();
    checkValues(manifest);

    // Every picture's size from its header, and all of them together,
    // before any is decoded.
    const QString imagePart = QString::fromLatin1(Failure::image);
    const QString overlayPart = QString::fromLatin1(Failure::overlayImage);
    std::unique_ptr<ImageSource> base;
    QSize baseSize;
    try {
        base = package.openPicture(kBaseName, ProjectPackage::maxBasePixels);
        baseSize = base->size();
    } catch (const ImageReadError&) {
        throw Failure::unreadable(imagePart);
    }
    if (qint64(baseSize.width()) * baseSize.height() > ProjectPackage::maxBasePixels)
        throw Failure::unreadable(imagePart);
    progress.add(pictureWork(baseSize));
    qint64 pixels = qint64(baseSize.width()) * baseSize.height();

    // Overlay pictures by name, in order of first use; each record checked
    // in order, so that the first thing wrong is the one reported.
    struct Overlay {
        QString name;
        std::unique_ptr<ImageSource> source;
        QSize size;
    };
    std::vector<Overlay> overlays;
    QHash<QString, std::size_t> overlayIndex;
    const ImageAssetRef placeholder = ImageAsset::make(QImage(1, 1, QImage::Format_ARGB32_Premultiplied));
    for (const AnnotationRecord& record : std::as_const(manifest.records)) {
        if (record.assetName && !overlayIndex.contains(*record.assetName)) {
            // Only "assets/<digits>.png", opened without following links,
            // so a package can point at nothing outside itself.
            if (!ProjectPackage::isAssetName(*record.assetName)
                || qsizetype(overlays.size()) >= ProjectPackage::maxAssets)
                throw Failure::unreadable(overlayPart);
            Overlay overlay{*record.assetName, nullptr, QSize()};
            try {
                overlay.source = package.openPicture(overlay.name, ProjectPackage::maxAssetPixels);
                overlay.size = overlay.source->size();
            } catch (const ImageReadError&) {
                throw Failure::unreadable(overlayPart);
            }
            const qint64 overlayPixels = qint64(overlay.size.width()) * overlay.size.height();
            pixels += overlayPixels;
            if (overlayPixels > ProjectPackage::maxAssetPixels || pixels > ProjectPackage::maxTotalPixels)
                throw Failure::unreadable(overlayPart);
            progress.add(pictureWork(overlay.size));
            overlayIndex.insert(overlay.name, overlays.size());
            overlays.push_back(std::move(overlay));
        }
        if (!record.annotation(record.assetName ? placeholder : nullptr))
            throw Failure::unreadable(QString::fromLatin1(Failure::annotations));
    }
    progress.tell();

    Contents contents;
    try {
        contents.image = base->decode(false);
    } catch (const ImageReadError&) {
        throw Failure::unreadable(imagePart);
    }
    base.reset();
    progress.done(pictureWork(baseSize));

    std::vector<ImageAssetRef> assets;
    assets.reserve(overlays.size());
    for (Overlay& overlay : overlays) {
        try {
            assets.push_back(ImageAsset::make(overlay.source->decode(false)));
        } catch (const ImageReadError&) {
            throw Failure::unreadable(overlayPart);
        }
        overlay.source.reset();
        progress.done(pictureWork(overlay.size));
    }

    contents.annotations.reserve(manifest.records.size());
    for (const AnnotationRecord& record : std::as_const(manifest.records)) {
        const ImageAssetRef asset = record.assetName ? assets[overlayIndex.value(*record.assetName)] : nullptr;
        std::optional<Annotation> annotation = record.annotation(asset);
        if (!annotation)
            throw Failure::unreadable(QString::fromLatin1(Failure::annotations));
        contents.annotations.append(std::move(*annotation));
    }
    contents.crop = manifest.crop;
    contents.pointScale = manifest.pointScale;
    if (manifest.captureModified)
        contents.captureModified = dateFromSeconds(*manifest.captureModified);
    progress.check();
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
