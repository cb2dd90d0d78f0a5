// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window: opening it until its first frame is painted (on each
// of the seven tabs in turn, a new window each time), and 10,000 typed reads
// of stored settings, as the window and every capture make them.
#include "BenchMeasures.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/workspace/PermissionsManager.h"
#include "platform/workspace/ScreenCapturePermission.h"
#include "settings/FormBindings.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using stillwick::bench::PaintWatch;
using namespace stillwick;

namespace {

// Takes its samples by value, so sorting leaves the caller's list in order. The list must not be
// empty: the middle element is read unchecked. With 15 samples that is index 7, with 21 index 10;
// an even count would give the upper of the two middle values.
double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The comparison is strict, so a value equal to its target counts as missed. The result only
// changes the printed word; the exit status stays 0 either way.
const char* verdict(double value, double target)
{
    return value < target ? "met" : "MISSED";
}

// A store as a user's looks after a while: most settings changed once.
void fill(UserDefaults& defaults)
{
    defaults.setString(SettingsKey::imageFormat, QStringLiteral("jpeg"));
    defaults.setBool(SettingsKey::copyToClipboard, false);
    defaults.setString(SettingsKey::backdrop, QStringLiteral("ocean"));
    // The numbers here differ from the fallbacks benchReads passes (64 against 48 here), so a
    // stored value and a fallback add different amounts to its sum.
    defaults.setDouble(SettingsKey::backdropPadding, 64);
    defaults.setDouble(SettingsKey::captureBorderWidth, 2);
    defaults.setString(SettingsKey::captureBorderColor, QStringLiteral("#334455"));
    defaults.setInteger(SettingsKey::recordingFramesPerSecond, 60);
    defaults.setString(SettingsKey::recordingKeystrokeMode, QStringLiteral("shortcuts"));
    defaults.setBool(SettingsKey::webcamEnabled, true);
    defaults.setInteger(SettingsKey::thumbnailCloseAfterSeconds, 30);
    defaults.setStringArray(SettingsKey::blocklistBundleIDs,
                            {QStringLiteral("org.example.Chat"), QStringLiteral("org.example.Vault")});
}

void benchOpening(UserDefaults& defaults, PermissionsManager& permissions)
{
    SettingsServices services;
    // The services hold plain pointers, so the store and the permissions must outlive every
    // controller made below.
    services.defaults = &defaults;
    services.permissions = &permissions;
    std::vector<double> times;
    // Fifteen rounds over seven tabs open tab 0 three times (rounds 0, 7 and 14) and each other
    // tab twice. The controller is built before the timer starts, so its construction is not part
    // of the figure.
    for (int round = 0; round < 15; ++round) {
        SettingsWindowController controller(services);
        PaintWatch watch;
        QElapsedTimer timer;
        timer.start();
        controller.show(SettingsTab(round % 7));
        controller.view()->installEventFilter(&watch);
        // Gives up after 10 seconds, so a window that never paints cannot hang the run. Such a
        // round is still recorded, at about 10,000 ms; the median of 15 stays unaffected by a few
        // of them.
        while (watch.paints == 0 && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        controller.view()->close();
        // Handles events left over from closing while the timer is no longer read, so they do not
        // count towards the next round.
        QCoreApplication::processEvents();
    }
    const double time = median(times);
    std::printf("opening the settings window to its first painted frame: median %.1f ms of 15 (target < 150 ms: %s)\n",
                time, verdict(time, 150));
}

void benchReads(UserDefaults& defaults)
{
    // Ten reads of different kinds, each with the fallback its reader
    // applies, a thousand times over.
    std::vector<double> times;
    // Every read adds to this sum and its last digit is printed, which keeps the compiler from
    // dropping the reads as unused.
    qint64 sink = 0;
    for (int round = 0; round < 21; ++round) {
        QElapsedTimer timer;
        timer.start();
        // A thousand passes of ten reads make one sample of 10,000, so the 5 ms target allows 0.5
        // microseconds a read.
        for (int i = 0; i < 1000; ++i) {
            sink += int(Form::readEnum<ImageFormat>(defaults, SettingsKey::imageFormat));
            // The fallback applies only when no value is present: a stored false stays false and
            // adds 0.
            sink += defaults.boolValue(SettingsKey::copyToClipboard).value_or(true);
            sink += defaults.boolForKey(SettingsKey::saveToFolder);
            sink += int(Form::readEnum<Backdrop>(defaults, SettingsKey::backdrop));
            sink += qint64(defaults.doubleValue(SettingsKey::backdropPadding).value_or(48));
            sink += qint64(defaults.doubleValue(SettingsKey::captureBorderWidth).value_or(0));
            sink += defaults.stringForKey(SettingsKey::captureBorderColor).size();
            sink += defaults.integerValue(SettingsKey::recordingFramesPerSecond).value_or(30);
            sink += int(Form::readEnum<KeystrokeMode>(defaults, SettingsKey::recordingKeystrokeMode));
            sink += defaults.integerValue(SettingsKey::thumbnailCloseAfterSeconds).value_or(10);
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double time = median(times);
    std::printf("10,000 typed setting reads: median %.2f ms of 21 (target < 5 ms: %s) [%lld]\n", time, verdict(time, 5),
                sink % 10);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Declared before the store, so it is destroyed after it: the folder is still there while the
    // store shuts down.
    QTemporaryDir root(Folders::temporary() + QStringLiteral("/settings-window-bench-XXXXXX"));
    UserDefaults defaults(root.filePath(QStringLiteral("defaults.json")));
    fill(defaults);
    // The permissions work on the standard defaults, not on the temporary store filled above.
    PermissionsManager permissions(workspace::sessionPermissionSystem(), nullptr, UserDefaults::standard());
    benchOpening(defaults, permissions);
    benchReads(defaults);
    return 0;
}
