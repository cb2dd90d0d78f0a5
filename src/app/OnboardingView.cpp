// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OnboardingView.h"

#include "app/LoginItem.h"
#include "app/PermissionRow.h"
#include "foundation/UserDefaults.h"
#include "platform/workspace/PermissionsManager.h"
#include "app/Relaunch.h"
#include "app/WelcomeStyle.h"
#include "shortcuts/GlobalShortcut.h"
#include "shortcuts/ShortcutNotificationCenter.h"
#include "ui/MonospacedFont.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace stillwick {

namespace {

// Builds the welcome window's page and keeps it in step with the system. The constructor creates
// the widgets once, in display order; later changes go through updatePermissions, updateShortcuts
// and launchAtLoginChanged. Permission state travels in one direction: the poll timer, showEvent
// and the Accessibility button ask PermissionsManager to refresh, its change signals call
// updatePermissions, and that sets the rows. Shortcut texts are reread in the same way when
// ShortcutNotificationCenter reports a change. The login checkbox has no such signal and is reread
// from the status function after a click.
constexpr int kWidth = 560;
constexpr int kMinimumHeight = 600;

// updatePermissions swaps these two as the screen recording row's detail. The row is built with
// the second one, which matches the ungranted state it starts in.
const QString kScreenRecordingGranted = QStringLiteral("Stillwick can capture your screen.");
const QString kScreenRecordingMissing =
    QStringLiteral("Required for screenshots and recordings. After allowing it, relaunch Stillwick.");

// The actions whose shortcuts the welcome window lists, in its order.
constexpr GlobalShortcut kListedShortcuts[] = {
    GlobalShortcut::captureArea,  GlobalShortcut::captureWindow, GlobalShortcut::captureText,
    GlobalShortcut::recordScreen, GlobalShortcut::showHistory,
};

// A null window icon means that none was set on the application; the SVG from the resources then
// stands in, so that the top of the page is not blank.
QIcon applicationIcon()
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon;
    return QIcon(QStringLiteral(":/stillwick/icons/stillwick-tray.svg"));
}

// Replaces only the WindowText role and leaves the label's other colours alone. The shade is
// worked out from the palette the label has at the moment of the call.
void setSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, WelcomeStyle::secondary(label->palette()));
    label->setPalette(palette);
}

} // namespace

// The constructor for the running app: it delegates to the one below with the real login item and
// relaunch functions. The executable's path is looked up when Relaunch is clicked, not when the
// view is built.
OnboardingView::OnboardingView(PermissionsManager* permissions, std::function<void()> onDone, QWidget* parent)
    : OnboardingView(
        permissions, std::move(onDone), [](bool enabled) { return setLaunchAtLogin(enabled); },
        [] { return isLaunchAtLoginEnabled(); }, [] { relaunchApp(QCoreApplication::applicationFilePath()); }, parent)
{
}

// Each callback may be empty, since the code tests it before calling it. The manager may be null,
// or be destroyed before the view: m_permissions is a QPointer, which then reads as null.
OnboardingView::OnboardingView(PermissionsManager* permissions, std::function<void()> onDone,
                               SetLaunchAtLogin setLaunchAtLogin, LaunchAtLoginStatus launchAtLoginStatus,
                               Relaunch relaunch, QWidget* parent)
    : QWidget(parent),
      m_permissions(permissions),
      m_onDone(std::move(onDone)),
      m_setLaunchAtLogin(std::move(setLaunchAtLogin)),
      m_launchAtLoginStatus(std::move(launchAtLoginStatus)),
      m_relaunch(std::move(relaunch))
{
    // With the width fixed, the height of the wrapped texts can be worked out at the end of the
    // constructor.
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);

    // The content sits in the middle of a window taller than it needs.
    layout->addStretch(1);

    // 1. The application's icon.
    auto* icon = new QLabel(this);
    // Rendered for the screen's pixel density: at a ratio of 2 the icon is asked for 168 by 168
    // device pixels, which fill the 84 by 84 logical ones of the label.
    icon->setPixmap(applicationIcon().pixmap(QSize(84, 84), devicePixelRatioF()));
    icon->setFixedSize(84, 84);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    // 2. The greeting.
    auto* greeting = new QVBoxLayout;
    greeting->setSpacing(6);
    auto* heading = new QLabel(QStringLiteral("Welcome to Stillwick"), this);
    heading->setFont(WelcomeStyle::titleFont(font()));
    heading->setAlignment(Qt::AlignHCenter);
    greeting->addWidget(heading);
    auto* subtitle = new QLabel(
        QStringLiteral("Capture, record and annotate your screen. Everything stays on your computer."), this);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    setSecondary(subtitle);
    greeting->addWidget(subtitle);
    layout->addLayout(greeting);

    // 3. The permissions.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(12);
    // Starts as missing and required, so the row has its warning symbol and its buttons until
    // updatePermissions, at the end of this constructor, sets the real state.
    m_screenRecording =
        new PermissionRow(QStringLiteral("Screen Recording"), kScreenRecordingMissing, false, true, this);
    // Created without a parent, because addAction moves the button into the row's actions area,
    // which then owns it.
    auto* allowScreen = new QPushButton(QStringLiteral("Allow…"));
    // Passing this as the context object ends the connection with the view, so the lambda cannot
    // run on a destroyed one.
    connect(allowScreen, &QPushButton::clicked, this, [this] {
        if (m_permissions)
            m_permissions->requestScreenRecordingAccess();
    });
    m_screenRecording->addAction(allowScreen);
    auto* relaunchButton = new QPushButton(QStringLiteral("Relaunch"));
    connect(relaunchButton, &QPushButton::clicked, this, [this] {
        if (m_relaunch)
            m_relaunch();
    });
    m_screenRecording->addAction(relaunchButton);
    rows->addWidget(m_screenRecording);

    // Not required, so a missing permission gets a plain circle in the secondary colour here
    // instead of the orange warning.
    m_accessibility = new PermissionRow(
        QStringLiteral("Accessibility"),
        QStringLiteral("Optional. Lets scrolling capture bring the right window forward and scroll for you."), false,
        false, this);
    auto* allowAccessibility = new QPushButton(QStringLiteral("Allow…"));
    connect(allowAccessibility, &QPushButton::clicked, this, [this] {
        // The desktop has no prompt of its own for this permission: reading
        // it again shows one granted in the meantime.
        if (m_permissions)
            m_permissions->refresh();
    });
    m_accessibility->addAction(allowAccessibility);
    rows->addWidget(m_accessibility);

    // With std::nullopt the row has no granted state: it shows the info symbol and no buttons, and
    // updatePermissions leaves it alone.
    m_browsers = new PermissionRow(
        QStringLiteral("Browsers"),
        QStringLiteral("For whole-page scrolling captures, turn on the Stillwick extension in Firefox's Add-ons "
                       "page or Chrome's Extensions page."),
        std::nullopt, false, this);
    rows->addWidget(m_browsers);
    layout->addLayout(rows);

    // 4. The main shortcuts.
    auto* shortcuts = new QGroupBox(QStringLiteral("Shortcuts (change them in Settings)"), this);
    auto* lines = new QVBoxLayout(shortcuts);
    lines->setContentsMargins(4 + 8, 4 + 8, 4 + 8, 4 + 8);
    lines->setSpacing(6);
    // Appends one label pair for each entry of kListedShortcuts, in the same order.
    // updateShortcuts relies on this, as it uses one index for both lists. The key labels stay
    // empty until it runs.
    for (const GlobalShortcut shortcut : kListedShortcuts) {
        auto* line = new QHBoxLayout;
        auto* name = new QLabel(title(shortcut), shortcuts);
        auto* keys = new QLabel(shortcuts);
        keys->setFont(monospacedFont(font()));
        setSecondary(keys);
        line->addWidget(name);
        line->addStretch(1);
        line->addWidget(keys);
        lines->addLayout(line);
        m_shortcutLabels.emplace_back(name, keys);
    }
    layout->addWidget(shortcuts);

    // 5. and 6. Opening at login, with what went wrong below it.
    m_launchAtLogin = new QCheckBox(QStringLiteral("Open Stillwick when you log in"), this);
    // An empty status function counts as not opening at login.
    m_launchAtLogin->setChecked(m_launchAtLoginStatus && m_launchAtLoginStatus());
    // Only the user's changes, not the state the view sets itself.
    connect(m_launchAtLogin, &QCheckBox::clicked, this, &OnboardingView::launchAtLoginChanged);
    layout->addWidget(m_launchAtLogin, 0, Qt::AlignHCenter);
    m_loginMessageLabel = new QLabel(this);
    m_loginMessageLabel->setFont(WelcomeStyle::captionFont(font()));
    m_loginMessageLabel->setWordWrap(true);
    m_loginMessageLabel->setAlignment(Qt::AlignHCenter);
    QPalette orange = m_loginMessageLabel->palette();
    orange.setColor(QPalette::WindowText, WelcomeStyle::orange());
    m_loginMessageLabel->setPalette(orange);
    // A hidden widget takes no room in the layout, so there is no gap under the checkbox until an
    // error has to be shown.
    m_loginMessageLabel->hide();
    layout->addWidget(m_loginMessageLabel);

    // 7. Get Started, also on Return wherever the focus is.
    m_getStarted = new QPushButton(QStringLiteral("Get Started"), this);
    m_getStarted->setDefault(true);
    m_getStarted->setMinimumSize(160, 36);
    QFont large = m_getStarted->font();
    large.setBold(true);
    m_getStarted->setFont(large);
    connect(m_getStarted, &QPushButton::clicked, this, [this] {
        if (m_onDone)
            m_onDone();
    });
    layout->addWidget(m_getStarted, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // Only set up here. showEvent starts the timer and hideEvent stops it, so a view that is built
    // but not shown does not poll.
    m_poll = new QTimer(this);
    m_poll->setInterval(1000);
    connect(m_poll, &QTimer::timeout, this, [this] {
        if (m_permissions)
            m_permissions->refresh();
    });

    // Without a manager there is nothing to listen to, and updatePermissions shows both
    // permissions as missing.
    if (m_permissions) {
        connect(m_permissions, &PermissionsManager::hasScreenRecordingAccessChanged, this,
                &OnboardingView::updatePermissions);
        connect(m_permissions, &PermissionsManager::hasAccessibilityAccessChanged, this,
                &OnboardingView::updatePermissions);
    }
    connect(&ShortcutNotificationCenter::shared(), &ShortcutNotificationCenter::StillwickGlobalShortcutsChanged, this,
            &OnboardingView::updateShortcuts);
    // The signals report changes only, so the first state has to be read by hand. Both calls need
    // the rows and labels made above, and they must come before the height is measured, because
    // their texts affect it.
    updatePermissions();
    updateShortcuts();

    // Wrapped texts need the real width to know their height.
    const int height = hasHeightForWidth() ? heightForWidth(kWidth) : sizeHint().height();
    // The minimum wins for short content: a height of 520 opens at 600, while 700 stays 700. The
    // stretches at the top and bottom share what is left over.
    resize(kWidth, qMax(kMinimumHeight, height));
}

OnboardingView::~OnboardingView() = default;

// Answers from the checkbox, which launchAtLoginChanged brings back in line with the session after
// a click, and does not ask the system again.
bool OnboardingView::launchAtLogin() const
{
    return m_launchAtLogin->isChecked();
}

// Reads the texts back from the labels, so the result is what the window shows now, in the order
// of kListedShortcuts.
std::vector<std::pair<QString, QString>> OnboardingView::shortcutLines() const
{
    std::vector<std::pair<QString, QString>> lines;
    for (const auto& [name, keys] : m_shortcutLabels)
        lines.emplace_back(name->text(), keys->text());
    return lines;
}

bool OnboardingView::isPolling() const
{
    return m_poll->isActive();
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Reads the permissions at once, so that a window shown again is not up to a second out of
    // date while it waits for the first tick.
    if (m_permissions)
        m_permissions->refresh();
    m_poll->start();
}

// Ends the reading once a second while nobody can see the rows. The next showEvent catches up with
// a refresh of its own.
void OnboardingView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_poll->stop();
}

// Both change signals end here and both rows are set each time. That is cheap, because a row
// ignores a state or detail it already has.
void OnboardingView::updatePermissions()
{
    const bool screen = m_permissions && m_permissions->hasScreenRecordingAccess();
    m_screenRecording->setGranted(screen);
    m_screenRecording->setDetail(screen ? kScreenRecordingGranted : kScreenRecordingMissing);
    m_accessibility->setGranted(m_permissions && m_permissions->hasAccessibilityAccess());
}

// Rereads every listed binding instead of finding out which one changed. Index i must mean the
// same action in both lists.
void OnboardingView::updateShortcuts()
{
    for (std::size_t i = 0; i < m_shortcutLabels.size(); ++i)
        m_shortcutLabels[i].second->setText(binding(kListedShortcuts[i], UserDefaults::standard()).displayText());
}

// Runs on the checkbox's clicked signal, which setChecked does not emit, so correcting the box
// below cannot call this again. If turning it on fails with an error text and the status still
// answers false, the box goes back to unchecked and the text appears beneath it.
void OnboardingView::launchAtLoginChanged(bool enabled)
{
    // The change has to come before the status is read below. No value means success, which also
    // clears and hides the message of an earlier failure.
    m_loginMessage = m_setLaunchAtLogin ? m_setLaunchAtLogin(enabled) : std::nullopt;
    // Show what the session will really do, whatever was clicked.
    m_launchAtLogin->setChecked(m_launchAtLoginStatus && m_launchAtLoginStatus());
    m_loginMessageLabel->setText(m_loginMessage.value_or(QString()));
    m_loginMessageLabel->setVisible(m_loginMessage.has_value());
}

} // namespace stillwick
