// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/HistoryFixture.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace stillwick::test {

// Sets up a throwaway history on disk for a test and fills it on request. The constructor makes
// the capture folder first and then loads the store from it, so the store starts on an empty
// folder. screenshot() and recording() write a file and return a record of it, but the store
// learns of it only when the caller passes the record to add(). Failures to create the folder or a
// file are thrown, so a test stops there.
HistoryFixture::HistoryFixture()
{
    if (!m_root.isValid() || !QDir().mkpath(folder()))
        throw std::runtime_error("no folder for the history fixture");
    m_store = std::make_unique<HistoryStore>(m_root.path() + QStringLiteral("/data/history.json"), nullptr, m_defaults);
    m_store->load(folder(), QDateTime::currentDateTimeUtc());
}

HistoryFixture::~HistoryFixture() = default;

QString HistoryFixture::folder() const
{
    return m_root.path() + QStringLiteral("/Pictures/Stillwick");
}

QString HistoryFixture::file(const QString& name) const
{
    return folder() + QLatin1Char('/') + name;
}

Capture HistoryFixture::screenshot(const QString& name, const QDateTime& createdAt, const QColor& colour, QSize size,
                                   const QImage& image)
{
    QImage picture = image;
    if (picture.isNull()) {
        picture = QImage(size, QImage::Format_RGB32);
        picture.fill(colour);
    }
    // The file is written before the record is made. The record takes its pixel size from the
    // picture itself, so `size` and `colour` count only when no image was given.
    if (!picture.save(file(name), "PNG"))
        throw std::runtime_error("could not write a fixture image");
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.kind = Capture::Kind::screenshot;
    capture.fileURL = QUrl::fromLocalFile(file(name));
    capture.createdAt = createdAt.toUTC();
    capture.context.pixelWidth = picture.width();
    capture.context.pixelHeight = picture.height();
    capture.context.scaleFactor = 1.0;
    return capture;
}

Capture HistoryFixture::recording(const QString& name, const QDateTime& createdAt)
{
    QFile data(file(name));
    if (!data.open(QIODevice::WriteOnly) || data.write("movie") != 5)
        throw std::runtime_error("could not write a fixture file");
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.kind = Capture::Kind::recording;
    capture.fileURL = QUrl::fromLocalFile(file(name));
    capture.createdAt = createdAt.toUTC();
    capture.context.pixelWidth = 1920;
    capture.context.pixelHeight = 1080;
    capture.context.scaleFactor = 1.0;
    return capture;
}

void HistoryFixture::add(const std::vector<Capture>& newestFirst)
{
    // Added from the back: for {C, B, A} the store receives A, then B, then C, so the newest
    // record arrives last.
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        m_store->add(*it);
}

} // namespace stillwick::test
