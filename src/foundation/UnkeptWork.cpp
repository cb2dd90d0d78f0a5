// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/UnkeptWork.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <utility>
#include <vector>

namespace stillwick {
namespace {

// Keeps one process-wide list of named pieces behind a mutex. add() appends a name under a fresh
// id and returns an Entry holding that id; the Entry's destructor erases the piece, and all()
// copies out the names left.
struct Unkept {
    QMutex mutex;
    quint64 nextId = 1;
    std::vector<std::pair<quint64, QString>> pieces;
};

// Never destroyed: a thread that ends the process may ask for it while the
// main thread is already leaving.
Unkept& unkept()
{
    static Unkept* const list = new Unkept;
    return *list;
}

} // namespace

// Ids start at 1, so 0 marks a moved-from Entry, whose destructor leaves the list alone.
UnkeptWork::Entry::Entry(Entry&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}

UnkeptWork::Entry::~Entry()
{
    if (m_id == 0)
        return;
    Unkept& list = unkept();
    const QMutexLocker lock(&list.mutex);
    // Matched by id, since two pieces may have the same text.
    std::erase_if(list.pieces, [this](const auto& piece) { return piece.first == m_id; });
}

UnkeptWork::Entry UnkeptWork::add(const QString& what)
{
    Unkept& list = unkept();
    const QMutexLocker lock(&list.mutex);
    const quint64 id = list.nextId++;
    list.pieces.emplace_back(id, what);
    return Entry(id);
}

QStringList UnkeptWork::all()
{
    Unkept& list = unkept();
    const QMutexLocker lock(&list.mutex);
    QStringList names;
    names.reserve(qsizetype(list.pieces.size()));
    for (const auto& [id, what] : list.pieces)
        names.append(what);
    return names;
}

} // namespace stillwick
