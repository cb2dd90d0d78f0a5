// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

namespace stillwick {

// The details of an upload as the user set them in the upload popover.
struct YouTubeVideo {
    enum class Privacy { private_, unlisted, public_ };
    QString title;
    QString description;
    Privacy privacy = Privacy::unlisted;

    bool operator==(const YouTubeVideo&) const = default;
};

// What the video window needs of the user's YouTube account: whether one is
// connected, and an upload that gives the video's link. The sign-in and
// upload client provides it; without one, the window offers no upload.
class YouTubeUploads {
public:
    virtual ~YouTubeUploads() = default;
    virtual bool isConnected() const = 0;
    // Uploads `movie` with `details`, reporting fractions 0…1 on the main
    // thread; returns the video's link. Throws the client's error, whose
    // description is what the window shows.
    virtual QCoro::Task<QUrl> upload(QUrl movie, YouTubeVideo details, std::function<void(double)> progress) = 0;
};

} // namespace stillwick
