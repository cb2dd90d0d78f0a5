// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace stillwick {

// What a quit is still putting on disk, each by what it is ("the unsaved
// annotations of <path>"), so that a quit that cannot wait for it any
// longer names in the log what it leaves unkept. Any thread.
class UnkeptWork {
public:
    // One piece, unkept for as long as this object lives.
    class Entry {
    public:
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&&) = delete;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();

    private:
        friend class UnkeptWork;
        explicit Entry(quint64 id) : m_id(id) {}
        quint64 m_id;
    };

    static Entry add(const QString& what);
    // What is unkept, in the order it was added.
    static QStringList all();
};

} // namespace stillwick
