// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace stillwick {

// What an update replaces: the self-contained folder that our dist target
// makes (bin/, lib/, libexec/, share/, with a marker in share/stillwick), or
// the AppImage file the app runs from. Any other copy (a distribution's
// package, a build folder, an install under /usr) is updated by whatever
// installed it, and the app replaces nothing there.
struct UpdateInstallation {
    enum class Kind { managedElsewhere, folder, appImage };

    Kind kind = Kind::managedElsewhere;
    // The folder or the AppImage file that an update replaces.
    QString path;
    // The program to start after the swap; it lies at the same place in the
    // new copy as in the old.
    QString program;

    bool updatesItself() const { return kind != Kind::managedElsewhere; }

    // The marker file, relative to a self-contained folder, that says the
    // app may replace that folder.
    static QString markerPath();
    // The app program relative to a self-contained folder.
    static QString programPath();
    // The file, relative to a self-contained folder, that holds its build
    // number in decimal, readable without running the copy.
    static QString buildPath();
    // Whether `folder` is a self-contained copy of the app.
    static bool isSelfContained(const QString& folder);
    // The build that the self-contained copy at `folder` gives in its build
    // file; nothing when it gives none.
    static std::optional<qint64> buildOf(const QString& folder);
    // The file that gives an AppImage's build the same way. An AppImage has
    // no folder to hold it, so an update's archive carries it beside the
    // AppImage, named after it: Stillwick-x86_64.AppImage.build.
    static QString appImageBuildPath(const QString& appImage);
    // The build that the file beside the AppImage at `appImage` gives;
    // nothing when there is no such file or it gives none.
    static std::optional<qint64> buildOfAppImage(const QString& appImage);

    // The installation the program at `programPath` belongs to; `appImage`
    // is the AppImage file the program was started from (its runtime names
    // it in $APPIMAGE), empty when there is none.
    static UpdateInstallation forProgram(const QString& programPath, const QString& appImage);
};

} // namespace stillwick
