// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/UserDefaults.h"

#include "foundation/AtomicFile.h"
#include "foundation/BoundedFile.h"
#include "foundation/Folders.h"
#include "foundation/JsonLimits.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace stillwick {
namespace {

using json = nlohmann::ordered_json;

// Data and dates have no JSON form of their own; they are written as
// one-member objects so that they stay apart from strings.
constexpr const char* kDataTag = "$data";
constexpr const char* kDateTag = "$date";

UserDefaults* g_testingStandard = nullptr;

constexpr std::chrono::milliseconds kReloadDelay(50);
// A file that does not parse is looked at again this often, and called
// damaged once it has kept its size and time this long.
constexpr std::chrono::milliseconds kUnsettledRecheckDelay(250);
constexpr std::chrono::milliseconds kSettleTime(2000);
// Far more than any settings file holds (a few kilobytes); a larger file
// would keep the app busy parsing before it could start.
constexpr qint64 kMaximumFileSize = 4 * 1024 * 1024;

// The settings file's bytes, or why it can never hold settings. Within the
// size limit and the nesting limit (our converters recurse): the settings
// are read before the app is up, and a file another program made must not
// be able to stall or crash it.
BoundedFile::Contents readSettingsFile(const QString& path)
{
    BoundedFile::Contents file = BoundedFile::read(path, kMaximumFileSize);
    if (file.state == BoundedFile::Contents::State::read && !JsonLimits::withinDepth(file.bytes)) {
        file.state = BoundedFile::Contents::State::refused;
        file.problem = QStringLiteral("it nests deeper than %1 levels").arg(JsonLimits::maximumDepth);
        file.bytes.clear();
    }
    return file;
}

json toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
        return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray:
        return json{{kDataTag, value.toByteArray().toBase64().toStdString()}};
    case QMetaType::QDateTime:
        return json{{kDateTag, value.toDateTime().toUTC().toString(Qt::ISODateWithMs).toStdString()}};
    case QMetaType::QStringList: {
        json array = json::array();
        for (const QString& item : value.toStringList())
            array.push_back(item.toStdString());
        return array;
    }
    case QMetaType::QVariantList: {
        json array = json::array();
        for (const QVariant& item : value.toList())
            array.push_back(toJson(item));
        return array;
    }
    default:
        qCWarning(log::Defaults) << "Unsupported value kind" << value.typeName();
        return nullptr;
    }
}

QVariant fromJson(const json& value)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return QVariant(value.get<bool>());
    case json::value_t::number_integer:
        return QVariant(static_cast<qint64>(value.get<std::int64_t>()));
    case json::value_t::number_unsigned: {
        // Beyond the integer range a number can only be kept as a double.
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return QVariant(static_cast<double>(number));
        return QVariant(static_cast<qint64>(number));
    }
    case json::value_t::number_float:
        return QVariant(value.get<double>());
    case json::value_t::string:
        return QVariant(QString::fromStdString(value.get<std::string>()));
    case json::value_t::object:
        if (value.size() == 1 && value.contains(kDataTag) && value[kDataTag].is_string())
            return QVariant(QByteArray::fromBase64(QByteArray::fromStdString(value[kDataTag].get<std::string>())));
        if (value.size() == 1 && value.contains(kDateTag) && value[kDateTag].is_string()) {
            QDateTime date =
                QDateTime::fromString(QString::fromStdString(value[kDateTag].get<std::string>()), Qt::ISODateWithMs);
            if (date.isValid())
                return QVariant(date.toUTC());
        }
        return {};
    case json::value_t::array: {
        bool allStrings = true;
        QVariantList list;
        for (const json& item : value) {
            allStrings = allStrings && item.is_string();
            list.append(fromJson(item));
        }
        if (allStrings && !list.isEmpty()) {
            QStringList strings;
            for (const QVariant& item : list)
                strings.append(item.toString());
            return QVariant(strings);
        }
        return QVariant(list);
    }
    default:
        return {};
    }
}

bool isNumber(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double || type == QMetaType::UInt
        || type == QMetaType::Short || type == QMetaType::Float;
}

bool isInteger(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::Short;
}

// Values compare by kind and content, so that writing the same value again
// tells nobody.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    return toJson(a) == toJson(b);
}

} // namespace

UserDefaults::UserDefaults(QString filePath, QObject* parent) : QObject(parent), m_filePath(std::move(filePath))
{
    load(false);
    watch();
}

UserDefaults::~UserDefaults()
{
    if (g_testingStandard == this)
        g_testingStandard = nullptr;
}

QString UserDefaults::standardFilePath()
{
    return Folders::config() + QLatin1Char('/') + Folders::appId() + QStringLiteral("/defaults.json");
}

UserDefaults& UserDefaults::standard()
{
    if (g_testingStandard)
        return *g_testingStandard;
    static UserDefaults* defaults = new UserDefaults(standardFilePath(), QCoreApplication::instance());
    return *defaults;
}

void UserDefaults::setStandardForTesting(UserDefaults* defaults)
{
    g_testingStandard = defaults;
}

QVariant UserDefaults::object(const QString& key) const
{
    const auto found = m_values.find(key);
    return found == m_values.end() ? QVariant() : found->second;
}

bool UserDefaults::contains(const QString& key) const
{
    return m_values.count(key) != 0;
}

QStringList UserDefaults::keys() const
{
    QStringList result;
    for (const auto& [key, value] : m_values)
        result.append(key);
    return result;
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("yes") || text == QLatin1String("true") || (text.toLongLong() != 0);
    }
    return false;
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isInteger(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        if (std::isnan(number))
            return 0;
        // Casting a double outside the integer range is undefined: saturate.
        if (number >= 9223372036854775808.0)
            return std::numeric_limits<qint64>::max();
        if (number <= -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(number);
    }
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        return ok ? number : 0;
    }
    return 0;
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? number : 0;
    }
    return 0;
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (isInteger(value))
        return QString::number(value.toLongLong());
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant value = object(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() == QMetaType::QVariantList && value.toList().isEmpty())
        return {};
    return {};
}

std::optional<QDateTime> UserDefaults::dateForKey(const QString& key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return std::nullopt;
}

std::optional<qint64> UserDefaults::integerValue(const QString& key) const
{
    const QVariant value = object(key);
    if (isInteger(value))
        return value.toLongLong();
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    const QVariant value = object(key);
    if (isNumber(value))
        return value.toDouble();
    return std::nullopt;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

void UserDefaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    // Kept in memory exactly as the file gives it back, so that a value reads
    // the same before and after the next reload (a list of strings is a
    // string array either way, a date loses what the file cannot hold).
    const json encoded = toJson(value);
    const QVariant stored = fromJson(encoded);
    if (!stored.isValid() || (encoded.is_number_float() && !std::isfinite(encoded.get<double>()))) {
        qCWarning(log::Defaults) << "Not storing" << key << "- the value has no stored form:" << value;
        return;
    }
    if (sameValue(object(key), stored)) {
        m_values[key] = stored;
        return;
    }
    m_values[key] = stored;
    save();
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString& key)
{
    if (m_values.erase(key) == 0)
        return;
    save();
    Q_EMIT changed(key);
}

void UserDefaults::reload()
{
    load(true);
}

bool UserDefaults::hasSettled()
{
    struct stat info {};
    const bool exists = ::stat(QFile::encodeName(m_filePath).constData(), &info) == 0;
    const FileStamp stamp{exists, exists ? qint64(info.st_size) : -1,
                          exists ? qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec : -1,
                          exists ? quint64(info.st_ino) : 0};
    if (!m_unsettled || m_unsettled->stamp != stamp) {
        m_unsettled = Unsettled{stamp, {}};
        m_unsettled->since.start();
        return false;
    }
    return m_unsettled->since.hasExpired(kSettleTime.count());
}

void UserDefaults::load(bool notify)
{
    watchFile();
    std::map<QString, QVariant> loaded;
    using State = BoundedFile::Contents::State;
    const BoundedFile::Contents file = readSettingsFile(m_filePath);
    if (file.state == State::unreadable) {
        qCWarning(log::Defaults) << "Couldn't read" << m_filePath << file.problem;
        // Keep what we have; a file that could not be read at start is not
        // replaced by the first change either.
        if (!notify)
            m_writable = false;
        return;
    }
    if (file.state != State::missing) {
        if (notify && file.state == State::read && file.bytes == m_lastWritten) {
            m_unsettled.reset();
            return;
        }
        json document;
        QString problem = file.problem;
        if (file.state == State::read) {
            document = json::parse(file.bytes.constData(), file.bytes.constData() + file.bytes.size(), nullptr, false);
            if (document.is_discarded() || !document.is_object())
                problem = QStringLiteral("it is not a JSON object");
        }
        if (!problem.isEmpty()) {
            // Another program may still be writing the file in place, in as
            // many steps and pauses as it likes: only a file that has stayed
            // the same for a while is damaged.
            if (notify && !hasSettled()) {
                m_reloadTimer->start(kUnsettledRecheckDelay);
                return;
            }
            m_unsettled.reset();
            qCWarning(log::Defaults).noquote() << QStringLiteral("The settings file can't be used: %1").arg(problem);
            if (!moveAside())
                return;
            if (notify) {
                // While running, the settings in use stay and are written back,
                // so that the file and the app agree again.
                save();
                return;
            }
            // At start, with nothing to keep, the app starts with the defaults.
        } else {
            for (auto it = document.begin(); it != document.end(); ++it) {
                QVariant value = fromJson(it.value());
                if (value.isValid())
                    loaded[QString::fromStdString(it.key())] = value;
            }
            m_lastWritten = file.bytes;
            m_writable = true;
        }
    }
    m_unsettled.reset();

    std::map<QString, QVariant> previous;
    previous.swap(m_values);
    m_values = std::move(loaded);
    if (!notify)
        return;
    QStringList changedKeys;
    for (const auto& [key, value] : m_values) {
        if (!sameValue(object(key), previous.count(key) ? previous[key] : QVariant()))
            changedKeys.append(key);
    }
    for (const auto& [key, value] : previous) {
        if (!m_values.count(key))
            changedKeys.append(key);
    }
    for (const QString& key : changedKeys)
        Q_EMIT changed(key);
}

bool UserDefaults::moveAside()
{
    // Never overwrite what could not be read: keep it beside for the user,
    // under a name no earlier damaged file has taken.
    const QString stem = m_filePath + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int attempt = 2; QFileInfo::exists(aside) && attempt < 1000; ++attempt)
        aside = stem + QLatin1Char('-') + QString::number(attempt);
    // A plain rename: what is not a regular file (a named pipe) must be
    // moved, never copied.
    if (QFileInfo::exists(aside)
        || ::rename(QFile::encodeName(m_filePath).constData(), QFile::encodeName(aside).constData()) != 0) {
        // The damaged file stays where it is, and nothing is written over it.
        m_writable = false;
        qCWarning(log::Defaults) << "The settings file did not parse and could not be moved aside;"
                                 << "changes to the settings will not be saved" << m_filePath;
        return false;
    }
    m_writable = true;
    qCWarning(log::Defaults) << "The settings file did not parse; moved it to" << aside;
    return true;
}

void UserDefaults::save()
{
    if (!m_writable) {
        qCWarning(log::Defaults) << "Not saving the settings over a file that did not parse:" << m_filePath;
        return;
    }
    json document = json::object();
    for (const auto& [key, value] : m_values)
        document[key.toStdString()] = toJson(value);
    const QByteArray bytes = QByteArray::fromStdString(document.dump(2) + "\n");
    const QFileInfo info(m_filePath);
    if (!Folders::ensurePrivate(info.absolutePath())) {
        qCWarning(log::Defaults) << "Not saving the settings: no private folder of this user at" << info.absolutePath();
        return;
    }
    try {
        AtomicFile::write(m_filePath, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_lastWritten = bytes;
    } catch (const Error& error) {
        qCWarning(log::Defaults) << error.description();
    }
    if (m_watcher && !m_watcher->directories().contains(info.absolutePath()))
        m_watcher->addPath(info.absolutePath());
    watchFile();
}

void UserDefaults::watch()
{
    // Other programs replace the file by rename (seen in the folder) or write
    // it in place (seen on the file). The folder is made now so that it can be
    // watched from the start.
    m_watcher = new QFileSystemWatcher(this);
    m_reloadTimer = new QTimer(this);
    m_reloadTimer->setSingleShot(true);
    connect(m_reloadTimer, &QTimer::timeout, this, [this] { load(true); });
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (Folders::ensurePrivate(folder))
        m_watcher->addPath(folder);
    watchFile();
    // A burst of events (a temporary file, its rename) is read once.
    const auto scheduleReload = [this] {
        if (!m_reloadTimer->isActive())
            m_reloadTimer->start(kReloadDelay);
    };
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, scheduleReload);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, scheduleReload);
}

void UserDefaults::watchFile()
{
    // A watch follows the file, not its name: after each replacement the new
    // file is watched again.
    if (m_watcher && QFileInfo::exists(m_filePath) && !m_watcher->files().contains(m_filePath))
        m_watcher->addPath(m_filePath);
}

} // namespace stillwick
