// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace stillwick {

// The user's settings: one flat set of named values, kept in
// $XDG_CONFIG_HOME/local.stillwick.Stillwick/defaults.json.
//
// Values keep their kind: Bool, integer (qint64), double, string, data
// (QByteArray), date (QDateTime) and arrays (QVariantList of those). The
// plain reads (boolForKey, integerForKey, ...) convert the way a defaults
// system does and give 0/false/empty when absent; the typed reads
// (boolValue, integerValue, doubleValue) give a value only when the stored
// value is of that kind, so that each reader can apply its own fallback.
// No defaults are ever registered.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    // The application's defaults. Created on first use, on the main thread.
    static UserDefaults& standard();
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

    // The stored value as it is, or an invalid QVariant when absent.
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;

    // Plain reads.
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const; // null when absent or not text-like
    QByteArray dataForKey(const QString& key) const; // null when absent or not data
    QStringList stringArrayForKey(const QString& key) const; // empty when absent or not all strings
    std::optional<QDateTime> dateForKey(const QString& key) const;

    // Typed reads: a value only when the stored value has exactly that kind
    // (an integer also reads as a double, as a stored number would).
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;

    // Writes. Supported kinds: bool, int/qint64, double, QString, QByteArray,
    // QDateTime, QStringList and QVariantList. An invalid QVariant removes.
    void set(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value) { set(key, QVariant(value)); }
    void setInteger(const QString& key, qint64 value) { set(key, QVariant(value)); }
    void setDouble(const QString& key, double value) { set(key, QVariant(value)); }
    void setString(const QString& key, const QString& value) { set(key, QVariant(value)); }
    void setData(const QString& key, const QByteArray& value) { set(key, QVariant(value)); }
    void setDate(const QString& key, const QDateTime& value) { set(key, QVariant(value)); }
    void setStringArray(const QString& key, const QStringList& value) { set(key, QVariant(value)); }
    void remove(const QString& key);

    // Re-reads the file (done by itself when another process changes it).
    void reload();

    // The standard defaults for a test, or nullptr to go back.
    static void setStandardForTesting(UserDefaults* defaults);

Q_SIGNALS:
    // One per key whose value changed, from this process or another.
    void changed(const QString& key);

private:
    void load(bool notify);
    bool moveAside();
    void save();
    void watch();
    void watchFile();
    // Whether the file that does not parse has kept its size and time for a
    // while; the first call for a new state of the file starts the clock.
    bool hasSettled();

    struct FileStamp {
        bool exists = false;
        qint64 size = -1;
        qint64 modified = -1;
        quint64 inode = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct Unsettled {
        FileStamp stamp;
        QElapsedTimer since;
    };

    QString m_filePath;
    std::map<QString, QVariant> m_values;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_reloadTimer = nullptr;
    QByteArray m_lastWritten;
    std::optional<Unsettled> m_unsettled;
    bool m_writable = true; // false while a damaged file could not be moved aside
};

} // namespace stillwick
