// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LogCapture.h"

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
}

} // namespace

LogCapture::LogCapture()
{
    std::lock_guard lock(mutex);
    collected.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("local.stillwick.Stillwick.*.debug=true"));
    previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture()
{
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
}

} // namespace stillwick::test
