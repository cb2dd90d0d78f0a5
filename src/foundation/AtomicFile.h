// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>
#include <optional>

namespace stillwick {

class FileWriteError : public Error {
public:
    FileWriteError(QString path, QString reason) : m_path(std::move(path)), m_reason(std::move(reason)) {}
    QString path() const { return m_path; }
    QString reason() const { return m_reason; }
    QString description() const override { return QStringLiteral("Couldn't write %1: %2").arg(m_path, m_reason); }

private:
    QString m_path;
    QString m_reason;
};

// Writes files the system owns by writing a temporary file in the same folder
// and renaming it into place: readers see the old or the new file, never a
// half-written one, and a failure leaves the old file as it was.
namespace AtomicFile {

// The longest file name, in the file system's bytes, that can be written
// here: the temporary file's name is the name with a dot before it and
// seven characters after it, and a file name holds at most 255 bytes.
constexpr qsizetype longestFileName = 255 - 8;

// Writes `data` to `path`. Throws FileWriteError; on failure the temporary
// file is removed and an existing file at `path` is untouched.
void write(const QString& path, const QByteArray& data,
           std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Writes through a callback that fills the temporary file, for encoders that
// stream their output. `fill` returns false (or throws) to abandon the write.
void write(const QString& path, const std::function<bool(QFileDevice&)>& fill,
           std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Puts the folder `replacement` (a sibling of `target`, on the same file
// system) at `target` in one step, replacing whatever is there: readers see
// the old item or the new folder, never a mix or nothing. The old item is then
// deleted. Uses an atomic exchange where the file system has one; elsewhere
// the old item is renamed aside first and put back if the second rename
// fails; it is noted while it exists (UnfinishedFiles), so that a run
// killed meanwhile leaves it for the next start to put back or remove.
// Throws FileWriteError; `target` is then as it was and `replacement` is left
// for the caller to remove.
void replaceFolder(const QString& replacement, const QString& target);

// The name of the item that replaceFolder moved aside under `fileName`;
// nothing when `fileName` is not a name it gives.
std::optional<QString> movedAsideFrom(const QString& fileName);

// Renames `from` to `to`, replacing `to`. Tests replace it to simulate a
// failing file system; production code never touches it.
using RenameFunction = std::function<bool(const QString& from, const QString& to, QString* error)>;
void setRenameFunctionForTesting(RenameFunction function);
// Exchanges two items in one step, as renameat2's RENAME_EXCHANGE does: 0,
// or -1 with errno set. Tests replace it to stand for a file system without
// the exchange; production code never touches it.
using ExchangeFunction = std::function<int(const QByteArray& first, const QByteArray& second)>;
void setExchangeFunctionForTesting(ExchangeFunction function);

} // namespace AtomicFile
} // namespace stillwick
