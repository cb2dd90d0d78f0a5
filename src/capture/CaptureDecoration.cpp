// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureDecoration.h"

#include "foundation/Async.h"
#include "foundation/BackgroundPool.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "foundation/preferences/StoredSettings.h"
#include "platform/imageio/ImageSource.h"

#include <QFile>

#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace stillwick {

namespace {

// Text settings count only when text was stored: a number under a colour key
// is as unreadable as no value at all.
std::optional<QString> storedString(const UserDefaults& defaults, const QString& key)
{
    const QVariant value = defaults.object(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// The version of a file as the file system tells it apart: its path, size
// and modification time.
struct BackdropFileVersion {
    QString path;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds

    friend bool operator==(const BackdropFileVersion&, const BackdropFileVersion&) = default;

    static std::optional<BackdropFileVersion> of(const QString& path)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return std::nullopt;
        return BackdropFileVersion{path, qint64(info.st_size),
                                   qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    }
};

// The last picture file read and what it gave, a picture or none. Every
// capture asks for the picture, and decoding a large one, or one the decoder
// refuses only at its end, costs seconds and hundreds of megabytes each
// time: the file is not read again until it changes. One file only, the one
// the backdrop names; a picture no longer asked for is let go.
struct KeptBackdrop {
    BackdropFileVersion version;
    ImageAssetRef picture; // null when the file could not be read
};
std::mutex keptBackdropLock;
std::optional<KeptBackdrop> keptBackdrop;

std::optional<ImageAssetRef> keptBackdropPicture(const std::optional<BackdropFileVersion>& version)
{
    const std::lock_guard<std::mutex> hold(keptBackdropLock);
    if (!version || !keptBackdrop || keptBackdrop->version != *version)
        return std::nullopt;
    return keptBackdrop->picture;
}

void keepBackdrop(const std::optional<BackdropFileVersion>& version, ImageAssetRef picture)
{
    const std::lock_guard<std::mutex> hold(keptBackdropLock);
    keptBackdrop.reset();
    if (version)
        keptBackdrop = KeptBackdrop{*version, std::move(picture)};
}

// Lets the kept picture go, once the backdrop names none. Called on the main
// thread: a large picture is freed on the pool, where the time that takes
// holds up nothing.
void forgetBackdrop()
{
    ImageAssetRef picture;
    {
        const std::lock_guard<std::mutex> hold(keptBackdropLock);
        if (keptBackdrop)
            picture = std::move(keptBackdrop->picture);
        keptBackdrop.reset();
    }
    if (picture)
        backgroundPool().start([picture = std::move(picture)]() mutable { picture.reset(); });
}

// The picture file the backdrop names: none unless the backdrop is "image"
// and a path is stored.
std::optional<QString> backdropPicturePath(const UserDefaults& defaults)
{
    if (DecorationSettings::backdropRawValue(defaults) != QLatin1String("image"))
        return std::nullopt;
    std::optional<QString> path = DecorationSettings::imagePath(defaults);
    if (!path || path->isEmpty())
        return std::nullopt;
    return path;
}

// The first image of the file as stored (no orientation tag applied), or
// nothing. Blocking.
ImageAssetRef readPicture(const QString& path)
{
    const std::optional<BackdropFileVersion> version = BackdropFileVersion::of(path);
    if (std::optional<ImageAssetRef> kept = keptBackdropPicture(version))
        return *kept;
    ImageAssetRef picture;
    try {
        QImage image = ImageSource::open(path, ImageLimits::stills())->decode(false);
        if (!image.isNull())
            picture = ImageAsset::make(std::move(image));
    } catch (const ImageReadError& error) {
        qCInfo(log::Capture).noquote() << "No background picture from" << path << "\u2014" << error.reason();
    }
    keepBackdrop(version, picture);
    return picture;
}

} // namespace

namespace DecorationSettings {

bool windowShadow(const UserDefaults& defaults)
{
    return defaults.boolValue(SettingsKey::windowShadow).value_or(true);
}

QString backdropRawValue(const UserDefaults& defaults)
{
    return storedString(defaults, SettingsKey::backdrop).value_or(QStringLiteral("none"));
}

Backdrop backdrop(const UserDefaults& defaults)
{
    return enumFromRaw<Backdrop>(backdropRawValue(defaults)).value_or(Backdrop::none);
}

double padding(const UserDefaults& defaults)
{
    return StoredSettings::backdropPadding(defaults);
}

CanvasAspect aspect(const UserDefaults& defaults)
{
    const auto raw = storedString(defaults, SettingsKey::backdropAspect);
    return (raw ? enumFromRaw<CanvasAspect>(*raw) : std::nullopt).value_or(CanvasAspect::auto_);
}

bool autoBalance(const UserDefaults& defaults)
{
    return defaults.boolValue(SettingsKey::backdropAutoBalance).value_or(false);
}

bool appliesToAreaCaptures(const UserDefaults& defaults)
{
    return defaults.boolValue(SettingsKey::backdropAppliesToAreaCaptures).value_or(false);
}

std::optional<QString> imagePath(const UserDefaults& defaults)
{
    return storedString(defaults, SettingsKey::backdropImagePath);
}

double borderWidth(const UserDefaults& defaults)
{
    return StoredSettings::captureBorderWidth(defaults);
}

QString borderColor(const UserDefaults& defaults)
{
    return storedString(defaults, SettingsKey::captureBorderColor).value_or(CaptureDecoration::defaultBorderColor());
}

} // namespace DecorationSettings

QCoro::Task<CaptureDecoration> CaptureDecoration::current(bool isWindowCapture, const UserDefaults& defaults)
{
    const Backdrop backdrop = DecorationSettings::backdrop(defaults);
    const double borderWidth = DecorationSettings::borderWidth(defaults);
    const QString borderColor = DecorationSettings::borderColor(defaults);

    CaptureDecoration decoration;
    bool pictured = false;
    if (isWindowCapture) {
        decoration.shadow = DecorationSettings::windowShadow(defaults);
        decoration.backdrop = backdrop;
        decoration.padding = DecorationSettings::padding(defaults);
        decoration.cornerRadius = 0;
        decoration.aspect = DecorationSettings::aspect(defaults);
        decoration.autoBalance = false;
        pictured = true;
        decoration.borderWidth = borderWidth;
        decoration.borderColor = borderColor;
    } else if (backdrop != Backdrop::none && DecorationSettings::appliesToAreaCaptures(defaults)) {
        decoration.shadow = true;
        decoration.backdrop = backdrop;
        decoration.padding = DecorationSettings::padding(defaults);
        decoration.cornerRadius = 10;
        decoration.aspect = DecorationSettings::aspect(defaults);
        decoration.autoBalance = DecorationSettings::autoBalance(defaults);
        pictured = true;
        decoration.borderWidth = borderWidth;
        decoration.borderColor = borderColor;
    } else {
        // The border is the one part of the decoration every capture gets.
        const bool bordered = borderWidth > 0;
        decoration.borderWidth = bordered ? borderWidth : 0;
        decoration.borderColor = bordered ? borderColor : defaultBorderColor();
    }
    // Every setting is read above, before anything waits: the picture is the
    // one read that takes its time.
    if (pictured)
        decoration.backgroundImage = co_await loadBackgroundImage(defaults);
    else if (!backdropPicturePath(defaults))
        forgetBackdrop();
    co_return decoration;
}

QCoro::Task<ImageAssetRef> CaptureDecoration::loadBackgroundImage(const UserDefaults& defaults)
{
    const std::optional<QString> path = backdropPicturePath(defaults);
    if (!path) {
        forgetBackdrop();
        co_return ImageAssetRef();
    }
    auto read = [file = *path] { return readPicture(file); };
    co_return co_await runInBackground(std::move(read));
}

std::optional<double> ratio(CanvasAspect aspect)
{
    switch (aspect) {
    case CanvasAspect::auto_:
        return std::nullopt;
    case CanvasAspect::square:
        return 1.0;
    case CanvasAspect::landscape16x9:
        return 16.0 / 9.0;
    case CanvasAspect::landscape4x3:
        return 4.0 / 3.0;
    case CanvasAspect::portrait9x16:
        return 9.0 / 16.0;
    case CanvasAspect::portrait4x5:
        return 4.0 / 5.0;
    }
    return std::nullopt;
}

QSizeF fit(CanvasAspect aspect, double width, double height)
{
    const std::optional<double> r = ratio(aspect);
    if (!r || width <= 0 || height <= 0)
        return QSizeF(width, height);
    if (width / height < *r)
        return QSizeF(std::round(*r * height), height);
    return QSizeF(width, std::round(width / *r));
}

} // namespace stillwick
