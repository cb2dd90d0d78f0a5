// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon's colour stands out on the panel: light on a dark desktop,
// dark on a light one, and it follows a change of the desktop's colours.
#include "app/MenuBarContent.h"
#include "app/CommandRouter.h"
#include "platform/workspace/PermissionsManager.h"
#include "app/StatusItem.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/UserDefaults.h"
#include "recording/RecordingFlow.h"
#include "support/ScriptedPermissionSystem.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QPalette>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// The mean lightness of the icon's drawn pixels (0 black … 255 white).
int glyphLightness(const StatusItem& item)
{
    // ARGB32 keeps the alpha channel, which the loop needs to tell drawn pixels from the empty
    // background.
    const QImage image = item.trayIcon()->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    long sum = 0;
    long count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Nearly opaque pixels only: soft edges and the transparent background would pull the
            // mean away from the glyph's own colour.
            if (pixel.alpha() > 200) {
                sum += pixel.lightness();
                ++count;
            }
        }
    }
    // With 40 or fewer drawn pixels there is no glyph worth measuring, and -1 says so. This also
    // keeps an empty icon from dividing by zero.
    return count > 40 ? int(sum / count) : -1;
}

// Starts from the application's current palette and replaces two roles in every colour group,
// leaving the other roles as they are.
QPalette paletteWithWindow(const QColor& window, const QColor& text)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// Builds what a StatusItem needs, each object on top of the ones before it. The members are
// declared in that same order, so they are destroyed in reverse and none outlives what it refers
// to.
class StatusItemTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        // Must come before the permissions manager is made, since that is handed
        // UserDefaults::standard() just below.
        UserDefaults::setStandardForTesting(m_defaults.get());
        m_permissions = std::make_unique<PermissionsManager>(std::make_unique<test::ScriptedPermissionSystem>(),
                                                             nullptr, UserDefaults::standard());
        m_router = std::make_unique<CommandRouter>(test::unitServices(), *m_permissions);
        // Borrowed from the router, so it is valid only as long as m_router is.
        m_recording = &m_router->recording();
        m_content = std::make_unique<MenuBarContent>(*m_permissions, *m_router);
        m_palette = QApplication::palette();
    }
    void TearDown() override
    {
        // The palette belongs to the whole application, so it is put back for the tests that
        // follow.
        QApplication::setPalette(m_palette);
        // The menu content goes while the standard defaults are still this test's own.
        m_content.reset();
        UserDefaults::setStandardForTesting(nullptr);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<PermissionsManager> m_permissions;
    std::unique_ptr<CommandRouter> m_router;
    RecordingFlow* m_recording = nullptr;
    std::unique_ptr<MenuBarContent> m_content;
    QPalette m_palette;
};

} // namespace

TEST_F(StatusItemTest, TheIconIsLightOnADarkDesktopAndDarkOnALightOne)
{
    // Set before the item is made, so this first check covers the colour chosen at the start, not
    // a later change.
    QApplication::setPalette(paletteWithWindow(QColor(0x24, 0x24, 0x24), Qt::white));
    StatusItem item(*m_recording, m_content->menu());
    test::saveArtifact(item.trayIcon()->icon().pixmap(32, 32).toImage(), QStringLiteral("tray-icon-dark-panel"));
    EXPECT_GT(glyphLightness(item), 200);

    // A change of the desktop's colours while the app runs.
    QApplication::setPalette(paletteWithWindow(QColor(0xF0, 0xF0, 0xF0), Qt::black));
    // The same item is kept and the event loop runs briefly, so the change of palette can reach it
    // before its icon is read again.
    test::processEventsFor(std::chrono::milliseconds(20));
    test::saveArtifact(item.trayIcon()->icon().pixmap(32, 32).toImage(), QStringLiteral("tray-icon-light-panel"));
    const int light = glyphLightness(item);
    // Without this check an icon with too little drawn would pass, as its -1 is also below 80.
    EXPECT_GE(light, 0);
    EXPECT_LT(light, 80);
}
