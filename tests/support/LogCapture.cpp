// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LogCapture.h"

<<<<<<< HEAD
#include <QLoggingCategory>

#include <mutex>

namespace stillwick::test {
namespace {

std::mutex mutex;
QStringList collected;
QtMessageHandler previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        std::lock_guard lock(mutex);
        collected << QString::fromUtf8(context.category ? context.category : "default") + QStringLiteral(": ")
                + message;
    }
    if (previous)
        previous(type, context, message);
=======
#include <mutex>
#include <vector>

namespace stillwick::test {

namespace {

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
        std::lock_guard lock(mutex);
        entries.push_back(Entry{QString::fromUtf8(context.category ? context.category : ""), type, text});
    }
    if (previous)
        previous(type, context, text);
>>>>>>> main
}

} // namespace

LogCapture::LogCapture()
{
    std::lock_guard lock(mutex);
<<<<<<< HEAD
    collected.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("local.stillwick.Stillwick.*.debug=true"));
    previous = qInstallMessageHandler(collect);
=======
    entries.clear();
    previous = qInstallMessageHandler(collect);
    m_previous = previous;
>>>>>>> main
}

LogCapture::~LogCapture()
{
<<<<<<< HEAD
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
}

QStringList LogCapture::messages() const
{
    std::lock_guard lock(mutex);
    return collected;
}

int LogCapture::count(const QString& text) const
{
    std::lock_guard lock(mutex);
    int found = 0;
    for (const QString& message : collected) {
        if (message.contains(text))
            ++found;
    }
    return found;
=======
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
>>>>>>> main
}

} // namespace stillwick::test
