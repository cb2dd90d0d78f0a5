// SPDX-License-Identifier: GPL-3.0-or-later
// The built app in the session's desktop: its tray icon is embedded into the
// tray host and drawn, a second start leaves the first instance alone, and
// SIGTERM ends it through its normal exit path.
#include "support/BuildPaths.h"
#include "support/TestSupport.h"
#include "support/X11Windows.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>

using namespace stillwick;

namespace {

const QString kApp = stillwick::test::binaryPath("stillwick-app");

// The app's windows that sit inside one of the tray host's windows.
std::vector<std::uint32_t> embeddedIcons(const test::X11Windows& x11)
{
    const std::vector<std::uint32_t> hosts = x11.withClass("trayer");
    std::vector<std::uint32_t> icons;
    for (const std::uint32_t window : x11.withClass("stillwick-app")) {
        const std::vector<std::uint32_t> chain = x11.ancestors(window);
        const bool inHost = std::any_of(chain.begin(), chain.end(), [&](std::uint32_t ancestor) {
            return std::find(hosts.begin(), hosts.end(), ancestor) != hosts.end();
        });
        if (inHost && x11.isViewable(window))
            icons.push_back(window);
    }
    return icons;
}

// Pixels close to the icon's ink (#2B2B2B).
int inkPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - 0x2B) < 40 && std::abs(c.green() - 0x2B) < 40 && std::abs(c.blue() - 0x2B) < 40)
                ++count;
        }
    }
    return count;
}

} // namespace

TEST(TrayIconX11, EmbedsInTheTrayRunsOnceAndQuitsOnSigterm)
{
    test::X11Windows x11;
    ASSERT_TRUE(x11.isConnected());
    ASSERT_FALSE(x11.withClass("trayer").empty()) << "no tray host: run inside scripts/test-session";
    // An app started by an earlier test in this session may still be leaving:
    // wait until no instance holds the app's name on this session's bus and
    // none has a window on this session's display. Instances of other
    // sessions on the machine are none of this test's business.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run inside scripts/test-session";
    const auto noOtherInstance = [&x11] {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        return !bus->isServiceRegistered(QStringLiteral(STILLWICK_APP_ID)).value()
            && x11.withClass("stillwick-app").empty();
    };
    ASSERT_TRUE(test::waitUntil(noOtherInstance, std::chrono::seconds(20)))
        << "an earlier app of this session is still running";

    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(kApp, {});
    ASSERT_TRUE(first.waitForStarted(5000)) << first.errorString().toStdString();

    std::vector<std::uint32_t> icons;
    ASSERT_TRUE(test::waitUntil([&] { return !(icons = embeddedIcons(x11)).empty(); }, std::chrono::seconds(15)))
        << "no window of stillwick-app was embedded into the tray host";
    // While the icon is being set up the toolkit may replace its embedded
    // window; what must hold is that one icon stays.
    test::waitUntil([&] { return (icons = embeddedIcons(x11)).size() == 1; }, std::chrono::seconds(5));
    ASSERT_EQ(icons.size(), 1u);

    // The icon is drawn, not an empty socket.
    const std::optional<QRect> where = x11.rootGeometry(icons.front());
    ASSERT_TRUE(where.has_value());
    EXPECT_GE(where->width(), 16);
    QImage grab;
    const bool drawn = test::waitUntil([&] {
        grab = QGuiApplication::primaryScreen()
                   ->grabWindow(0, where->x(), where->y(), where->width(), where->height())
                   .toImage();
        return inkPixels(grab) >= 20;
    });
    test::saveArtifact(grab, QStringLiteral("tray-icon"));
    EXPECT_TRUE(drawn) << "the tray icon shows " << inkPixels(grab) << " pixels of its ink";

    // A second start hands over to the first and ends at once.
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(kApp, {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(embeddedIcons(x11), icons) << "the first instance keeps its one icon";

    first.terminate(); // SIGTERM
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << "SIGTERM must not kill the app midway";
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return embeddedIcons(x11).empty(); }));
}
