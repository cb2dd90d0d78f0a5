// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LogCapture.h"

#include <QLoggingCategory>

#include <algorithm>
#include <mutex>
#include <vector>

namespace stillwick::test {

namespace {

// Gathers log messages through a Qt message handler, which is a plain function and so keeps its
// entries at namespace scope instead of in the LogCapture object. The constructor empties the list
// and installs the handler, the queries read the list under the mutex, and the destructor puts the
// earlier handler back. Because this state is shared, captures must not overlap: a second one
// would clear the first one's entries.
struct Entry {
    QString category;
    QtMsgType type;
    QString text;
};

std::mutex mutex;
std::vector<Entry> entries;
QtMessageHandler previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        // The lock ends before the message is passed on, so the earlier handler runs without it
        // and may take its time or log something itself.
        std::lock_guard lock(mutex);
        entries.push_back(Entry{QString::fromUtf8(context.category ? context.category : ""), type, text});
    }
    if (previous)
        previous(type, context, text);
}

} // namespace

LogCapture::LogCapture(bool debug) : m_debug(debug)
{
    if (debug)
        QLoggingCategory::setFilterRules(QStringLiteral("local.stillwick.Stillwick.*.debug=true"));
    std::lock_guard lock(mutex);
    entries.clear();
    previous = qInstallMessageHandler(collect);
    m_previous = previous;
}

LogCapture::~LogCapture()
{
    if (m_debug)
        QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(m_previous);
    std::lock_guard lock(mutex);
    previous = nullptr;
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(mutex);
    QStringList result;
    for (const Entry& entry : entries)
        result.append(entry.category + QStringLiteral(": ") + entry.text);
    return result;
}

QStringList LogCapture::lines(const QString& category) const
{
    std::lock_guard lock(mutex);
    QStringList result;
    for (const Entry& entry : entries) {
        if (entry.category == category)
            result.append(entry.text);
    }
    return result;
}

QStringList LogCapture::lines(const QString& category, QtMsgType type) const
{
    std::lock_guard lock(mutex);
    QStringList result;
    for (const Entry& entry : entries) {
        if (entry.category == category && entry.type == type)
            result.append(entry.text);
    }
    return result;
}

int LogCapture::count(const QString& text) const
{
    std::lock_guard lock(mutex);
    // Searches the same "category: text" form that lines() returns, so `text` may include the
    // category. An entry counts once, however often it contains the text.
    return int(std::count_if(entries.begin(), entries.end(), [&](const Entry& entry) {
        return (entry.category + QStringLiteral(": ") + entry.text).contains(text);
    }));
}

} // namespace stillwick::test
