// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"
#include "foundation/UnfinishedFiles.h"

#include <QString>

#include <functional>
#include <optional>

namespace stillwick {

// A file that writers fill by path (encoders that open the file
// themselves) and that appears under its real name only once complete:
// written under a hidden temporary name in the same folder, renamed into
// place by commit, removed when the object goes without a commit. A failed
// export thus never leaves a partial file where the user looks, and what a
// killed run left is noted for the next start to remove.
class PartialFile {
public:
    class CommitError : public Error {
    public:
        explicit CommitError(QString text) : m_text(std::move(text)) {}
        QString description() const override { return m_text; }

    private:
        QString m_text;
    };

    explicit PartialFile(const QString& destination);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Where the writer writes.
    const QString& path() const { return m_path; }
    // Replaces the destination with the finished file; throws CommitError.
    void commit();
    // Puts the finished file in place through `place`, which takes it from
    // path() and gives where it went, or throws; the file is ours no more
    // once `place` has returned.
    QString commit(const std::function<QString(const QString& finished)>& place);

    // Whether `fileName` is a name this class gives its files.
    static bool isPartialName(const QString& fileName);

private:
    QString m_destination;
    QString m_path;
    bool m_committed = false;
    std::optional<UnfinishedFiles::Note> m_note;
};

} // namespace stillwick
